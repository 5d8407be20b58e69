// A file dropped onto the window: shown read-only, since it has no path to save to.
import { useCallback } from 'react';
import { contentText, readDroppedFile, type DocumentContent } from '../kinds';
import type { SessionStore } from './sessionStore';
import type { OpenDocument } from './useOpenDocument';

export function useDroppedFiles(store: SessionStore, document: OpenDocument) {
  const { options } = store;
  const { flushBeforeReplace, supersedeOpen, replaceDocument } = document;

  const openDroppedFile = useCallback(
    async (file: File) => {
      const { t, showToast } = options.current;
      if (!(await flushBeforeReplace())) return;
      supersedeOpen();
      let content: DocumentContent;
      try {
        content = await readDroppedFile(file);
      } catch {
        showToast(t('toast.readFailed'), 'error');
        return;
      }
      const text = contentText(content);
      replaceDocument({
        content,
        savedText: text ?? '',
        workingText: text ?? '',
        documentName: file.name,
        documentPath: '',
        readOnly: true,
        loading: false,
      });
      showToast(t('toast.opened', { name: file.name }), 'success');
    },
    [flushBeforeReplace, options, replaceDocument, supersedeOpen],
  );

  return { openDroppedFile };
}
