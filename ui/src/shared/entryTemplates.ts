// The built-in document entry template and the check every entry template configuration passes,
// shared by the entry views and the browser preview.
import type {
  DocumentEntryOptionStyleApi,
  DocumentEntryTemplateApi,
  DocumentEntryTemplateConfigApi,
} from '@/shared/api/types';
import { WHITE_SPACE_CLASS, countCharacters, lowerCase, trimWhiteSpace } from '@/shared/text';

export const BUILT_IN_TEMPLATE_ID = 'labeled_fields_v1';
export const OPTION_STYLES: readonly DocumentEntryOptionStyleApi[] = [
  'letter_dot',
  'letter_comma',
  'letter_parentheses',
  'letter_brackets',
];

export const defaultEntryTemplateConfig: Readonly<DocumentEntryTemplateConfigApi> = Object.freeze({
  schemaVersion: 1,
  typeMarker: '题型：',
  stemMarker: '题目：',
  answerMarker: '答案：',
  explanationMarker: '解析：',
  optionStyle: 'letter_dot',
  questionSeparator: '---',
  compatibleDefaultMarkers: true,
  recognizeQuestionNumbers: true,
  stripRecognizedQuestionNumbers: true,
  stemPrompt: '这里输入题目的题干',
  optionPrompt: '这里输入选项',
  answerPrompt: '这里输入参考答案',
  explanationPrompt: '这里输入解析，可以不填',
});

export function builtInEntryTemplate(): DocumentEntryTemplateApi {
  return {
    id: BUILT_IN_TEMPLATE_ID,
    name: '默认字段模板',
    config: { ...defaultEntryTemplateConfig },
    isBuiltIn: true,
    isDefault: true,
    createdAt: 0,
    updatedAt: 0,
  };
}

/** A configuration with both numbering flags filled in, as the dialog's form edits it. */
export type FilledEntryTemplateConfig = DocumentEntryTemplateConfigApi & {
  recognizeQuestionNumbers: boolean;
  stripRecognizedQuestionNumbers: boolean;
};

export function normalizeEntryTemplateConfig(config: DocumentEntryTemplateConfigApi): FilledEntryTemplateConfig {
  return {
    ...config,
    recognizeQuestionNumbers: config.recognizeQuestionNumbers ?? true,
    stripRecognizedQuestionNumbers: config.stripRecognizedQuestionNumbers ?? true,
  };
}

const CONTROL = /[\u0000-\u001f\u007f]/;
const ALL_WHITE_SPACE = new RegExp(`[${WHITE_SPACE_CLASS}]+`, 'gu');
export const ENTRY_MARKERS = [
  ['typeMarker', '题型标记'],
  ['stemMarker', '题目标记'],
  ['answerMarker', '答案标记'],
  ['explanationMarker', '解析标记'],
] as const;
const PROMPTS = [
  ['stemPrompt', '题目提示'],
  ['optionPrompt', '选项提示'],
  ['answerPrompt', '答案提示'],
  ['explanationPrompt', '解析提示'],
] as const;

function markerKey(marker: string): string {
  return lowerCase(marker.normalize('NFKC').replace(ALL_WHITE_SPACE, ''));
}

const isText = (value: unknown): value is string => typeof value === 'string';

/** The first rule the configuration breaks, or the empty text. Never throws, whatever it is given. */
export function checkEntryTemplateConfig(config: DocumentEntryTemplateConfigApi): string {
  if (typeof config !== 'object' || config === null || config.schemaVersion !== 1) return '录题模板的数据版本无效。';
  for (const [key, label] of ENTRY_MARKERS) {
    const marker = config[key];
    if (!isText(marker) || trimWhiteSpace(marker) === '') return `${label}不能为空。`;
    if (countCharacters(marker) > 24) return `${label}不能超过 24 个字符。`;
    if (CONTROL.test(marker)) return `${label}不能包含换行或控制字符。`;
  }
  const keys = ENTRY_MARKERS.map(([key]) => markerKey(config[key]));
  const pairs = keys.flatMap((a, i) => keys.filter((_, j) => j !== i).map((b) => [a, b] as const));
  if (pairs.some(([a, b]) => a === b)) return '四个字段标记不能相同。';
  if (pairs.some(([a, b]) => a.startsWith(b))) return '字段标记之间不能互为开头，否则识别时无法区分。';
  if (!OPTION_STYLES.includes(config.optionStyle)) return '选项格式无效。';
  const separator = isText(config.questionSeparator) ? config.questionSeparator : '';
  if (countCharacters(separator) > 24) return '题目分隔线不能超过 24 个字符。';
  if (CONTROL.test(separator)) return '题目分隔线不能包含换行或控制字符。';
  for (const [key, label] of PROMPTS) {
    const prompt = isText(config[key]) ? config[key] : '';
    if (countCharacters(prompt) > 100) return `${label}不能超过 100 个字符。`;
    if (CONTROL.test(prompt)) return `${label}不能包含换行或控制字符。`;
  }
  return '';
}
