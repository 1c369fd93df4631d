// Splits a free document typed under an entry template into question drafts. Pure: it sends
// nothing, keeps nothing and never throws; whatever it cannot place becomes a line-numbered issue.
import type { JSONContent } from '@tiptap/core';
import type { DocumentEntryTemplateConfigApi, RichContentApi } from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { trimWhiteSpace } from '@/shared/text';
import { defaultEntryTemplateConfig } from '@/shared/entryTemplates';
import {
  isBlank,
  nodeHasContent,
  nodePlainText,
  splitSourceLines,
  stripOwnNode,
  type EntryLine,
} from './recognitionNodes';
import { isSeparator, matchMarker, matchOption, parseQuestionNumber } from './recognitionMarkers';
import {
  CHOICE_LIKE,
  FILL_BLANK_STEM,
  QUESTION_TYPE_NAMES,
  TRUE_FALSE_ANSWERS,
  choiceLabels,
  isChoice,
  looksLikeChoiceLabels,
  trueFalseValue,
  typeOfLabel,
  type QuestionTypeCode,
} from './recognitionAnswers';
import { richContentOfOwnNodes } from './recognitionRichContent';

/** The name and parser version under which recognised questions reach the import review. */
export const DOCUMENT_ENTRY_SOURCE_FILE_NAME = '文档式批量录入.docx';
export const DOCUMENT_ENTRY_PARSER_VERSION = 'w1-ooxml-images-5';

export { defaultEntryTemplateConfig };
export {
  editorBlocks,
  nodeHasContent,
  nodePlainText,
  splitSourceLines,
  stripLeadingCharacters,
  type EntryLine,
} from './recognitionNodes';
export { parseOptionLabel, parseQuestionNumber, type OptionLabel } from './recognitionMarkers';
export { QUESTION_TYPE_NAMES, choiceLabels, type QuestionTypeCode } from './recognitionAnswers';
export { nodeHtml, richContentFromNodes } from './recognitionRichContent';

export interface RecognitionIssue {
  severity: 'error' | 'warning';
  line: number;
  message: string;
}

export interface RecognizedOption {
  id: string;
  position: number;
  content: RichContentApi;
}

export interface RecognizedQuestion {
  ordinal: number;
  sourceLine: number;
  type: QuestionTypeCode;
  draft: {
    type: QuestionTypeCode;
    stem: RichContentApi;
    options: RecognizedOption[];
    answer: RichContentApi;
    explanation: RichContentApi;
  };
  issues: RecognitionIssue[];
}

export interface RecognitionResult {
  questions: RecognizedQuestion[];
  globalIssues: RecognitionIssue[];
  sourceBlockCount: number;
}

// ---- the question under construction ----

type Target = { field: 'stem' | 'answer' | 'explanation' } | { field: 'option'; label: string };

interface WorkingQuestion {
  sourceLine: number;
  explicitType: QuestionTypeCode | null;
  typeLine: number | null;
  stem: JSONContent[];
  options: Map<string, JSONContent[]>;
  answer: JSONContent[];
  explanation: JSONContent[];
  issues: RecognitionIssue[];
  target: Target | null;
}

function newQuestion(line: number): WorkingQuestion {
  return {
    sourceLine: line,
    explicitType: null,
    typeLine: null,
    stem: [],
    options: new Map(),
    answer: [],
    explanation: [],
    issues: [],
    target: null,
  };
}

function holdsLines(question: WorkingQuestion): boolean {
  return (
    question.stem.length > 0 ||
    question.options.size > 0 ||
    question.answer.length > 0 ||
    question.explanation.length > 0
  );
}

function holdsAnything(question: WorkingQuestion): boolean {
  return question.explicitType !== null || holdsLines(question);
}

function linesOf(question: WorkingQuestion, target: Target): JSONContent[] {
  if (target.field !== 'option') return question[target.field];
  let lines = question.options.get(target.label);
  if (!lines) {
    lines = [];
    question.options.set(target.label, lines);
  }
  return lines;
}

