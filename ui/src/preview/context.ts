// What every area's methods work on: the persisted and the in-memory state, and the context
// that carries them. Only record shapes live here, so that the areas and the state's loading can
// all build on it.
import type {
  AppSettingsApi,
  BackupRecordApi,
  DataMovePreviewApi,
  DataMoveResultApi,
  DocumentEntryTemplateApi,
  DocumentQuestionDraftRecordApi,
  ManagedImageApi,
  PaperApi,
  QuestionApi,
  QuestionDraftRecordApi,
  QuestionTypeApi,
  RestorePreviewApi,
  RestoreResultApi,
  SubjectApi,
  TagApi,
  WordImportDraftRecordApi,
  WordTemplateApi,
} from '@/shared/api/types';
import type { PreviewRuntime } from './rules';
import type { ProfileCache } from './similarity';

/** A pair of questions the teacher declared no duplicates, at the versions they had then. */
export interface IgnoredPair {
  lowId: string;
  lowVersion: number;
  highId: string;
  highVersion: number;
}

export interface PersistedState {
  questions: QuestionApi[];
  settings: AppSettingsApi;
  subjects: SubjectApi[];
  tags: TagApi[];
  papers: PaperApi[];
  templates: WordTemplateApi[];
  backups: BackupRecordApi[];
  questionDrafts: QuestionDraftRecordApi[];
  ignores: IgnoredPair[];
  entryTemplates: DocumentEntryTemplateApi[];
  documentDraft: DocumentQuestionDraftRecordApi | null;
  wordImportDraft: WordImportDraftRecordApi | null;
  lastRestoreResult: RestoreResultApi | null;
  dataRoot: string;
  lastDataMoveResult: DataMoveResultApi | null;
}

/** What lives only as long as the page. */
export interface MemoryState {
  questionTypes: QuestionTypeApi[];
  images: Map<string, ManagedImageApi>;
  imageIdsByData: Map<string, string>;
  replays: Map<string, { text: string; result: unknown }>;
  restorePlan: { backupPath: string; preview: RestorePreviewApi } | null;
  movePlan: DataMovePreviewApi | null;
  profiles: ProfileCache;
}

export interface PreviewContext {
  state: PersistedState;
  memory: MemoryState;
  runtime: PreviewRuntime;
  /** When the preview module loaded; the seed and "recently unused" count from it. */
  loadTime: number;
  now(): number;
  uuid(): string;
  /** Writes the persisted state, or puts it back and throws the browser's error. */
  save(): void;
}
