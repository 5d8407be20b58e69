// 16 px line icons of the formatting toolbar.
import type { ReactNode } from 'react';

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5"
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export const BoldIcon = () => (
  <Icon><path d="M4.5 2.5h4.25a2.75 2.75 0 0 1 0 5.5H4.5zM4.5 8h5a2.75 2.75 0 0 1 0 5.5h-5z" strokeWidth="1.8" /></Icon>
);
export const ItalicIcon = () => (
  <Icon><path d="M10 2.5 6 13.5M6.5 2.5h6M3.5 13.5h6" /></Icon>
);
export const StrikeIcon = () => (
  <Icon><path d="M2.5 8h11M11 4.5c-.4-1.2-1.6-2-3.2-2C5.9 2.5 4.7 3.5 4.7 4.9c0 .9.5 1.6 1.5 2M5 11.3c.4 1.3 1.7 2.2 3.3 2.2 2 0 3.3-1 3.3-2.5 0-.5-.1-.9-.4-1.3" /></Icon>
);
export const InlineCodeIcon = () => (
  <Icon><path d="m5.5 4.5-3.5 3.5 3.5 3.5M10.5 4.5l3.5 3.5-3.5 3.5" /></Icon>
);
export const ChevronIcon = () => (
  <svg width="8" height="8" viewBox="0 0 8 8" fill="none" stroke="currentColor" strokeWidth="1.4" aria-hidden="true">
    <path d="m1.5 3 2.5 2.5L6.5 3" />
  </svg>
);
export const BulletListIcon = () => (
  <Icon><path d="M6 4h7.5M6 8h7.5M6 12h7.5" /><circle cx="3" cy="4" r=".6" fill="currentColor" /><circle cx="3" cy="8" r=".6" fill="currentColor" /><circle cx="3" cy="12" r=".6" fill="currentColor" /></Icon>
);
export const OrderedListIcon = () => (
  <Icon><path d="M6.5 4h7M6.5 8h7M6.5 12h7M2.5 3l1-.5v3M2.3 9.5c0-.6.5-1 1.1-1s1 .4 1 .9c0 .8-2.1 1.4-2.1 2.1h2.2" strokeWidth="1.2" /></Icon>
);
export const QuoteIcon = () => (
  <Icon><path d="M3 3v10M6 5h7.5M6 8h7.5M6 11h5" /></Icon>
);
export const CodeBlockIcon = () => (
  <Icon><rect x="1.75" y="2.5" width="12.5" height="11" rx="2" /><path d="m6 6.5-1.75 1.75L6 10M10 6.5l1.75 1.75L10 10" /></Icon>
);
export const RuleIcon = () => (
  <Icon><path d="M2 8h12" strokeWidth="1.8" /><path d="M4 4.5h8M4 11.5h8" opacity=".4" /></Icon>
);
export const LinkIcon = () => (
  <Icon><path d="M6.8 9.2a3 3 0 0 0 4.2 0l2-2a3 3 0 0 0-4.2-4.2l-.8.8M9.2 6.8a3 3 0 0 0-4.2 0l-2 2a3 3 0 0 0 4.2 4.2l.8-.8" /></Icon>
);
export const ImageIcon = () => (
  <Icon><rect x="2" y="2.5" width="12" height="11" rx="2" /><circle cx="5.75" cy="6" r="1.1" /><path d="m2.5 12 3.5-3.5 2.5 2.5 2-2 3 3" /></Icon>
);
export const TableIcon = () => (
  <Icon><rect x="2" y="2.5" width="12" height="11" rx="1.5" /><path d="M2 6.5h12M2 10h12M6.5 2.5v11" /></Icon>
);
