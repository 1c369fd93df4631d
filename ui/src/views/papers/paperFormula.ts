// Writing a formula edited on the layout canvas back into the paper's own snapshot. The bank
// question is never touched. Snapshot HTML is parsed inertly (DOMParser): it may come from
// synced or older content, and nothing of it may run while it is rewritten.
import type { ContentSlot, PaperApi, RichContentApi } from '@/shared/api';
import { deepCopy } from '@/stores/paper';

export interface PaperFormulaReference {
  kind: 'paper-formula';
  paperItemId: string;
  contentSlot: ContentSlot;
  optionId?: string | null;
  nodeId?: string | null;
  ordinal: number;
  sourceLatex?: string;
  renderScaleVersion?: number;
}

const SLOTS: readonly string[] = ['stem', 'option', 'answer', 'explanation'];

export function isPaperFormulaReference(value: unknown): value is PaperFormulaReference {
  if (value === null || typeof value !== 'object') return false;
  const ref = value as Record<string, unknown>;
  return (
    ref.kind === 'paper-formula' &&
    typeof ref.paperItemId === 'string' &&
    typeof ref.contentSlot === 'string' &&
    SLOTS.includes(ref.contentSlot) &&
    Number.isInteger(ref.ordinal)
  );
}

function pick<T>(
  candidates: readonly T[],
  idOf: (candidate: T) => string | null,
  ref: PaperFormulaReference,
): T | undefined {
  if (ref.nodeId) {
    const byId = candidates.find((candidate) => idOf(candidate) === ref.nodeId);
    if (byId) return byId;
  }
  return candidates[ref.ordinal];
}

function rewriteHtml(html: string, ref: PaperFormulaReference, latex: string): string | null {
  const parsed = new DOMParser().parseFromString(`<div id="kx-wrapper">${html}</div>`, 'text/html');
  const wrapper = parsed.getElementById('kx-wrapper');
  if (!wrapper) return null;
  const nodes = [...wrapper.querySelectorAll<HTMLElement>('.math-node[data-latex]')];
  const node = pick(nodes, (element) => element.getAttribute('data-node-id'), ref);
  if (!node) return null;
  node.setAttribute('data-latex', latex);
  node.setAttribute('title', latex);
  node.textContent = latex;
  return wrapper.innerHTML;
}

interface DocNode {
  type?: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
}

function rewriteDocument(document: unknown, ref: PaperFormulaReference, latex: string): unknown | null {
  if (document === null || typeof document !== 'object') return null;
  const copy = deepCopy(document) as DocNode;
  const found: DocNode[] = [];
  const pending: DocNode[] = [copy];
  // Document order without recursion: children are pushed in reverse.
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.type === 'mathNode') found.push(node);
    const children = Array.isArray(node.content) ? node.content : [];
    for (let i = children.length - 1; i >= 0; i -= 1) pending.push(children[i]);
  }
  const node = pick(
    found,
    (candidate) => (typeof candidate.attrs?.nodeId === 'string' ? candidate.attrs.nodeId : null),
    ref,
  );
  if (!node) return null;
  node.attrs = { ...(node.attrs ?? {}), latex };
  return copy;
}

function rewritePlainText(text: string, ref: PaperFormulaReference, latex: string): string | null {
  let seen = 0;
  let replaced: string | null = null;
  const result = text.replace(/\\\(([\s\S]*?)\\\)/g, (whole) => {
    const index = seen;
    seen += 1;
    if (index !== ref.ordinal) return whole;
    replaced = `\\(${latex}\\)`;
    return replaced;
  });
  return replaced === null ? null : result;
}

/** The paper with the formula written into the item's snapshot, or null when it cannot be placed. */
export function applyFormulaToPaper(
  paper: PaperApi,
  edit: { reference: PaperFormulaReference; latex: string },
  now = Date.now(),
): PaperApi | null {
  const { reference: ref, latex } = edit;
  const index = paper.items.findIndex((item) => item.id === ref.paperItemId);
  if (index < 0) return null;
  const snapshot = deepCopy(paper.items[index].snapshot);
  let value: RichContentApi | undefined;
  if (ref.contentSlot === 'option') value = snapshot.options.find((option) => option.id === ref.optionId)?.content;
  else value = snapshot[ref.contentSlot];
  if (!value) return null;
  const html = rewriteHtml(value.html ?? '', ref, latex);
  const document = rewriteDocument(value.document, ref, latex);
  const plainText = rewritePlainText(value.plainText ?? '', ref, latex);
  if (html === null && document === null && plainText === null) return null;
  if (html !== null) value.html = html;
  if (document !== null) value.document = document;
  if (plainText !== null) value.plainText = plainText;
  delete value.sourceOoxml;
  // The content version stays the bank's: only the bank may give a new one. The edit shows in a
  // later update time, which also makes the stored layout stale.
  snapshot.updatedAt = Math.max(now, snapshot.updatedAt + 1);
  const items = paper.items.map((item, at) => (at === index ? { ...item, snapshot } : item));
  return { ...paper, items, updatedAt: now };
}
