// node katex_check.mjs FORMULAS.json: reads a JSON list of LaTeX texts and prints a JSON list of
// [index, message] for each one the page's KaTeX cannot draw, with the page's own rules.
import { readFileSync } from 'node:fs';
import { formulaProblem } from '../../ui/src/components/richContent/katexRules.js';

const formulas = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const problems = [];
formulas.forEach((tex, index) => {
  const problem = formulaProblem(tex);
  if (problem !== null) problems.push([index, problem]);
});
process.stdout.write(JSON.stringify(problems));