const plainTextOf = (nodes: readonly JSONContent[], separator: string) => nodes.map(nodePlainText).join(separator);

function inferQuestionType(question: WorkingQuestion, filledLabels: ReadonlySet<string>): QuestionTypeCode {
  const answer = plainTextOf(question.answer, '');
  if (filledLabels.size >= 2) {
    return choiceLabels(answer, filledLabels).length > 1 ? 'multiple_choice' : 'single_choice';
  }
  if (TRUE_FALSE_ANSWERS.has(trimWhiteSpace(answer.normalize('NFKC')).toUpperCase())) return 'true_false';
  if (FILL_BLANK_STEM.test(plainTextOf(question.stem, '\n'))) return 'fill_blank';
  return 'short_answer';
}

function paragraph(text: string): JSONContent {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}

class Recognizer {
  readonly questions: RecognizedQuestion[] = [];
  readonly globalIssues: RecognitionIssue[] = [];
  private current: WorkingQuestion | null = null;

  constructor(private readonly config: DocumentEntryTemplateConfigApi) {}

  private open(line: number): WorkingQuestion {
    this.current ??= newQuestion(line);
    return this.current;
  }

  private finishIf(condition: (question: WorkingQuestion) => boolean): void {
    if (this.current && condition(this.current)) this.finish();
  }

  take({ line, node, text }: EntryLine): void {
    const config = this.config;
    if (isBlank(text) && !nodeHasContent(node)) return;
    if (isSeparator(text, config)) return this.finish();

    const typeEnd = matchMarker(text, 'type', config);
    if (typeEnd >= 0) {
      this.finishIf(holdsAnything);
      const question = this.open(line);
      question.typeLine = line;
      const label = trimWhiteSpace(text.slice(typeEnd));
      const type = typeOfLabel(label);
      if (type) question.explicitType = type;
      else if (label !== '') {
        question.issues.push({
          severity: 'warning',
          line,
          message: `无法识别题型“${label}”，将根据选项和答案自动判断。`,
        });
      }
      question.target = null;
      return;
    }

    const stemEnd = matchMarker(text, 'stem', config);
    if (stemEnd >= 0) {
      this.finishIf(
        (q) => q.stem.some(nodeHasContent) && (q.answer.length > 0 || q.explanation.length > 0 || q.options.size > 0),
      );
      const question = this.open(line);
      question.target = { field: 'stem' };
      const number = parseQuestionNumber(text.slice(stemEnd), config);
      const strip = number >= 0 && config.stripRecognizedQuestionNumbers !== false ? stemEnd + number : stemEnd;
      this.addStripped(question.stem, node, strip);
      return;
    }

    const number = parseQuestionNumber(text, config);
    if (number >= 0) {
      this.finishIf(holdsLines);
      const question = this.open(line);
      question.sourceLine = line;
      question.target = { field: 'stem' };
      this.addStripped(question.stem, node, config.stripRecognizedQuestionNumbers === false ? 0 : number);
      return;
    }

    const option = matchOption(text, config);
    if (option) {
      const question = this.open(line);
      question.target = { field: 'option', label: option.letter };
      linesOf(question, question.target).push(stripOwnNode(node, option.consumed));
      return;
    }

    for (const field of ['answer', 'explanation'] as const) {
      const end = matchMarker(text, field, config);
      if (end < 0) continue;
      const question = this.open(line);
      question.target = { field };
      this.addStripped(question[field], node, end);
      return;
    }

    if (this.current?.target) {
      linesOf(this.current, this.current.target).push(node);
      return;
    }
    this.globalIssues.push({
      severity: 'warning',
      line,
      message: `第 ${line} 行不在当前模板的题目、选项、答案或解析字段中，未参与识别。`,
    });
  }

  private addStripped(lines: JSONContent[], node: JSONContent, count: number): void {
    const rest = count > 0 ? stripOwnNode(node, count) : node;
    if (nodeHasContent(rest)) lines.push(rest);
  }

