// The program's version has one source, the CMake project (`project(kevrano VERSION …)`); the
// UI build and the screenshot stand-in read it from there.
import { readFileSync } from 'node:fs';

export function projectVersion(cmakeLists = new URL('../../CMakeLists.txt', import.meta.url)) {
  const match = /project\(\s*kevrano\s+VERSION\s+([0-9][0-9A-Za-z.+-]*)/.exec(readFileSync(cmakeLists, 'utf8'));
  if (!match) throw new Error(`${cmakeLists} names no project(kevrano VERSION …)`);
  return match[1];
}
