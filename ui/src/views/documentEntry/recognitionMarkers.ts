// What a line starts with under an entry template: a field's marker, an option label, a question
// number, or the separator between questions.
import type { DocumentEntryOptionStyleApi, DocumentEntryTemplateConfigApi } from '@/shared/api';
import { WHITE_SPACE_CLASS, trimWhiteSpace } from '@/shared/text';
import { NOT_WHITE_SPACE } from './recognitionNodes';

export const WS = `[${WHITE_SPACE_CLASS}]`;
const LEADING_WHITE_SPACE = new RegExp(`^${WS}*`, 'u');

type Field = 'type' | 'stem' | 'answer' | 'explanation';

const COLON = '[:：]';
const defaultForm = (words: string) => new RegExp(`^${WS}*(?:${words})${WS}*${COLON}${WS}*`, 'u');
const DEFAULT_MARKERS: Record<Field, RegExp> = {
  type: defaultForm('题型|题目类型'),
  stem: defaultForm('题目|题干'),
  answer: defaultForm('答案|正确答案|参考答案'),
  explanation: defaultForm('解析|答案解析|解题思路|评分要点'),
};
const MARKER_KEYS: Record<Field, keyof DocumentEntryTemplateConfigApi> = {
  type: 'typeMarker',
  stem: 'stemMarker',
  answer: 'answerMarker',
  explanation: 'explanationMarker',
};

function leadingWhiteSpaceLength(text: string): number {
  return LEADING_WHITE_SPACE.exec(text)?.[0].length ?? 0;
}

/** Characters taken by the field's marker at the line's start, or -1. */
export function matchMarker(text: string, field: Field, config: DocumentEntryTemplateConfigApi): number {
  const marker = config[MARKER_KEYS[field]] as string;
  const lead = leadingWhiteSpaceLength(text);
  if (marker !== '' && text.startsWith(marker, lead)) return lead + marker.length;
  if (config.compatibleDefaultMarkers) {
    const found = DEFAULT_MARKERS[field].exec(text);
    if (found) return found[0].length;
  }
  return -1;
}

const LETTER = '[A-Ha-hＡ-Ｈａ-ｈ]';
const OPTION_FORMS: Record<DocumentEntryOptionStyleApi, RegExp> = {
  letter_dot: new RegExp(`^(${LETTER})${WS}*[.．]${WS}*`, 'u'),
  letter_comma: new RegExp(`^(${LETTER})${WS}*、${WS}*`, 'u'),
  letter_parentheses: new RegExp(`^[（(]${WS}*(${LETTER})${WS}*[）)]${WS}*`, 'u'),
  letter_brackets: new RegExp(`^【${WS}*(${LETTER})${WS}*】${WS}*`, 'u'),
};
const DEFAULT_OPTION_FORM = new RegExp(`^${WS}*(?:选项${WS}*)?(${LETTER})${WS}*[.．、:：）)]${WS}*`, 'u');

export interface OptionLabel {
  letter: string;
  consumed: number;
}

function labelOf(found: RegExpExecArray | null): OptionLabel | null {
  return found ? { letter: found[1].normalize('NFKC').toUpperCase(), consumed: found[0].length } : null;
}

/** The option label at the very start of the text, written in the style. */
export function parseOptionLabel(text: string, optionStyle: DocumentEntryOptionStyleApi): OptionLabel | null {
  const form = Object.hasOwn(OPTION_FORMS, optionStyle) ? OPTION_FORMS[optionStyle] : undefined;
  return form ? labelOf(form.exec(text)) : null;
}

export function matchOption(text: string, config: DocumentEntryTemplateConfigApi): OptionLabel | null {
  const lead = leadingWhiteSpaceLength(text);
  const label = parseOptionLabel(text.slice(lead), config.optionStyle);
  if (label) return { letter: label.letter, consumed: lead + label.consumed };
  return config.compatibleDefaultMarkers ? labelOf(DEFAULT_OPTION_FORM.exec(text)) : null;
}

const DEFAULT_SEPARATOR = new RegExp(`^${WS}*(?:-{3,}|={3,}|—{3,})${WS}*$`, 'u');

export function isSeparator(text: string, config: DocumentEntryTemplateConfigApi): boolean {
  if (config.questionSeparator !== '' && trimWhiteSpace(text) === config.questionSeparator) return true;
  return config.compatibleDefaultMarkers && DEFAULT_SEPARATOR.test(text);
}

const QUESTION_NUMBER = new RegExp(`^${WS}*([0-9０-９]{1,4})${WS}*([.．、])([ \\t]*)`, 'u');
const DIGIT = /[0-9０-９]/;

/** Characters taken by a leading question number such as "3、", or -1. */
export function parseQuestionNumber(text: string, config: DocumentEntryTemplateConfigApi): number {
  if (config.recognizeQuestionNumbers === false) return -1;
  const found = QUESTION_NUMBER.exec(text);
  if (!found) return -1;
  const next = text.charAt(found[0].length);
  if (next === '' || !NOT_WHITE_SPACE.test(next)) return -1;
  if (found[2] !== '、' && found[3] === '' && DIGIT.test(next)) return -1;
  if (Number(found[1].normalize('NFKC')) === 0) return -1;
  return found[0].length;
}
