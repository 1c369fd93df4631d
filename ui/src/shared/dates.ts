const pad = (value: number) => String(value).padStart(2, '0');

function yearMonthDay(when: Date, separator: string): string {
  return [when.getFullYear(), pad(when.getMonth() + 1), pad(when.getDate())].join(separator);
}

/** Year/month/day in local time, e.g. 2026/03/07. */
export function formatDate(ms: number): string {
  return yearMonthDay(new Date(ms), '/');
}

/** Year-month-day in local time, e.g. 2026-03-07, as file names carry it. */
export function formatLocalDate(date: Date): string {
  return yearMonthDay(date, '-');
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatLastAccess(ms: number | null, now: Date = new Date()): string {
  if (ms === null) return '从未访问';
  const when = new Date(ms);
  const time = `${pad(when.getHours())}:${pad(when.getMinutes())}`;
  if (sameDay(when, now)) return `今天 ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(when, yesterday)) return `昨天 ${time}`;
  return formatDate(ms);
}

const dateTime = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
});

/** Local date and time in the Chinese locale, 24-hour clock, e.g. 2026/03/07 14:05. */
export function formatDateTime(ms: number): string {
  return dateTime.format(new Date(ms));
}
