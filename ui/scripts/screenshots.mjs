// Serves dist/ on 127.0.0.1 and photographs each screen with headless Chromium at the two
// window sizes. With ?stub=… the server injects scripts/host-stub.js, a stand-in for the
// desktop bridge that never ships in the bundle. Output: screenshots/*.png
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { projectVersion } from './projectVersion.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const dist = join(root, 'dist');
const outDir = join(root, 'screenshots');
const stubSource = `const APP_VERSION = ${JSON.stringify(projectVersion())};\n${readFileSync(join(root, 'scripts', 'host-stub.js'), 'utf8')}`;
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};

const SHOTS = [
  { name: 'browser-preview', path: '/questions' },
  { name: 'browser-settings', path: '/settings' },
  { name: 'loading', path: '/questions?stub=loading' },
  { name: 'database-error', path: '/questions?stub=dberror' },
  { name: 'onboarding', path: '/?stub=onboarding' },
  { name: 'workspace', path: '/questions?stub=workspace', budget: 1500 },
  { name: 'not-available-papers', path: '/papers?stub=workspace' },
  { name: 'settings-general', path: '/settings?stub=workspace' },
  { name: 'settings-template-select', path: '/settings?stub=workspace&clicksel=.el-select__wrapper', budget: 6000 },
  { name: 'settings-maintenance', path: '/settings?stub=workspace&scrollsel=%23settings-maintenance' },
  { name: 'settings-backup', path: '/settings?stub=workspace&scrollsel=%23settings-backup' },
  { name: 'settings-cloud', path: '/settings?stub=workspace&click=云账号与同步' },
  { name: 'settings-data', path: '/settings?stub=workspace&click=数据位置' },
  { name: 'settings-about', path: '/settings?stub=workspace&click=关于软件' },
  { name: 'update-prompt', path: '/questions?stub=update', budget: 12000 },
  { name: 'taxonomy', path: '/taxonomy?stub=workspace' },
  { name: 'taxonomy-no-chapters', path: '/taxonomy?stub=workspace&clicksel=.subject-row%3Anth-child(3)' },
  { name: 'taxonomy-new-chapter', path: '/taxonomy?stub=workspace&click=新增章节' },
  { name: 'subject-tree-menu', path: '/questions?stub=workspace&rclick=教育学' },
  { name: 'chapter-tree-menu', path: '/questions?stub=workspace&rclick=课程与教学论' },
  { name: 'tags', path: '/tags?stub=workspace' },
  { name: 'tags-delete', path: '/tags?stub=workspace&click=删除' },
  { name: 'question-types', path: '/question-types?stub=workspace' },
  { name: 'question-type-edit', path: '/question-types?stub=workspace&click=编辑' },
];
const SIZES = ['1180,720', '1440,900'];

function servePage(url, response) {
  const page = readFileSync(join(dist, 'index.html'), 'utf8');
  const withStub = page.replace('<head>', '<head>\n    <script src="/__host-stub.js"></script>');
  response.writeHead(200, { 'content-type': 'text/html' });
  response.end(url.searchParams.has('stub') ? withStub : page);
}

function handle(request, response) {
  const url = new URL(request.url, 'http://127.0.0.1');
  if (url.pathname === '/__host-stub.js') {
    response.writeHead(200, { 'content-type': 'text/javascript' });
    response.end(stubSource);
    return;
  }
  const file = normalize(join(dist, decodeURIComponent(url.pathname)));
  if (file.startsWith(dist) && existsSync(file) && statSync(file).isFile() && !file.endsWith('index.html')) {
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
    return;
  }
  // Like the desktop shell: any other path is the single page, which routes by itself.
  servePage(url, response);
}

function photograph(base, shot, size) {
  const profile = mkdtempSync(join(tmpdir(), 'radadu-shot-'));
  const file = join(outDir, `${shot.name}-${size.replace(',', 'x')}.png`);
  const args = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
    `--window-size=${size}`,
    `--virtual-time-budget=${shot.budget ?? 3000}`,
    `--screenshot=${file}`,
    `${base}${shot.path}`,
  ];
  return new Promise((resolve) => {
    const child = spawn(chromium, args, { stdio: 'ignore' });
    // A browser that hangs is ended by its own id, never by name.
    const guard = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.on('exit', (code) => {
      clearTimeout(guard);
      rmSync(profile, { recursive: true, force: true });
      console.log(`${code === 0 ? 'ok  ' : 'FAIL'} ${file}`);
      resolve(code === 0);
    });
  });
}

mkdirSync(outDir, { recursive: true });
const server = createServer(handle);
server.listen(0, '127.0.0.1', async () => {
  const base = `http://127.0.0.1:${server.address().port}`;
  let failures = 0;
  const only = process.argv[2];
  for (const shot of SHOTS.filter((s) => !only || s.name.includes(only))) {
    for (const size of SIZES) if (!(await photograph(base, shot, size))) failures += 1;
  }
  server.close();
  process.exitCode = failures ? 1 : 0;
});
