// KaTeX as the page draws formulas; plain JavaScript so that the core's tests can check
// formulas with exactly these rules under node.
import katex from 'katex';

// Inline formulas only; a formula that does not parse shows its source in the error colour
// instead of stopping the rest; nothing may reach outside the formula.
export const KATEX_OPTIONS = Object.freeze({
  displayMode: false,
  throwOnError: false,
  errorColor: '#b91c1c',
  strict: false,
  trust: false,
  maxExpand: 1000,
});

// One argument of a command at `from`: a balanced group (its content) or a single token.
function argumentAt(tex, from) {
  let at = from;
  while (/\s/u.test(tex[at] ?? '')) at += 1;
  if (tex[at] !== '{') {
    const token = /^\\(?:[A-Za-z]+|.)|^./su.exec(tex.slice(at));
    return token ? { content: token[0], end: at + token[0].length } : null;
  }
  let depth = 0;
  for (let i = at; i < tex.length; i += 1) {
    if (tex[i] === '\\') i += 1;
    else if (tex[i] === '{') depth += 1;
    else if (tex[i] === '}' && --depth === 0) return { content: tex.slice(at + 1, i), end: i + 1 };
  }
  return null;
}

/**
 * The formula as every renderer of the system draws it inline. A formula keeps its number
 * (\tag{…}, \tag*{…}) where the paper writes it, beside the formula, as display maths would.
 */
export function inlineFormula(tex) {
  const source = tex.trim();
  const tags = [];
  let kept = '';
  let last = 0;
  const command = /\\(?:tag(?![A-Za-z])(\*?)|[A-Za-z]+|.)/gsu;
  for (let found = command.exec(source); found; found = command.exec(source)) {
    if (found[1] === undefined) continue;
    const argument = argumentAt(source, command.lastIndex);
    if (!argument) break;
    tags.push(found[1] ? argument.content : `(${argument.content})`);
    kept += source.slice(last, found.index);
    last = argument.end;
    command.lastIndex = argument.end;
  }
  if (tags.length !== 1) return source;
  return `${kept}${source.slice(last)}\\quad\\text{${tags[0]}}`;
}

/** Why the formula cannot be drawn (KaTeX's own message), or null when it can. */
export function formulaProblem(tex) {
  try {
    katex.renderToString(inlineFormula(tex), { ...KATEX_OPTIONS, throwOnError: true });
    return null;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}
