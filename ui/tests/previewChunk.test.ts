// The desktop never pays for the browser preview: its code sits in a chunk of its own that only
// the browser path imports. Read from the built ui/dist; skipped until the UI has been built.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const dist = path.resolve(__dirname, '../dist');
const built = existsSync(path.join(dist, 'index.html'));

// The entry chunk and every chunk it imports statically, transitively.
function staticChunks(): Map<string, string> {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entry = /<script type="module"[^>]*src="\/([^"]+)"/.exec(html)![1];
  const chunks = new Map<string, string>();
  const visit = (file: string) => {
    if (chunks.has(file)) return;
    const code = readFileSync(path.join(dist, file), 'utf8');
    chunks.set(file, code);
    for (const [, target] of code.matchAll(/(?:^|[;\n}])\s*import\s*(?:[\w*{}\s,$]+from\s*)?["']\.\/([^"']+)["']/g)) {
      visit(path.posix.join(path.posix.dirname(file), target));
    }
  };
  visit(entry);
  return chunks;
}

describe.skipIf(!built)('the built page', () => {
  it('keeps every preview key out of the entry chunk and its static imports', () => {
    const chunks = staticChunks();
    expect([...chunks.keys()].filter((file) => chunks.get(file)!.includes('kevrano-preview-'))).toEqual([]);
    const assets = path.join(dist, 'assets');
    const previewChunk = [
      ...new Set(readFileSync(path.join(dist, [...chunks.keys()][0]), 'utf8').match(/assets\/preview-[\w-]+\.js/g)),
    ];
    expect(previewChunk).toHaveLength(1);
    expect(readFileSync(path.join(assets, path.basename(previewChunk[0])), 'utf8')).toContain(
      'kevrano-preview-questions',
    );
  });
});
