import { afterEach, describe, expect, it } from 'vitest';
import { BackendApi, allCommandsAnswered } from '@/shared/api';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

type Row = [method: keyof typeof BackendApi, params: unknown[], command: string, args: Record<string, unknown>];

const draft = { type: 'single_choice' };
const request = { any: 'request' };
const items = [{ id: 'a', sortOrder: 10 }];

// Every command of the channel: method, its parameters, the command and the argument object sent.
const rows: Row[] = [
  ['initialize', [], 'app_initialize', {}],
  ['retryDatabaseInitialize', [], 'retry_database_initialize', {}],
  ['getSettings', [], 'get_settings', {}],
  ['saveSettings', [request], 'save_settings', { settings: request }],
  ['pickDocxFile', [], 'pick_docx_file', {}],
  ['pickDocxSavePath', ['试卷.docx'], 'pick_docx_save_path', { suggestedName: '试卷.docx' }],
  ['pickXlsxFile', [], 'pick_xlsx_file', {}],
  ['pickXlsxSavePath', ['题库.xlsx'], 'pick_xlsx_save_path', { suggestedName: '题库.xlsx' }],
  ['pickBackupFile', [], 'pick_backup_file', {}],
  ['pickBackupSavePath', [], 'pick_backup_save_path', {}],
  ['pickDataDirectory', [], 'pick_data_directory', {}],
  ['pickExportDirectory', [], 'pick_export_directory', {}],
  ['openDataDirectory', ['backup'], 'open_data_directory', { component: 'backup' }],
  ['openExportedFile', ['C:\\a.docx'], 'open_exported_file', { path: 'C:\\a.docx' }],
  ['revealExportedFile', ['C:\\a.docx'], 'reveal_exported_file', { path: 'C:\\a.docx' }],
  ['listQuestionTypes', [], 'list_question_types', {}],
  ['saveQuestionType', [request], 'save_question_type', { request }],
  ['deleteQuestionType', ['custom_1'], 'delete_question_type', { code: 'custom_1' }],
  ['saveQuestionTypeOrder', [items], 'save_question_type_order', { items }],
  ['createInitialSubject', ['语文'], 'create_initial_subject', { name: '语文' }],
  ['createSubject', ['数学'], 'create_subject', { name: '数学' }],
  ['updateSubject', ['s1', '数学'], 'update_subject', { id: 's1', name: '数学' }],
  ['deleteSubject', ['s1'], 'delete_subject', { id: 's1' }],
  ['createChapter', ['s1', '第一章'], 'create_chapter', { subjectId: 's1', name: '第一章' }],
  ['updateChapter', ['c1', '第二章'], 'update_chapter', { id: 'c1', name: '第二章' }],
  ['deleteChapter', ['c1'], 'delete_chapter', { id: 'c1' }],
  ['createTag', ['重点'], 'create_tag', { name: '重点' }],
  ['updateTag', ['t1', '难点'], 'update_tag', { id: 't1', name: '难点' }],
  ['deleteTag', ['t1'], 'delete_tag', { id: 't1' }],
  ['saveSubjectOrder', [items], 'save_subject_order', { items }],
  ['saveChapterOrder', ['s1', items], 'save_chapter_order', { subjectId: 's1', items }],
  ['getManagedImage', ['r1'], 'get_managed_image', { resourceId: 'r1' }],
  [
    'storeManagedImages',
    [[{ dataBase64: 'AA==' }]],
    'store_managed_images',
    { request: { images: [{ dataBase64: 'AA==' }] } },
  ],
  ['readWpsClipboardImages', [['C:\\x.png']], 'read_wps_clipboard_images', { request: { paths: ['C:\\x.png'] } }],
  ['listQuestions', [{ page: 1 }], 'list_questions', { filters: { page: 1 } }],
  ['getQuestion', ['q1'], 'get_question', { id: 'q1' }],
  ['saveQuestion', [draft], 'save_question', { draft }],
  ['saveQuestions', [[draft]], 'save_questions', { drafts: [draft] }],
  ['saveImportedQuestion', [draft], 'save_imported_question', { draft }],
  ['saveImportedQuestions', [[draft]], 'save_imported_questions', { drafts: [draft] }],
  ['saveImportedQuestionOverwrites', [request], 'save_imported_question_overwrites', { request }],
  ['batchEditQuestions', [request], 'batch_edit_questions', { request }],
  ['moveQuestionsToRecycle', [['q1']], 'move_questions_to_recycle', { ids: ['q1'] }],
  ['restoreQuestions', [['q1']], 'restore_questions', { ids: ['q1'] }],
  ['permanentlyDeleteQuestions', [['q1']], 'permanently_delete_questions', { ids: ['q1'] }],
  ['checkQuestionDuplicate', [draft], 'check_question_duplicate', { draft }],
  ['checkQuestionDuplicatesBatch', [request], 'check_question_duplicates_batch', { request }],
  ['scanQuestionDuplicates', [request], 'scan_question_duplicates', { request }],
  ['cancelQuestionDuplicateScan', ['scan-1'], 'cancel_question_duplicate_scan', { scanId: 'scan-1' }],
  ['ignoreQuestionDuplicate', [request], 'ignore_question_duplicate', { request }],
  ['getQuestionDraft', ['q1'], 'get_question_draft', { questionId: 'q1' }],
  ['getQuestionDraft', [], 'get_question_draft', { questionId: null }],
  ['listQuestionDrafts', [], 'list_question_drafts', {}],
  ['saveQuestionDraft', [draft], 'save_question_draft', { draft }],
  ['deleteQuestionDraft', [], 'delete_question_draft', { questionId: null }],
  ['getWordImportDraft', [], 'get_word_import_draft', {}],
  ['saveWordImportDraft', [request], 'save_word_import_draft', { payload: request }],
  ['deleteWordImportDraft', [], 'delete_word_import_draft', {}],
  ['getDocumentQuestionDraft', [], 'get_document_question_draft', {}],
  ['saveDocumentQuestionDraft', [request], 'save_document_question_draft', { payload: request }],
  ['deleteDocumentQuestionDraft', [], 'delete_document_question_draft', {}],
  ['listDocumentEntryTemplates', [], 'list_document_entry_templates', {}],
  ['saveDocumentEntryTemplate', [request], 'save_document_entry_template', { request }],
  ['setDefaultDocumentEntryTemplate', ['e1'], 'set_default_document_entry_template', { id: 'e1' }],
  ['deleteDocumentEntryTemplate', ['e1'], 'delete_document_entry_template', { id: 'e1' }],
  ['listPapers', [{ page: 2 }], 'list_papers', { filters: { page: 2 } }],
  ['getPaper', ['p1'], 'get_paper', { id: 'p1' }],
  ['savePaper', [request], 'save_paper', { paper: request }],
  ['copyPaper', ['p1', 3], 'copy_paper', { id: 'p1', baseRowVersion: 3 }],
  ['deletePaper', ['p1', 3], 'delete_paper', { id: 'p1', baseRowVersion: 3 }],
  [
    'deletePapers',
    [[{ id: 'p1', baseRowVersion: 3 }]],
    'delete_papers',
    { requests: [{ id: 'p1', baseRowVersion: 3 }] },
  ],
  ['analyzeRandomDraw', [request], 'analyze_random_draw', { scope: request }],
  ['drawRandomQuestions', [request], 'draw_random_questions', { request }],
  ['listTemplates', [], 'list_templates', {}],
  ['importTemplate', ['C:\\t.docx', '期末模板'], 'import_template', { sourcePath: 'C:\\t.docx', name: '期末模板' }],
  ['importTemplate', ['C:\\t.docx'], 'import_template', { sourcePath: 'C:\\t.docx' }],
  ['getTemplateConfigurationPreview', ['w1'], 'get_template_configuration_preview', { id: 'w1' }],
  ['getTemplateLayoutPreview', ['w1'], 'get_template_layout_preview', { id: 'w1' }],
  ['configureTemplateRegions', [request], 'configure_template_regions', { request }],
  ['renameTemplate', ['w1', '新名', 2], 'rename_template', { id: 'w1', name: '新名', baseRowVersion: 2 }],
  ['deleteTemplate', ['w1', 2], 'delete_template', { id: 'w1', baseRowVersion: 2 }],
  ['setDefaultTemplate', ['w1', 2], 'set_default_template', { id: 'w1', baseRowVersion: 2 }],
  ['exportPaperDocx', [request], 'export_paper_docx', { request }],
  ['exportQuestionBank', ['xlsx', 'C:\\b.xlsx'], 'export_question_bank', { format: 'xlsx', outputPath: 'C:\\b.xlsx' }],
  ['analyzeDocx', ['C:\\in.docx'], 'analyze_docx', { request: { inputPath: 'C:\\in.docx' } }],
  ['beginWordImport', ['C:\\in.docx'], 'begin_word_import', { request: { inputPath: 'C:\\in.docx' } }],
  ['inspectExcelWorkbook', ['C:\\in.xlsx'], 'inspect_excel_workbook', { inputPath: 'C:\\in.xlsx' }],
  [
    'beginExcelImport',
    ['C:\\in.xlsx', 'Sheet1'],
    'begin_excel_import',
    { request: { inputPath: 'C:\\in.xlsx', sheetName: 'Sheet1' } },
  ],
  ['createExcelImportTemplate', ['C:\\tpl.xlsx'], 'create_excel_import_template', { outputPath: 'C:\\tpl.xlsx' }],
  ['listBackups', [], 'list_backups', {}],
  ['createBackup', ['C:\\b.rmz'], 'create_backup', { outputPath: 'C:\\b.rmz' }],
  ['runAutomaticBackup', [], 'run_automatic_backup', {}],
  ['inspectBackup', ['C:\\b.rmz'], 'inspect_backup', { backupPath: 'C:\\b.rmz' }],
  ['prepareRestore', ['C:\\b.rmz'], 'prepare_restore', { backupPath: 'C:\\b.rmz' }],
  ['cancelRestore', ['tok'], 'cancel_restore', { restoreToken: 'tok' }],
  ['scheduleRestore', [request], 'schedule_restore', { request }],
  ['getLastRestoreResult', [], 'get_last_restore_result', {}],
  ['acknowledgeRestoreResult', ['op1'], 'acknowledge_restore_result', { operationId: 'op1' }],
  ['prepareDataMove', ['D:\\vazo'], 'prepare_data_move', { targetDataRoot: 'D:\\vazo' }],
  ['cancelDataMove', ['mv'], 'cancel_data_move', { moveToken: 'mv' }],
  ['scheduleDataMove', [request], 'schedule_data_move', { request }],
  ['getLastDataMoveResult', [], 'get_last_data_move_result', {}],
  ['acknowledgeDataMoveResult', ['op2'], 'acknowledge_data_move_result', { operationId: 'op2' }],
  ['getCloudAccountStatus', [], 'get_cloud_account_status', {}],
  ['setCloudApiUrl', ['https://cloud.invalid'], 'set_cloud_api_url', { apiBaseUrl: 'https://cloud.invalid' }],
  ['cloudLogin', [request], 'cloud_login', { request }],
  ['cloudRegister', [request], 'cloud_register', { request }],
  ['cloudLogout', [], 'cloud_logout', {}],
  ['getCloudSyncPreflight', [], 'get_cloud_sync_preflight', {}],
  ['listCloudSyncConflicts', [], 'list_cloud_sync_conflicts', {}],
  ['describeCloudSyncConflicts', [], 'describe_cloud_sync_conflicts', {}],
  ['cloudSyncNow', [], 'cloud_sync_now', {}],
  ['resolveCloudSyncConflict', [request], 'resolve_cloud_sync_conflict', { request }],
];

