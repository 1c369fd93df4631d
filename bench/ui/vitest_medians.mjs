// The page's benches (vitest bench --outputJson FILE) as the goals read them: each bench's least,
// median and most milliseconds, and its median over that of the first bench its group declares, the
// anchor it is set beside (10,000 paragraphs over 1,000, …). Usage: node vitest_medians.mjs FILE.
import { readFileSync } from 'node:fs';

const [file] = process.argv.slice(2);
if (!file) throw new Error('usage: vitest_medians.mjs VITEST-BENCH-JSON');
const ms = (value) => (value >= 100 ? value.toFixed(0) : value.toPrecision(3));
for (const { filepath, groups } of JSON.parse(readFileSync(file, 'utf8')).files) {
  for (const { fullName, benchmarks } of groups) {
    console.log(`${fullName ?? filepath}`);
    const [anchor] = benchmarks;
    for (const bench of benchmarks) {
      const beside = bench === anchor ? '' : `, ${(bench.median / anchor.median).toFixed(2)}× "${anchor.name}"`;
      console.log(`  ${bench.name}: ${ms(bench.min)} / ${ms(bench.median)} / ${ms(bench.max)} ms (min / median / max, ${bench.sampleCount} runs)${beside}`);
    }
  }
}
