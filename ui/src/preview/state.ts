// The preview's state: what local storage keeps under each key, the seed a first visit starts
// from, loading each key on its own, and saving all or nothing.
import type {
  AppSettingsApi,
  DocumentEntryTemplateApi,
  PaperApi,
  QuestionApi,
  RichContentApi,
  SubjectApi,
  TagApi,
  WordImportDraftRecordApi,
} from '@/shared/api/types';
import { defaultAppSettings } from '@/shared/appSettings';
import { FALLBACK_QUESTION_TYPES } from '@/shared/questionTypes';
import { builtInEntryTemplate, normalizeEntryTemplateConfig } from '@/shared/entryTemplates';
import { copy, isRecord, isSafeInteger, isText } from './rules';
import { checkedWordImportPayload } from './wordImportDraft';
import { acceptsDocumentDraft } from './drafts';
import type { MemoryState, PersistedState } from './context';
import { prunedIgnores } from './duplicates';

/** The part of local storage the preview uses. */
export type PreviewStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

type Field = keyof PersistedState;
const UNREADABLE = Symbol('unreadable');
type Read<T> = T | typeof UNREADABLE;

interface KeyRow {
  field: Field;
  key: string;
  // The stored text (never null) as a value, or UNREADABLE.
  read(text: string): unknown;
  // The text to store, or null to remove the key.
  write?(value: never): string | null;
}

export const KEY_PREFIX = 'kevrano-preview-';
export const UNREADABLE_SUFFIX = '.unreadable';

const DAY = 86_400_000;
const HOUR = 3_600_000;

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return UNREADABLE;
  }
}

// A list of records; anything else in it cannot be read as a record and is left out.
function recordList<T>(text: string, adjust: (item: Record<string, unknown>) => T = (item) => item as T): Read<T[]> {
  const value = parse(text);
  if (!Array.isArray(value)) return UNREADABLE;
  return value.filter(isRecord).map(adjust);
}

const listOf = (value: unknown) => (Array.isArray(value) ? value : []);

// Parsed records are the preview's own, so lists that are not lists are repaired in place.
function repairLists<T>(item: Record<string, unknown>, keys: readonly string[]): T {
  for (const key of keys)
    if (!Array.isArray(item[key]) || !item[key].every(isRecord)) item[key] = listOf(item[key]).filter(isRecord);
  return item as T;
}

const readQuestion = (item: Record<string, unknown>) =>
  repairLists<QuestionApi>(item, ['options', 'tags', 'resourceRefs']);
const readSubject = (item: Record<string, unknown>) => repairLists<SubjectApi>(item, ['chapters']);

function readPaper(item: Record<string, unknown>): PaperApi {
  item.generationConfig ??= null;
  return repairLists<PaperApi>(item, ['items']);
}

function readEntryTemplates(text: string): Read<DocumentEntryTemplateApi[]> {
  const list = recordList<DocumentEntryTemplateApi>(text, (item) => {
    const template = item as unknown as DocumentEntryTemplateApi;
    return {
      ...template,
      config: normalizeEntryTemplateConfig(isRecord(template.config) ? template.config : ({} as never)),
    };
  });
  return list === UNREADABLE || list.length > 0 ? list : seedEntryTemplates();
}

function readSingle<T>(text: string, accept: (value: Record<string, unknown>) => T | null): Read<T | null> {
  const value = parse(text);
  if (value === UNREADABLE) return UNREADABLE;
  return isRecord(value) ? accept(value) : null;
}

const acceptsResult = <T>(value: Record<string, unknown>): T | null =>
  isText(value.operationId) &&
  value.operationId !== '' &&
  (value.outcome === 'success' || value.outcome === 'rolled_back')
    ? (value as T)
    : null;

function acceptWordImportDraft(value: Record<string, unknown>): WordImportDraftRecordApi | null {
  const times = [value.autosavedAt, value.createdAt, value.updatedAt];
  if (!isText(value.id) || value.id === '' || !times.every(isSafeInteger)) return null;
  try {
    const payload = checkedWordImportPayload(value.payload, FALLBACK_QUESTION_TYPES);
    return { ...(value as unknown as WordImportDraftRecordApi), payload };
  } catch {
    return null;
  }
}

const json = (value: unknown) => JSON.stringify(value);
const jsonOrRemove = (value: unknown) => (value === null ? null : JSON.stringify(value));

