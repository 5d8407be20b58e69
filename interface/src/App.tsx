import { WorkspaceApp } from './workspace/WorkspaceApp';

export default function App() {
  return <WorkspaceApp />;
}
