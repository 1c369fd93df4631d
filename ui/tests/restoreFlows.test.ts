import { describe, expect, it, vi } from 'vitest';
import type { RestorePreviewApi, RestoreResultApi } from '@/shared/api';
import {
  acknowledgeResult,
  canConfirm,
  chooseAndCheck,
  closeDialog,
  comparisonRows,
  confirmRestore,
  initialRestoreState,
  loadLastRestoreResult,
  restoreLeaveStep,
  resultView,
  type RestoreCalls,
} from '@/views/data/restore/restoreFlows';

const summary = {
  databaseUuid: 'u',
  databaseSchemaVersion: 21,
  questionCount: 3,
  paperCount: 2,
  templateCount: 1,
  resourceCount: 4,
};

function preview(over: Partial<RestorePreviewApi> = {}): RestorePreviewApi {
  return {
    restoreToken: 't1',
    expiresAt: 2,
    sourceDisplayFilename: 'a.rmz',
    archiveInspection: {
      formatVersion: 1,
      createdAt: 1,
      sourceAppVersion: '1',
      databaseSchemaVersion: 21,
      sourceDatabaseUuid: 'u',
      archiveSha256Hex: 'f'.repeat(64),
      manifestSha256Hex: 'e'.repeat(64),
      archiveByteSize: 10,
      payloadByteSize: 5,
      payloadFileCount: 1,
    },
    currentSummary: summary,
    incomingSummary: { ...summary, questionCount: 9 },
    currentDatabaseHealthy: true,
    warnings: ['w'],
    automaticPreRestoreBackupRequired: true,
    requiresRestart: true,
    ...over,
  };
}

function result(over: Partial<RestoreResultApi> = {}): RestoreResultApi {
  return {
    operationId: 't1',
    outcome: 'success',
    restoredDatabaseUuid: 'u',
    preRestoreBackupFilename: 'pre.rmz',
    summary,
    durationMs: 5,
    warnings: [],
    errorMessage: null,
    ...over,
  };
}

function calls(over: Partial<RestoreCalls> = {}): RestoreCalls {
  return {
    desktop: true,
    pickBackupFile: vi.fn(async () => '/b/a.rmz'),
    prepareRestore: vi.fn(async () => preview()),
    cancelRestore: vi.fn(async () => null),
    scheduleRestore: vi.fn(async () => ({
      operationId: 't1',
      preRestoreBackupFilename: 'pre.rmz',
      requiresRestart: true,
    })),
    getLastRestoreResult: vi.fn(async () => result()),
    acknowledgeRestoreResult: vi.fn(async () => null),
    info: vi.fn(),
    succeeded: vi.fn(),
    failed: vi.fn(),
    warned: vi.fn(),
    ...over,
  };
}