// In the order of saving.
export const KEYS: readonly KeyRow[] = [
  { field: 'questions', key: 'kevrano-preview-questions', read: (text) => recordList(text, readQuestion) },
  {
    field: 'settings',
    key: 'kevrano-preview-settings',
    read: (text) => {
      const value = parse(text);
      return isRecord(value) ? ({ ...seedSettings(), ...value } as AppSettingsApi) : UNREADABLE;
    },
  },
  { field: 'subjects', key: 'kevrano-preview-subjects', read: (text) => recordList(text, readSubject) },
  { field: 'tags', key: 'kevrano-preview-tags', read: (text) => recordList(text) },
  { field: 'papers', key: 'kevrano-preview-papers', read: (text) => recordList(text, readPaper) },
  { field: 'templates', key: 'kevrano-preview-templates', read: (text) => recordList(text) },
  { field: 'backups', key: 'kevrano-preview-backups', read: (text) => recordList(text) },
  { field: 'questionDrafts', key: 'kevrano-preview-question-drafts', read: (text) => recordList(text) },
  { field: 'ignores', key: 'kevrano-preview-duplicate-ignores', read: (text) => recordList(text) },
  { field: 'entryTemplates', key: 'kevrano-preview-document-entry-templates', read: readEntryTemplates },
  {
    field: 'documentDraft',
    key: 'kevrano-preview-document-question-draft',
    read: (text) => readSingle(text, (value) => (acceptsDocumentDraft(value) ? (value as never) : null)),
    write: jsonOrRemove,
  },
  {
    field: 'wordImportDraft',
    key: 'kevrano-preview-word-import-draft',
    read: (text) => readSingle(text, acceptWordImportDraft),
    write: jsonOrRemove,
  },
  {
    field: 'lastRestoreResult',
    key: 'kevrano-preview-last-restore-result',
    read: (text) => readSingle(text, acceptsResult),
    write: jsonOrRemove,
  },
  { field: 'dataRoot', key: 'kevrano-preview-data-root', read: (text) => text, write: (value: string) => value },
  {
    field: 'lastDataMoveResult',
    key: 'kevrano-preview-last-data-move-result',
    read: (text) => readSingle(text, acceptsResult),
    write: jsonOrRemove,
  },
];

const textOf = (row: KeyRow, state: PersistedState): string | null => (row.write ?? json)(state[row.field] as never);

// ---- seed ----

export const SEED_DATA_ROOT = 'C:\\Users\\Teacher\\Documents\\vazo';

const seedSettings = (): AppSettingsApi => defaultAppSettings('C:\\Users\\Teacher\\Documents\\vazo\\export');

const seedEntryTemplates = () => [builtInEntryTemplate()];

/** A content value of schema version 1 made from one HTML fragment. */
export function htmlContent(html: string): RichContentApi {
  const plainText = html
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .trim();
  return { schemaVersion: 1, html, plainText };
}

const paragraph = (text: string) => htmlContent(`<p>${text}</p>`);

function seedTags(loadTime: number): TagApi[] {
  const tag = (id: string, name: string, questionCount: number) => ({
    id,
    name,
    questionCount,
    createdAt: loadTime,
    updatedAt: loadTime,
  });
  return [tag('tag-foundation', '基础概念', 2), tag('tag-exam', '常考题', 2), tag('tag-thinking', '思考题', 1)];
}

function seedSubjects(loadTime: number): SubjectApi[] {
  const chapter = (id: string, subjectId: string, name: string, sortOrder: number, questionCount: number) => ({
    id,
    subjectId,
    name,
    sortOrder,
    questionCount,
    lastAccessedAt: null,
  });
  return [
    {
      id: 'subject-education',
      name: '教育学',
      sortOrder: 1024,
      questionCount: 3,
      lastAccessedAt: loadTime,
      chapters: [
        chapter('chapter-edu-1', 'subject-education', '第一章 教育与教育学', 1024, 2),
        chapter('chapter-edu-2', 'subject-education', '第二章 教育目的', 2048, 1),
      ],
    },
    {
      id: 'subject-psychology',
      name: '教育心理学',
      sortOrder: 2048,
      questionCount: 1,
      lastAccessedAt: null,
      chapters: [chapter('chapter-psy-1', 'subject-psychology', '第一章 心理学概述', 1024, 1)],
    },
  ];
}

