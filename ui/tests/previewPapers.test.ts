// The browser preview's papers, Word-template records and simulated maintenance.
import { describe, expect, it } from 'vitest';
import type { PaperApi } from '@/shared/api';
import { sampleDigest } from '@/preview/rules';
import { failure, previewOn } from './support/previewStorage';

const refusal = (message: string, code = 'VALIDATION_ERROR') => ({ code, message });

async function paperWith(backend: ReturnType<typeof previewOn>['backend'], overrides: Partial<PaperApi> = {}) {
  const question = (await backend.getQuestion('question-1'))!;
  return backend.savePaper({
    id: '',
    title: ' 期中测验 ',
    compositionMode: 'manual',
    generationConfig: null,
    status: 'draft',
    items: [{ id: 'item-1', sourceQuestionId: 'question-1', position: 0, snapshot: question }],
    exportContentMode: 'paper_only',
    subjectSummaryText: '',
    preferredTemplateId: null,
    layout: null,
    layoutUpdatedAt: null,
    rowVersion: 0,
    createdAt: 0,
    updatedAt: 0,
    savedAt: null,
    lastSavedAt: null,
    ...overrides,
  });
}

describe('papers', () => {
  it('creates at row version 0 only, saves once for good, and copies into a draft', async () => {
    const { backend } = previewOn();
    expect(await failure(paperWith(backend, { rowVersion: 1 }))).toEqual(
      refusal('这份试卷已不存在，请返回试卷列表后重试。', 'PAPER_NOT_FOUND'),
    );
    const draft = await paperWith(backend);
    expect([draft.title, draft.rowVersion, draft.subjectSummaryText, draft.savedAt]).toEqual([
      '期中测验',
      1,
      '教育学',
      null,
    ]);
    const saved = await backend.savePaper({ ...draft, status: 'saved' });
    expect((await backend.getQuestion('question-1'))!.lastUsedAt).toBe(saved.savedAt);
    expect(await failure(backend.savePaper({ ...saved, status: 'draft' }))).toEqual(
      refusal('已保存的历史试卷不能改回草稿；请使用“再次编辑”创建副本。'),
    );
    const long = await backend.savePaper({ ...saved, title: '卷'.repeat(200) });
    const copy = await backend.copyPaper(long.id, long.rowVersion);
    expect([Array.from(copy.title).length, copy.title.endsWith('卷（副本）'), copy.status, copy.rowVersion]).toEqual([
      200,
      true,
      'draft',
      1,
    ]);
    expect(
      await failure(
        backend.deletePapers([
          { id: copy.id, baseRowVersion: 1 },
          { id: long.id, baseRowVersion: 1 },
        ]),
      ),
    ).toEqual(refusal('这份试卷已在其他窗口中更新，请重新打开后再操作。', 'PAPER_VERSION_CONFLICT'));
    expect(await backend.listPapers({ keyword: '', status: 'all', page: 0, pageSize: 1000 })).toMatchObject({
      total: 2,
      page: 1,
      pageSize: 500,
    });
  });

  it.each([
    ['a saved paper without items', { status: 'saved', items: [] }, '保存到历史试卷前，请至少加入一道题。'],
    ['an empty title', { title: ' \u3000' }, '试卷名称不能为空。'],
    [
      'a gap in the positions',
      { items: [{ id: 'i', sourceQuestionId: null, position: 1, snapshot: {} }] },
      '试卷题目顺序不连续，请重新排序后保存。',
    ],
    [
      'generation settings on a manual paper',
      { generationConfig: { subjectId: null, chapterIds: [], questionTypeCounts: {} } },
      '手动组卷不能保留自动组卷条件。',
    ],
    [
      'an unknown type count',
      {
        compositionMode: 'automatic',
        generationConfig: { subjectId: null, chapterIds: [], questionTypeCounts: { nope: 1 } },
      },
      '自动组卷包含不受支持的题型条件。',
    ],
    [
      'too many drawn questions',
      {
        compositionMode: 'automatic',
        generationConfig: {
          subjectId: null,
          chapterIds: [],
          questionTypeCounts: { fill_blank: 600, short_answer: 401 },
        },
      },
      '自动组卷题量必须是 0 到 1000 的整数，且总题量不能超过 1000。',
    ],
  ])('refuses %s', async (_why, overrides, message) => {
    const { backend } = previewOn();
    expect(await failure(paperWith(backend, overrides as Partial<PaperApi>))).toEqual(refusal(message));
  });
});

