// The page's web process ends unexpectedly (killed, or crashed in the renderer): the window loads
// its page again in a new web process instead of staying blank. Started without WebDriver, whose
// session ends with the page; the page's start-up marks on the console show each load.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { desktop, privateEnvironment } from './session.mjs';

function webProcesses(env) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (!path.basename(readlinkSync(`/proc/${pid}/exe`)).startsWith('WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${env.HOME}`)) found.push(Number(pid));
    } catch {
      // Gone or not ours.
    }
  }
  return found;
}

async function until(what, check, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`${what} within ${timeout / 1000} s`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('a page whose web process was killed is loaded again', async () => {
  const { root, env } = privateEnvironment();
  const child = spawn(desktop, [], { env: { ...env, KEVRANO_CONSOLE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
  let console = '';
  child.stdout.on('data', (chunk) => (console += chunk));
  child.stderr.on('data', (chunk) => (console += chunk));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const loads = () => console.split('kevrano:first-layout ').length - 1;
  try {
    await until('no first layout', () => loads() === 1);
    const [first] = webProcesses(env);
    assert.ok(first, 'the page has its web process');
    process.kill(first, 'SIGKILL');
    await until('the page was not loaded again', () => loads() === 2);
    const now = webProcesses(env);
    assert.equal(now.length, 1);
    assert.notEqual(now[0], first, 'a new web process draws the page');
    assert.equal(child.exitCode, null, 'the program goes on');
  } finally {
    if (child.exitCode === null) child.kill('SIGTERM');
    await exited;
    rmSync(root, { recursive: true, force: true });
  }
});
