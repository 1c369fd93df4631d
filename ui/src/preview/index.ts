// The browser preview's backend: the command client's served methods, answered from a small
// sample bank kept in the browser's local storage. Only the browser path imports this module.
import type { PreviewContext } from './context';
import { newUuid, type PreviewRuntime } from './rules';
import {
  KEY_PREFIX,
  UNREADABLE_SUFFIX,
  loadState,
  saveState,
  seedMemory,
  type PreviewStorage,
  type StoredTexts,
} from './state';
import * as app from './app';
import * as taxonomy from './taxonomy';
import * as questionTypes from './questionTypes';
import * as questions from './questions';
import * as duplicates from './duplicates';
import * as drafts from './drafts';
import * as wordImportDraft from './wordImportDraft';
import * as entryTemplates from './entryTemplates';
import * as randomDraw from './randomDraw';
import * as papers from './papers';
import * as templates from './templates';
import * as maintenance from './maintenance';

export interface PreviewOptions extends Partial<PreviewRuntime> {
  /** Local storage, or null to keep everything in memory. */
  storage: PreviewStorage | null;
  /** Calls back with the key of every change another tab made to the storage (null: cleared). */
  subscribe?: (listener: (key: string | null) => void) => void;
}

type Method = (ctx: PreviewContext, ...args: never[]) => unknown;
type Served<M extends Record<string, Method>> = {
  [K in keyof M]: M[K] extends (ctx: PreviewContext, ...args: infer A) => infer R ? (...args: A) => Promise<R> : never;
};

const METHODS = {
  initialize: app.initialize,
  getSettings: app.getSettings,
  saveSettings: app.saveSettings,
  pickDocxFile: app.pickDocxFile,
  pickBackupFile: app.pickBackupFile,
  pickBackupSavePath: app.pickBackupSavePath,
  pickDataDirectory: app.pickDataDirectory,
  pickExportDirectory: app.pickExportDirectory,
  openDataDirectory: (_ctx: PreviewContext, _component: string): void => undefined,
  getManagedImage: app.getManagedImage,
  storeManagedImages: app.storeManagedImages,

  listQuestionTypes: questionTypes.listQuestionTypes,
  saveQuestionType: questionTypes.saveQuestionType,
  deleteQuestionType: questionTypes.deleteQuestionType,
  saveQuestionTypeOrder: questionTypes.saveQuestionTypeOrder,
  createInitialSubject: taxonomy.createInitialSubject,
  createSubject: taxonomy.createSubject,
  updateSubject: taxonomy.updateSubject,
  deleteSubject: taxonomy.deleteSubject,
  createChapter: taxonomy.createChapter,
  updateChapter: taxonomy.updateChapter,
  deleteChapter: taxonomy.deleteChapter,
  createTag: taxonomy.createTag,
  updateTag: taxonomy.updateTag,
  deleteTag: taxonomy.deleteTag,
  saveSubjectOrder: taxonomy.saveSubjectOrder,
  saveChapterOrder: taxonomy.saveChapterOrder,

  listQuestions: questions.listQuestions,
  getQuestion: questions.getQuestion,
  saveQuestion: questions.saveQuestion,
  saveQuestions: questions.saveQuestions,
  saveImportedQuestion: questions.saveQuestion,
  saveImportedQuestions: questions.saveImportedQuestions,
  saveImportedQuestionOverwrites: questions.saveImportedQuestionOverwrites,
  batchEditQuestions: questions.batchEditQuestions,
  moveQuestionsToRecycle: questions.moveQuestionsToRecycle,
  restoreQuestions: questions.restoreQuestions,
  permanentlyDeleteQuestions: questions.permanentlyDeleteQuestions,

  checkQuestionDuplicate: duplicates.checkQuestionDuplicate,
  checkQuestionDuplicatesBatch: duplicates.checkQuestionDuplicatesBatch,
  scanQuestionDuplicates: duplicates.scanQuestionDuplicates,
  cancelQuestionDuplicateScan: (_ctx: PreviewContext, _scanId: string): void => undefined,
  ignoreQuestionDuplicate: duplicates.ignoreQuestionDuplicate,

  getQuestionDraft: drafts.getQuestionDraft,
  listQuestionDrafts: drafts.listQuestionDrafts,
  saveQuestionDraft: drafts.saveQuestionDraft,
  deleteQuestionDraft: drafts.deleteQuestionDraft,
  getWordImportDraft: wordImportDraft.getWordImportDraft,
  saveWordImportDraft: wordImportDraft.saveWordImportDraft,
  deleteWordImportDraft: wordImportDraft.deleteWordImportDraft,
  getDocumentQuestionDraft: drafts.getDocumentQuestionDraft,
  saveDocumentQuestionDraft: drafts.saveDocumentQuestionDraft,
  deleteDocumentQuestionDraft: drafts.deleteDocumentQuestionDraft,
  listDocumentEntryTemplates: entryTemplates.listDocumentEntryTemplates,
  saveDocumentEntryTemplate: entryTemplates.saveDocumentEntryTemplate,
  setDefaultDocumentEntryTemplate: entryTemplates.setDefaultDocumentEntryTemplate,
  deleteDocumentEntryTemplate: entryTemplates.deleteDocumentEntryTemplate,

  listPapers: papers.listPapers,
  getPaper: papers.getPaper,
  savePaper: papers.savePaper,
  copyPaper: papers.copyPaper,
  deletePaper: papers.deletePaper,
  deletePapers: papers.deletePapers,
  analyzeRandomDraw: randomDraw.analyzeRandomDraw,
  drawRandomQuestions: randomDraw.drawRandomQuestions,

  listTemplates: templates.listTemplates,
  importTemplate: templates.importTemplate,
  getTemplateConfigurationPreview: templates.getTemplateConfigurationPreview,
  getTemplateLayoutPreview: templates.getTemplateLayoutPreview,
  configureTemplateRegions: templates.configureTemplateRegions,
  renameTemplate: templates.renameTemplate,
  deleteTemplate: templates.deleteTemplate,
  setDefaultTemplate: templates.setDefaultTemplate,

  listBackups: maintenance.listBackups,
  createBackup: maintenance.createBackup,
  runAutomaticBackup: maintenance.runAutomaticBackup,
  inspectBackup: maintenance.inspectBackup,
  prepareRestore: maintenance.prepareRestore,
  cancelRestore: maintenance.cancelRestore,
  scheduleRestore: maintenance.scheduleRestore,
  getLastRestoreResult: maintenance.getLastRestoreResult,
  acknowledgeRestoreResult: maintenance.acknowledgeRestoreResult,
  prepareDataMove: maintenance.prepareDataMove,
  cancelDataMove: maintenance.cancelDataMove,
  scheduleDataMove: maintenance.scheduleDataMove,
  getLastDataMoveResult: maintenance.getLastDataMoveResult,
  acknowledgeDataMoveResult: maintenance.acknowledgeDataMoveResult,
} satisfies Record<string, Method>;

