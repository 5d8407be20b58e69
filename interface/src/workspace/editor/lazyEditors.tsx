// The editors, loaded when one is first shown: the editor library is the
// largest part of the interface and the first screen only reads.
import { Suspense, lazy, type ComponentProps } from 'react';

const CodeEditorChunk = lazy(() => import('./CodeEditor').then((m) => ({ default: m.CodeEditor })));
const MarkdownEditorChunk = lazy(() => import('./MarkdownEditor').then((m) => ({ default: m.MarkdownEditor })));

export function LazyCodeEditor(props: ComponentProps<typeof CodeEditorChunk>) {
  return (
    <Suspense fallback={null}>
      <CodeEditorChunk {...props} />
    </Suspense>
  );
}

export function LazyMarkdownEditor(props: ComponentProps<typeof MarkdownEditorChunk>) {
  return (
    <Suspense fallback={null}>
      <MarkdownEditorChunk {...props} />
    </Suspense>
  );
}
