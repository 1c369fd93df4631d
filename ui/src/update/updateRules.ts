export const PROMPT_STORAGE_KEY = 'morvel.app-update.last-prompt.v1';
export const PROMPT_INTERVAL_MS = 86_400_000;
export const CHECK_TIMEOUT_MS = 15_000;
export const INSTALL_TIMEOUT_MS = 600_000;
export const NOTES_LIMIT = 1200;

export interface UpdatePromptRecord {
  version: string;
  promptedAt: number;
}

export interface AppUpdateProgress {
  phase: 'downloading' | 'installing';
  downloadedBytes: number;
  totalBytes: number | null;
  percent: number | null;
}

export const INITIAL_UPDATE_PROGRESS: AppUpdateProgress = {
  phase: 'downloading',
  downloadedBytes: 0,
  totalBytes: null,
  percent: null,
};

/** Release notes as shown: one kind of line break, trimmed, cut at the limit (UTF-16 units). */
export function formatUpdateNotes(notes: string): string {
  const text = notes.replace(/\r\n?/g, '\n').trim();
  if (text.length <= NOTES_LIMIT) return text;
  return `${text.slice(0, NOTES_LIMIT).trimEnd()}…`;
}

/** Whether an automatic check may ask about `version` now, given the stored prompt record. */
export function shouldPromptForUpdate(stored: string | null, version: string, now: number): boolean {
  if (!stored) return true;
  let record: unknown;
  try {
    record = JSON.parse(stored);
  } catch {
    return true;
  }
  if (record === null || typeof record !== 'object') return true;
  const { version: promptedVersion, promptedAt } = record as Partial<Record<keyof UpdatePromptRecord, unknown>>;
  if (promptedVersion !== version) return true;
  if (typeof promptedAt !== 'number' || Number.isNaN(promptedAt)) return true;
  return now - promptedAt >= PROMPT_INTERVAL_MS || now < promptedAt;
}

function percentOf(received: number, total: number | null): number | null {
  if (!total) return null;
  return Math.min(100, Math.round((received * 100) / total));
}

/** Folds one progress event of the updater into the progress shown to the user. */
export function nextUpdateProgress(previous: AppUpdateProgress, event: unknown): AppUpdateProgress {
  const { event: kind, data } = (event ?? {}) as { event?: unknown; data?: Record<string, unknown> };
  if (kind === 'Started') {
    const length = data?.contentLength;
    const totalBytes = typeof length === 'number' ? length : null;
    return { phase: 'downloading', downloadedBytes: 0, totalBytes, percent: totalBytes ? 0 : null };
  }
  if (kind === 'Progress') {
    const chunk = typeof data?.chunkLength === 'number' ? data.chunkLength : 0;
    const downloadedBytes = previous.downloadedBytes + chunk;
    return {
      ...previous,
      phase: 'downloading',
      downloadedBytes,
      percent: percentOf(downloadedBytes, previous.totalBytes),
    };
  }
  return { ...previous, phase: 'installing', percent: 100 };
}

export function updateProgressText(progress: AppUpdateProgress): string {
  if (progress.phase === 'installing') return '下载完成，正在校验签名并启动安装…';
  if (progress.percent === null) return '正在下载更新…';
  return `正在下载更新… ${progress.percent}%`;
}
