// The browser preview's stored state: the seed, loading, saving, and what it does with unreadable
// values, refused saves and other tabs.
import { describe, expect, it } from 'vitest';
import { KEYS, UNREADABLE_SUFFIX } from '@/preview/state';
import { StorageDouble, LOAD_TIME, failure, newDraft, previewOn, seededRandom } from './support/previewStorage';

const DAY = 86_400_000;
describe('the seed and the start record', () => {
  it('starts a first visit on the sample bank', async () => {
    const { backend } = previewOn();
    const start = await backend.initialize();
    expect(start).toMatchObject({
      initialized: true,
      dataRoot: 'C:\\Users\\Teacher\\Documents\\vazo',
      pendingDraftCount: 0,
      databaseHealthy: true,
      appVersion: '0.1.77',
    });
    expect(start).not.toHaveProperty('databaseError');
    expect(start.subjects.map((s) => [s.name, s.questionCount, s.lastAccessedAt])).toEqual([
      ['教育学', 3, LOAD_TIME],
      ['教育心理学', 1, null],
    ]);
    expect(start.subjects.flatMap((s) => s.chapters.map((c) => [c.id, c.questionCount]))).toEqual([
      ['chapter-edu-1', 2],
      ['chapter-edu-2', 1],
      ['chapter-psy-1', 1],
    ]);
    expect(start.tags.map((t) => [t.id, t.questionCount, t.createdAt])).toEqual([
      ['tag-foundation', 2, LOAD_TIME],
      ['tag-exam', 2, LOAD_TIME],
      ['tag-thinking', 1, LOAD_TIME],
    ]);
    expect(start.questionTypes.map((t) => [t.code, t.sortOrder, t.questionCount])).toEqual([
      ['single_choice', 10, 1],
      ['multiple_choice', 20, 1],
      ['fill_blank', 30, 1],
      ['true_false', 40, 0],
      ['short_answer', 50, 1],
    ]);
  });

  it('lists the four questions newest first, dated back from the load time', async () => {
    const { backend } = previewOn();
    const page = await backend.listQuestions({
      keyword: '',
      subjectId: null,
      chapterId: null,
      type: null,
      tagIds: [],
      tagMatchMode: 'all',
      usage: 'all',
      deleted: false,
      page: 1,
      pageSize: 20,
    });
    expect(page.items.map((q) => [q.id, q.stem.plainText, LOAD_TIME - q.updatedAt])).toEqual([
      ['question-4', '心理现象包括心理过程和____。', 3_600_000],
      ['question-3', '简述我国现阶段教育目的的基本精神。', 3 * 3_600_000],
      ['question-2', '下列属于学校教育基本要素的有（ ）。', DAY],
      ['question-1', '教育的本质属性是什么？', 2 * DAY],
    ]);
    const first = page.items[3];
    expect(first.options.map((o) => [o.id, o.position, o.content.html])).toContainEqual([
      'q1-a',
      0,
      '<p>有目的地培养人的社会活动</p>',
    ]);
    expect([first.lastUsedAt, first.contentVersion, first.tags.map((t) => t.name)]).toEqual([
      LOAD_TIME - DAY,
      1,
      ['基础概念', '常考题'],
    ]);
  });
});

