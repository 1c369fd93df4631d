// No module of the web UI reaches itself through its imports (type imports included): a circle
// makes the load order decide what a module sees, and keeps its parts from being changed apart.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const source = fileURLToPath(new URL('../src', import.meta.url));

function modules(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) return modules(full);
    return /\.(ts|vue)$/.test(name) ? [full] : [];
  });
}

const IMPORT = /(?:import|export)\s[^'";]*?from\s+['"]([^'"]+)['"]/g;

function imports(file: string, known: ReadonlySet<string>): string[] {
  const found: string[] = [];
  for (const [, specifier] of readFileSync(file, 'utf8').matchAll(IMPORT)) {
    const base = specifier.startsWith('@/')
      ? path.join(source, specifier.slice(2))
      : specifier.startsWith('.')
        ? path.resolve(path.dirname(file), specifier)
        : null;
    if (!base) continue;
    const target = [base, `${base}.ts`, `${base}.vue`, path.join(base, 'index.ts')].find((candidate) =>
      known.has(candidate),
    );
    if (target) found.push(target);
  }
  return found;
}

/** One circle of imports, as paths below src, or null when there is none. */
function firstCircle(): string[] | null {
  const files = modules(source);
  const known = new Set(files);
  const edges = new Map(files.map((file) => [file, imports(file, known)]));
  const state = new Map<string, 'open' | 'done'>();
  const trail: string[] = [];
  const visit = (file: string): string[] | null => {
    if (state.get(file) === 'done') return null;
    if (state.get(file) === 'open') return trail.slice(trail.indexOf(file)).concat(file);
    state.set(file, 'open');
    trail.push(file);
    for (const next of edges.get(file) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    trail.pop();
    state.set(file, 'done');
    return null;
  };
  for (const file of files) {
    const circle = visit(file);
    if (circle) return circle.map((entry) => path.relative(source, entry));
  }
  return null;
}

describe('the web UI modules', () => {
  it('import one another without circles', () => {
    expect(firstCircle()).toBeNull();
  });
});