function call(method: keyof typeof BackendApi, params: unknown[]): Promise<unknown> {
  return (BackendApi[method] as (...args: unknown[]) => Promise<unknown>)(...params);
}

afterEach(removeStubBridge);

describe('BackendApi', () => {
  it('has one method for each of the 111 commands', () => {
    expect(Object.keys(BackendApi)).toHaveLength(111);
    expect(new Set(rows.map((row) => row[0])).size).toBe(111);
    expect(new Set(rows.map((row) => row[2])).size).toBe(111);
  });

  it.each(rows)('%s sends its command with the argument object', async (method, params, command, args) => {
    const bridge = installStubBridge({ [command]: () => ({ echoed: command }) });
    await call(method, params);
    expect(bridge.calls).toEqual([{ cmd: command, args }]);
    expect(Object.keys(bridge.calls[0].args as object)).toEqual(Object.keys(args));
  });

  it('hands back the answer and the rejection untouched', async () => {
    const answer = { initialized: true, subjects: [] };
    const failure = { code: 'DATABASE_UNAVAILABLE', message: '本地数据库当前不可用，写入操作已停止。' };
    installStubBridge({
      app_initialize: () => answer,
      get_settings: () => {
        throw failure;
      },
    });
    await expect(BackendApi.initialize()).resolves.toBe(answer);
    await expect(BackendApi.getSettings()).rejects.toBe(failure);
    await expect(BackendApi.listTemplates()).rejects.toBe('Command list_templates not found');
  });

  it('resolves createInitialSubject with nothing whatever the command answers', async () => {
    installStubBridge({ create_initial_subject: () => ({ id: 's1' }) });
    await expect(BackendApi.createInitialSubject('语文')).resolves.toBeUndefined();
  });

  it('tells when every command sent has its answer, a refusal counting as one', async () => {
    const answers: Array<(ok: boolean) => void> = [];
    const bridge = installStubBridge();
    bridge.invoke = (() =>
      new Promise((resolve, reject) =>
        answers.push((ok) => (ok ? resolve({}) : reject('refused'))),
      )) as typeof bridge.invoke;
    let allAnswered = false;
    const settings = BackendApi.getSettings().catch(() => {});
    const types = BackendApi.listQuestionTypes();
    void allCommandsAnswered().then(() => (allAnswered = true));
    answers[1](true);
    await types;
    expect(allAnswered).toBe(false);
    answers[0](false);
    await settings;
    await Promise.resolve();
    expect(allAnswered).toBe(true);
    await expect(allCommandsAnswered()).resolves.toBeUndefined();
  });
});