describe('restore flows', () => {
  it('a cancelled file dialog sends nothing; a checked archive opens the dialog unconfirmed', async () => {
    const state = initialRestoreState();
    const none = calls({ pickBackupFile: vi.fn(async () => null) });
    await chooseAndCheck(state, none);
    expect(none.prepareRestore).not.toHaveBeenCalled();
    state.confirmed = true;
    await chooseAndCheck(state, calls());
    expect(state).toMatchObject({ dialogOpen: true, confirmed: false, chosenPath: '/b/a.rmz', preparing: false });
    expect(canConfirm(state, true)).toBe(false);
    state.confirmed = true;
    expect(canConfirm(state, true)).toBe(true);
    expect(canConfirm(state, false)).toBe(false);
  });

  it('a browser only explains itself', async () => {
    const c = calls({ desktop: false });
    await chooseAndCheck(initialRestoreState(), c);
    expect(c.info).toHaveBeenCalledWith(
      '选择并恢复 .rmz 备份只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。',
    );
    expect(c.pickBackupFile).not.toHaveBeenCalled();
  });

  it('a failed clean-up keeps the dialog open and blocks leaving', async () => {
    const state = { ...initialRestoreState(), preview: preview(), dialogOpen: true };
    const failing = calls({ cancelRestore: vi.fn(async () => Promise.reject({ code: 'X', message: '' })) });
    await closeDialog(state, failing);
    expect(state.dialogOpen).toBe(true);
    expect(failing.failed).toHaveBeenCalledWith('无法清理本次恢复预检，请稍后重试');
    expect(await restoreLeaveStep(state, failing)).toBe(false);
    expect(failing.failed).toHaveBeenLastCalledWith('恢复预检临时文件尚未清理，暂时不能离开页面');
    await closeDialog(state, calls());
    expect(state).toMatchObject({ dialogOpen: false, preview: null });
  });

  it('a scheduled plan is never cancelled, and leaving while scheduling is refused', async () => {
    const state = { ...initialRestoreState(), preview: preview(), confirmed: true, dialogOpen: true };
    const c = calls();
    let stage = 'idle';
    await confirmRestore(state, c, () => (stage = 'restoring'));
    expect(c.scheduleRestore).toHaveBeenCalledWith({
      restoreToken: 't1',
      expectedArchiveSha256Hex: 'f'.repeat(64),
      confirmedCurrentDataReplacement: true,
    });
    expect(stage).toBe('restoring');
    expect(c.succeeded).toHaveBeenCalledWith('恢复前备份已创建：pre.rmz');
    expect(await restoreLeaveStep(state, c)).toBe(true);
    expect(c.cancelRestore).not.toHaveBeenCalled();
    expect(await restoreLeaveStep({ ...state, scheduling: true }, c)).toBe(false);
    expect(c.warned).toHaveBeenCalledWith('正在提交需要重启的安全操作，请等待软件自动重启。');
  });

  it('a failed schedule keeps the plan in the dialog', async () => {
    const state = { ...initialRestoreState(), preview: preview(), confirmed: true, dialogOpen: true };
    const c = calls({ scheduleRestore: vi.fn(async () => Promise.reject({ code: 'E', message: '磁盘已满。' })) });
    await confirmRestore(state, c, () => undefined);
    expect(state).toMatchObject({ dialogOpen: true, scheduled: false, scheduling: false });
    expect(c.failed).toHaveBeenCalledWith('磁盘已满。');
  });

  it('the comparison reads 无法读取 without a current summary', () => {
    expect(comparisonRows(preview({ currentSummary: null, currentDatabaseHealthy: false }))).toEqual([
      { label: '题目', current: '无法读取', incoming: '9' },
      { label: '历史试卷', current: '无法读取', incoming: '2' },
      { label: 'Word 模板', current: '无法读取', incoming: '1' },
      { label: '受管资源', current: '无法读取', incoming: '4' },
    ]);
  });

  it.each([
    ['success with a backup', result(), { mark: '✓', backupName: 'pre.rmz', dataState: '全部复检通过' }],
    [
      'rescue',
      result({ preRestoreBackupFilename: null }),
      { backupName: '未提供', line: '救援恢复已完成，切换前的损坏数据目录仍原样保留。' },
    ],
    [
      'rolled back',
      result({ outcome: 'rolled_back', errorMessage: '坏了。', summary: null }),
      { mark: '!', line: '坏了。', dataState: '已回滚到原数据', title: '恢复已自动回滚' },
    ],
  ])('the result panel for %s', (_why, r, expected) => expect(resultView(r)).toMatchObject(expected));

  it('the outcome is read and acknowledged once', async () => {
    const state = initialRestoreState();
    const c = calls();
    expect(await loadLastRestoreResult(state, c)).toBe(true);
    expect(await acknowledgeResult(state, c)).toBe(true);
    expect(c.acknowledgeRestoreResult).toHaveBeenCalledWith('t1');
    expect(state.lastResult).toBeNull();
    expect(await loadLastRestoreResult(state, calls({ getLastRestoreResult: vi.fn(async () => null) }))).toBe(false);
  });
});
