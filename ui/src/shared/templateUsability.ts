import type { WordTemplateApi } from './api/types';

export type ExportContentMode = 'paper_only' | 'answers_only' | 'paper_and_answers' | 'paper_answers_explanations';

export interface TemplateUsability {
  usable: boolean;
  reason: string;
  missingAnchors: string[];
}

export type TemplateUsabilityInput = Pick<WordTemplateApi, 'fileAvailable' | 'packageKind' | 'analysisStatus'> & {
  anchors: ReadonlyArray<{ name: string }>;
};

const KNOWN_ANCHORS = ['KX_TITLE', 'KX_QUESTIONS', 'KX_ANSWERS', 'KX_EXPLANATIONS'];

// Every content mode writes the questions region; the others are filled when present.
const REQUIRED_ANCHORS: Record<ExportContentMode, readonly string[]> = {
  paper_only: ['KX_QUESTIONS'],
  answers_only: ['KX_QUESTIONS'],
  paper_and_answers: ['KX_QUESTIONS'],
  paper_answers_explanations: ['KX_QUESTIONS'],
};

function countAnchorNames(anchors: ReadonlyArray<{ name: string }>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const anchor of anchors) {
    const name = anchor.name.trim().toUpperCase();
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return counts;
}

function unusable(reason: string, missingAnchors: string[] = []): TemplateUsability {
  return { usable: false, reason, missingAnchors };
}

/** The anchors a template must hold for an export in the mode. */
export function requiredAnchors(contentMode: ExportContentMode): readonly string[] {
  return REQUIRED_ANCHORS[contentMode] ?? REQUIRED_ANCHORS.paper_only;
}

/** Whether a listed template can take a paper export in the given content mode, and why not. */
export function templateUsability(template: TemplateUsabilityInput, contentMode: ExportContentMode): TemplateUsability {
  if (!template.fileAvailable) return unusable('受管模板文件不存在，请重新导入。');
  if (template.packageKind !== 'document') return unusable('试卷导出只支持 .docx 文档模板。');
  if (template.analysisStatus === 'failed') return unusable('模板安全分析未通过。');

  const counts = countAnchorNames(template.anchors);
  const names = [...counts.keys()];
  const missing = requiredAnchors(contentMode).filter((name) => !counts.has(name));
  if (missing.length > 0) return unusable(`缺少 ${missing.join('、')} 替换区域。`, missing);
  const repeated = names.filter((name) => (counts.get(name) ?? 0) > 1);
  if (repeated.length > 0) return unusable(`${repeated.join('、')} 替换区域重复，请修正模板后重新导入。`);
  const unsupported = names.filter((name) => name.startsWith('KX_') && !KNOWN_ANCHORS.includes(name));
  if (unsupported.length > 0) return unusable(`包含暂不支持的 ${unsupported.join('、')} 替换区域。`);
  return { usable: true, reason: '', missingAnchors: [] };
}
