export { VersionTimeline } from './VersionTimeline';
export type { VersionTimelineProps } from './VersionTimeline';
export { formatRelativeTime } from './relativeTime';
export { timelineRows, TIMELINE_COLLAPSED_LIMIT } from './timelineRows';
