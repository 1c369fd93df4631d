// A start that stops: the newest location record names a data root on a drive that is gone.
// The program shows why in a native error dialog (found with xdotool), keeps running until the
// dialog is closed, and only then ends with 101.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { desktop, privateEnvironment } from './session.mjs';

const recordId = '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b';
const gone = '/nonexistent-kevrano-drive/vazo';

function completedRecord() {
  return JSON.stringify({
    version: 1,
    recordId,
    createdAt: 1700000000000,
    operationId: '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a50',
    state: 'completed',
    activeDataRoot: gone,
    fallbackDataRoot: null,
    sourceDatabaseUuid: 'db',
    targetTreeSha256Hex: 'a'.repeat(64),
    copiedFileCount: 1,
    copiedByteSize: 1,
    durationMs: 1,
    errorMessage: null,
  });
}

test('a data root that cannot be opened is named in a dialog before the program ends', async () => {
  const { root, env } = privateEnvironment();
  const bootstrap = path.join(env.XDG_DATA_HOME, 'com.kevrano.desktop', 'bootstrap');
  mkdirSync(bootstrap, { recursive: true });
  writeFileSync(path.join(bootstrap, `location-00000001700000000000-${recordId}.json`), completedRecord());

  const child = spawn(desktop, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  try {
    const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 20000 });
    const dialog = xdotool('search', '--sync', '--name', 'RAdadu 无法启动').trim().split('\n')[0];
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(child.exitCode, null, 'the program waits while the dialog is open');
    assert.match(stderr, /Failed to setup app: error encountered during setup hook: \S/);
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', '--clearmodifiers', 'Return');
    assert.equal(await exited, 101);
  } finally {
    if (child.exitCode === null) child.kill('SIGTERM');
    rmSync(root, { recursive: true, force: true });
  }
});
