import type { CloudAccountStatusApi } from '@/shared/api';

/** A logged-in, configured account that may sync; each test changes what it is about. */
export function cloudStatus(overrides: Partial<CloudAccountStatusApi> = {}): CloudAccountStatusApi {
  return {
    configured: true,
    apiBaseUrl: 'https://cloud.example.com',
    loggedIn: true,
    user: { id: 'u', username: 'teacher', email: null, created_at: 'c' },
    canSync: true,
    databaseBound: false,
    lastSyncAtMs: null,
    conflictCount: 0,
    message: 'm',
    ...overrides,
  };
}
