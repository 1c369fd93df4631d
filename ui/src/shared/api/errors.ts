export interface ApiError {
  code: string;
  message: string;
}

export function isApiError(value: unknown): value is ApiError {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return typeof record.code === 'string' && typeof record.message === 'string';
}

function isNonBlank(text: string): boolean {
  return text.trim().length > 0;
}

/** The text to show for any failure: its own non-blank message, else the caller's fallback. */
export function toErrorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && isNonBlank(error.message)) return error.message;
  if (isApiError(error) && isNonBlank(error.message)) return error.message;
  if (typeof error === 'string' && isNonBlank(error)) return error;
  return fallback;
}

/** The view's own sentence, followed by the failure's message when it has one. */
export function withFailureText(sentence: string, error: unknown): string {
  const reason = toErrorMessage(error, '');
  if (reason === '') return sentence;
  return /[。！？]$/u.test(sentence) ? `${sentence}${reason}` : `${sentence}：${reason}`;
}

// The bridge's rejection for a command this build of the core does not have yet.
export function isCommandNotFound(failure: unknown): boolean {
  return typeof failure === 'string' && /^Command \S+ not found$/.test(failure);
}
