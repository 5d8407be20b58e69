import { useState } from 'react';
import { useLanguage } from '../shell/i18n';
import { isSingleName } from '../shell/paths';
import { DialogFrame } from './DialogFrame';
import { accentButton, plainButton } from './buttons';
import { DEFAULT_TEMPLATE_INDEX, FILE_TEMPLATES, resolveNewEntry } from './newEntryTemplates';

export interface NewEntryDialogProps {
  type: 'file' | 'folder';
  onConfirm: (name: string, content: string) => void;
  onCancel: () => void;
}

/** Asks for the name of a new file (with a template) or folder. Mount it only while open. */
export function NewEntryDialog({ type, onConfirm, onCancel }: NewEntryDialogProps) {
  const { t } = useLanguage();
  const [name, setName] = useState('');
  const [selected, setSelected] = useState(DEFAULT_TEMPLATE_INDEX);
  const [notOneName, setNotOneName] = useState(false);

  const confirm = () => {
    const entry = resolveNewEntry(type, name, FILE_TEMPLATES[selected]);
    if (!entry) return;
    // The dialog stays open with the typed name, so nothing typed is lost.
    if (!isSingleName(entry.name)) setNotOneName(true);
    else onConfirm(entry.name, entry.content);
  };

  return (
    <DialogFrame title={t(type === 'file' ? 'newFile.title' : 'newFolder.title')} onClose={onCancel} testId="new-entry-dialog">
      {type === 'file' && (
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8, marginBottom: 14 }}>
          {FILE_TEMPLATES.map((template, index) => (
            <button
              key={template.label}
              type="button"
              aria-pressed={index === selected}
              onClick={() => setSelected(index)}
              style={{
                border: 0,
                borderRadius: 6,
                padding: '5px 12px',
                fontSize: 12,
                cursor: 'pointer',
                background: index === selected ? 'var(--color-accent, #2563eb)' : 'var(--sidebar-bg, #f2f1ef)',
                color: index === selected ? '#fff' : 'var(--text, #1c1917)',
              }}
            >
              {template.labelKey ? t(template.labelKey) : template.label}
            </button>
          ))}
        </div>
      )}
      <input
        autoFocus
        value={name}
        placeholder={t(type === 'file' ? 'newFile.placeholder.file' : 'newFile.placeholder.folder')}
        aria-invalid={notOneName}
        onChange={(event) => {
          setName(event.target.value);
          setNotOneName(false);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            confirm();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            onCancel();
          }
        }}
        style={{
          width: '100%',
          boxSizing: 'border-box',
          padding: '8px 10px',
          fontSize: 14,
          borderRadius: 8,
          border: '1px solid var(--border, #e7e5e4)',
          background: 'var(--bg, #f8f8f7)',
          color: 'var(--text, #1c1917)',
          outline: 'none',
        }}
      />
      {notOneName && (
        <p role="alert" data-testid="new-entry-error" style={{ margin: '8px 0 0', fontSize: 12.5, color: 'var(--red, #dc2626)' }}>
          {t('entryName.notOneName')}
        </p>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 10, marginTop: 18 }}>
        <button type="button" style={plainButton} onClick={onCancel}>
          {t('newFile.cancel')}
        </button>
        <button type="button" style={accentButton} onClick={confirm}>
          {t('newFile.create')}
        </button>
      </div>
    </DialogFrame>
  );
}