interface SeedQuestion {
  id: string;
  type: string;
  place: [subjectId: string, chapterId: string];
  stem: string;
  options: [id: string, text: string][];
  answer: string;
  explanation: string;
  tags: string[];
  ago: [created: number, updated: number, lastUsed: number | null];
}

const SEED_QUESTIONS: SeedQuestion[] = [
  {
    id: 'question-1',
    type: 'single_choice',
    place: ['subject-education', 'chapter-edu-1'],
    stem: '教育的本质属性是什么？',
    options: [
      ['q1-a', '有目的地培养人的社会活动'],
      ['q1-b', '传递知识的单向活动'],
      ['q1-c', '促进经济发展的活动'],
      ['q1-d', '个体自发成长的过程'],
    ],
    answer: 'A',
    explanation: '教育是有目的地培养人的社会活动，这是教育区别于其他社会现象的根本特征。',
    tags: ['tag-foundation', 'tag-exam'],
    ago: [7 * DAY, 2 * DAY, DAY],
  },
  {
    id: 'question-2',
    type: 'multiple_choice',
    place: ['subject-education', 'chapter-edu-1'],
    stem: '下列属于学校教育基本要素的有（ ）。',
    options: [
      ['q2-a', '教育者'],
      ['q2-b', '受教育者'],
      ['q2-c', '教育影响'],
      ['q2-d', '社会环境'],
    ],
    answer: 'A、B、C',
    explanation: '教育者、受教育者和教育影响构成教育活动的三个基本要素。',
    tags: ['tag-foundation'],
    ago: [6 * DAY, DAY, null],
  },
  {
    id: 'question-3',
    type: 'short_answer',
    place: ['subject-education', 'chapter-edu-2'],
    stem: '简述我国现阶段教育目的的基本精神。',
    options: [],
    answer: '坚持社会主义方向；培养全面发展的人；强调教育与生产劳动相结合；注重创新精神与实践能力。',
    explanation: '回答时应围绕方向、全面发展、实践与创新四个方面展开。',
    tags: ['tag-exam', 'tag-thinking'],
    ago: [3 * DAY, 3 * HOUR, null],
  },
  {
    id: 'question-4',
    type: 'fill_blank',
    place: ['subject-psychology', 'chapter-psy-1'],
    stem: '心理现象包括心理过程和____。',
    options: [],
    answer: '个性心理',
    explanation: '心理现象通常分为心理过程和个性心理两个方面。',
    tags: [],
    ago: [DAY, HOUR, null],
  },
];

function seedQuestions(loadTime: number, subjects: SubjectApi[], tags: TagApi[]): QuestionApi[] {
  return SEED_QUESTIONS.map((seed) => {
    const subject = subjects.find((item) => item.id === seed.place[0])!;
    const chapter = subject.chapters.find((item) => item.id === seed.place[1])!;
    const [created, updated, lastUsed] = seed.ago;
    return {
      id: seed.id,
      type: seed.type,
      stem: paragraph(seed.stem),
      options: seed.options.map(([id, text], position) => ({ id, position, content: paragraph(text) })),
      answer: paragraph(seed.answer),
      explanation: paragraph(seed.explanation),
      subjectId: subject.id,
      chapterId: chapter.id,
      subjectName: subject.name,
      chapterName: chapter.name,
      tags: seed.tags.map((id) => ({ ...tags.find((tag) => tag.id === id)! })),
      resourceRefs: [],
      lastUsedAt: lastUsed === null ? null : loadTime - lastUsed,
      deletedAt: null,
      createdAt: loadTime - created,
      updatedAt: loadTime - updated,
      contentVersion: 1,
    };
  });
}

export function seedState(loadTime: number): PersistedState {
  const subjects = seedSubjects(loadTime);
  const tags = seedTags(loadTime);
  return {
    questions: seedQuestions(loadTime, subjects, tags),
    settings: seedSettings(),
    subjects,
    tags,
    papers: [],
    templates: [],
    backups: [],
    questionDrafts: [],
    ignores: [],
    entryTemplates: seedEntryTemplates(),
    documentDraft: null,
    wordImportDraft: null,
    lastRestoreResult: null,
    dataRoot: SEED_DATA_ROOT,
    lastDataMoveResult: null,
  };
}

