// Which snapshots the timeline shows as dots: the newest 20 unless expanded.
import type { SnapshotInfo } from '../../shell/types';

export const TIMELINE_COLLAPSED_LIMIT = 20;

export interface TimelineRows {
  shown: SnapshotInfo[];
  /** Snapshots behind the "+{count} more" button; 0 when there is no button. */
  hidden: number;
}

export function timelineRows(snapshots: readonly SnapshotInfo[], expanded: boolean): TimelineRows {
  if (expanded || snapshots.length <= TIMELINE_COLLAPSED_LIMIT) return { shown: [...snapshots], hidden: 0 };
  return {
    shown: snapshots.slice(0, TIMELINE_COLLAPSED_LIMIT),
    hidden: snapshots.length - TIMELINE_COLLAPSED_LIMIT,
  };
}
