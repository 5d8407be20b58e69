// The bar above a document whose file another program changed while the user
// had unsaved text, once the user put the question off ("Decide Later"):
// saves stay held, the typed text goes into the history, and the question
// comes back only when the user asks for it here.
import { DocumentNotice } from './DocumentNotice';
import type { Translate } from './sessionStore';

export interface ConflictNoticeProps {
  name: string;
  t: Translate;
  onDecide: () => void;
}

export function ConflictNotice({ name, t, onDecide }: ConflictNoticeProps) {
  return (
    <DocumentNotice
      role="status"
      data-testid="conflict-notice"
      text={t('conflict.undecided', { name })}
      action={t('conflict.decide')}
      onAction={onDecide}
    />
  );
}
