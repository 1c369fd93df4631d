// Duplicate detection: the editor's single check, the import's batch check, the scan of a
// subject or chapter, and the pairs the user declared not to be duplicates.
import type {
  IgnoreQuestionDuplicateRequestApi,
  QuestionApi,
  QuestionDraftApi,
  QuestionDuplicateBatchRequestApi,
  QuestionDuplicateBatchResultApi,
  QuestionDuplicateCandidateApi,
  QuestionDuplicateCheckApi,
  QuestionDuplicateGroupApi,
  QuestionDuplicateMemberApi,
  QuestionDuplicateScanRequestApi,
  QuestionDuplicateScanResultApi,
} from '@/shared/api/types';
import type { IgnoredPair, PreviewContext } from './context';
import { checkQuestionContent } from './contentCheck';
import { fail, isSafeInteger, isText } from './rules';
import {
  SIMILARITY_METHOD,
  SUSPECTED_THRESHOLD_PERCENT,
  dicePercent,
  duplicateProfile,
  rankedQuestion,
  stemPreview,
  textsOf,
  type DuplicateProfile,
  type RankedQuestion as Ranked,
} from './similarity';

const CANDIDATE_LIMIT = 256;

function result(
  status: QuestionDuplicateCheckApi['status'],
  candidate: QuestionDuplicateCandidateApi | null,
  evaluatedCandidateCount: number,
): QuestionDuplicateCheckApi {
  return {
    status,
    candidate,
    evaluatedCandidateCount,
    suspectedThresholdPercent: SUSPECTED_THRESHOLD_PERCENT,
    similarityMethod: SIMILARITY_METHOD,
  };
}

function storedCandidate(question: QuestionApi, similarityPercent: number): QuestionDuplicateCandidateApi {
  return {
    id: question.id,
    type: question.type,
    stemPreview: stemPreview(question.stem?.plainText ?? ''),
    subjectName: question.subjectName,
    chapterName: question.chapterName,
    similarityPercent,
    contentVersion: question.contentVersion,
  };
}

const newerFirst = (a: QuestionApi, b: QuestionApi) =>
  b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** The others closest in length to `length`, then newer first, then by id: at most 256, unordered. */
function nearestByLength(others: Ranked[], length: number): Ranked[] {
  if (others.length <= CANDIDATE_LIMIT) return others;
  const distances = Float64Array.from(others, (other) => Math.abs(other.profile.length - length));
  const bound = distances.slice().sort()[CANDIDATE_LIMIT - 1];
  const kept = others.filter((_, at) => distances[at] < bound);
  const ties = others.filter((_, at) => distances[at] === bound).sort((a, b) => newerFirst(a.question, b.question));
  return kept.concat(ties.slice(0, CANDIDATE_LIMIT - kept.length));
}

/** Of the kept candidates, the first in closeness order among those most similar to `own`. */
function mostSimilar(own: DuplicateProfile, kept: Ranked[]): { best: Ranked; percent: number } | null {
  let best: Ranked | null = null;
  let percent = -1;
  const closer = (a: Ranked, b: Ranked) =>
    Math.abs(a.profile.length - own.length) - Math.abs(b.profile.length - own.length) ||
    newerFirst(a.question, b.question);
  for (const candidate of kept) {
    const value = dicePercent(own.bigrams, candidate.profile.bigrams);
    if (value > percent || (value === percent && best && closer(candidate, best) < 0)) {
      best = candidate;
      percent = value;
    }
  }
  return best ? { best, percent } : null;
}

const liveQuestions = (ctx: PreviewContext) => ctx.state.questions.filter((question) => !question.deletedAt);

function rankedOf(ctx: PreviewContext, questions: QuestionApi[]): Ranked[] {
  return questions.map((question) => rankedQuestion(ctx.memory.profiles, question));
}

/** The single check, after the content check. */
export function checkQuestionDuplicate(ctx: PreviewContext, draft: QuestionDraftApi): QuestionDuplicateCheckApi {
  checkQuestionContent(draft, ctx.memory.questionTypes);
  const own = duplicateProfile(textsOf(draft));
  const candidates = rankedOf(
    ctx,
    ctx.state.questions.filter((question) => !question.deletedAt && question.id !== draft.questionId),
  );
  let twin: Ranked | null = null;
  for (const candidate of candidates) {
    if (candidate.profile.exact !== own.exact) continue;
    if (!twin || newerFirst(candidate.question, twin.question) < 0) twin = candidate;
  }
  if (twin) return result('exact', storedCandidate(twin.question, 100), 1);
  const kept = nearestByLength(candidates, own.length);
  const found = mostSimilar(own, kept);
  if (!found) return result('none', null, 0);
  const status = found.percent >= SUSPECTED_THRESHOLD_PERCENT ? 'suspected' : 'none';
  return result(status, storedCandidate(found.best.question, found.percent), kept.length);
}

// ---- batch ----

interface BatchItem {
  position: number;
  clientId: string;
  draft: QuestionDraftApi;
  profile: DuplicateProfile;
}

