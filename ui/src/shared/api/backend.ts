import { hasHostBridge, invokeCommand, type CommandArgs } from './bridge';
import { withBrowserClasses } from './browserClasses';
import type * as T from './types';

// Keys whose value is undefined are left out, as JSON encoding would drop them anyway.
function withoutUndefined(args: CommandArgs): CommandArgs {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

// Every method sends exactly one argument object and hands the answer back untouched.
function send<R>(command: string, args: CommandArgs = {}): Promise<R> {
  return invokeCommand<R>(command, withoutUndefined(args));
}

type Id = string;
type Path = string;
type Nothing = null;

const DesktopApi = {
  // Application core, settings, dialogs, Explorer
  initialize: () => send<T.AppInitializeResultApi>('app_initialize'),
  retryDatabaseInitialize: () => send<unknown>('retry_database_initialize'),
  getSettings: () => send<T.AppSettingsApi>('get_settings'),
  saveSettings: (settings: T.AppSettingsApi) => send<T.AppSettingsApi>('save_settings', { settings }),
  pickDocxFile: () => send<Path | null>('pick_docx_file'),
  pickDocxSavePath: (suggestedName: string) => send<Path | null>('pick_docx_save_path', { suggestedName }),
  pickXlsxFile: () => send<Path | null>('pick_xlsx_file'),
  pickXlsxSavePath: (suggestedName: string) => send<Path | null>('pick_xlsx_save_path', { suggestedName }),
  pickBackupFile: () => send<Path | null>('pick_backup_file'),
  pickBackupSavePath: () => send<Path | null>('pick_backup_save_path'),
  pickDataDirectory: () => send<Path | null>('pick_data_directory'),
  pickExportDirectory: () => send<Path | null>('pick_export_directory'),
  openDataDirectory: (component: string) => send<Nothing>('open_data_directory', { component }),
  openExportedFile: (path: Path) => send<Nothing>('open_exported_file', { path }),
  revealExportedFile: (path: Path) => send<Nothing>('reveal_exported_file', { path }),

  // Taxonomy and question types
  listQuestionTypes: () => send<T.QuestionTypeApi[]>('list_question_types'),
  saveQuestionType: (request: T.SaveQuestionTypeRequestApi) =>
    send<T.QuestionTypeApi>('save_question_type', { request }),
  deleteQuestionType: (code: string) => send<Nothing>('delete_question_type', { code }),
  saveQuestionTypeOrder: (items: T.TaxonomyOrderItemApi[]) => send<Nothing>('save_question_type_order', { items }),
  createInitialSubject: async (name: string): Promise<void> => {
    await send<unknown>('create_initial_subject', { name });
  },
  createSubject: (name: string) => send<Id>('create_subject', { name }),
  updateSubject: (id: Id, name: string) => send<unknown>('update_subject', { id, name }),
  deleteSubject: (id: Id) => send<Nothing>('delete_subject', { id }),
  createChapter: (subjectId: Id, name: string) => send<Id>('create_chapter', { subjectId, name }),
  updateChapter: (id: Id, name: string) => send<unknown>('update_chapter', { id, name }),
  deleteChapter: (id: Id) => send<Nothing>('delete_chapter', { id }),
  createTag: (name: string) => send<Id>('create_tag', { name }),
  updateTag: (id: Id, name: string) => send<unknown>('update_tag', { id, name }),
  deleteTag: (id: Id) => send<Nothing>('delete_tag', { id }),
  saveSubjectOrder: (items: T.TaxonomyOrderItemApi[]) => send<Nothing>('save_subject_order', { items }),
  saveChapterOrder: (subjectId: Id, items: T.TaxonomyOrderItemApi[]) =>
    send<Nothing>('save_chapter_order', { subjectId, items }),

  // Managed images
  getManagedImage: (resourceId: string) => send<T.ManagedImageApi>('get_managed_image', { resourceId }),
  storeManagedImages: (images: T.StoreManagedImageInputApi[]) =>
    send<T.ManagedImageApi[]>('store_managed_images', { request: { images } }),
  readWpsClipboardImages: (paths: Path[]) =>
    send<T.ClipboardImageApi[]>('read_wps_clipboard_images', { request: { paths } }),

  // Question store
  listQuestions: (filters: T.QuestionFiltersApi) => send<T.QuestionPageApi>('list_questions', { filters }),
  getQuestion: (id: Id) => send<T.QuestionApi | null>('get_question', { id }),
  saveQuestion: (draft: T.QuestionDraftApi) => send<T.QuestionApi>('save_question', { draft }),
  saveQuestions: (drafts: T.QuestionDraftApi[]) => send<T.QuestionApi[]>('save_questions', { drafts }),
  saveImportedQuestion: (draft: T.QuestionDraftApi) => send<T.QuestionApi>('save_imported_question', { draft }),
  saveImportedQuestions: (drafts: T.QuestionDraftApi[]) => send<Id[]>('save_imported_questions', { drafts }),
  saveImportedQuestionOverwrites: (request: T.ImportedQuestionOverwriteRequestApi) =>
    send<T.ImportedQuestionOverwriteResultApi>('save_imported_question_overwrites', { request }),
  batchEditQuestions: (request: T.QuestionBatchEditRequestApi) =>
    send<T.QuestionBatchEditResultApi>('batch_edit_questions', { request }),
  moveQuestionsToRecycle: (ids: Id[]) => send<unknown>('move_questions_to_recycle', { ids }),
  restoreQuestions: (ids: Id[]) => send<unknown>('restore_questions', { ids }),
  permanentlyDeleteQuestions: (ids: Id[]) => send<unknown>('permanently_delete_questions', { ids }),

  // Duplicate detection
  checkQuestionDuplicate: (draft: T.QuestionDraftApi) =>
    send<T.QuestionDuplicateCheckApi>('check_question_duplicate', { draft }),
  checkQuestionDuplicatesBatch: (request: T.QuestionDuplicateBatchRequestApi) =>
    send<T.QuestionDuplicateBatchResultApi>('check_question_duplicates_batch', { request }),
  scanQuestionDuplicates: (request: T.QuestionDuplicateScanRequestApi) =>
    send<T.QuestionDuplicateScanResultApi>('scan_question_duplicates', { request }),
  cancelQuestionDuplicateScan: (scanId: string) => send<Nothing>('cancel_question_duplicate_scan', { scanId }),
  ignoreQuestionDuplicate: (request: T.IgnoreQuestionDuplicateRequestApi) =>
    send<Nothing>('ignore_question_duplicate', { request }),

  // Drafts and document entry
  getQuestionDraft: (questionId?: Id | null) =>
    send<T.QuestionDraftRecordApi | null>('get_question_draft', { questionId: questionId ?? null }),
  listQuestionDrafts: () => send<T.QuestionDraftRecordApi[]>('list_question_drafts'),
  saveQuestionDraft: (draft: T.QuestionDraftApi) => send<T.QuestionDraftRecordApi>('save_question_draft', { draft }),
  deleteQuestionDraft: (questionId?: Id | null) =>
    send<unknown>('delete_question_draft', { questionId: questionId ?? null }),
  getWordImportDraft: () => send<T.WordImportDraftRecordApi | null>('get_word_import_draft'),
  saveWordImportDraft: (payload: T.WordImportDraftPayloadApi) =>
    send<T.WordImportDraftRecordApi>('save_word_import_draft', { payload }),
  deleteWordImportDraft: () => send<unknown>('delete_word_import_draft'),
  getDocumentQuestionDraft: () => send<T.DocumentQuestionDraftRecordApi | null>('get_document_question_draft'),
  saveDocumentQuestionDraft: (payload: T.DocumentQuestionDraftPayloadApi) =>
    send<T.DocumentQuestionDraftRecordApi>('save_document_question_draft', { payload }),
  deleteDocumentQuestionDraft: () => send<unknown>('delete_document_question_draft'),
  listDocumentEntryTemplates: () => send<T.DocumentEntryTemplateApi[]>('list_document_entry_templates'),
  saveDocumentEntryTemplate: (request: T.SaveDocumentEntryTemplateRequestApi) =>
    send<T.DocumentEntryTemplateApi>('save_document_entry_template', { request }),
  setDefaultDocumentEntryTemplate: (id: Id) =>
    send<T.DocumentEntryTemplateApi>('set_default_document_entry_template', { id }),
  deleteDocumentEntryTemplate: (id: Id) => send<unknown>('delete_document_entry_template', { id }),

  // Papers and random draw
  listPapers: (filters: T.PaperFiltersApi) => send<T.PageApi<T.PaperSummaryApi>>('list_papers', { filters }),
  getPaper: (id: Id) => send<T.PaperApi | null>('get_paper', { id }),
  savePaper: (paper: T.PaperApi) => send<T.PaperApi>('save_paper', { paper }),
  copyPaper: (id: Id, baseRowVersion: number) => send<T.PaperApi>('copy_paper', { id, baseRowVersion }),
  deletePaper: (id: Id, baseRowVersion: number) => send<Nothing>('delete_paper', { id, baseRowVersion }),
  deletePapers: (requests: T.PaperDeleteRequestApi[]) => send<Nothing>('delete_papers', { requests }),
  analyzeRandomDraw: (scope: T.RandomDrawScopeApi) =>
    send<T.RandomDrawAvailabilityApi>('analyze_random_draw', { scope }),
  drawRandomQuestions: (request: T.RandomDrawRequestApi) => send<T.QuestionApi[]>('draw_random_questions', { request }),

  // Word templates
  listTemplates: () => send<T.WordTemplateApi[]>('list_templates'),
  importTemplate: (sourcePath: Path, name?: string) =>
    send<T.TemplateImportResultApi>('import_template', { sourcePath, name }),
  getTemplateConfigurationPreview: (id: Id) =>
    send<T.TemplateConfigurationPreviewApi>('get_template_configuration_preview', { id }),
  getTemplateLayoutPreview: (id: Id) => send<T.TemplateLayoutPreviewApi>('get_template_layout_preview', { id }),
  configureTemplateRegions: (request: T.ConfigureTemplateRegionsRequestApi) =>
    send<T.WordTemplateApi>('configure_template_regions', { request }),
  renameTemplate: (id: Id, name: string, baseRowVersion: number) =>
    send<T.WordTemplateApi>('rename_template', { id, name, baseRowVersion }),
  deleteTemplate: (id: Id, baseRowVersion: number) => send<unknown>('delete_template', { id, baseRowVersion }),
  setDefaultTemplate: (id: Id, baseRowVersion: number) => send<unknown>('set_default_template', { id, baseRowVersion }),

  // Exports
  exportPaperDocx: (request: T.ExportPaperDocxRequestApi) =>
    send<T.PaperExportResultApi>('export_paper_docx', { request }),
  exportQuestionBank: (format: string, outputPath: Path) =>
    send<T.QuestionBankExportResultApi>('export_question_bank', { format, outputPath }),

  // Word and Excel import
  analyzeDocx: (inputPath: Path) => send<T.DocxAnalysisApi>('analyze_docx', { request: { inputPath } }),
  beginWordImport: (inputPath: Path) => send<T.WordImportStartApi>('begin_word_import', { request: { inputPath } }),
  inspectExcelWorkbook: (inputPath: Path) =>
    send<T.ExcelWorkbookInspectionApi>('inspect_excel_workbook', { inputPath }),
  beginExcelImport: (inputPath: Path, sheetName: string | null) =>
    send<T.ExcelImportStartApi>('begin_excel_import', { request: { inputPath, sheetName } }),
  createExcelImportTemplate: (outputPath: Path) =>
    send<T.ExcelTemplateResultApi>('create_excel_import_template', { outputPath }),

  // Backups
  listBackups: () => send<T.BackupRecordApi[]>('list_backups'),
  createBackup: (outputPath: Path) => send<T.BackupCreateResultApi>('create_backup', { outputPath }),
  runAutomaticBackup: () => send<T.AutomaticBackupResultApi>('run_automatic_backup'),
  inspectBackup: (backupPath: Path) => send<T.BackupArchiveInspectionApi>('inspect_backup', { backupPath }),

  // Restore
  prepareRestore: (backupPath: Path) => send<T.RestorePreviewApi>('prepare_restore', { backupPath }),
  cancelRestore: (restoreToken: string) => send<unknown>('cancel_restore', { restoreToken }),
  scheduleRestore: (request: T.ScheduleRestoreRequestApi) =>
    send<T.ScheduleRestoreResultApi>('schedule_restore', { request }),
  getLastRestoreResult: () => send<T.RestoreResultApi | null>('get_last_restore_result'),
  acknowledgeRestoreResult: (operationId: string) => send<unknown>('acknowledge_restore_result', { operationId }),

  // Data directory move
  prepareDataMove: (targetDataRoot: Path) => send<T.DataMovePreviewApi>('prepare_data_move', { targetDataRoot }),
  cancelDataMove: (moveToken: string) => send<unknown>('cancel_data_move', { moveToken }),
  scheduleDataMove: (request: T.ScheduleDataMoveRequestApi) =>
    send<T.ScheduleDataMoveResultApi>('schedule_data_move', { request }),
  getLastDataMoveResult: () => send<T.DataMoveResultApi | null>('get_last_data_move_result'),
  acknowledgeDataMoveResult: (operationId: string) => send<unknown>('acknowledge_data_move_result', { operationId }),

  // Cloud account
  getCloudAccountStatus: () => send<T.CloudAccountStatusApi>('get_cloud_account_status'),
  setCloudApiUrl: (apiBaseUrl: string) => send<T.CloudAccountStatusApi>('set_cloud_api_url', { apiBaseUrl }),
  cloudLogin: (request: T.CloudLoginRequestApi) => send<T.CloudAccountStatusApi>('cloud_login', { request }),
  cloudRegister: (request: T.CloudRegisterRequestApi) => send<T.CloudAccountStatusApi>('cloud_register', { request }),
  cloudLogout: () => send<T.CloudAccountStatusApi>('cloud_logout'),
  getCloudSyncPreflight: () => send<T.CloudSyncPreflightApi>('get_cloud_sync_preflight'),
  listCloudSyncConflicts: () => send<T.CloudSyncConflictApi[]>('list_cloud_sync_conflicts'),
  describeCloudSyncConflicts: () => send<T.CloudSyncConflictViewApi[]>('describe_cloud_sync_conflicts'),

  // Cloud sync
  cloudSyncNow: () => send<T.CloudSyncResultApi>('cloud_sync_now'),
  resolveCloudSyncConflict: (request: T.ResolveCloudSyncConflictRequestApi) =>
    send<T.CloudSyncConflictApi[]>('resolve_cloud_sync_conflict', { request }),
};

// In an ordinary browser each method follows its browser class instead (see browserClasses.ts).
export const BackendApi = withBrowserClasses(DesktopApi, hasHostBridge);

export type BackendApiClient = typeof BackendApi;
