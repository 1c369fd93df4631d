import { describe, expect, it, vi } from 'vitest';
import type { DataMovePreviewApi, DataMoveResultApi } from '@/shared/api';
import {
  acknowledgeDataMoveResult,
  canStartMove,
  cancelMoveDialog,
  chooseMoveTarget,
  closeMoveDialog,
  initialDataMoveState,
  leaveDataPage,
  loadLastDataMoveResult,
  moveResultView,
  openDataFolder,
  planDetails,
  startDataMove,
  storageCardView,
  type DataMoveCalls,
  type DataMoveState,
} from '@/views/data/directory/dataMoveFlows';

function preview(over: Partial<DataMovePreviewApi> = {}): DataMovePreviewApi {
  return {
    moveToken: 't1',
    expiresAt: 2,
    sourceDataRoot: '/home/t/Documents/vazo',
    targetDataRoot: '/media/usb/vazo',
    estimatedFileCount: 12,
    estimatedByteSize: 3 * 1024 * 1024,
    warnings: ['w'],
    requiresRestart: true,
    ...over,
  };
}

function result(over: Partial<DataMoveResultApi> = {}): DataMoveResultApi {
  return {
    operationId: 't1',
    outcome: 'success',
    activeDataRoot: '/media/usb/vazo',
    retainedDataRoot: '/home/t/Documents/vazo',
    copiedFileCount: 12,
    copiedByteSize: 100,
    durationMs: 1500,
    warnings: ['原数据目录已完整保留，不会自动删除。'],
    errorMessage: null,
    ...over,
  };
}

function calls(over: Partial<DataMoveCalls> = {}): DataMoveCalls {
  return {
    desktop: true,
    openDataDirectory: vi.fn(async () => null),
    pickDataDirectory: vi.fn(async () => '/media/usb/vazo'),
    prepareDataMove: vi.fn(async () => preview()),
    cancelDataMove: vi.fn(async () => null),
    scheduleDataMove: vi.fn(async () => ({
      operationId: 't1',
      sourceDataRoot: '/home/t/Documents/vazo',
      targetDataRoot: '/media/usb/vazo',
      copiedFileCount: 12,
      copiedByteSize: 100,
      requiresRestart: true,
    })),
    getLastDataMoveResult: vi.fn(async () => result()),
    acknowledgeDataMoveResult: vi.fn(async () => null),
    reinitialize: vi.fn(async () => undefined),
    info: vi.fn(),
    succeeded: vi.fn(),
    failed: vi.fn(),
    warned: vi.fn(),
    ...over,
  };
}

function planned(over: Partial<DataMoveState> = {}): DataMoveState {
  return { ...initialDataMoveState(), preview: preview(), confirmed: true, dialogOpen: true, ...over };
}

const rejectWith = (code: string, message = '') => vi.fn(async () => Promise.reject({ code, message }));

