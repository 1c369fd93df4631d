import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

const toasts = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() }));
vi.mock('element-plus', () => ({
  ElMessage: toasts,
  ElMessageBox: { confirm: vi.fn(() => Promise.reject('cancel')) },
  ElLoading: { service: vi.fn(() => ({ setText: vi.fn(), close: vi.fn() })) },
}));

// The page loads these on demand after the first snapshot; loaded here first, the timers alone
// decide when each step runs.
await import('@/shared/feedback');
await import('@/update/appUpdate');
const {
  automaticBackupNotices,
  FIRST_SCREEN_WAIT_MS,
  isCommandNotFound,
  needsCloudBinding,
  needsCloudSync,
  startBackgroundWork,
} = await import('@/appBackground');

describe('needsCloudSync and needsCloudBinding', () => {
  it.each([
    [true, true, true, false],
    [true, false, false, true],
    [false, true, false, false],
    [false, false, false, false],
  ])('canSync %s, databaseBound %s', (canSync, databaseBound, sync, binding) => {
    expect(needsCloudSync({ canSync, databaseBound })).toBe(sync);
    expect(needsCloudBinding({ canSync, databaseBound })).toBe(binding);
  });
});

describe('automaticBackupNotices', () => {
  const result = (outcome: string, prunedCount: number, warnings: string[]) => ({
    outcome,
    message: '',
    record: null,
    prunedCount,
    lastBackupAt: null,
    nextDueAt: null,
    warnings,
  });
  it.each([
    ['created, nothing pruned', result('created', 0, []), '自动备份已完成', null],
    ['created, two pruned', result('created', 2, []), '自动备份已完成，并清理 2 份过期自动备份', null],
    [
      'not due with two warnings',
      result('not_due', 0, ['备份甲无法校验', '备份乙无法删除']),
      null,
      '备份甲无法校验；备份乙无法删除',
    ],
    ['disabled', result('disabled', 0, []), null, null],
    [
      'created with a warning',
      result('created', 1, ['旧备份无法删除']),
      '自动备份已完成，并清理 1 份过期自动备份',
      '旧备份无法删除',
    ],
  ])('%s', (_name, value, success, warning) => {
    expect(automaticBackupNotices(value)).toEqual({ success, warning });
  });
});

describe('isCommandNotFound', () => {
  it.each([
    ['Command run_automatic_backup not found', true],
    ['Command plugin:window|set_size not allowed by ACL', false],
    [{ code: 'BACKUP_FAILED', message: 'Command x not found' }, false],
  ])('%o gives %s', (value, expected) => {
    expect(isCommandNotFound(value)).toBe(expected);
  });
});