describe('Word templates', () => {
  it('imports records only, configures regions and becomes the default', async () => {
    const { backend } = previewOn();
    const refused = await backend.importTemplate('C:\\模板\\旧.doc');
    expect([refused.imported, refused.diagnostics[0].code]).toEqual([false, 'DOCX_TEMPLATE_EXTENSION_UNSUPPORTED']);
    const { template } = await backend.importTemplate('C:\\模板\\期末.dotx');
    expect(template).toMatchObject({ name: '期末', packageKind: 'template', fileByteSize: 65536, rowVersion: 1 });
    expect(template!.fileSha256Hex).toBe(sampleDigest('C:\\模板\\期末.dotx\u0000期末.dotx\u000065536'));
    expect(await failure(backend.importTemplate('D:\\期末.docx'))).toEqual(refusal('已经存在同名模板。'));
    const request = {
      templateId: template!.id,
      baseRowVersion: 1,
      questions: { mode: 'replace_range' as const, paragraphIndex: 5, endParagraphIndex: 3 },
    };
    expect(await failure(backend.configureTemplateRegions(request))).toEqual(
      refusal('试题开始段落不能排在结束段落之后。'),
    );
    const configured = await backend.configureTemplateRegions({
      ...request,
      questions: { mode: 'after_paragraph', paragraphIndex: 2 },
      title: { mode: 'after_paragraph', paragraphIndex: 1 },
    });
    expect([configured.rowVersion, configured.anchors.map((a) => [a.name, a.paragraphIndex])]).toEqual([
      2,
      [
        ['KX_QUESTIONS', 2],
        ['KX_TITLE', 1],
      ],
    ]);
    expect(await failure(backend.renameTemplate(template!.id, '新名', 1))).toEqual(
      refusal('这个模板已在其他窗口中更新，请刷新页面后重试。', 'TEMPLATE_VERSION_CONFLICT'),
    );
    await backend.setDefaultTemplate(template!.id, 2);
    expect((await backend.getSettings()).defaultTemplateId).toBe(template!.id);
    await backend.deleteTemplate(template!.id, 2);
    expect((await backend.getSettings()).defaultTemplateId).toBeNull();
  });
});

