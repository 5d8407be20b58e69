// Line icons of the toolbar.
const base = { width: 16, height: 16, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 1.8, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export const SearchIcon = () => (
  <svg {...base} aria-hidden>
    <circle cx="11" cy="11" r="7" />
    <path d="M20 20l-3.5-3.5" />
  </svg>
);
export const SidebarIcon = () => (
  <svg {...base} aria-hidden>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M9 4v16" />
  </svg>
);
export const OpenIcon = () => (
  <svg {...base} aria-hidden>
    <path d="M3 7h6l2 2h10v10H3z" />
  </svg>
);
export const PenIcon = () => (
  <svg {...base} aria-hidden>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
  </svg>
);
export const SplitIcon = () => (
  <svg {...base} aria-hidden>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M12 4v16" />
  </svg>
);
export const ChevronDownIcon = ({ open }: { open: boolean }) => (
  <svg {...base} width={12} height={12} style={{ transform: open ? 'rotate(180deg)' : 'none', transition: 'transform 0.15s' }} aria-hidden>
    <path d="M6 9l6 6 6-6" />
  </svg>
);
export const SparkIcon = () => (
  <svg {...base} aria-hidden>
    <path d="M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z" />
  </svg>
);
export const TerminalIcon = () => (
  <svg {...base} aria-hidden>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M7 9l3 3-3 3M13 15h4" />
  </svg>
);
export const GearIcon = () => (
  <svg {...base} aria-hidden>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2v3M12 19v3M4.2 4.2l2.1 2.1M17.7 17.7l2.1 2.1M2 12h3M19 12h3M4.2 19.8l2.1-2.1M17.7 6.3l2.1-2.1" />
  </svg>
);
export const DocIcon = () => (
  <svg {...base} width={14} height={14} aria-hidden>
    <path d="M6 3h9l4 4v14H6z" />
  </svg>
);
export const FolderSmallIcon = () => (
  <svg {...base} width={14} height={14} aria-hidden>
    <path d="M3 6h6l2 2h10v11H3z" />
  </svg>
);
