// The first pagination of the layout canvas in the real window under Xvfb, for papers of 100 and
// of 1,000 copies of one question and of 1,000 questions each with its own formula: from pressing
// "排版与打印" until the first frame that shows the progress panel and until the canvas stands
// without it (its last page counted), the longest the window stalled meanwhile (a 50 ms timer's
// worst gap), and the progress texts it showed. Reported, not checked. Usage: node canvas_pagination.mjs PATH-TO-kevrano-desktop (under xvfb-run).
import { firstPagination, reloadPage, seedPaper, withFirstSubject } from './papers.mjs';

await withFirstSubject(async (browser, subject) => {
  const titles = [];
  // `--distinct` lays out the paper of distinct formulas alone.
  const cases = process.argv.includes('--distinct')
    ? [[1000, true]]
    : [
        [100, false],
        [1000, false],
        [1000, true],
      ];
  for (const [count, distinct] of cases)
    titles.push([`${count} items${distinct ? ', distinct formulas' : ''}`, await seedPaper(browser, subject, count, undefined, distinct)]);
  await reloadPage(browser);
  for (const [name, title] of titles) {
    const result = await firstPagination(browser, title);
    console.log(
      `first canvas pagination, ${name}: first progress paint ${result.firstProgressMs} ms, ` +
        `${result.ms} ms to the last page (${result.pages}), longest stall ${result.worstStallMs} ms`,
    );
    console.log(`  progress shown: ${result.progress.join(' | ')}`);
  }
});