describe('simulated maintenance', () => {
  it('makes backups with the sample figures and prunes automatic ones beyond the retention count', async () => {
    const { backend, clock } = previewOn();
    const { outputPath, record } = await backend.createBackup('C:\\备份\\一号.RMZ');
    const time = record.createdAt;
    expect([
      outputPath,
      record.displayFilename,
      record.archiveByteSize,
      record.payloadByteSize,
      record.payloadFileCount,
    ]).toEqual(['C:\\备份\\一号.RMZ', '一号.RMZ', 197132288, 195035136, 24]);
    expect([record.databaseSchemaVersion, record.sourceAppVersion, record.archiveSha256Hex]).toEqual([
      8,
      '0.1.0',
      sampleDigest(`C:\\备份\\一号.RMZ\u0000${time}`),
    ]);
    expect(record.manifestSha256Hex).toBe(sampleDigest(`manifest\u0000${record.archiveSha256Hex}`));
    expect(await failure(backend.createBackup('C:\\a.zip'))).toEqual(
      refusal('备份文件名必须使用 .rmz 扩展名。', 'BACKUP_ARCHIVE_REJECTED'),
    );
    for (let n = 0; n < 6; n += 1) {
      expect((await backend.runAutomaticBackup()).outcome).toBe('created');
      expect((await backend.runAutomaticBackup()).outcome).toBe('not_due');
      clock.advance(7 * 86_400_000);
    }
    const kinds = (await backend.listBackups()).map((b) => b.backupKind);
    expect([kinds.filter((k) => k === 'automatic').length, kinds.filter((k) => k === 'manual').length]).toEqual([5, 1]);
  });

  it('previews a restore against the current counts, and refuses it after 30 minutes', async () => {
    const { backend, clock } = previewOn();
    const preview = await backend.prepareRestore('C:\\备份\\示例.rmz');
    expect(preview.currentSummary).toMatchObject({
      questionCount: 4,
      paperCount: 0,
      templateCount: 0,
      resourceCount: 8,
    });
    expect(preview.incomingSummary).toMatchObject({
      questionCount: 308,
      paperCount: 18,
      templateCount: 3,
      resourceCount: 126,
    });
    const request = {
      restoreToken: preview.restoreToken,
      expectedArchiveSha256Hex: preview.archiveInspection.archiveSha256Hex,
      confirmedCurrentDataReplacement: true,
    };
    clock.advance(31 * 60_000);
    expect(await failure(backend.scheduleRestore(request))).toEqual(
      refusal('恢复确认已过期，请重新选择并校验备份文件。', 'RESTORE_PLAN_EXPIRED'),
    );
    const again = await backend.prepareRestore('C:\\备份\\示例.rmz');
    const result = await backend.scheduleRestore({ ...request, restoreToken: again.restoreToken });
    expect(result.requiresRestart).toBe(false);
    expect(await backend.getLastRestoreResult()).toMatchObject({
      operationId: again.restoreToken,
      outcome: 'success',
      durationMs: 1250,
    });
    expect(await failure(backend.acknowledgeRestoreResult('other'))).toEqual(refusal('恢复结果与确认请求不一致。'));
    await backend.acknowledgeRestoreResult(again.restoreToken);
    expect(await backend.getLastRestoreResult()).toBeNull();
  });

  it('moves the data root in the records only, after its checks', async () => {
    const { backend } = previewOn();
    expect(await failure(backend.prepareDataMove('/home/data'))).toEqual(
      refusal('目标数据目录必须是 Windows 绝对路径。'),
    );
    expect(await failure(backend.prepareDataMove('c:\\users\\teacher\\documents\\VAZO'))).toEqual(
      refusal('目标目录不能与当前数据目录相同。'),
    );
    const plan = await backend.prepareDataMove(' D:\\vazo数据_空目录 ');
    expect([plan.estimatedFileCount, plan.estimatedByteSize, plan.targetDataRoot]).toEqual([
      152,
      188 * 1024 * 1024,
      'D:\\vazo数据_空目录',
    ]);
    const request = {
      moveToken: plan.moveToken,
      expectedSourceDataRoot: plan.sourceDataRoot,
      expectedTargetDataRoot: 'D:\\x',
      confirmedKeepOldData: true,
    };
    expect(await failure(backend.scheduleDataMove(request))).toEqual(
      refusal('数据迁移确认与预检结果不一致。', 'DATA_MOVE_CONFIRMATION_MISMATCH'),
    );
    const moved = await backend.scheduleDataMove({ ...request, expectedTargetDataRoot: plan.targetDataRoot });
    expect([moved.copiedFileCount, moved.requiresRestart]).toEqual([152, false]);
    expect((await backend.initialize()).dataRoot).toBe('D:\\vazo数据_空目录');
    expect(await failure(backend.scheduleDataMove(request))).toEqual(
      refusal('数据迁移计划已失效，请重新选择目录。', 'DATA_MOVE_PLAN_INVALID'),
    );
  });
});

describe('rules', () => {
  it('writes the sample digest of the empty text as the FNV offset basis eight times', () => {
    expect(sampleDigest('')).toBe('811c9dc5'.repeat(8));
  });
});
