// The offer of a newer release, asked in the page. It comes up on its own
// once the updater has looked, while the user may be typing already: as every
// question that opens unasked, it answers no key typed as it appears.
import { useCallback, useRef, useState } from 'react';
import { useLanguage } from '../shell/i18n';
import { UpdatePrompt } from '../shell/update';
import { DialogFrame } from './DialogFrame';
import { accentButton, plainButton } from './buttons';

interface Asked {
  message: string;
  answer: (yes: boolean) => void;
}

export function UpdateQuestion() {
  const { t } = useLanguage();
  const [asked, setAsked] = useState<Asked | null>(null);
  const later = useRef<HTMLButtonElement>(null);
  const confirm = useCallback(
    (message: string) =>
      new Promise<boolean>((resolve) =>
        setAsked({
          message,
          answer: (yes) => {
            setAsked(null);
            resolve(yes);
          },
        }),
      ),
    [],
  );
  return (
    <>
      <UpdatePrompt confirm={confirm} />
      {asked && (
        <DialogFrame title={t('update.title')} onClose={() => asked.answer(false)} testId="update-question" initialFocus={later} unasked>
          <p style={{ margin: '0 0 18px', fontSize: 14, lineHeight: 1.5 }}>{asked.message}</p>
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <button ref={later} type="button" style={plainButton} onClick={() => asked.answer(false)}>
              {t('update.later')}
            </button>
            <button type="button" style={accentButton} onClick={() => asked.answer(true)}>
              {t('update.install')}
            </button>
          </div>
        </DialogFrame>
      )}
    </>
  );
}
