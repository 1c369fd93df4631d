// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { PaperApi, QuestionApi, QuestionTypeApi, RichContentApi } from '@/shared/api';
import { convertHtml } from '@/views/papers/layout/canvasEditor';
import {
  buildEditorOptions,
  buildPaperDocument,
  paperDocumentSteps,
  isRestorableLayout,
  NAME_LINE,
  paperLayoutSignature,
  richContentToElements,
  sideSealElement,
  styleFromTemplateRun,
  type CanvasElement,
  type ImageCache,
  type TemplateLayoutPreview,
  type TemplatePage,
} from '@/views/papers/layout/paperDocument';
import { templateTableElement } from '@/views/papers/layout/templateTable';
import { a4Page } from './support/templatePage';

const hex = (xml: string) => Buffer.from(xml, 'utf8').toString('hex');
const rich = (html: string, plainText = '', extra: Partial<RichContentApi> = {}): RichContentApi => ({
  schemaVersion: 1,
  html,
  plainText,
  ...extra,
});
const math = (latex: string, id: string) =>
  `<span class="math-node" data-latex="${latex}" data-node-id="${id}">${latex}</span>`;

function question(type: string, over: Partial<QuestionApi> = {}): QuestionApi {
  return {
    id: `q-${type}`,
    type,
    stem: rich(`<p>${type} 题干</p>`, `${type} 题干`),
    options: [],
    answer: rich('<p>答</p>', '答'),
    explanation: rich('', ''),
    updatedAt: 1,
    contentVersion: 1,
    ...over,
  } as QuestionApi;
}

function paper(items: QuestionApi[], mode = 'paper_only', title = '期中测试'): PaperApi {
  return {
    title,
    exportContentMode: mode,
    preferredTemplateId: null,
    items: items.map((snapshot, position) => ({
      id: `i${position}`,
      sourceQuestionId: snapshot.id,
      position,
      snapshot,
    })),
  } as unknown as PaperApi;
}

const TYPES = [
  { code: 'fill_blank', name: '填空', sortOrder: 2 },
  { code: 'single_choice', name: '单选', sortOrder: 1 },
] as QuestionTypeApi[];
const NO_IMAGES: ImageCache = new Map();
const values = (elements: CanvasElement[]) => elements.map((element) => element.value).join('');
const page = a4Page();
type TableElement = {
  colgroup: { width: number }[];
  trList: { height: number; tdList: { colspan: number; rowspan: number; value: CanvasElement[] }[] }[];
};

