// Human wording of a snapshot's age for the timeline.

type Translate = (key: string, values?: Record<string, string | number>) => string;

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/** "Just now", "{n}m ago", "{n}h ago", "{n}d ago", or a zh-CN date for a week and older. */
export function formatRelativeTime(text: string, t: Translate, now: number = Date.now()): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return t('time.unknown');
  const elapsed = now - time;
  const minutes = Math.floor(elapsed / MINUTE);
  const hours = Math.floor(elapsed / HOUR);
  const days = Math.floor(elapsed / DAY);
  if (minutes < 1) return t('time.justNow');
  if (minutes < 60) return t('time.minutesAgo', { n: minutes });
  if (hours < 24) return t('time.hoursAgo', { n: hours });
  if (days < 7) return t('time.daysAgo', { n: days });
  return new Date(time).toLocaleString('zh-CN', {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}
