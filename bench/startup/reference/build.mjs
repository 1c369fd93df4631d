// Builds the reference pages of the start-up benchmark with the web UI's own packages (ui/node_modules):
// node build.mjs <ui folder> <output folder>. Nothing is installed for it.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [uiDir, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!uiDir || !outDir) throw new Error('usage: node build.mjs <ui folder> <output folder>');
const modules = path.join(uiDir, 'node_modules');

// The ES module entry of a package installed in the UI, by its exports map.
async function load(name, entry = '.') {
  const folder = path.join(modules, name);
  let target = JSON.parse(readFileSync(path.join(folder, 'package.json'), 'utf8')).exports[entry];
  while (typeof target === 'object') target = target.import ?? target.default;
  return import(pathToFileURL(path.join(folder, target)).href);
}

const { build } = await load('vite');
const { default: vue } = await load('@vitejs/plugin-vue');
const { default: elementPlus } = await load('unplugin-element-plus', './vite');

// Bare imports of these pages (and the component styles the Element Plus plugin adds to them)
// are resolved as the UI's own sources would resolve them.
const fromUi = {
  name: 'resolve-from-ui',
  enforce: 'pre',
  async resolveId(source, importer, options) {
    if (!importer || !importer.startsWith(here) || /^[./\0]/.test(source) || path.isAbsolute(source)) return null;
    return this.resolve(source, path.join(uiDir, 'src', 'main.ts'), { ...options, skipSelf: true });
  },
};

await build({
  configFile: false,
  root: here,
  base: '/',
  logLevel: 'warn',
  plugins: [fromUi, vue(), elementPlus({})],
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      input: { onboard: path.join(here, 'onboard.html'), workspace: path.join(here, 'workspace.html') },
    },
  },
});
