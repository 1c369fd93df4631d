// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { PaperApi, QuestionApi } from '@/shared/api';
import { applyFormulaToPaper, isPaperFormulaReference, type PaperFormulaReference } from '@/views/papers/paperFormula';

const math = (latex: string, id?: string) =>
  `<span class="math-node" data-latex="${latex}"${id ? ` data-node-id="${id}"` : ''}>${latex}</span>`;

function paper(html: string, plainText: string, document: unknown = null): PaperApi {
  const snapshot = {
    id: 'q1',
    type: 'single_choice',
    stem: { schemaVersion: 1, html, plainText, document, sourceOoxml: '<w:p/>' },
    options: [{ id: 'o1', position: 0, content: { schemaVersion: 1, html: math('a'), plainText: '\\(a\\)' } }],
    answer: { schemaVersion: 1, html: '', plainText: '' },
    explanation: { schemaVersion: 1, html: '', plainText: '' },
    updatedAt: 100,
    contentVersion: 3,
  } as unknown as QuestionApi;
  return { items: [{ id: 'i1', sourceQuestionId: 'q1', position: 0, snapshot }], updatedAt: 1 } as unknown as PaperApi;
}

const ref = (over: Partial<PaperFormulaReference> = {}): PaperFormulaReference => ({
  kind: 'paper-formula',
  paperItemId: 'i1',
  contentSlot: 'stem',
  ordinal: 0,
  ...over,
});

describe('applyFormulaToPaper', () => {
  it('picks the node by id, else by ordinal, in html, document and plain text', () => {
    const doc = {
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'mathNode', attrs: { latex: 'x', nodeId: 'n1' } },
            { type: 'mathNode', attrs: { latex: 'y' } },
          ],
        },
      ],
    };
    const start = paper(`<p>${math('x', 'n1')} and ${math('y')}</p>`, '\\(x\\) and \\(y\\)', doc);
    const byId = applyFormulaToPaper(start, { reference: ref({ nodeId: 'n1', ordinal: 0 }), latex: 'x^2' }, 50)!;
    const stem = byId.items[0].snapshot.stem;
    expect(stem.html).toContain('data-latex="x^2"');
    expect(stem.plainText).toBe('\\(x^2\\) and \\(y\\)');
    expect(JSON.stringify(stem.document)).toContain('"latex":"x^2","nodeId":"n1"');
    expect(stem.sourceOoxml).toBeUndefined();
    // The bank's version is kept; the update time moves past the old one even with an older clock.
    expect(byId.items[0].snapshot.contentVersion).toBe(3);
    expect(byId.items[0].snapshot.updatedAt).toBe(101);
    expect(start.items[0].snapshot.stem.html).toContain('data-latex="x"');

    const byOrdinal = applyFormulaToPaper(start, { reference: ref({ nodeId: 'gone', ordinal: 1 }), latex: 'z' }, 500)!;
    expect(byOrdinal.items[0].snapshot.stem.plainText).toBe('\\(x\\) and \\(z\\)');
    expect(byOrdinal.items[0].snapshot.updatedAt).toBe(500);
  });

  it('writes into an option and refuses what it cannot place', () => {
    const start = paper('<p>none</p>', 'none');
    const option = applyFormulaToPaper(start, {
      reference: ref({ contentSlot: 'option', optionId: 'o1' }),
      latex: 'b',
    })!;
    expect(option.items[0].snapshot.options[0].content.plainText).toBe('\\(b\\)');
    expect(applyFormulaToPaper(start, { reference: ref(), latex: 'b' })).toBeNull();
    expect(applyFormulaToPaper(start, { reference: ref({ paperItemId: 'x' }), latex: 'b' })).toBeNull();
    expect(
      applyFormulaToPaper(start, { reference: ref({ contentSlot: 'option', optionId: 'x' }), latex: 'b' }),
    ).toBeNull();
    expect(isPaperFormulaReference(ref())).toBe(true);
    expect(isPaperFormulaReference({ ...ref(), ordinal: 0.5 })).toBe(false);
  });

  it('never runs a handler from snapshot html while rewriting it', () => {
    const ran = vi.fn();
    (globalThis as Record<string, unknown>).__kxRan = ran;
    const start = paper(`<img src="x" onerror="__kxRan()">${math('x')}`, '');
    const done = applyFormulaToPaper(start, { reference: ref(), latex: 'y' });
    expect(done).not.toBeNull();
    expect(ran).not.toHaveBeenCalled();
  });
});
