// Small line icons of the file tree.
import type { FileKind } from '../kinds';

const base = { width: 14, height: 14, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 1.8, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export function ChevronIcon({ open }: { open: boolean }) {
  return (
    <svg {...base} width={12} height={12} style={{ transform: open ? 'rotate(90deg)' : 'none', transition: 'transform 0.15s' }} aria-hidden>
      <path d="M9 6l6 6-6 6" />
    </svg>
  );
}

export function FolderIcon({ open }: { open: boolean }) {
  return (
    <svg {...base} aria-hidden>
      {open ? <path d="M3 7h6l2 2h10v2H6l-3 8V7z M6 11h15l-3 8H3" /> : <path d="M3 6h6l2 2h10v11H3z" />}
    </svg>
  );
}

export function FileKindIcon({ kind }: { kind: FileKind }) {
  switch (kind) {
    case 'image':
      return (
        <svg {...base} aria-hidden>
          <rect x="3" y="4" width="18" height="16" rx="2" />
          <circle cx="9" cy="10" r="2" />
          <path d="M21 17l-5-5-9 8" />
        </svg>
      );
    case 'pdf':
      return (
        <svg {...base} aria-hidden>
          <path d="M6 3h9l4 4v14H6z" />
          <path d="M9 14h6M9 17h4" />
        </svg>
      );
    case 'docx':
      return (
        <svg {...base} aria-hidden>
          <path d="M6 3h9l4 4v14H6z" />
          <path d="M9 11l1.5 6 1.5-4 1.5 4 1.5-6" />
        </svg>
      );
    case 'code':
      return (
        <svg {...base} aria-hidden>
          <path d="M8 8l-4 4 4 4M16 8l4 4-4 4" />
        </svg>
      );
    default:
      return (
        <svg {...base} aria-hidden>
          <path d="M6 3h9l4 4v14H6z" />
          <path d="M9 12h6M9 16h6" />
        </svg>
      );
  }
}

export function Spinner({ size = 14 }: { size?: number }) {
  return <span className="velsor-spinner" style={{ width: size, height: size }} aria-hidden />;
}