describe('loading and saving', () => {
  it('keeps the persisted state across a reload, but not question types or images', async () => {
    const storage = new StorageDouble();
    const first = previewOn(storage).backend;
    await first.createSubject('数学');
    await first.saveQuestionType({ name: '论述题', behavior: 'open_response', isEnabled: true });
    const [image] = await first.storeManagedImages([{ dataBase64: ' iVBORw0 ', originalFilename: null }]);
    expect(image).toMatchObject({ mimeType: 'image/png', dataBase64: 'iVBORw0' });
    expect((await first.storeManagedImages([{ dataBase64: 'iVBORw0', originalFilename: null }]))[0].resourceId).toBe(
      image.resourceId,
    );
    await first.prepareDataMove('D:\\新数据');

    const again = previewOn(storage).backend;
    expect((await again.initialize()).subjects.map((s) => s.name)).toEqual(['教育学', '教育心理学', '数学']);
    expect((await again.listQuestionTypes()).map((t) => t.name)).toEqual([
      '单选题',
      '多选题',
      '填空题',
      '判断题',
      '简答题',
    ]);
    expect(await failure(again.getManagedImage(image.resourceId))).toEqual({
      code: 'RESOURCE_NOT_FOUND',
      message: `浏览器预览中没有受管图片资源：${image.resourceId}`,
    });
  });

  it('lays stored settings over the seed and clears a default template that does not exist', async () => {
    const storage = new StorageDouble();
    storage.items.set('kevrano-preview-settings', JSON.stringify({ recentUnusedDays: 7, defaultTemplateId: 'gone' }));
    const settings = await previewOn(storage).backend.getSettings();
    expect(settings).toMatchObject({ recentUnusedDays: 7, defaultTemplateId: null, automaticBackupRetentionCount: 5 });
  });

  it('drops stored drafts and results that fail their own rules', async () => {
    const storage = new StorageDouble();
    storage.items.set('kevrano-preview-last-restore-result', JSON.stringify({ operationId: 'op', outcome: 'pending' }));
    storage.items.set(
      'kevrano-preview-document-question-draft',
      JSON.stringify({ id: 'd', payload: { schemaVersion: 1, items: [] } }),
    );
    storage.items.set('kevrano-preview-word-import-draft', JSON.stringify({ id: 'w', payload: { schemaVersion: 2 } }));
    const { backend } = previewOn(storage);
    expect(await backend.getLastRestoreResult()).toBeNull();
    expect(await backend.getDocumentQuestionDraft()).toBeNull();
    expect(await backend.getWordImportDraft()).toBeNull();
    expect(storage.writes).toEqual([]);
  });

  it('writes the ignored pairs back at once when loading drops some, and leaves a clean list alone', async () => {
    const kept = { lowId: 'question-1', lowVersion: 1, highId: 'question-2', highVersion: 1 };
    const key = 'kevrano-preview-duplicate-ignores';
    const storage = new StorageDouble();
    storage.items.set(key, JSON.stringify([kept, { ...kept, highId: 'question-gone' }]));
    previewOn(storage);
    expect(storage.writes).toEqual([key]);
    expect(JSON.parse(storage.items.get(key) ?? '')).toEqual([kept]);
    previewOn(storage);
    expect(storage.writes).toEqual([key]);
  });

  it('writes nothing without local storage, and answers all the same', async () => {
    const { backend } = previewOn(null);
    await backend.createTag('重点');
    expect((await backend.initialize()).tags).toHaveLength(4);
  });
});

describe('one unreadable stored value loses nothing else', () => {
  it('keeps the seed for that key alone and a copy of its text, which the first save leaves alone', async () => {
    const storage = new StorageDouble();
    const first = previewOn(storage).backend;
    await first.savePaper({
      id: '',
      title: '期中测验',
      compositionMode: 'manual',
      generationConfig: null,
      status: 'draft',
      items: [],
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
    });
    storage.items.set('kevrano-preview-subjects', '{not json');
    storage.items.set('kevrano-preview-tags', '{"a":1}');
    storage.writes.length = 0;

    const again = previewOn(storage).backend;
    expect(storage.writes).toEqual([
      `kevrano-preview-subjects${UNREADABLE_SUFFIX}`,
      `kevrano-preview-tags${UNREADABLE_SUFFIX}`,
    ]);
    expect((await again.initialize()).subjects).toHaveLength(2);
    await again.createTag('重点');
    expect(storage.getItem(`kevrano-preview-subjects${UNREADABLE_SUFFIX}`)).toBe('{not json');
    expect((storage.json('kevrano-preview-papers') as unknown[]).length).toBe(1);
  });

  it('loads 2,000 random stored states without throwing, writing only the unreadable copies and pruned pairs', async () => {
    const random = seededRandom(7);
    const pick = <T>(items: T[]) => items[Math.floor(random() * items.length)];
    const values = [
      '',
      'null',
      '[]',
      '{}',
      '[1,"x",null,[]]',
      '{"id":3}',
      '[{"id":"q","tags":5,"options":null,"chapters":"x","items":{}}]',
      '[{"lowId":"question-1","lowVersion":1,"highId":"question-2","highVersion":1}]',
      '{"operationId":"op","outcome":"success"}',
      '{"id":"d","payload":{"schemaVersion":3}}',
      'not json',
      '"text"',
      '42',
    ];
    for (let round = 0; round < 2000; round += 1) {
      const storage = new StorageDouble();
      for (const row of KEYS) if (random() < 0.6) storage.items.set(row.key, pick(values));
      const { backend } = previewOn(storage);
      const start = await backend.initialize();
      expect(start).not.toHaveProperty('databaseError');
      const pruned = (key: string) => key === 'kevrano-preview-duplicate-ignores';
      expect(storage.writes.every((key) => key.endsWith(UNREADABLE_SUFFIX) || pruned(key))).toBe(true);
    }
  });
});

