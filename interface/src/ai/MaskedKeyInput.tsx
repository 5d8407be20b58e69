import { useState } from 'react';

export interface MaskedKeyInputProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
}

const eye = (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    <path d="M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z" />
    <circle cx="12" cy="12" r="3" />
  </svg>
);

const crossedEye = (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    <path d="M17.94 17.94A10.07 10.07 0 0 1 12 19c-7 0-11-7-11-7a18.45 18.45 0 0 1 5.06-5.94" />
    <path d="M9.9 4.24A9.12 9.12 0 0 1 12 4c7 0 11 7 11 7a18.5 18.5 0 0 1-2.16 3.19" />
    <line x1="1" y1="1" x2="23" y2="23" />
  </svg>
);

/** A key field masked like a password until the eye beside it reveals it. */
export function MaskedKeyInput({ value, onChange, placeholder }: MaskedKeyInputProps) {
  const [revealed, setRevealed] = useState(false);
  return (
    <div style={{ position: 'relative', width: '100%' }}>
      <input
        className="new-file-input"
        type={revealed ? 'text' : 'password'}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        style={{ width: '100%', paddingRight: 32, boxSizing: 'border-box' }}
      />
      {value !== '' && (
        <button
          type="button"
          aria-label={revealed ? 'Hide' : 'Show'}
          title={revealed ? 'Hide' : 'Show'}
          onClick={() => setRevealed((now) => !now)}
          style={{
            position: 'absolute',
            right: 6,
            top: '50%',
            transform: 'translateY(-50%)',
            border: 0,
            background: 'transparent',
            padding: 2,
            display: 'inline-flex',
            color: 'var(--text-3)',
            cursor: 'pointer',
          }}
        >
          {revealed ? crossedEye : eye}
        </button>
      )}
    </div>
  );
}
