import { useEffect, useState } from 'react';
import type { SnapshotInfo } from '../../shell/types';
import { useLanguage } from '../../shell/i18n';
import { formatRelativeTime } from './relativeTime';
import { timelineRows } from './timelineRows';

export interface VersionTimelineProps {
  open: boolean;
  /** Newest first. */
  snapshots: SnapshotInfo[];
  activeSnapshotId: string | null;
  onSelectSnapshot: (id: string | null) => void;
}

const STYLES = `
.velsor-tl-dot{width:10px;height:10px;border-radius:50%;border:2px solid var(--text-3,#a8a29e);background:transparent;padding:0;flex:none;cursor:pointer;transition:transform .15s,border-color .15s,background .15s;box-sizing:border-box}
.velsor-tl-dot:hover{border-color:var(--color-accent,#2563eb);transform:scale(1.3)}
.velsor-tl-dot[data-active="true"]{background:var(--color-accent,#2563eb);border-color:var(--color-accent,#2563eb);transform:scale(1.2)}
.velsor-tl-dot:focus-visible{outline:2px solid var(--color-accent,#2563eb);outline-offset:2px}
.velsor-tl-line{width:24px;height:1px;background:var(--border,#e7e5e4);flex:none}
`;

/** The bar under the document with one dot per snapshot, "Current" first. */
export function VersionTimeline({ open, snapshots, activeSnapshotId, onSelectSnapshot }: VersionTimelineProps) {
  const { t, tn } = useLanguage();
  const [expanded, setExpanded] = useState(false);

  // A new list (after a save, or another document) folds the row again.
  useEffect(() => setExpanded(false), [snapshots]);

  const { shown, hidden } = timelineRows(snapshots, expanded);
  const active = activeSnapshotId === null ? undefined : snapshots.find((s) => s.id === activeSnapshotId);

  return (
    <nav
      aria-label={t('timeline.nav')}
      data-testid="version-timeline"
      aria-hidden={!open}
      // A folded bar is out of sight: its dots must not take the keyboard focus
      // either, or Enter on an unseen dot would show a snapshot.
      inert={!open}
      style={{
        height: open ? 48 : 0,
        opacity: open ? 1 : 0,
        overflow: 'hidden',
        transition: 'height 250ms ease, opacity 250ms ease',
        padding: '0 20px',
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        borderTop: open ? '1px solid var(--border, #e7e5e4)' : '0 solid transparent',
        background: 'var(--sidebar-bg, #f2f1ef)',
        flex: 'none',
        boxSizing: 'border-box',
      }}
    >
      <style>{STYLES}</style>
      <span
        style={{
          fontSize: 11,
          fontWeight: 600,
          textTransform: 'uppercase',
          letterSpacing: '0.05em',
          color: 'var(--text-3, #a8a29e)',
          flex: 'none',
        }}
      >
        {t('timeline.label')}
      </span>
      {snapshots.length === 0 ? (
        <span style={{ fontSize: 12, color: 'var(--text-3, #a8a29e)' }}>{t('timeline.noRecords')}</span>
      ) : (
        <>
          <div
            data-testid="timeline-row"
            style={{ flex: 1, minWidth: 0, overflowX: 'auto', display: 'flex', alignItems: 'center', padding: '6px 4px' }}
          >
            <button
              type="button"
              className="velsor-tl-dot"
              title={t('timeline.current')}
              aria-label={t('timeline.current')}
              data-active={activeSnapshotId === null}
              onClick={() => onSelectSnapshot(null)}
            />
            {shown.map((snapshot) => {
              const label = formatRelativeTime(snapshot.created_at, t);
              return (
                <span key={snapshot.id} style={{ display: 'flex', alignItems: 'center' }}>
                  <span className="velsor-tl-line" />
                  <button
                    type="button"
                    className="velsor-tl-dot"
                    data-snapshot-id={snapshot.id}
                    title={label}
                    aria-label={label}
                    data-active={snapshot.id === activeSnapshotId}
                    onClick={() => onSelectSnapshot(snapshot.id)}
                  />
                </span>
              );
            })}
            {hidden > 0 && (
              <button
                type="button"
                onClick={() => setExpanded(true)}
                style={{
                  marginLeft: 12,
                  flex: 'none',
                  fontSize: 11,
                  border: 0,
                  borderRadius: 10,
                  padding: '2px 8px',
                  cursor: 'pointer',
                  color: 'var(--color-accent, #2563eb)',
                  background: 'color-mix(in srgb, var(--color-accent, #2563eb) 10%, transparent)',
                }}
              >
                {t('timeline.more', { count: hidden })}
              </button>
            )}
          </div>
          <span style={{ flex: 'none', fontSize: 12, whiteSpace: 'nowrap', color: 'var(--text-2, #78716c)' }}>
            {active ? (
              <>
                <span style={{ color: 'var(--color-accent, #2563eb)', fontWeight: 500 }}>{t('timeline.history')}</span>
                {' · '}
                {formatRelativeTime(active.created_at, t)}
              </>
            ) : (
              t('timeline.current')
            )}
            <span style={{ color: 'var(--text-3, #a8a29e)' }}>
              {' · '}
              {tn('timeline.snapshots', snapshots.length)}
            </span>
          </span>
        </>
      )}
    </nav>
  );
}