  finish(): void {
    const question = this.current;
    this.current = null;
    if (!question || !holdsAnything(question)) return;
    const { stemMarker, answerMarker } = this.config;
    const filled = new Map([...question.options].filter(([, lines]) => lines.some(nodeHasContent)));
    const filledLabels = new Set(filled.keys());
    const explicit = question.explicitType;
    const type = explicit ?? inferQuestionType(question, filledLabels);
    const q = question.sourceLine;
    const t = question.typeLine ?? q;
    const answerText = plainTextOf(question.answer, '');
    const issues = question.issues;
    const add = (severity: RecognitionIssue['severity'], line: number, message: string) =>
      issues.push({ severity, line, message });

    if (isChoice(explicit)) {
      if (question.options.size < 2) {
        add('error', t, '题型已经明确为选择题，但识别到的选项不足两个；请在审查页补全选项。');
      }
      for (const label of question.options.keys()) {
        if (!filledLabels.has(label)) add('error', q, `选项 ${label} 没有内容，请在审查页补充或删除该选项。`);
      }
    }
    if (explicit === null) {
      add('warning', t, `未提供有效题型，软件自动识别为“${QUESTION_TYPE_NAMES[type]}”。`);
      if (filled.size >= 2 && choiceLabels(answerText, filledLabels).length === 0) {
        add('warning', q, '识别到了选项，但答案不是纯选项编号格式，暂时按单选题处理，请在审查页确认。');
      } else if (type === 'short_answer' && filled.size < 2 && looksLikeChoiceLabels(answerText)) {
        add('warning', q, '答案看起来像选择题编号，但没有识别到至少两个非空选项，暂时按简答题处理。');
      }
    }
    if (!question.stem.some(nodeHasContent)) add('error', q, `没有识别到“${stemMarker}”后的题干内容。`);
    const answerFilled = question.answer.some(nodeHasContent);
    if (!answerFilled) add('error', q, `没有识别到“${answerMarker}”后的答案内容。`);
    if (!CHOICE_LIKE.has(type) && filled.size > 0) {
      add('warning', q, '当前题型不是选择题，但识别到了选项，请在审查页确认题型。');
    }

    let chosen: [string, JSONContent[]][];
    if (type === 'true_false') {
      chosen = [
        ['A', [paragraph('正确')]],
        ['B', [paragraph('错误')]],
      ];
    } else if (isChoice(explicit)) chosen = [...question.options];
    else if (isChoice(type)) chosen = [...filled];
    else chosen = [];
    chosen.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    const options = chosen.map(([, lines], position) => ({
      id: newNodeId(),
      position,
      content: richContentOfOwnNodes(lines),
    }));

    let answer = richContentOfOwnNodes(question.answer);
    if (type === 'true_false' && answerFilled) {
      const value = trueFalseValue(answerText);
      if (value) answer = richContentOfOwnNodes([paragraph(value)]);
      else add('error', q, '判断题答案无法识别，请使用“正确/错误”“对/错”“T/F”或“A/B”。');
    }

    this.questions.push({
      ordinal: this.questions.length + 1,
      sourceLine: q,
      type,
      draft: {
        type,
        stem: richContentOfOwnNodes(question.stem),
        options,
        answer,
        explanation: richContentOfOwnNodes(question.explanation),
      },
      issues,
    });
  }
}

export function recognizeDocumentQuestions(
  source: RichContentApi,
  config: DocumentEntryTemplateConfigApi = defaultEntryTemplateConfig,
): RecognitionResult {
  const lines = splitSourceLines(source);
  const recognizer = new Recognizer(config);
  for (const line of lines) recognizer.take(line);
  recognizer.finish();
  if (recognizer.questions.length === 0 && !isBlank(source.plainText ?? '')) {
    recognizer.globalIssues.push({
      severity: 'error',
      line: 1,
      message: `没有找到“${config.typeMarker}”“${config.stemMarker}”“${config.answerMarker}”等模板标签，请按照编辑区内的灰色模板提示逐行输入。`,
    });
  }
  return { questions: recognizer.questions, globalIssues: recognizer.globalIssues, sourceBlockCount: lines.length };
}