export function seedMemory(): MemoryState {
  return {
    questionTypes: copy([...FALLBACK_QUESTION_TYPES]),
    images: new Map(),
    imageIdsByData: new Map(),
    replays: new Map(),
    restorePlan: null,
    movePlan: null,
    profiles: new Map(),
  };
}

// ---- loading ----

/** The stored text of every key as last read or written; null for a key not stored. */
export type StoredTexts = Map<string, string | null>;

function readField(row: KeyRow, text: string | null, seed: PersistedState): unknown {
  return text === null ? seed[row.field] : row.read(text);
}

// Rules that join two keys, applied after every load.
function settle(state: PersistedState): void {
  const entry = state.entryTemplates;
  if (!entry.some((template) => template.isBuiltIn)) entry.unshift(builtInEntryTemplate());
  if (!entry.some((template) => template.isDefault)) entry[0] = { ...entry[0], isDefault: true };
  const defaultId = state.settings.defaultTemplateId;
  if (!state.templates.some((template) => template.id === defaultId)) state.settings.defaultTemplateId = null;
  for (const template of state.templates) template.isDefault = template.id === state.settings.defaultTemplateId;
  state.ignores = prunedIgnores(state.ignores, state.questions);
}

function safeRead(storage: PreviewStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Reads every key on its own. One that cannot be read keeps its seed value, and its text is kept
 * once under the key + ".unreadable" before a save can write over it.
 */
export function loadState(
  storage: PreviewStorage | null,
  loadTime: number,
): { state: PersistedState; texts: StoredTexts } {
  const state = seedState(loadTime);
  const texts: StoredTexts = new Map();
  for (const row of KEYS) {
    const text = storage ? safeRead(storage, row.key) : null;
    texts.set(row.key, text);
    const value = readField(row, text, state);
    if (value !== UNREADABLE) {
      (state as unknown as Record<Field, unknown>)[row.field] = value;
    } else if (storage && text !== null && safeRead(storage, row.key + UNREADABLE_SUFFIX) !== text) {
      try {
        storage.setItem(row.key + UNREADABLE_SUFFIX, text);
      } catch {
        // A full storage keeps the original under its own key until the next save succeeds.
      }
    }
  }
  const ignoredBefore = state.ignores.length;
  settle(state);
  if (storage && state.ignores.length < ignoredBefore) writePrunedIgnores(storage, state, texts);
  return { state, texts };
}

// Pairs whose questions are gone or changed are dropped from storage at once, not at the next save.
function writePrunedIgnores(storage: PreviewStorage, state: PersistedState, texts: StoredTexts): void {
  const row = KEYS.find((candidate) => candidate.field === 'ignores')!;
  const text = textOf(row, state);
  try {
    put(storage, row.key, text);
    texts.set(row.key, text);
  } catch {
    // A full storage keeps the old list, which the next load prunes again.
  }
}

// ---- saving ----

/**
 * Writes every key. When the browser refuses one, the keys already written get their previous
 * text back, every field of `state` is read back from its previous text, and the browser's error
 * is thrown: nothing changed.
 */
export function saveState(
  storage: PreviewStorage | null,
  state: PersistedState,
  texts: StoredTexts,
  loadTime: number,
): void {
  const changed = KEYS.map((row) => ({ row, before: texts.get(row.key) ?? null, after: textOf(row, state) }));
  if (!storage) {
    for (const { row, after } of changed) texts.set(row.key, after);
    return;
  }
  const written: typeof changed = [];
  try {
    for (const change of changed) {
      put(storage, change.row.key, change.after);
      written.push(change);
    }
  } catch (error) {
    for (const { row, before } of written) {
      try {
        put(storage, row.key, before);
      } catch {
        // The previous text fitted before; a refusal here leaves nothing more to do.
      }
    }
    const seed = seedState(loadTime);
    for (const { row, before } of changed) {
      const value = readField(row, before, seed);
      (state as unknown as Record<Field, unknown>)[row.field] = value === UNREADABLE ? seed[row.field] : value;
    }
    settle(state);
    throw error;
  }
  for (const { row, after } of changed) texts.set(row.key, after);
}

function put(storage: PreviewStorage, key: string, text: string | null): void {
  if (text === null) storage.removeItem(key);
  else storage.setItem(key, text);
}