describe('a refused save changes nothing', () => {
  it('puts memory and the keys already written back, so a retry after freeing space succeeds', async () => {
    const storage = new StorageDouble();
    const { backend } = previewOn(storage);
    await backend.createTag('起点');
    storage.quota = [...storage.items].reduce((sum, [k, v]) => sum + k.length + v.length, 0) + 10;
    const refused = await failure(backend.saveQuestion(newDraft({ tagIds: ['tag-exam'] })));
    expect((refused as Error).message).toBe('QuotaExceededError');
    expect((await backend.initialize()).tags.find((t) => t.id === 'tag-exam')?.questionCount).toBe(2);
    expect(await failure(backend.createSubject('很长的学科名称'.repeat(3)))).toBeInstanceOf(Error);
    expect((await backend.initialize()).subjects).toHaveLength(2);
    storage.quota = Infinity;
    await backend.createSubject('很长的学科名称'.repeat(3));
    expect((await backend.initialize()).subjects).toHaveLength(3);
  });

  it('rolls a multi-key change back key by key', async () => {
    const storage = new StorageDouble();
    const { backend } = previewOn(storage);
    await backend.createTag('起点');
    const before = new Map(storage.items);
    // The move writes the data root and then the result; the second write is refused.
    const plan = await backend.prepareDataMove('D:\\vazo2');
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (key, value) => {
      if (key === 'kevrano-preview-last-data-move-result') throw new Error('QuotaExceededError');
      setItem(key, value);
    };
    const request = {
      moveToken: plan.moveToken,
      expectedSourceDataRoot: plan.sourceDataRoot,
      expectedTargetDataRoot: plan.targetDataRoot,
      confirmedKeepOldData: true,
    };
    expect(await failure(backend.scheduleDataMove(request))).toBeInstanceOf(Error);
    expect(storage.items).toEqual(before);
    expect((await backend.initialize()).dataRoot).toBe('C:\\Users\\Teacher\\Documents\\vazo');
    storage.setItem = setItem;
    await backend.scheduleDataMove(request);
    expect((await backend.initialize()).dataRoot).toBe('D:\\vazo2');
  });
});

describe('two tabs do not overwrite each other', () => {
  it('reads what another tab stored before the next method, keeping question types in memory', async () => {
    const storage = new StorageDouble();
    const older = previewOn(storage).backend;
    await older.saveQuestionType({ name: '论述题', behavior: 'open_response', isEnabled: true });
    const newer = previewOn(storage).backend;
    await newer.createSubject('物理');
    storage.otherTabWrites('kevrano-preview-subjects', storage.getItem('kevrano-preview-subjects')!);
    await older.createSubject('化学');
    const subjects = (await older.initialize()).subjects.map((s) => s.name);
    expect(subjects).toEqual(['教育学', '教育心理学', '物理', '化学']);
    expect((await older.listQuestionTypes()).map((t) => t.name)).toContain('论述题');
  });
});