function batchCandidate(item: BatchItem, similarityPercent: number): QuestionDuplicateCandidateApi {
  const ordinal = item.position + 1;
  return {
    id: item.clientId,
    type: item.draft.type,
    stemPreview: stemPreview(item.draft.stem?.plainText ?? ''),
    subjectName: '本批导入',
    chapterName: `第 ${ordinal} 题`,
    similarityPercent,
    contentVersion: 0,
    sourceKind: 'import-item',
    sourceOrdinal: ordinal,
  };
}

// Walks outward from the item's place in the length ranking, gathering earlier batch items.
function batchNeighbours(ranking: BatchItem[], place: number, item: BatchItem): BatchItem[] {
  const gathered: BatchItem[] = [];
  let left = place - 1;
  let right = place + 1;
  while (gathered.length < CANDIDATE_LIMIT && (left >= 0 || right < ranking.length)) {
    const leftDistance = left >= 0 ? item.profile.length - ranking[left].profile.length : Infinity;
    const rightDistance = right < ranking.length ? ranking[right].profile.length - item.profile.length : Infinity;
    const next =
      left >= 0 && (right >= ranking.length || leftDistance <= rightDistance) ? ranking[left--] : ranking[right++];
    if (next.position < item.position) gathered.push(next);
  }
  return gathered;
}

function importCheck(item: BatchItem, twin: BatchItem | undefined, neighbours: BatchItem[]): QuestionDuplicateCheckApi {
  if (twin) return result('exact', batchCandidate(twin, 100), 1);
  let best: BatchItem | null = null;
  let bestPercent = -1;
  for (const neighbour of neighbours) {
    const percent = dicePercent(item.profile.bigrams, neighbour.profile.bigrams);
    if (percent > bestPercent) {
      best = neighbour;
      bestPercent = percent;
    }
  }
  if (best && bestPercent >= SUSPECTED_THRESHOLD_PERCENT) {
    return result('suspected', batchCandidate(best, bestPercent), neighbours.length);
  }
  return result('none', null, neighbours.length);
}

export function checkQuestionDuplicatesBatch(
  ctx: PreviewContext,
  request: QuestionDuplicateBatchRequestApi,
): QuestionDuplicateBatchResultApi {
  const mode = request?.mode;
  const list = Array.isArray(request?.items) ? request.items : [];
  const limit = mode === 'import' ? 5000 : 100;
  if (list.length < 1 || list.length > limit) fail(`当前模式单次批量重复检查需要包含 1 到 ${limit} 道题目。`);
  const items: BatchItem[] = list.map((entry, position) => ({
    position,
    clientId: entry.clientId,
    draft: entry.draft,
    profile: duplicateProfile(textsOf(entry.draft ?? ({} as QuestionDraftApi))),
  }));
  const ranking = [...items].sort((a, b) => a.profile.length - b.profile.length || a.position - b.position);
  const places = new Map(ranking.map((item, place) => [item, place]));
  const seenIds = new Set<string>();
  const firstByExact = new Map<string, BatchItem>();
  return {
    items: items.map((item) => {
      if (seenIds.has(item.clientId)) fail('批量重复检查的题目标识不能重复。');
      seenIds.add(item.clientId);
      const twin = firstByExact.get(item.profile.exact);
      let check: QuestionDuplicateCheckApi;
      if (mode === 'import') {
        check = importCheck(item, twin, twin ? [] : batchNeighbours(ranking, places.get(item)!, item));
      } else {
        check = checkQuestionDuplicate(ctx, item.draft);
        if (mode === 'exact' && check.status !== 'exact') check = result('none', null, 0);
        if (check.status !== 'exact' && twin) check = result('exact', batchCandidate(twin, 100), 1);
      }
      if (!twin) firstByExact.set(item.profile.exact, item);
      return { clientId: item.clientId, exactFingerprint: item.profile.exact, check };
    }),
  };
}

// ---- scan ----

function member(question: QuestionApi): QuestionDuplicateMemberApi {
  return {
    id: question.id,
    type: question.type,
    stemPreview: stemPreview(question.stem?.plainText ?? ''),
    subjectId: question.subjectId,
    chapterId: question.chapterId,
    subjectName: question.subjectName,
    chapterName: question.chapterName,
    contentVersion: question.contentVersion,
    createdAt: question.createdAt,
    updatedAt: question.updatedAt,
  };
}

const olderFirst = (a: QuestionApi, b: QuestionApi) =>
  a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const pairKey = (low: string, lowVersion: number, high: string, highVersion: number) =>
  `${low}\u0000${lowVersion}\u0000${high}\u0000${highVersion}`;

