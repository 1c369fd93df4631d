// Exam papers: drafts become saved papers, never back; a saved paper is edited through a copy.
import type { PageApi, PaperApi, PaperDeleteRequestApi, PaperFiltersApi, PaperSummaryApi } from '@/shared/api/types';
import { countCharacters, lowerCase, normalizeTaxonomyName, trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { carryLayout } from '@/views/papers/layout/layoutSignature';
import { copy, fail, isRecord, isSafeInteger, isText } from './rules';

const VERSION_CONFLICT = ['这份试卷已在其他窗口中更新，请重新打开后再操作。', 'PAPER_VERSION_CONFLICT'] as const;

function checkGenerationConfig(ctx: PreviewContext, config: unknown): void {
  const value = (isRecord(config) ? config : {}) as Record<string, unknown>;
  const subjectId = value.subjectId;
  if (subjectId !== null && subjectId !== undefined && (!isText(subjectId) || trimWhiteSpace(subjectId) === '')) {
    fail('自动组卷的学科条件无效。');
  }
  const chapters = value.chapterIds;
  const chaptersOk =
    Array.isArray(chapters) &&
    chapters.length <= 10_000 &&
    chapters.every((id) => isText(id) && trimWhiteSpace(id) !== '') &&
    new Set(chapters).size === chapters.length;
  if (!chaptersOk) fail('自动组卷的章节条件无效。');
  const counts = (isRecord(value.questionTypeCounts) ? value.questionTypeCounts : {}) as Record<string, unknown>;
  const codes = ctx.memory.questionTypes.map((type) => type.code);
  if (Object.keys(counts).some((code) => !codes.includes(code))) fail('自动组卷包含不受支持的题型条件。');
  let total = 0;
  for (const code of codes) {
    const count = counts[code] ?? 0;
    if (!isSafeInteger(count) || count < 0 || count > 1000) total = Infinity;
    else total += count;
  }
  if (total > 1000) fail('自动组卷题量必须是 0 到 1000 的整数，且总题量不能超过 1000。');
}

function checkPaper(ctx: PreviewContext, paper: PaperApi): string {
  const title = normalizeTaxonomyName(isText(paper.title) ? paper.title : '');
  if (title === '') fail('试卷名称不能为空。');
  if (countCharacters(title) > 200) fail('试卷名称不能超过 200 个字符。');
  const items = Array.isArray(paper.items) ? paper.items : [];
  if (paper.status === 'saved' && items.length === 0) fail('保存到历史试卷前，请至少加入一道题。');
  if (items.length > 1000) fail('一份试卷最多包含 1000 道题。');
  if (items.some((item, index) => item.position !== index)) fail('试卷题目顺序不连续，请重新排序后保存。');
  const sources = items.map((item) => item.sourceQuestionId).filter((id): id is string => Boolean(id));
  if (new Set(sources).size !== sources.length) fail('同一道来源题目不能重复加入一份试卷。');
  const config = paper.generationConfig ?? null;
  if (paper.compositionMode === 'manual' && config !== null) fail('手动组卷不能保留自动组卷条件。');
  if (config !== null) checkGenerationConfig(ctx, config);
  return title;
}

export function savePaper(ctx: PreviewContext, paper: PaperApi): PaperApi {
  const title = checkPaper(ctx, paper);
  const papers = ctx.state.papers;
  const existing = paper.id ? papers.find((item) => item.id === paper.id) : undefined;
  if (!existing && paper.rowVersion !== 0) {
    fail('这份试卷已不存在，请返回试卷列表后重试。', 'PAPER_NOT_FOUND');
  }
  if (existing && existing.rowVersion !== paper.rowVersion) fail(...VERSION_CONFLICT);
  if (existing?.status === 'saved' && paper.status === 'draft') {
    fail('已保存的历史试卷不能改回草稿；请使用“再次编辑”创建副本。');
  }
  const now = ctx.now();
  const items = copy(paper.items ?? []).map((item, position) => ({ ...item, position }));
  const subjects = [
    ...new Set(items.map((item) => trimWhiteSpace(item.snapshot?.subjectName ?? '')).filter((name) => name !== '')),
  ];
  const saved = paper.status === 'saved';
  const record: PaperApi = {
    ...copy(paper),
    id: existing?.id ?? (paper.id || ctx.uuid()),
    title,
    generationConfig: paper.compositionMode === 'automatic' ? copy(paper.generationConfig ?? null) : null,
    subjectSummaryText: subjects.join('、'),
    rowVersion: existing ? existing.rowVersion + 1 : 1,
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
    lastSavedAt: now,
    savedAt: saved ? (existing?.savedAt ?? now) : null,
    items,
  };
  if (existing) papers[papers.indexOf(existing)] = record;
  else papers.push(record);
  if (saved) {
    const sources = new Set(items.map((item) => item.sourceQuestionId));
    ctx.state.questions = ctx.state.questions.map((question) =>
      sources.has(question.id) ? { ...question, lastUsedAt: now } : question,
    );
  }
  ctx.save();
  return copy(record);
}

const paperTime = (paper: PaperApi) =>
  paper.status === 'saved' ? (paper.savedAt ?? paper.updatedAt) : paper.updatedAt;

function summary(paper: PaperApi): PaperSummaryApi {
  return {
    id: paper.id,
    title: paper.title,
    compositionMode: paper.compositionMode,
    status: paper.status,
    subjectSummaryText: paper.subjectSummaryText,
    questionCount: paper.items.length,
    rowVersion: paper.rowVersion,
    createdAt: paper.createdAt,
    updatedAt: paper.updatedAt,
    savedAt: paper.savedAt,
    lastSavedAt: paper.lastSavedAt,
  };
}

const folded = (text: string) => lowerCase(text.normalize('NFKC'));

export function listPapers(ctx: PreviewContext, filters: PaperFiltersApi): PageApi<PaperSummaryApi> {
  const keyword = folded(trimWhiteSpace(filters.keyword ?? ''));
  const matches = ctx.state.papers
    .filter((paper) => filters.status === 'all' || paper.status === filters.status)
    .filter((paper) => keyword === '' || folded(paper.title).includes(keyword))
    .sort((a, b) => paperTime(b) - paperTime(a) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const page = Math.max(1, Math.floor(Number(filters.page) || 1));
  const pageSize = Math.min(500, Math.max(1, Math.floor(Number(filters.pageSize) || 1)));
  const start = (page - 1) * pageSize;
  return { items: matches.slice(start, start + pageSize).map(summary), total: matches.length, page, pageSize };
}

export function getPaper(ctx: PreviewContext, id: string): PaperApi | null {
  return copy(ctx.state.papers.find((paper) => paper.id === id) ?? null);
}

export function copyPaper(ctx: PreviewContext, id: string, baseRowVersion: number): PaperApi {
  const source = ctx.state.papers.find((paper) => paper.id === id);
  if (!source) fail('找不到要复制的试卷。', 'PAPER_NOT_FOUND');
  if (source.rowVersion !== baseRowVersion) fail(...VERSION_CONFLICT);
  const now = ctx.now();
  const record: PaperApi = {
    ...copy(source),
    id: ctx.uuid(),
    title: `${Array.from(source.title).slice(0, 196).join('')}（副本）`,
    status: 'draft',
    rowVersion: 1,
    createdAt: now,
    updatedAt: now,
    lastSavedAt: now,
    savedAt: null,
    items: copy(source.items).map((item, position) => ({ ...item, id: ctx.uuid(), position })),
  };
  // As the core does: the layout made for the source is the copy's own from the start.
  record.layout = carryLayout(record.layout ?? null, source, record);
  ctx.state.papers.push(record);
  ctx.save();
  return copy(record);
}

function checkDeletion(ctx: PreviewContext, id: string, baseRowVersion: number): void {
  const paper = ctx.state.papers.find((item) => item.id === id);
  if (!paper) fail('找不到要删除的试卷。', 'PAPER_NOT_FOUND');
  if (paper.rowVersion !== baseRowVersion) fail(...VERSION_CONFLICT);
}

export function deletePaper(ctx: PreviewContext, id: string, baseRowVersion: number): void {
  deletePapers(ctx, [{ id, baseRowVersion }]);
}

export function deletePapers(ctx: PreviewContext, requests: PaperDeleteRequestApi[]): void {
  const list = Array.isArray(requests) ? requests : [];
  if (list.length === 0) return;
  const seen = new Set<string>();
  for (const request of list) {
    if (seen.has(request.id)) fail('批量删除中包含重复的试卷。');
    seen.add(request.id);
    checkDeletion(ctx, request.id, request.baseRowVersion);
  }
  ctx.state.papers = ctx.state.papers.filter((paper) => !seen.has(paper.id));
  ctx.save();
}