export type PreviewBackendApi = Served<typeof METHODS>;

/** A preview backend on its own state, loaded from `storage` now. */
export function createPreviewBackend(options: PreviewOptions): PreviewBackendApi {
  const runtime: PreviewRuntime = { now: options.now ?? Date.now, random: options.random ?? Math.random };
  const storage = options.storage;
  const loadTime = runtime.now();
  const loaded = loadState(storage, loadTime);
  let texts: StoredTexts = loaded.texts;
  const ctx: PreviewContext = {
    state: loaded.state,
    memory: seedMemory(),
    runtime,
    loadTime,
    now: () => runtime.now(),
    uuid: () => newUuid(runtime),
    save: () => saveState(storage, ctx.state, texts, loadTime),
  };

  // Another tab wrote: read the persisted state again before the next method runs.
  let otherTabWrote = false;
  options.subscribe?.((key) => {
    if (key === null || (key.startsWith(KEY_PREFIX) && !key.endsWith(UNREADABLE_SUFFIX))) otherTabWrote = true;
  });
  const reloadIfNeeded = () => {
    if (!otherTabWrote) return;
    otherTabWrote = false;
    const loaded = loadState(storage, loadTime);
    ctx.state = loaded.state;
    texts = loaded.texts;
  };

  const backend = {} as Record<string, (...args: unknown[]) => Promise<unknown>>;
  for (const [name, method] of Object.entries(METHODS) as [string, Method][]) {
    backend[name] = async (...args: unknown[]) => {
      reloadIfNeeded();
      return method(ctx, ...(args as never[]));
    };
  }
  return backend as unknown as PreviewBackendApi;
}

function pageStorage(): PreviewStorage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

function storageEvents(listener: (key: string | null) => void): void {
  if (typeof window !== 'undefined') window.addEventListener('storage', (event) => listener(event.key));
}

/** The page's one instance; its load time is when this module loaded. */
export const PreviewBackend: PreviewBackendApi = createPreviewBackend({
  storage: pageStorage(),
  subscribe: storageEvents,
});
