import { useRef } from 'react';
import { useLanguage } from '../shell/i18n';
import { DialogFrame } from './DialogFrame';
import { accentButton, plainButton } from './buttons';

export interface ExternalChangeDialogProps {
  fileName: string;
  /** Each answer closes the question itself. */
  onKeepMine: () => void;
  onAcceptExternal: () => void;
  /** "Decide Later", Escape, the × and the backdrop: the question is put off. */
  onDismiss: () => void;
}

/** Asks what to do when the edited document changed on disk. Mount it while the root holds a name. */
export function ExternalChangeDialog({ fileName, onKeepMine, onAcceptExternal, onDismiss }: ExternalChangeDialogProps) {
  const { t } = useLanguage();
  const later = useRef<HTMLButtonElement>(null);
  // The question comes up while the user may be typing on: typing goes on
  // into the text, and no key typed as it appears answers it. Escape, a
  // click on the backdrop and the first stop of Tab are "later", which keeps
  // both texts as they are.
  return (
    <DialogFrame
      title={t('conflict.title')}
      onClose={onDismiss}
      minWidth={360}
      testId="external-change-dialog"
      initialFocus={later}
      unasked
    >
      <p style={{ margin: '0 0 18px', fontSize: 14, lineHeight: 1.5 }}>{t('conflict.message', { name: fileName })}</p>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <button
          type="button"
          style={{ ...accentButton, width: '100%' }}
          onClick={onKeepMine}
        >
          {t('conflict.keepMine')}
        </button>
        <button
          type="button"
          style={{ ...plainButton, width: '100%' }}
          onClick={onAcceptExternal}
        >
          {t('conflict.acceptExternal')}
        </button>
        <button
          ref={later}
          type="button"
          onClick={onDismiss}
          style={{ background: 'transparent', border: 0, fontSize: 12, color: 'var(--text-2, #78716c)', cursor: 'pointer' }}
        >
          {t('conflict.later')}
        </button>
      </div>
    </DialogFrame>
  );
}