describe('paper document', () => {
  it('lays out sections, numbers, letters and the appendices by content mode', () => {
    const choice = question('single_choice', {
      options: [
        { id: 'o1', position: 0, content: rich('<p>甲</p>', '甲') },
        { id: 'o2', position: 1, content: rich('<p>乙</p>', '乙') },
      ],
      answer: rich('<p>  </p>', '   '),
    } as Partial<QuestionApi>);
    const cases = [
      // [reason, items, mode, expected text]
      ['an empty paper shows the title and the name line only', [], 'paper_only', `期中测试\n${NAME_LINE}`],
      [
        'table order; an unknown type follows under its code; blank answers read （未填写）',
        [question('custom_x'), choice, question('fill_blank')],
        'paper_answers_explanations',
        `期中测试\n${NAME_LINE}` +
          '一、选择题：本题共1个小题，每小题      分。共      分。\n2. single_choice 题干\n    A. 甲\n    B. 乙\n' +
          '二、填空题：本题共1个小题，每小题      分。共      分。\n3. fill_blank 题干\n' +
          '三、custom_x：本题共1个小题，每小题      分。共      分。\n1. custom_x 题干\n' +
          '参考答案\n1. 答\n2. （未填写）\n3. 答\n\n题目解析\n1. （未填写）\n2. （未填写）\n3. （未填写）\n',
      ],
      [
        'answers only leaves the questions out',
        [question('fill_blank')],
        'answers_only',
        '期中测试\n参考答案\n1. 答\n',
      ],
    ] as const;
    for (const [reason, items, mode, expected] of cases) {
      const document = buildPaperDocument(paper([...items], mode), null, NO_IMAGES, TYPES, convertHtml);
      expect(values(document.main), reason).toBe(expected);
      // Every break stands alone and takes the alignment of what follows it.
      for (const element of document.main) if (element.value.includes('\n')) expect(element.value, reason).toBe('\n');
    }
    const untitled = buildPaperDocument(paper([], 'paper_only', '  '), null, NO_IMAGES, TYPES, convertHtml);
    expect(untitled.main[0]).toMatchObject({ value: '未命名试卷', bold: true, size: 26, rowFlex: 'center' });
    expect(untitled.main[1]).toMatchObject({ value: '\n', rowFlex: 'center' });
  });

  it('ends each line of editor content once: no blank line after an option, stem or answer', () => {
    const typed = (words: string): RichContentApi => ({
      schemaVersion: 2,
      editor: 'tiptap',
      html: `<p>${words}</p>`,
      plainText: words,
      document: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: words }] }] },
    });
    const choice = question('single_choice', {
      stem: typed('题干'),
      options: [
        { id: 'o1', position: 0, content: typed('甲') },
        { id: 'o2', position: 1, content: typed('乙') },
      ],
      answer: typed('A'),
    } as Partial<QuestionApi>);
    const document = buildPaperDocument(paper([choice], 'paper_answers'), null, NO_IMAGES, TYPES, convertHtml);
    expect(values(document.main)).toBe(
      `期中测试\n${NAME_LINE}一、选择题：本题共1个小题，每小题      分。共      分。\n` +
        '1. 题干\n    A. 甲\n    B. 乙\n参考答案\n1. A\n',
    );
  });

  it('puts a tall picture on a row of its own after its letter, and leaves a small one in the line', () => {
    const withPicture = (resourceId: string): RichContentApi => ({
      schemaVersion: 1,
      html: `<p>图<img data-resource-id="${resourceId}" width="${resourceId === 'tall' ? 120 : 20}" height="${resourceId === 'tall' ? 90 : 16}"></p>`,
      plainText: '图',
    });
    const choice = question('single_choice', {
      options: [
        { id: 'o1', position: 0, content: withPicture('small') },
        { id: 'o2', position: 1, content: withPicture('tall') },
      ],
    } as Partial<QuestionApi>);
    const images: ImageCache = new Map([
      ['small', { src: 'data:image/png;base64,AA==', widthPx: 20, heightPx: 16 }],
      ['tall', { src: 'data:image/png;base64,AQ==', widthPx: 120, heightPx: 90 }],
    ]);
    const main = buildPaperDocument(paper([choice]), null, images, TYPES, convertHtml).main;
    const pictures = main.filter((element) => element.type === 'image');
    expect(pictures.map((picture) => [picture.height, picture.imgDisplay])).toEqual([
      [16, undefined],
      [90, 'inline'],
    ]);
    // The letter B comes before its picture.
    const letter = main.findIndex((element) => element.value.includes('B. '));
    expect(letter).toBeGreaterThan(-1);
    expect(letter).toBeLessThan(main.indexOf(pictures[1]));
  });

  it('reads run and paragraph styles from template property markup', () => {
    const theme = { minorLatin: 'Calibri', minorEastAsia: null, majorLatin: 'Cambria', majorEastAsia: '黑体' };
    const grid = { ...page, documentGridType: 'lines', documentGridLinePitchTwips: 480 };
    const cases: [string, string, string, TemplatePage, object][] = [
      [
        'direct fonts, size in half-points, switches, colour and highlight',
        '<w:rFonts w:ascii="Arial" w:eastAsia="宋体"/><w:sz w:val="28"/><w:b/><w:i w:val="0"/><w:u w:val="single"/><w:color w:val="FF0000"/><w:highlight w:val="darkBlue"/>',
        '<w:jc w:val="both"/>',
        page,
        {
          font: '宋体',
          size: 19,
          bold: true,
          italic: false,
          underline: true,
          color: '#FF0000',
          highlight: '#000080',
          rowFlex: 'alignment',
        },
      ],
      [
        'a minor East Asian theme font falls back to the Latin one',
        '<w:rFonts w:eastAsiaTheme="minorEastAsia"/>',
        '',
        page,
        { font: 'Calibri' },
      ],
      [
        'a major theme font',
        '<w:rFonts w:asciiTheme="majorEastAsia"/><w:color w:val="auto"/>',
        '<w:jc w:val="end"/>',
        page,
        { font: '黑体', rowFlex: 'right' },
      ],
      ['auto line spacing is a multiple of the size', '', '<w:spacing w:line="360"/>', page, { rowMargin: 0.5 }],
      ['exact line spacing is in twips', '', '<w:spacing w:line="480" w:lineRule="exact"/>', page, { rowMargin: 1 }],
      ['the document grid counts when larger', '', '<w:spacing w:line="240"/>', grid, { rowMargin: 1 }],
      ['a paragraph off the grid ignores it', '', '<w:snapToGrid w:val="0"/>', grid, {}],
      ['spacing is limited to five', '', '<w:spacing w:line="2400" w:lineRule="exact"/>', page, { rowMargin: 5 }],
    ];
    for (const [reason, run, paragraph, pageOf, expected] of cases) {
      const style = { runProperties: run ? hex(run) : null, paragraphProperties: paragraph ? hex(paragraph) : null };
      expect(styleFromTemplateRun(style, theme, pageOf), reason).toEqual(expected);
    }
    const unreadable = [
      ['odd length', 'abc'],
      ['not hexadecimal', 'zz'],
      ['not well-formed', hex('<w:b>')],
    ];
    for (const [reason, text] of unreadable) {
      expect(styleFromTemplateRun({ runProperties: text }, null, page), reason).toEqual({});
    }
  });

  it('takes the first rich-content path that gives something, numbering formulas per value', () => {
    const context = { paperItemId: 'i1', contentSlot: 'stem' as const };
    const document = {
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: '设' },
            { type: 'mathNode', attrs: { latex: 'x\\le 1', nodeId: 'n9' } },
          ],
        },
      ],
    };
    const both = rich(`<p>设${math('y', 'h1')}</p>`, '设 \\(y\\)', { schemaVersion: 2, editor: 'tiptap', document });
    const fromDocument = richContentToElements(both, NO_IMAGES, context, convertHtml);
    expect(fromDocument.map((element) => element.value)).toEqual(['设', 'x\\le 1', '\n']);
    expect(fromDocument[1]).toMatchObject({
      type: 'latex',
      externalId: 'paper-formula:i1:stem:0',
      extension: { kind: 'paper-formula', nodeId: 'n9', ordinal: 0, sourceLatex: 'x\\le 1' },
    });

    const withImage = rich(
      `<p>${math('a', 'h1')}图<img data-resource-id=" r1 " width="1300">${math('b', 'h2')}</p>`,
      '',
      {
        schemaVersion: 2,
        editor: 'tiptap',
        document,
      },
    );
    const images: ImageCache = new Map([['r1', { src: 'data:image/png;base64,AA', widthPx: 1300, heightPx: 650 }]]);
    const html = richContentToElements(withImage, images, context, convertHtml);
    const formulas = html.filter((element) => element.type === 'latex');
    expect(formulas.map((element) => [element.value, (element.extension as { ordinal: number }).ordinal])).toEqual([
      ['a', 0],
      ['b', 1],
    ]);
    expect(html.find((element) => element.type === 'image')).toMatchObject({ width: 650, height: 325 });
    const missing = richContentToElements(rich('<p><img data-resource-id="gone"></p>'), NO_IMAGES, null, convertHtml);
    expect(values(missing)).toContain('[图片暂时无法读取]');

    const plain = richContentToElements(
      rich('', '已知 \\(a\\) 与 \\( \\) 和 \\(b\n\\)'),
      NO_IMAGES,
      context,
      convertHtml,
    );
    expect(plain.map((element) => element.type ?? 'text')).toEqual(['text', 'latex', 'text', 'text', 'latex']);
    expect(plain[4].extension).toMatchObject({ ordinal: 1, sourceLatex: 'b' });
  });

  it('never runs script from snapshot HTML', async () => {
    const ran = vi.fn();
    (window as unknown as { kxRan: () => void }).kxRan = ran;
    const hostile = rich('<p>题<img src="x" onerror="kxRan()"><script>kxRan()</script></p>');
    const built = buildPaperDocument(
      paper([question('fill_blank', { stem: hostile })]),
      null,
      NO_IMAGES,
      TYPES,
      convertHtml,
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(ran).not.toHaveBeenCalled();
    expect(values(built.main)).toContain('题');
  });

  it('follows a template: seal first, blocks in order, questions at the end when it has no block for them', () => {
    const template: TemplateLayoutPreview = {
      page,
      blocks: [
        { kind: 'static', text: '学校', style: { paragraphProperties: hex('<w:jc w:val="right"/>') } },
        { kind: 'sideSeal', sideSeal: {} },
        { kind: 'title', text: '' },
      ],
      styleProfile: {
        roles: {
          title: { runProperties: hex('<w:b w:val="0"/>') },
          sectionHeading: { runProperties: hex('<w:sz w:val="32"/>') },
        },
      },
    };
    const main = buildPaperDocument(paper([question('fill_blank')]), template, NO_IMAGES, TYPES, convertHtml).main;
    expect(main[0]).toMatchObject({
      type: 'image',
      imgDisplay: 'float-top',
      imgFloatPosition: { x: 0, y: 0, pageNo: 0 },
    });
    expect(main[1]).toMatchObject({ value: '\n', size: 1 });
    expect(values(main.slice(2))).toBe(
      '学校\n期中测试\n一、填空题：本题共1个小题，每小题      分。共      分。\n1. fill_blank 题干\n',
    );
    expect(main[2]).toMatchObject({ value: '学校', rowFlex: 'right' });
    expect(main[4]).toMatchObject({ value: '期中测试', bold: false, rowFlex: 'center' });
    expect(main[6]).toMatchObject({ bold: true, size: 21 });
    expect(main.some((element) => element.value.startsWith('姓名'))).toBe(false);
  });

  it('lays a template table out as a table: grid fitted to the text, spans, looks and cell styles', () => {
    const bold = { paragraphProperties: hex('<w:pPr><w:jc w:val="center"/></w:pPr>'), runProperties: hex('<w:b/>') };
    const cell = (text: string, over: Record<string, unknown> = {}) => ({
      columnSpan: 1,
      rowSpan: 1,
      widthTwips: null,
      verticalAlignment: null,
      fill: null,
      paragraphs: [{ text, style: bold }],
      ...over,
    });
    const grid = {
      columnWidthsTwips: [900, 900, 900, 900, 1800],
      alignment: 'center',
      borders: 'all',
      rows: [
        {
          heightTwips: 454,
          exactHeight: false,
          cells: ['题号', '一', '二', '总分']
            .map((t) => cell(t))
            .concat(cell('评卷人', { rowSpan: 3, verticalAlignment: 'center' })),
        },
        { heightTwips: null, exactHeight: false, cells: ['满分', '60', '40', '100'].map((t) => cell(t)) },
        {
          heightTwips: null,
          exactHeight: false,
          cells: [cell('得分', { fill: 'D9D9D9' }), cell('', { paragraphs: [] })],
        },
      ],
    };
    const template: TemplateLayoutPreview = {
      page,
      blocks: [
        { kind: 'title', text: '' },
        { kind: 'table', text: '题号\t一', style: bold, table: grid },
        { kind: 'questions', text: '' },
      ],
    };
    const main = buildPaperDocument(paper([question('fill_blank')]), template, NO_IMAGES, TYPES, convertHtml).main;
    // The title's line break goes: the editor puts the table on a row of its own anyway.
    expect(main.slice(0, 3).map((element) => element.type ?? element.value)).toEqual([
      '期中测试',
      'table',
      '一、填空题：本题共1个小题，每小题      分。共      分。',
    ]);
    const table = main[1] as unknown as TableElement;
    // 5400 twips of grid (360 px) in 554 px of text width, centred; a wider grid is fitted in.
    expect(table.colgroup.map((c: { width: number }) => c.width)).toEqual([60, 60, 60, 60, 120]);
    expect(table).toMatchObject({ borderType: 'all', translateX: 97 });
    const wide = templateTableElement({ ...grid, columnWidthsTwips: [1500, 1500, 1500, 1500, 3000] }, 554, () => ({}));
    expect((wide as unknown as TableElement).colgroup.map((c: { width: number }) => c.width)).toEqual([
      92.33, 92.33, 92.33, 92.33, 184.67,
    ]);
    expect(wide).not.toHaveProperty('translateX');
    expect(table.trList.map((row: { height: number }) => row.height)).toEqual([30, 1, 1]);
    expect(table.trList[0].tdList[4]).toMatchObject({ rowspan: 3, colspan: 1, verticalAlign: 'middle' });
    expect(table.trList[0].tdList[0].value).toEqual([{ value: '题号', bold: true, rowFlex: 'center' }]);
    expect(table.trList[1].tdList).toHaveLength(4);
    // The last row ends short of the grid's fourth column: an empty cell fills it.
    expect(
      table.trList[2].tdList.map((td: { colspan: number; value: unknown[] }) => [td.colspan, td.value.length]),
    ).toEqual([
      [1, 1],
      [1, 0],
      [2, 0],
    ]);
    expect(table.trList[2].tdList[0]).toMatchObject({ backgroundColor: '#D9D9D9' });
    expect(buildEditorOptions(template, null).table).toEqual({ defaultTrMinHeight: 1 });
    expect(buildEditorOptions({ page }, null).table).toBeUndefined();

    // An older preview without the grid shows the cells' texts as before.
    const older = buildPaperDocument(
      paper([]),
      { page, blocks: [{ kind: 'table', text: '题号\t一', style: bold }] },
      NO_IMAGES,
      TYPES,
      convertHtml,
    ).main;
    expect(older[0]).toMatchObject({ value: '题号\t一', bold: true });
  });

  // A 得分|评阅人 box inside a grid's cell, after the cell's first paragraph: a table inside the
  // cell, fitted between its padding, never a column of the box's texts.
  it('draws a table nested in a cell as a table inside that cell', () => {
    const cell = (text: string, over: Record<string, unknown> = {}) => ({
      columnSpan: 1,
      rowSpan: 1,
      paragraphs: text ? [{ text }] : [],
      ...over,
    });
    const box = {
      columnWidthsTwips: [1200, 1200],
      borders: 'all',
      rows: [{ cells: [cell('得分'), cell('评阅人')] }, { cells: [cell(''), cell('')] }],
    };
    const frame = {
      columnWidthsTwips: [1500, 4500],
      borders: 'outer',
      rows: [
        {
          cells: [
            cell('一'),
            cell('', {
              columnSpan: 1,
              paragraphs: [{ text: '选择题' }, { text: '每小题 5 分' }],
              tables: [
                { afterParagraphs: 1, table: box },
                { afterParagraphs: 9, table: box },
              ],
            }),
          ],
        },
      ],
    };
    const table = templateTableElement(frame, 650, () => ({})) as unknown as TableElement;
    const inner = table.trList[0].tdList[1].value as { type?: string; value: string; colgroup?: { width: number }[] }[];
    expect(inner.map((element) => element.type ?? element.value)).toEqual([
      '选择题',
      'table',
      '\n',
      '每小题 5 分',
      'table',
    ]);
    // 2400 twips of box (160 px) fit in the 300 px cell less its 10 px of padding; a wider box shrinks to 290 px.
    expect(inner[1].colgroup!.map((c) => c.width)).toEqual([80, 80]);
    const wide = templateTableElement(
      {
        ...frame,
        rows: [{ cells: [cell('一'), cell('', { tables: [{ table: { ...box, columnWidthsTwips: [3000, 3000] } }] })] }],
      },
      650,
      () => ({}),
    ) as unknown as TableElement;
    const nested = wide.trList[0].tdList[1].value[0] as unknown as TableElement;
    expect(nested.colgroup.map((c: { width: number }) => c.width)).toEqual([145, 145]);
    expect((nested.trList[0].tdList[1].value[0] as { value: string }).value).toBe('评阅人');
  });

  // A 组卷 template's runs carry no size: Word gives them the document's 五号, where the editor
  // would give them the question sample's 四号 and wrap 评卷人 in its box.
  it('gives text without a font or size of its own the document defaults, never the question sample’s', () => {
    const size = (halfPoints: number) => hex(`<w:rPr><w:sz w:val="${halfPoints}"/></w:rPr>`);
    const box = {
      columnWidthsTwips: [969, 969],
      borders: 'all',
      rows: [
        {
          cells: [
            {
              paragraphs: [
                { text: '评卷人', style: { runProperties: hex('<w:rPr><w:rFonts w:hint="eastAsia"/></w:rPr>') } },
              ],
            },
            { paragraphs: [{ text: '得分', style: { runProperties: size(18) } }] },
          ],
        },
      ],
    };
    const template = (defaults: string | null): TemplateLayoutPreview => ({
      page,
      // The default paragraph style names the font, the document defaults the size.
      defaultRunProperties: defaults,
      blocks: [
        { kind: 'static', text: '考试时间：90分钟' },
        { kind: 'table', text: '评卷人\t得分', table: box },
        { kind: 'questions', text: '' },
      ],
      styleProfile: { roles: { question: { runProperties: size(28) } } },
    });
    const cases = [
      {
        defaults: hex('<w:rPr><w:rFonts w:eastAsia="宋体"/></w:rPr><w:rPr><w:sz w:val="21"/></w:rPr>'),
        unsized: { font: '宋体', size: 14 },
      },
      { defaults: null, unsized: {} },
    ];
    for (const { defaults, unsized } of cases) {
      const main = buildPaperDocument(
        paper([question('fill_blank')]),
        template(defaults),
        NO_IMAGES,
        TYPES,
        convertHtml,
      ).main;
      const table = main.find((element) => element.type === 'table') as unknown as TableElement;
      const [scorer, score] = table.trList[0].tdList.map((td) => td.value[0] as CanvasElement);
      expect(main[0], String(defaults)).toEqual({ value: '考试时间：90分钟', ...unsized });
      expect(scorer).toEqual({ value: '评卷人', ...unsized });
      expect(score).toMatchObject({ value: '得分', size: 12 });
      expect(buildEditorOptions(template(defaults), null).defaultSize).toBe(19);
    }
    // A question sample without a size of its own is laid at the document's, as the export writes it.
    const unsizedQuestion = { ...template(cases[0].defaults), styleProfile: { roles: { question: {} } } };
    expect(buildEditorOptions(unsizedQuestion, null)).toMatchObject({ defaultSize: 14, defaultFont: '宋体' });
  });

  it('draws the pictures of a template table’s cell at their places in its text', () => {
    const picture = (charOffset: number, mimeType = 'image/png') => ({
      charOffset,
      mimeType,
      data: 'iVBORw0KGgo=',
      widthPx: 120,
      heightPx: 90,
    });
    const cells = [
      { paragraphs: [{ text: '图甲', pictures: [picture(1)] }] },
      // A picture before the text, one past its end, and one of a type the canvas does not draw.
      { paragraphs: [{ text: '乙' }, { text: '丙', pictures: [picture(9), picture(0), picture(0, 'image/gif')] }] },
      { paragraphs: [{ text: '', pictures: [picture(0)] }] },
    ];
    const table = templateTableElement(
      { columnWidthsTwips: [2400, 2400, 2400], borders: 'all', rows: [{ cells }] },
      650,
      () => ({ rowFlex: 'center' as const }),
    ) as unknown as TableElement;
    const shown = table.trList[0].tdList.map((td) =>
      (td.value as { type?: string; value: string; width?: number; height?: number; size?: number }[]).map((element) =>
        element.type === 'image' ? `[${element.width}×${element.height}]` : element.value,
      ),
    );
    expect(shown).toEqual([['图', '[120×90]', '甲'], ['乙', '\n', '[120×90]', '丙', '[120×90]'], ['[120×90]']]);
    // Centred as the paragraph it stands in.
    expect(table.trList[0].tdList[0].value[1]).toEqual({
      value: 'data:image/png;base64,iVBORw0KGgo=',
      type: 'image',
      width: 120,
      height: 90,
      rowFlex: 'center',
    });
  });

  it('builds a paper in steps that report the share done, to the same document', () => {
    const items = [question('fill_blank'), question('single_choice'), question('fill_blank')];
    const steps = paperDocumentSteps(paper(items, 'paper_answers'), null, NO_IMAGES, TYPES, convertHtml);
    const shares: number[] = [];
    let step = steps.next();
    for (; !step.done; step = steps.next()) shares.push(Math.round(step.value * 100));
    // Each item once for the questions and once for the answers, then the breaks.
    expect(shares).toEqual([17, 33, 50, 67, 83, 100, 100]);
    expect(step.value).toEqual(buildPaperDocument(paper(items, 'paper_answers'), null, NO_IMAGES, TYPES, convertHtml));
  });

  it('draws the side seal from its block, with defaults and limits', () => {
    const template = { page } as TemplateLayoutPreview;
    const svgOf = (element: CanvasElement | null) =>
      decodeURIComponent(element!.value.replace('data:image/svg+xml;charset=utf-8,', ''));
    expect(sideSealElement(template, { kind: 'static' })).toBeNull();
    const plain = sideSealElement(template, { kind: 'sideSeal' })!;
    expect(plain).toMatchObject({ width: 102, height: 1122.53, imgToolDisabled: true, imgPreviewDisabled: true });
    expect(svgOf(plain)).toContain(`班级：${'_'.repeat(12)}\u3000姓名：`);
    expect(svgOf(plain)).toContain(`密${' '.repeat(14)}封`);
    expect(svgOf(plain)).toContain('rotate(90 ');
    const shaped = sideSealElement(template, {
      kind: 'sideSeal',
      sideSeal: {
        widthEmu: 9525 * 1000,
        heightEmu: 9525 * 50,
        lineXEmu: 9525 * 500,
        lineWidthEmu: 9525 * 10,
        lineDash: 'dash',
        textDirection: 'VERT270',
        pageXEmu: -9525 * 5000,
        lines: [{ alignment: 'center', runs: [{ text: 'A&<"', sizeHalfPoints: 21, underline: true }] }],
      },
    })!;
    // 40 % of the page width, at least 100 px high, the line halfway, the position kept on the page.
    expect(shaped).toMatchObject({ width: 317.49, height: 100, imgFloatPosition: { x: -317.49, y: 0, pageNo: 0 } });
    const svg = svgOf(shaped);
    expect(svg).toMatch(/x1="158\.7[45]"/);
    expect(svg).toContain('stroke-width="6" stroke-dasharray="8 7"');
    expect(svg).toContain('<tspan font-size="14" text-decoration="underline">A&amp;&lt;&quot;</tspan>');
    expect(svg).toContain('text-anchor="middle"');
    expect(svg).toContain('rotate(-90 ');
  });

  it('signs the paper and keeps only layouts it can restore', () => {
    const base = paper([question('fill_blank'), question('single_choice')]);
    const signature = paperLayoutSignature(base);
    expect(signature).toMatch(/^paper-v1:2:[0-9a-f]{8}$/);
    const changes: [string, PaperApi][] = [
      ['a trailing space in the title', { ...base, title: '期中测试 ' }],
      ['another content mode', { ...base, exportContentMode: 'paper_and_answers' }],
      ['a template', { ...base, preferredTemplateId: 't1' }],
      ['two items swapped', { ...base, items: [base.items[1], base.items[0]] }],
      [
        'a snapshot edited later',
        {
          ...base,
          items: [{ ...base.items[0], snapshot: { ...base.items[0].snapshot, updatedAt: 2 } }, base.items[1]],
        },
      ],
    ];
    for (const [reason, changed] of changes) expect(paperLayoutSignature(changed), reason).not.toBe(signature);
    const layouts: [string, object | null, boolean][] = [
      ['none', null, false],
      ['the current version', { editorVersion: '0.9.137-kevrano.12', data: { main: [{ value: '\\(x\\)' }] } }, true],
      [
        'the older version without inline formulas',
        { editorVersion: '0.9.137-kevrano.9', data: { main: [{ value: 'x' }] } },
        true,
      ],
      [
        'the older version with one',
        { editorVersion: '0.9.137-kevrano.9', data: { main: [{ value: '设 \\(x\\)' }] } },
        false,
      ],
      ['another version', { editorVersion: '0.9.136', data: { main: [] } }, false],
    ];
    for (const [reason, layout, restorable] of layouts) expect(isRestorableLayout(layout), reason).toBe(restorable);
  });
});
