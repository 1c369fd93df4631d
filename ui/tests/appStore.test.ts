import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { BackendApi, type AppInitializeResultApi, type SubjectApi } from '@/shared/api';
import { useAppStore } from '@/stores/app';
import { useTaxonomyStore } from '@/stores/taxonomy';

function subject(name: string, questionCount: number): SubjectApi {
  return { id: `id-${name}`, name, sortOrder: 10, questionCount, lastAccessedAt: null, chapters: [] };
}

function snapshot(overrides: Partial<AppInitializeResultApi> = {}): AppInitializeResultApi {
  return {
    initialized: true,
    dataRoot: 'C:\\Users\\t\\Documents\\vazo',
    subjects: [subject('语文', 3)],
    tags: [],
    questionTypes: [],
    pendingDraftCount: 0,
    databaseHealthy: true,
    databaseError: null,
    appVersion: '0.1.77',
    ...overrides,
  };
}

/** A promise settled from the outside, to answer requests in any order. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.restoreAllMocks();
});

describe('app store snapshot', () => {
  it('starts loading with a healthy, empty bank and the build version', () => {
    const app = useAppStore();
    const taxonomy = useTaxonomyStore();
    expect(app.loading).toBe(true);
    expect(app.databaseHealthy).toBe(true);
    expect(app.initialized).toBe(false);
    expect(app.appVersion).toBe('0.1.77');
    expect(taxonomy.questionCount).toBe(0);
  });

  it('keeps the later request when two answers arrive in reverse order', async () => {
    const first = deferred<AppInitializeResultApi>();
    const second = deferred<AppInitializeResultApi>();
    vi.spyOn(BackendApi, 'initialize').mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const app = useAppStore();
    const taxonomy = useTaxonomyStore();

    const older = app.initialize();
    const newer = app.refreshSnapshot();
    second.resolve(snapshot({ dataRoot: 'D:\\newer', subjects: [subject('数学', 7)] }));
    await expect(newer).resolves.toBe(true);
    first.resolve(snapshot({ dataRoot: 'D:\\older', subjects: [subject('英语', 1)] }));
    await older;

    expect(app.dataRoot).toBe('D:\\newer');
    expect(taxonomy.subjects.map((s) => s.name)).toEqual(['数学']);
    expect(taxonomy.questionCount).toBe(7);
  });

  it('clears loading when the newer request settles although the older one was overtaken', async () => {
    const first = deferred<AppInitializeResultApi>();
    const second = deferred<AppInitializeResultApi>();
    vi.spyOn(BackendApi, 'initialize').mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const app = useAppStore();

    const older = app.initialize();
    const newer = app.refreshSnapshot();
    first.resolve(snapshot());
    await older;
    expect(app.loading).toBe(true);
    second.resolve(snapshot());
    await newer;
    expect(app.loading).toBe(false);
  });

  it('reports an overtaken refresh as not applied', async () => {
    const first = deferred<AppInitializeResultApi>();
    vi.spyOn(BackendApi, 'initialize')
      .mockReturnValueOnce(first.promise)
      .mockResolvedValueOnce(snapshot({ dataRoot: 'D:\\latest' }));
    const app = useAppStore();

    const older = app.refreshSnapshot();
    await app.refreshSnapshot();
    first.resolve(snapshot({ dataRoot: 'D:\\stale' }));
    await expect(older).resolves.toBe(false);
    expect(app.dataRoot).toBe('D:\\latest');
  });

  it.each([
    ['a failure without a message', { code: 'DATABASE_ERROR', message: ' ' }, '本地数据库加载失败'],
    [
      'an ApiError',
      { code: 'DATABASE_ERROR', message: '本地数据库操作失败：disk I/O error' },
      '本地数据库操作失败：disk I/O error',
    ],
    ['a bridge text', 'Command app_initialize not found', 'Command app_initialize not found'],
  ])('turns a failed first initialize with %s into the database-error state', async (_name, failure, error) => {
    vi.spyOn(BackendApi, 'initialize').mockRejectedValueOnce(failure);
    const app = useAppStore();
    await app.initialize();
    expect(app.databaseHealthy).toBe(false);
    expect(app.error).toBe(error);
    expect(app.loading).toBe(false);
  });

  it('keeps error null for an unhealthy snapshot without a reason', async () => {
    vi.spyOn(BackendApi, 'initialize').mockResolvedValueOnce(snapshot({ databaseHealthy: false, databaseError: null }));
    const app = useAppStore();
    await app.initialize();
    expect(app.databaseHealthy).toBe(false);
    expect(app.error).toBeNull();
  });

  it('leaves every field as it was when a refresh fails', async () => {
    vi.spyOn(BackendApi, 'initialize')
      .mockResolvedValueOnce(snapshot())
      .mockRejectedValueOnce({ code: 'DATABASE_UNAVAILABLE', message: '本地数据库当前不可用。' });
    const app = useAppStore();
    const taxonomy = useTaxonomyStore();
    await app.initialize();
    await expect(app.refreshSnapshot()).resolves.toBe(false);
    expect(app.databaseHealthy).toBe(true);
    expect(app.error).toBeNull();
    expect(taxonomy.subjects.map((s) => s.name)).toEqual(['语文']);
  });

  it('sums questionCount over the subjects of each new snapshot', async () => {
    vi.spyOn(BackendApi, 'initialize')
      .mockResolvedValueOnce(snapshot({ subjects: [subject('语文', 3), subject('数学', 4)] }))
      .mockResolvedValueOnce(snapshot({ subjects: [] }));
    const app = useAppStore();
    const taxonomy = useTaxonomyStore();
    await app.initialize();
    expect(taxonomy.questionCount).toBe(7);
    await app.refreshSnapshot();
    expect(taxonomy.questionCount).toBe(0);
  });
});

describe('app store actions', () => {
  it('retries the database and then takes a new snapshot', async () => {
    const retry = vi.spyOn(BackendApi, 'retryDatabaseInitialize').mockResolvedValueOnce(null);
    vi.spyOn(BackendApi, 'initialize').mockResolvedValueOnce(snapshot({ initialized: false }));
    const app = useAppStore();
    await app.retryDatabase();
    expect(retry).toHaveBeenCalledOnce();
    expect(app.databaseHealthy).toBe(true);
    expect(app.initialized).toBe(false);
    expect(app.loading).toBe(false);
  });

  it('shows the core message when the retry fails, and stops loading', async () => {
    vi.spyOn(BackendApi, 'retryDatabaseInitialize').mockRejectedValueOnce({
      code: 'DATABASE_INITIALIZATION_FAILED',
      message: '本地数据库重新加载失败：not a database',
    });
    const initialize = vi.spyOn(BackendApi, 'initialize');
    const app = useAppStore();
    await app.retryDatabase();
    expect(initialize).not.toHaveBeenCalled();
    expect(app.databaseHealthy).toBe(false);
    expect(app.error).toBe('本地数据库重新加载失败：not a database');
    expect(app.loading).toBe(false);
  });

  it('gives the fallback when the retry fails without a message', async () => {
    vi.spyOn(BackendApi, 'retryDatabaseInitialize').mockRejectedValueOnce(new Error(''));
    const app = useAppStore();
    await app.retryDatabase();
    expect(app.error).toBe('本地数据库重新加载失败');
  });

  it('moves the pending draft count by each delta and never below 0', async () => {
    vi.spyOn(BackendApi, 'initialize').mockResolvedValueOnce(snapshot({ pendingDraftCount: 2 }));
    const app = useAppStore();
    await app.initialize();
    const counts = [1, 1, -1, -5, -1, 1].map((delta) => {
      app.adjustPendingDraftCount(delta);
      return app.pendingDraftCount;
    });
    expect(counts).toEqual([3, 4, 3, 0, 0, 1]);
  });

  it('creates the first subject and reloads the snapshot', async () => {
    const create = vi.spyOn(BackendApi, 'createInitialSubject').mockResolvedValueOnce(undefined);
    vi.spyOn(BackendApi, 'initialize').mockResolvedValueOnce(snapshot({ initialized: true }));
    const app = useAppStore();
    await app.createInitialSubject('  语文 ');
    expect(create).toHaveBeenCalledWith('  语文 ');
    expect(app.initialized).toBe(true);
  });

  it('rejects a failed taxonomy command at once without reloading', async () => {
    const failure = { code: 'VALIDATION_ERROR', message: '已经存在同名学科。' };
    vi.spyOn(BackendApi, 'createSubject').mockRejectedValueOnce(failure);
    const initialize = vi.spyOn(BackendApi, 'initialize');
    const taxonomy = useTaxonomyStore();
    await expect(taxonomy.createSubject('语文')).rejects.toBe(failure);
    expect(initialize).not.toHaveBeenCalled();
  });

  it('returns the command result after the reload, and rejects with a failed reload', async () => {
    const created = '0190a0b0-0000-7000-8000-000000000002';
    vi.spyOn(BackendApi, 'createSubject').mockResolvedValueOnce(created);
    vi.spyOn(BackendApi, 'updateTag').mockResolvedValueOnce(null);
    const reloadFailure = { code: 'DATABASE_ERROR', message: '本地数据库操作失败：busy' };
    vi.spyOn(BackendApi, 'initialize')
      .mockResolvedValueOnce(snapshot({ subjects: [subject('数学', 0)] }))
      .mockRejectedValueOnce(reloadFailure);
    const taxonomy = useTaxonomyStore();
    await expect(taxonomy.createSubject('数学')).resolves.toBe(created);
    expect(taxonomy.subjects.map((s) => s.name)).toEqual(['数学']);
    await expect(taxonomy.updateTag('t1', '难点')).rejects.toBe(reloadFailure);
  });
});

describe('app store settled', () => {
  it('waits for the start-up answer, then for a retry, and answers at once in between', async () => {
    const start = deferred<AppInitializeResultApi>();
    const again = deferred<AppInitializeResultApi>();
    vi.spyOn(BackendApi, 'initialize').mockReturnValueOnce(start.promise).mockReturnValueOnce(again.promise);
    vi.spyOn(BackendApi, 'retryDatabaseInitialize').mockResolvedValue(undefined as never);
    const app = useAppStore();
    const seen: string[] = [];

    void app.initialize();
    void app.settled().then(() => seen.push('start'));
    await Promise.resolve();
    expect(seen).toEqual([]);
    start.resolve(snapshot({ databaseHealthy: false, databaseError: '坏了' }));
    await vi.waitFor(() => expect(seen).toEqual(['start']));
    expect(app.databaseHealthy).toBe(false);

    await app.settled();
    const retry = app.retryDatabase();
    void app.settled().then(() => seen.push('retry'));
    await Promise.resolve();
    expect(seen).toEqual(['start']);
    again.resolve(snapshot());
    await retry;
    await vi.waitFor(() => expect(seen).toEqual(['start', 'retry']));
  });
});