describe('startBackgroundWork', () => {
  let stop: () => void = () => {};

  beforeEach(() => {
    vi.useFakeTimers();
    Object.values(toasts).forEach((toast) => toast.mockClear());
  });

  afterEach(() => {
    stop();
    vi.useRealTimers();
    removeStubBridge();
  });

  function host(databaseHealthy: boolean) {
    return {
      databaseHealthy: true,
      initialize: vi.fn(async function (this: { databaseHealthy: boolean }) {
        this.databaseHealthy = databaseHealthy;
      }),
    };
  }

  const commands = (bridge: { calls: Array<{ cmd: string }> }) => bridge.calls.map((call) => call.cmd);

  it('checks for updates 8 s after the first snapshot, backs up once and syncs a bound account every 600 s', async () => {
    const bridge = installStubBridge({
      run_automatic_backup: () => ({ outcome: 'created', prunedCount: 0, warnings: [] }),
      get_cloud_account_status: () => ({ canSync: true, databaseBound: true }),
      cloud_sync_now: () => ({ pulledCount: 0 }),
      'plugin:updater|check': () => null,
    });
    const ended = vi.fn();
    stop = startBackgroundWork(host(true), ended);
    await vi.advanceTimersByTimeAsync(0);
    expect(commands(bridge)).toEqual(['run_automatic_backup', 'get_cloud_account_status', 'cloud_sync_now']);
    expect(toasts.success).toHaveBeenCalledWith('自动备份已完成');
    expect(ended).toHaveBeenCalledOnce();

    await vi.advanceTimersByTimeAsync(7_999);
    expect(commands(bridge)).not.toContain('plugin:updater|check');
    await vi.advanceTimersByTimeAsync(1);
    expect(commands(bridge).filter((cmd) => cmd === 'plugin:updater|check')).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(600_000);
    expect(commands(bridge).filter((cmd) => cmd === 'cloud_sync_now')).toHaveLength(2);
    expect(commands(bridge).filter((cmd) => cmd === 'run_automatic_backup')).toHaveLength(1);
    expect(toasts.success).not.toHaveBeenCalledWith('当前已是最新版本');
    // The start-up steps end once; the timers' later work is not part of them.
    expect(ended).toHaveBeenCalledOnce();
  });

  it.each([
    ['once the first screen is drawn', 300],
    ['at most the bound when no screen says it is drawn', null],
  ])('starts the automatic backup %s', async (_name, drawnAfterMs) => {
    const bridge = installStubBridge({
      run_automatic_backup: () => ({ outcome: 'created', prunedCount: 0, warnings: [] }),
      'plugin:updater|check': () => null,
    });
    let drawn: () => void = () => {};
    const firstScreen = new Promise<void>((resolve) => (drawn = resolve));
    stop = startBackgroundWork(
      host(true),
      () => {},
      () => firstScreen,
    );
    const startsAfterMs = drawnAfterMs ?? FIRST_SCREEN_WAIT_MS;
    if (drawnAfterMs !== null) setTimeout(drawn, drawnAfterMs);
    await vi.advanceTimersByTimeAsync(startsAfterMs - 1);
    expect(commands(bridge)).not.toContain('run_automatic_backup');
    expect(toasts.success).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(commands(bridge)).toContain('run_automatic_backup');
    expect(toasts.success).toHaveBeenCalledWith('自动备份已完成');
  });

  it('does not synchronise an account whose database is not bound yet', async () => {
    const bridge = installStubBridge({
      run_automatic_backup: () => ({ outcome: 'not_due', prunedCount: 0, warnings: [] }),
      get_cloud_account_status: () => ({ canSync: true, databaseBound: false }),
      'plugin:updater|check': () => null,
    });
    stop = startBackgroundWork(host(true));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(commands(bridge)).not.toContain('cloud_sync_now');
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it('swallows commands that do not exist yet without a notice', async () => {
    const bridge = installStubBridge({ 'plugin:updater|check': () => null });
    stop = startBackgroundWork(host(true));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(commands(bridge)).toEqual(['run_automatic_backup', 'get_cloud_account_status', 'plugin:updater|check']);
    expect(toasts.warning).not.toHaveBeenCalled();
  });

  it('warns when the automatic backup fails for a real reason', async () => {
    installStubBridge({
      run_automatic_backup: () => {
        throw { code: 'BACKUP_WRITE_FAILED', message: '' };
      },
    });
    stop = startBackgroundWork(host(true));
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts.warning).toHaveBeenCalledWith('自动备份未完成；软件可以继续使用，请稍后到“数据备份与恢复”检查');
  });

  it('only checks for updates when the database is unhealthy', async () => {
    const bridge = installStubBridge({ 'plugin:updater|check': () => null });
    const ended = vi.fn();
    stop = startBackgroundWork(host(false), ended);
    await vi.advanceTimersByTimeAsync(0);
    expect(ended).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(700_000);
    expect(commands(bridge)).toEqual(['plugin:updater|check']);
  });

  it('starts nothing in an ordinary browser', async () => {
    const app = host(true);
    const setTimeoutSpy = vi.spyOn(globalThis, 'setTimeout');
    stop = startBackgroundWork(app);
    await vi.advanceTimersByTimeAsync(0);
    expect(app.initialize).toHaveBeenCalledOnce();
    expect(setTimeoutSpy).not.toHaveBeenCalled();
    setTimeoutSpy.mockRestore();
  });

  it('stops its timers when the root component goes away', async () => {
    const bridge = installStubBridge({
      get_cloud_account_status: () => ({ canSync: true, databaseBound: true }),
      cloud_sync_now: () => ({}),
      'plugin:updater|check': () => null,
    });
    stop = startBackgroundWork(host(true));
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await vi.advanceTimersByTimeAsync(1_300_000);
    expect(commands(bridge).filter((cmd) => cmd === 'cloud_sync_now')).toHaveLength(1);
    expect(commands(bridge)).not.toContain('plugin:updater|check');
  });
});