export function scanQuestionDuplicates(
  ctx: PreviewContext,
  request: QuestionDuplicateScanRequestApi,
): QuestionDuplicateScanResultApi {
  const subject = ctx.state.subjects.find((item) => item.id === request?.subjectId);
  const chapterId = request?.chapterId;
  if (!subject || (chapterId && !subject.chapters.some((chapter) => chapter.id === chapterId))) {
    fail('要查重的学科或章节已经不存在，请刷新后重试。', 'DUPLICATE_SCAN_SCOPE_NOT_FOUND');
  }
  const compared = rankedOf(ctx, liveQuestions(ctx));
  const scanned = compared.filter(
    ({ question }) => question.subjectId === subject.id && (!chapterId || question.chapterId === chapterId),
  );
  const scannedIds = new Set(scanned.map(({ question }) => question.id));

  const byExact = new Map<string, QuestionApi[]>();
  for (const { question, profile } of compared) {
    const members = byExact.get(profile.exact);
    if (members) members.push(question);
    else byExact.set(profile.exact, [question]);
  }
  const exactGroups: QuestionDuplicateGroupApi[] = [...byExact.values()]
    .filter((members) => members.length > 1 && members.some((question) => scannedIds.has(question.id)))
    .map((members) => {
      const ordered = [...members].sort(olderFirst);
      return {
        id: `exact:${ordered[0].id}`,
        duplicateKind: 'exact' as const,
        similarityPercent: 100,
        members: ordered.map(member),
      };
    })
    .sort(byId);

  const members = new Map<QuestionApi, QuestionDuplicateMemberApi>();
  const memberOf = (question: QuestionApi) => {
    let known = members.get(question);
    if (!known) members.set(question, (known = member(question)));
    return known;
  };
  const ignored = new Set(ctx.state.ignores.map((p) => pairKey(p.lowId, p.lowVersion, p.highId, p.highVersion)));
  const seen = new Set<string>();
  const suspectedGroups: QuestionDuplicateGroupApi[] = [];
  for (const one of scanned) {
    const others = nearestByLength(
      compared.filter((other) => other.question.id !== one.question.id),
      one.profile.length,
    );
    for (const other of others) {
      const [low, high] = one.question.id < other.question.id ? [one, other] : [other, one];
      const key = `${low.question.id}:${high.question.id}`;
      if (seen.has(key) || one.profile.exact === other.profile.exact) continue;
      if (
        ignored.has(
          pairKey(low.question.id, low.question.contentVersion, high.question.id, high.question.contentVersion),
        )
      ) {
        continue;
      }
      seen.add(key);
      const percent = dicePercent(one.profile.bigrams, other.profile.bigrams);
      if (percent < SUSPECTED_THRESHOLD_PERCENT) continue;
      suspectedGroups.push({
        id: `suspected:${key}`,
        duplicateKind: 'suspected',
        similarityPercent: percent,
        members: [one.question, other.question].sort(olderFirst).map(memberOf),
      });
    }
  }
  suspectedGroups.sort((a, b) => b.similarityPercent - a.similarityPercent || byId(a, b));
  return {
    scannedQuestionCount: scanned.length,
    comparedQuestionCount: compared.length,
    suspectedThresholdPercent: SUSPECTED_THRESHOLD_PERCENT,
    exactGroups,
    suspectedGroups,
  };
}

// ---- ignored pairs ----

export function ignoreQuestionDuplicate(ctx: PreviewContext, request: IgnoreQuestionDuplicateRequestApi): void {
  const find = (id: string) => ctx.state.questions.find((question) => question.id === id && !question.deletedAt);
  const first = find(request?.firstQuestionId);
  const second = find(request?.secondQuestionId);
  if (!first || !second || first.id === second.id) fail('其中一道题已经不存在，请重新查重。', 'DUPLICATE_PAIR_STALE');
  if (first.contentVersion !== request.firstContentVersion || second.contentVersion !== request.secondContentVersion) {
    fail('其中一道题已被修改，请重新查重后再判断。', 'DUPLICATE_PAIR_STALE');
  }
  const profiles = ctx.memory.profiles;
  if (rankedQuestion(profiles, first).profile.exact === rankedQuestion(profiles, second).profile.exact) {
    fail('完全重复题不能标记为非重复，请选择保留项并将其余题目移入回收站。', 'DUPLICATE_PAIR_EXACT');
  }
  const [low, high] = first.id < second.id ? [first, second] : [second, first];
  ctx.state.ignores = [
    ...ctx.state.ignores.filter((pair) => !(pair.lowId === low.id && pair.highId === high.id)),
    { lowId: low.id, lowVersion: low.contentVersion, highId: high.id, highVersion: high.contentVersion },
  ];
  ctx.save();
}

/** The pairs whose two ids differ and still name stored questions, with positive versions. */
export function prunedIgnores(ignores: readonly IgnoredPair[], questions: readonly QuestionApi[]): IgnoredPair[] {
  const ids = new Set(questions.map((question) => question.id));
  const positive = (version: unknown) => isSafeInteger(version) && version > 0;
  return ignores.filter(
    (pair) =>
      isText(pair.lowId) &&
      isText(pair.highId) &&
      pair.lowId !== pair.highId &&
      positive(pair.lowVersion) &&
      positive(pair.highVersion) &&
      ids.has(pair.lowId) &&
      ids.has(pair.highId),
  );
}