describe('data move flows', () => {
  it('a cancelled folder dialog sends nothing; a new target opens the dialog unconfirmed', async () => {
    const state = initialDataMoveState();
    const none = calls({ pickDataDirectory: vi.fn(async () => null) });
    await chooseMoveTarget(state, none);
    expect(none.prepareDataMove).not.toHaveBeenCalled();
    expect(state).toMatchObject({ dialogOpen: false, choosing: false });

    state.confirmed = true;
    const c = calls();
    await chooseMoveTarget(state, c);
    expect(c.prepareDataMove).toHaveBeenCalledWith('/media/usb/vazo');
    expect(state).toMatchObject({ dialogOpen: true, confirmed: false, choosing: false });
    expect(canStartMove(state, true)).toBe(false);
    state.confirmed = true;
    expect(canStartMove(state, true)).toBe(true);
    expect(canStartMove(state, false)).toBe(false);
  });

  it('a refused target shows the core text, or the fallback when it has none', async () => {
    for (const [message, shown] of [
      ['目标目录必须为空。', '目标目录必须为空。'],
      ['', '目标数据目录未通过安全预检'],
    ]) {
      const state = initialDataMoveState();
      const c = calls({ prepareDataMove: rejectWith('DATA_MOVE_TARGET_NOT_EMPTY', message) });
      await chooseMoveTarget(state, c);
      expect(c.failed).toHaveBeenCalledWith(shown);
      expect(state).toMatchObject({ dialogOpen: false, preview: null, choosing: false });
    }
  });

  it('starting sends the preview as the request, shows the waiting stage and keeps it after success', async () => {
    const state = planned();
    const c = calls();
    const stages: string[] = [];
    const readOutcome = vi.fn(async () => undefined);
    await startDataMove(state, c, (s) => stages.push(s), readOutcome);
    expect(c.scheduleDataMove).toHaveBeenCalledWith({
      moveToken: 't1',
      expectedSourceDataRoot: '/home/t/Documents/vazo',
      expectedTargetDataRoot: '/media/usb/vazo',
      confirmedKeepOldData: true,
    });
    expect(stages).toEqual(['moving']);
    expect(state).toMatchObject({ scheduled: true, preview: null, dialogOpen: false, scheduling: false });
    expect(c.succeeded).toHaveBeenCalledWith('已复制并校验 12 个文件，软件即将重启');
    expect(readOutcome).not.toHaveBeenCalled();
    // Nothing left to discard: leaving sends no cancel.
    expect(await leaveDataPage(state, c, { scheduling: false, leave: async () => true })).toBe(true);
    expect(c.cancelDataMove).not.toHaveBeenCalled();
  });

  it.each([
    ['DATA_MOVE_PLAN_EXPIRED', true],
    ['DATA_MOVE_PLAN_INVALID', true],
    ['DATA_MOVE_PLAN_NOT_FOUND', true],
    ['DATA_MOVE_CONFIRMATION_MISMATCH', true],
    ['DATA_MOVE_IO_ERROR', false], // a copy failure: the same plan may be tried again
    ['DATA_MOVE_TARGET_NOT_EMPTY', false],
  ])('a start refused with %s drops the plan: %s', async (code, drops) => {
    const state = planned();
    const c = calls({ scheduleDataMove: rejectWith(code) });
    const stages: string[] = [];
    await startDataMove(
      state,
      c,
      (s) => stages.push(s),
      async () => undefined,
    );
    expect(stages).toEqual(['moving', 'idle']);
    expect(c.cancelDataMove).not.toHaveBeenCalled();
    expect(c.failed).toHaveBeenCalledWith('数据目录迁移失败，软件仍使用原目录');
    expect(state.scheduling).toBe(false);
    if (drops) expect(state).toMatchObject({ preview: null, confirmed: false, dialogOpen: false });
    else expect(state).toMatchObject({ preview: preview(), confirmed: true, dialogOpen: true });
  });

  it('a plan that cannot be discarded keeps the dialog open and the page', async () => {
    const state = planned();
    const failing = calls({ cancelDataMove: rejectWith('DATA_MOVE_IO_ERROR') });
    await cancelMoveDialog(state, failing);
    expect(failing.failed).toHaveBeenLastCalledWith('无法清理数据迁移计划，请稍后重试');
    await closeMoveDialog(state, failing);
    expect(failing.failed).toHaveBeenLastCalledWith('无法清理数据迁移计划');
    expect(state).toMatchObject({ dialogOpen: true, preview: preview() });
    const restoreLeave = vi.fn(async () => true);
    expect(await leaveDataPage(state, failing, { scheduling: false, leave: restoreLeave })).toBe(false);
    expect(failing.failed).toHaveBeenLastCalledWith('数据迁移计划尚未清理，暂时不能离开页面');
    expect(restoreLeave).not.toHaveBeenCalled();

    const c = calls();
    await closeMoveDialog(state, c);
    expect(c.cancelDataMove).toHaveBeenCalledWith('t1');
    expect(state).toMatchObject({ dialogOpen: false, preview: null, confirmed: false });
  });

  it('while scheduling, the dialog stays and leaving is refused, whichever operation schedules', async () => {
    const c = calls();
    const scheduling = planned({ scheduling: true });
    await cancelMoveDialog(scheduling, c);
    await closeMoveDialog(scheduling, c);
    expect(scheduling.dialogOpen).toBe(true);
    const restoreLeave = vi.fn(async () => true);
    for (const [state, restoreScheduling] of [
      [scheduling, false],
      [planned(), true],
    ] as const) {
      expect(await leaveDataPage(state, c, { scheduling: restoreScheduling, leave: restoreLeave })).toBe(false);
    }
    expect(c.warned).toHaveBeenCalledTimes(2);
    expect(c.warned).toHaveBeenCalledWith('正在提交需要重启的安全操作，请等待软件自动重启。');
    expect(c.cancelDataMove).not.toHaveBeenCalled();
    expect(restoreLeave).not.toHaveBeenCalled();
  });

  it('leaving discards the move plan before the restore takes its step', async () => {
    const order: string[] = [];
    const c = calls({ cancelDataMove: vi.fn(async () => order.push('move')) });
    const state = planned();
    const leave = vi.fn(async () => {
      order.push('restore');
      return false;
    });
    expect(await leaveDataPage(state, c, { scheduling: false, leave })).toBe(false);
    expect(order).toEqual(['move', 'restore']);
    expect(state.preview).toBeNull();
  });

  it('an outcome is shown before the store reads the application state again, and acknowledged once', async () => {
    const order: string[] = [];
    const state = initialDataMoveState();
    const c = calls({ reinitialize: vi.fn(async () => order.push('initialize')) });
    await loadLastDataMoveResult(state, c, async () => {
      order.push('show');
    });
    expect(order).toEqual(['show', 'initialize']);
    expect(state.lastResult).toEqual(result());

    const refused = calls({ acknowledgeDataMoveResult: rejectWith('DATA_MOVE_IO_ERROR') });
    expect(await acknowledgeDataMoveResult(state, refused)).toBe(false);
    expect(refused.failed).toHaveBeenCalledWith('无法确认数据迁移结果');
    expect(state.lastResult).not.toBeNull();
    expect(await acknowledgeDataMoveResult(state, c)).toBe(true);
    expect(c.acknowledgeDataMoveResult).toHaveBeenCalledWith('t1');
    expect(state.lastResult).toBeNull();

    const nothing = calls({ getLastDataMoveResult: vi.fn(async () => null) });
    const show = vi.fn(async () => undefined);
    await loadLastDataMoveResult(state, nothing, show);
    const failing = calls({ getLastDataMoveResult: rejectWith('X') });
    await loadLastDataMoveResult(state, failing, show);
    expect(failing.failed).toHaveBeenCalledWith('无法读取上一次数据迁移结果');
    expect(show).not.toHaveBeenCalled();
    expect(nothing.reinitialize).not.toHaveBeenCalled();
  });

  it.each([
    [
      'success',
      result(),
      { mark: '✓', tone: 'success', heading: '迁移成功', line: '旧目录仍完整保留，不会自动删除。' },
    ],
    ['success with a message', result({ errorMessage: '注意。' }), { title: '数据目录迁移完成', line: '注意。' }],
    [
      'a roll-back',
      result({ outcome: 'rolled_back', errorMessage: '目标数据目录在重启前发生变化，已拒绝切换。' }),
      { mark: '!', tone: 'warning', title: '数据目录迁移已回滚', line: '目标数据目录在重启前发生变化，已拒绝切换。' },
    ],
    [
      'an unknown outcome',
      result({ outcome: 'other' }),
      { mark: '!', tone: 'success', heading: '迁移失败，已继续使用原目录' },
    ],
  ])('the result panel for %s', (_why, r, expected) => expect(moveResultView(r)).toMatchObject(expected));

  it('the dialog lists the plan with its estimate', () => {
    expect(planDetails(preview()).map((row) => row.value)).toEqual([
      '/home/t/Documents/vazo',
      '/media/usb/vazo',
      '12 个文件 · 3.0 MB',
      '复制并复检成功后，重启切换配置指针',
    ]);
  });

  it.each([
    [true, '/v', true, { rootText: '/v', tag: '运行正常', buttonDisabled: false }],
    [true, '/v', false, { tag: '数据库不可用', tagType: 'danger', buttonDisabled: true }],
    [true, '', true, { rootText: '正在读取…', buttonDisabled: true }],
    [
      false,
      '/v',
      true,
      {
        rootText: '浏览器演示无法读取电脑中的真实数据目录',
        tag: '浏览器演示',
        buttonText: '桌面版才能迁移',
        buttonDisabled: true,
      },
    ],
  ])('the storage card (desktop %s, root "%s", healthy %s)', (desktop, root, healthy, expected) =>
    expect(storageCardView(desktop, root, healthy)).toMatchObject(expected),
  );

  it('a folder opens by its name; a failure shows the fallback', async () => {
    const c = calls({ openDataDirectory: rejectWith('DATA_DIRECTORY_OPEN_FAILED') });
    await openDataFolder('backup', c);
    expect(c.openDataDirectory).toHaveBeenCalledWith('backup');
    expect(c.failed).toHaveBeenCalledWith('无法打开数据目录');
  });

  it('a browser explains itself and calls nothing', async () => {
    const info = vi.fn<(message: string) => void>();
    const c = calls({ desktop: false, info });
    await openDataFolder('database', c);
    await chooseMoveTarget(initialDataMoveState(), c);
    await startDataMove(
      planned(),
      c,
      () => undefined,
      async () => undefined,
    );
    expect(info.mock.calls.map(([text]) => text)).toEqual([
      '打开数据目录只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。',
      '选择并迁移数据目录只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。',
      '迁移数据目录只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。',
    ]);
    expect(c.openDataDirectory).not.toHaveBeenCalled();
    expect(c.pickDataDirectory).not.toHaveBeenCalled();
    expect(c.scheduleDataMove).not.toHaveBeenCalled();
  });
});
