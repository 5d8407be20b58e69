// Drop-down under the link button: address and display text, Enter inserts.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useLanguage } from '../../shell/i18n';
import { linkMarkdown } from './textEdits';
import { holderOf, useDismiss } from '../../ui/useDismiss';

export interface LinkDialogProps {
  initialText: string;
  onInsert: (markdown: string) => void;
  onClose: () => void;
}

export function LinkDialog({ initialText, onInsert, onClose }: LinkDialogProps) {
  const { t } = useLanguage();
  const [url, setUrl] = useState('');
  const [text, setText] = useState(initialText);
  const box = useRef<HTMLDivElement>(null);
  const urlField = useRef<HTMLInputElement>(null);

  useEffect(() => urlField.current?.focus(), []);
  // Escape closes the dialog wherever the focus is, and goes no further (editing stays on).
  useDismiss(box, onClose, true, holderOf);

  const insert = () => {
    const markdown = linkMarkdown(url, text);
    if (markdown !== null) onInsert(markdown);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      insert();
    }
  };

  return (
    <div ref={box} className="link-dialog" data-testid="link-dialog">
      <input ref={urlField} className="link-dialog-input" value={url} placeholder={t('mdToolbar.linkUrl')}
        onChange={(event) => setUrl(event.target.value)} onKeyDown={onKeyDown} />
      <input className="link-dialog-input" value={text} placeholder={t('mdToolbar.linkText')}
        onChange={(event) => setText(event.target.value)} onKeyDown={onKeyDown} />
      <button type="button" className="link-dialog-insert" onClick={insert}>{t('mdToolbar.insert')}</button>
    </div>
  );
}
