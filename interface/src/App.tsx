export default function App() {
  return <div className="h-full w-full" data-testid="app-root" />;
}
