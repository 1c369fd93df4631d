// The two dialogs that settle what the source file names but the bank does not know yet:
// question types (create or map) and Excel tags (create or ignore). Nothing is added unasked.
import type { QuestionBehavior, QuestionTypeApi, SaveQuestionTypeRequestApi, TagApi } from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { localNameKey } from '@/shared/text';
import { enabledQuestionTypes, isChoiceBehavior } from '@/views/questionTypes/questionTypeTable';
import { checkItem } from './itemChecks';
import { plainRichContent, type ReviewItem } from './reviewItems';

// ---- Unknown question types ---------------------------------------------------------------------

export interface UnknownTypeRow {
  name: string;
  count: number;
  action: 'create' | 'map';
  behavior: QuestionBehavior;
  /** The default options typed for a new choice type, one per line. */
  defaultOptionsText: string;
  /** The code of the type to map to, '' when none is chosen. */
  mapTo: string;
}

export const TYPE_BEHAVIOR_LABELS: ReadonlyArray<{ value: QuestionBehavior; label: string }> = [
  { value: 'single_choice', label: '单选结构' },
  { value: 'multiple_choice', label: '多选结构' },
  { value: 'fill_blank', label: '填写答案结构' },
  { value: 'open_response', label: '开放作答结构' },
];

const TRUE_FALSE_WORDS = ['判断', '是非', '正误'];

/** One row per unknown type name, in the order the names first occur. */
export function unknownTypeRows(items: readonly ReviewItem[], types: readonly QuestionTypeApi[]): UnknownTypeRow[] {
  const rows = new Map<string, UnknownTypeRow>();
  const enabled = enabledQuestionTypes(types);
  for (const item of items) {
    const name = item.detectedUnknownTypeName;
    if (name === null) continue;
    const row = rows.get(name);
    if (row) {
      row.count += 1;
      continue;
    }
    const behavior = item.suggestedBehavior ?? 'open_response';
    const target = enabled.find((type) => type.behavior === behavior) ?? enabled[0];
    rows.set(name, {
      name,
      count: 1,
      action: 'create',
      behavior,
      defaultOptionsText: TRUE_FALSE_WORDS.some((word) => name.includes(word)) ? '正确\n错误' : '',
      mapTo: target?.code ?? 'short_answer',
    });
  }
  return [...rows.values()];
}

/** The typed default options: split at line breaks and Chinese or Latin commas, each kept once. */
export function splitDefaultOptions(text: string): string[] {
  const pieces = text
    .split(/[\r\n,，、]/u)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  return [...new Set(pieces)];
}

const lacksOptions = (item: ReviewItem): boolean =>
  item.options.length < 2 || item.options.some((option) => option.plainText.trim() === '');

function rowItems(items: readonly ReviewItem[], row: UnknownTypeRow): ReviewItem[] {
  return items.filter((item) => item.detectedUnknownTypeName === row.name);
}

interface PlannedRow {
  row: UnknownTypeRow;
  mapped: QuestionTypeApi | undefined;
  behavior: string;
  defaultOptions: string[];
}

function planRow(row: UnknownTypeRow, items: readonly ReviewItem[], types: readonly QuestionTypeApi[]) {
  const mapped = row.action === 'map' ? types.find((type) => type.code === row.mapTo) : undefined;
  const behavior = mapped?.behavior ?? row.behavior;
  const defaultOptions = mapped ? [...mapped.defaultOptions] : splitDefaultOptions(row.defaultOptionsText);
  const planned: PlannedRow = { row, mapped, behavior, defaultOptions };
  const short = isChoiceBehavior(behavior) && rowItems(items, row).some(lacksOptions) && defaultOptions.length < 2;
  return short ? `题型“${row.name}”使用选择结构，请填写至少两个默认选项，供未带选项的题目使用。` : planned;
}

function giveType(items: readonly ReviewItem[], row: UnknownTypeRow, type: QuestionTypeApi, types: QuestionTypeApi[]) {
  for (const item of rowItems(items, row)) {
    item.type = type.code;
    if (isChoiceBehavior(type.behavior) && lacksOptions(item)) {
      item.options = type.defaultOptions.map(plainRichContent);
      item.optionIds = item.options.map(() => newNodeId());
    }
    item.detectedUnknownTypeName = null;
    item.suggestedBehavior = null;
    checkItem(item, types);
  }
}

/**
 * Creates or maps every row and gives the items their type. Answers the warning that stops it
 * before anything is saved, or null when done; a failed save throws.
 */
export async function settleUnknownTypes(
  rows: readonly UnknownTypeRow[],
  items: readonly ReviewItem[],
  types: readonly QuestionTypeApi[],
  saveQuestionType: (request: SaveQuestionTypeRequestApi) => Promise<QuestionTypeApi>,
): Promise<string | null> {
  if (rows.some((row) => row.action === 'map' && row.mapTo === '')) return '请为所有映射项选择一个现有题型';
  const plans: PlannedRow[] = [];
  for (const row of rows) {
    const plan = planRow(row, items, types);
    if (typeof plan === 'string') return plan;
    plans.push(plan);
  }
  const known = [...types];
  for (const plan of plans) {
    let type = plan.mapped;
    if (plan.row.action === 'create') {
      type = await saveQuestionType({
        code: null,
        name: plan.row.name,
        behavior: plan.behavior,
        aliases: [],
        defaultOptions: isChoiceBehavior(plan.behavior) ? plan.defaultOptions : [],
        isEnabled: true,
      });
      known.push(type);
    }
    if (!type) throw new Error(`映射目标“${plan.row.mapTo}”已经不存在，请刷新后重试。`);
    giveType(items, plan.row, type, known);
  }
  return null;
}

// ---- Unknown tags -------------------------------------------------------------------------------

export interface UnknownTagRow {
  key: string;
  name: string;
  count: number;
  create: boolean;
}

/** One row per pending tag name, grouped by its lower key, spelled as first seen. */
export function unknownTagRows(items: readonly ReviewItem[]): UnknownTagRow[] {
  const rows = new Map<string, UnknownTagRow>();
  for (const item of items) {
    for (const key of new Set(item.pendingTagNames.map(localNameKey))) {
      const row = rows.get(key);
      if (row) row.count += 1;
      else
        rows.set(key, {
          key,
          name: item.pendingTagNames.find((name) => localNameKey(name) === key) ?? key,
          count: 1,
          create: true,
        });
    }
  }
  return [...rows.values()];
}

/**
 * Creates the ticked tags the bank lacks and links the items to them; unticked names are
 * dropped. Answers the message to show; a failed creation throws.
 */
export async function settleUnknownTags(
  rows: readonly UnknownTagRow[],
  items: readonly ReviewItem[],
  tags: readonly TagApi[],
  types: readonly QuestionTypeApi[],
  createTag: (name: string) => Promise<string>,
): Promise<string> {
  const ids = new Map(tags.map((tag) => [localNameKey(tag.name), tag.id]));
  const ticked = rows.filter((row) => row.create);
  for (const row of ticked) {
    if (!ids.has(row.key)) ids.set(row.key, await createTag(row.name));
  }
  const chosen = new Set(ticked.map((row) => row.key));
  for (const item of items) {
    for (const name of item.pendingTagNames) {
      const key = localNameKey(name);
      const id = ids.get(key);
      if (chosen.has(key) && id !== undefined && !item.tagIds.includes(id)) item.tagIds.push(id);
    }
    item.pendingTagNames = [];
    checkItem(item, types);
  }
  return ticked.length > 0 ? `已确认并匹配 ${ticked.length} 个新标签` : '未创建新标签，继续题目审查';
}
