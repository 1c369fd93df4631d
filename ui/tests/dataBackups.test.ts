import { describe, expect, it, vi } from 'vitest';
import type { BackupRecordApi } from '@/shared/api';
import { formatByteSize, formatDateTime, formatDuration } from '@/shared/formats';
import { backupButtonLabel, backupFileLabel, backupKindLabel, backupRows, createBackupFlow } from '@/views/data/backupFlows';
import { sectionFromQuery, showsProgress, stageTitle } from '@/views/data/dataRules';

function record(over: Partial<BackupRecordApi> = {}): BackupRecordApi {
  return {
    id: 'b1',
    backupKind: 'manual',
    status: 'ready',
    displayFilename: 'x.rmz',
    formatVersion: 1,
    databaseSchemaVersion: 21,
    sourceDatabaseUuid: 'u',
    sourceAppVersion: '1.0',
    archiveSha256Hex: null,
    manifestSha256Hex: null,
    archiveByteSize: 2048,
    payloadFileCount: 1,
    payloadByteSize: 10,
    createdAt: new Date(2026, 2, 7, 9, 5).getTime(),
    completedAt: null,
    fileAvailable: true,
    errorCode: null,
    errorMessage: null,
    ...over,
  };
}

describe('formats', () => {
  it.each([
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [0, '0.0 KB'],
    [1024 ** 3, '1.00 GB'],
    [null, '未知大小'],
    [Number.NaN, '未知大小'],
  ])('size %s reads %s', (bytes, text) => expect(formatByteSize(bytes)).toBe(text));

  it('durations switch to seconds at one second', () => {
    expect(formatDuration(999)).toBe('999 毫秒');
    expect(formatDuration(1500)).toBe('1.5 秒');
  });

  it('date and time on a 24-hour clock', () => {
    expect(formatDateTime(new Date(2026, 2, 7, 14, 5).getTime())).toBe('2026/03/07 14:05');
  });
});

describe('backup list', () => {
  it.each([
    ['manual', '手工备份'],
    ['automatic', '自动备份'],
    ['pre_restore', '恢复前备份'],
    ['pre_migration', '升级前备份'],
    ['data_move', '数据迁移备份'],
  ])('kind %s reads %s', (kind, label) => expect(backupKindLabel(kind)).toBe(label));

  it.each([
    [{ fileAvailable: true }, '可用'],
    [{ fileAvailable: false }, '文件已移除'],
    [{ fileAvailable: null }, '备份目录之外'],
    [{ status: 'failed', fileAvailable: true }, '不可用'],
  ] as const)('file state %o reads %s', (over, label) => expect(backupFileLabel(record(over))).toBe(label));

  it('rows keep the answered order and fall back to the creation time', () => {
    const rows = backupRows([record({ id: 'a', completedAt: new Date(2026, 0, 2, 3, 4).getTime() }), record({ id: 'b' })]);
    expect(rows.map((r) => r.id)).toEqual(['a', 'b']);
    expect(rows[0].completed).toBe('2026/01/02 03:04');
    expect(rows[1].completed).toBe('2026/03/07 09:05');
    expect(rows[1].size).toBe('2.0 KB');
  });

  it('the button says where backups can be made', () => {
    expect(backupButtonLabel(true)).toBe('选择位置并备份');
    expect(backupButtonLabel(false)).toBe('桌面版才能备份');
  });
});

describe('page frame', () => {
  it('sections default to backup', () => {
    expect(sectionFromQuery(undefined)).toBe('backup');
    expect(sectionFromQuery('directory')).toBe('directory');
    expect(sectionFromQuery(['export'])).toBe('export');
    expect(sectionFromQuery('other')).toBe('backup');
  });

  it('titles and the progress panel follow the stage', () => {
    expect(stageTitle('backing-up')).toBe('正在创建备份');
    expect(stageTitle('idle')).toBe('数据管理');
    expect(showsProgress('backing-up')).toBe(true);
    expect(showsProgress('restored')).toBe(false);
  });
});

describe('creating a backup', () => {
  function calls(over: Partial<Parameters<typeof createBackupFlow>[0]> = {}) {
    const stages: string[] = [];
    const c = {
      pickSavePath: vi.fn(async () => '/home/t/x.rmz' as string | null),
      createBackup: vi.fn(async () => ({ outputPath: '/home/t/x.rmz', record: record() })),
      setStage: vi.fn((s: string) => stages.push(s)),
      reload: vi.fn(async () => true),
      succeeded: vi.fn(),
      failed: vi.fn(),
      ...over,
    };
    return { c, stages };
  }

  it('writes, reports the file name and reloads the list', async () => {
    const { c, stages } = calls();
    await createBackupFlow(c);
    expect(c.createBackup).toHaveBeenCalledWith('/home/t/x.rmz');
    expect(stages).toEqual(['backing-up', 'idle']);
    expect(c.succeeded).toHaveBeenCalledWith('备份已创建：x.rmz');
    expect(c.reload).toHaveBeenCalled();
  });

  it('stops quietly when no place was chosen', async () => {
    const { c, stages } = calls({ pickSavePath: vi.fn(async () => null) });
    expect(await createBackupFlow(c)).toBeNull();
    expect(c.createBackup).not.toHaveBeenCalled();
    expect(stages).toEqual([]);
  });

  it('shows the core message, or the fallback, and returns to idle', async () => {
    const { c, stages } = calls({
      createBackup: vi.fn(async () => Promise.reject({ code: 'VALIDATION_ERROR', message: '备份目标已经存在。' })),
    });
    await createBackupFlow(c);
    expect(c.failed).toHaveBeenCalledWith('备份目标已经存在。');
    expect(stages).toEqual(['backing-up', 'idle']);
    const silent = calls({ createBackup: vi.fn(async () => Promise.reject({})) });
    await createBackupFlow(silent.c);
    expect(silent.c.failed).toHaveBeenCalledWith('备份未完成，当前数据没有改变');
    expect(silent.c.reload).not.toHaveBeenCalled();
  });
});
