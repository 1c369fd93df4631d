// What the school-template window tests share: a template imported and configured as a teacher
// would (questions from its first section heading to its sample option, the title on its title
// paragraph), a paper of one sample question laid through it, and its Word export as LibreOffice
// draws it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { invoke } from './session.mjs';
import { option, slot, storePaper } from './ui.mjs';

// `bytes` saved as `fileName` in HOME and imported; `titleStart` begins the title paragraph.
// A paragraph of a school template in 宋体 at `size` half-points, as the template files set each run.
export function songParagraph(text, size = 21, { bold = false, centred = false } = {}) {
  const run = `<w:rPr><w:rFonts w:ascii="宋体" w:hAnsi="宋体" w:eastAsia="宋体"/>${bold ? '<w:b/>' : ''}<w:sz w:val="${size}"/></w:rPr>`;
  return (
    `<w:p><w:pPr>${centred ? '<w:jc w:val="center"/>' : ''}${run}</w:pPr>` +
    `<w:r>${run}<w:t xml:space="preserve">${text}</w:t></w:r></w:p>`
  );
}

// `starts` begin the paragraphs the questions' range runs from and the question and option samples.
export async function configureSchoolTemplate(
  browser,
  home,
  fileName,
  bytes,
  titleStart,
  starts = { range: '一、选择题', question: '1. 已知', option: '    A.' },
) {
  const source = path.join(home, fileName);
  writeFileSync(source, bytes);
  const imported = await invoke(browser, 'import_template', { sourcePath: source });
  assert.equal(imported.ok?.imported, true, JSON.stringify(imported));
  const [template] = (await invoke(browser, 'list_templates', {})).ok;
  const { paragraphs } = (await invoke(browser, 'get_template_configuration_preview', { id: template.id })).ok;
  const at = (start) => paragraphs.find((p) => p.text.startsWith(start)).index;
  const configured = await invoke(browser, 'configure_template_regions', {
    request: {
      templateId: template.id,
      baseRowVersion: template.rowVersion,
      questions: { mode: 'replace_range', paragraphIndex: at(starts.range), endParagraphIndex: at(starts.option) },
      styleSamples: { questionParagraphIndex: at(starts.question), optionParagraphIndex: at(starts.option) },
      title: { mode: 'replace_paragraph', paragraphIndex: at(titleStart) },
    },
  });
  assert.ok(configured.ok, JSON.stringify(configured.err));
  return { template, paragraphs, imported: imported.ok };
}

// A paper of `count` copies of one choice question, meant for the template.
export async function storeTemplatePaper(browser, subject, templateId, title, count) {
  const saved = await invoke(browser, 'save_question', {
    draft: {
      type: 'single_choice',
      stem: slot('已知函数 f(x) 在区间 [0，2] 上单调递增，且 f(0)＝1，f(2)＝5，则下列说法中一定正确的是哪一项？'),
      options: ['f(1)＞1', 'f(1)＜5', 'f(1)＝3', '以上都不对'].map((text, position) => ({ ...option(text), position })),
      answer: slot('B'),
      explanation: slot(''),
      subjectId: subject.id,
      chapterId: subject.chapters[0].id,
      tagIds: [],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved.err));
  const paper = await storePaper(browser, saved.ok, count, {
    title,
    exportContentMode: 'paper_only',
    preferredTemplateId: templateId,
  });
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  return paper;
}

// The paper's Word export as LibreOffice lays it out: the PDF and its page count.
export async function exportThroughLibreOffice(browser, { root, paperId, templateId, name }) {
  const { rowVersion } = (await invoke(browser, 'get_paper', { id: paperId })).ok;
  const dir = path.join(root, 'exported');
  mkdirSync(dir, { recursive: true });
  const outputPath = path.join(dir, `${name}.docx`);
  const exported = await invoke(browser, 'export_paper_docx', {
    request: { paperId, expectedPaperRowVersion: rowVersion, templateId, outputPath },
  });
  assert.equal(exported.ok?.exported, true, JSON.stringify(exported));
  execFileSync(
    'soffice',
    ['--headless', '--norestore', `-env:UserInstallation=file://${dir}/lo`, '--convert-to', 'pdf', '--outdir', dir, outputPath],
    { env: { ...process.env, HOME: dir }, timeout: 120000, stdio: 'ignore' },
  );
  const pdf = path.join(dir, `${name}.pdf`);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  return { pdf, pages: Number(/Pages:\s+(\d+)/.exec(info)[1]) };
}
