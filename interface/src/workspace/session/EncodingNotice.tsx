// The bar above a document that is not UTF-8, whose charset was guessed or
// whose bytes did not all decode: it stays until the user chooses to save the
// document as UTF-8.
import type { FileEncoding } from '../../shell/types';
import { DocumentNotice } from './DocumentNotice';
import type { Translate } from './sessionStore';
import { encodingNoticeKey, encodingTitle } from './encodingNotice';

export interface EncodingNoticeProps {
  facts: FileEncoding;
  t: Translate;
  onSaveConverted: () => void;
}

export function EncodingNotice({ facts, t, onSaveConverted }: EncodingNoticeProps) {
  return (
    <DocumentNotice
      role="alert"
      aria-label={t('encoding.notice')}
      data-testid="encoding-notice"
      data-encoding={facts.encoding}
      text={t(encodingNoticeKey(facts), { encoding: encodingTitle(facts.encoding) })}
      action={t('encoding.saveConverted')}
      onAction={onSaveConverted}
    />
  );
}
