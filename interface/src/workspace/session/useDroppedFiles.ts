// A file dropped onto the window: shown read-only, since it has no path to save to.
import { useCallback } from 'react';
import { contentText, fileKind, FileRefusedError, readDroppedFile, type DocumentContent } from '../kinds';
import { FILE_READ_LIMIT_BYTES } from './sessionModel';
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
      // The same bound as a file opened by its path: a picture is shown, not read.
      if (fileKind(file.name) !== 'image' && file.size > FILE_READ_LIMIT_BYTES) {
        showToast(t('toast.fileTooLarge'), 'error', 6000);
        return;
      }
      let content: DocumentContent;
      try {
        content = await readDroppedFile(file);
      } catch (error) {
        showToast(error instanceof FileRefusedError ? t(error.key, error.values) : t('toast.readFailed'), 'error', 6000);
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
