// The first automatic backup of a big bank in the real window under Xvfb: the program started by
// WebDriver on a copy of a prepared home; the first page of the question list asked for through
// the page's bridge again and again from the start until the backup's toast says it is done (the
// backup is due from the start, so a list may wait behind it before its files are in the backup
// folder) and, as the anchor, the same list once that toast has been shown. Reports the lists'
// wall times (median with least and most), the peak resident memory of the program and of its
// web process, and whether the session, the program or the web process ended meanwhile.
// Usage (under xvfb-run, KEVRANO_DESKTOP set): node automatic_backup_window.mjs BANK-HOME [RUNS],
// BANK-HOME made by kevrano_bench_bank_home.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';

import { invoke, startDesktop } from '../../tests/e2e/session.mjs';
import { dataRoot, finish, flowEnvironment } from '../../tests/e2e/ui.mjs';

const [bankHome, runs = '3'] = process.argv.slice(2);
if (!bankHome || !existsSync(path.join(bankHome, 'Documents', 'vazo')))
  throw new Error('usage: automatic_backup_window.mjs BANK-HOME [RUNS]');
const LIST = { filters: { page: 1, pageSize: 100 } };
const GIVE_UP_MS = 300000;
const LISTS_ALONE = 5;

// The processes of this session whose program's name starts with `name`: ours by the private HOME.
function processesOf(env, name) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (!path.basename(readlinkSync(`/proc/${pid}/exe`)).startsWith(name)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${env.HOME}`)) found.push(Number(pid));
    } catch {
      // Gone or not ours.
    }
  }
  return found;
}

function rssMib(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;
  } catch {
    return 0;
  }
}

function spread(values) {
  if (!values.length) return '-';
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return `${sorted[0].toFixed(0)} / ${median.toFixed(0)} / ${sorted.at(-1).toFixed(0)}`;
}

async function timedList(browser) {
  const start = performance.now();
  const listed = await invoke(browser, 'list_questions', LIST);
  if (!listed.ok) throw new Error(`list_questions: ${JSON.stringify(listed.err)}`);
  return performance.now() - start;
}

async function oneRun(run) {
  const { root, env } = flowEnvironment();
  execFileSync('cp', ['-a', path.join(bankHome, 'Documents'), env.HOME]);
  const backupFolder = path.join(dataRoot(env), 'backup');
  const started = performance.now();
  const session = await startDesktop(env);
  const { browser } = session;
  const during = [];
  const alone = [];
  const peak = { program: 0, web: 0 };
  const program = processesOf(env, 'kevrano-desktop');
  const web = new Set(processesOf(env, 'WebKitWebProcess'));
  let outcome;
  try {
    for (;;) {
      if (performance.now() - started > GIVE_UP_MS) throw new Error(`the backup did not end within ${GIVE_UP_MS / 1000} s`);
      for (const pid of processesOf(env, 'WebKitWebProcess')) web.add(pid);
      for (const pid of program) peak.program = Math.max(peak.program, rssMib(pid));
      for (const pid of web) peak.web = Math.max(peak.web, rssMib(pid));
      during.push(await timedList(browser));
      const text = await browser.execute(() => document.body.innerText);
      if (text.includes('自动备份已完成')) break;
      if (text.includes('自动备份未完成')) throw new Error('the automatic backup failed');
      await new Promise((r) => setTimeout(r, 100));
    }
    for (let n = 0; n < LISTS_ALONE; n += 1) alone.push(await timedList(browser));
    outcome = 'backup created';
  } catch (error) {
    outcome = `FAILED: ${error.message.split('\n')[0]}`;
  }
  const gone = [...program, ...web].filter((pid) => !existsSync(`/proc/${pid}`));
  const archives = readdirSync(backupFolder).filter((name) => name.endsWith('.rmz')).length;
  console.log(
    `run ${run}: ${outcome} after ${((performance.now() - started) / 1000).toFixed(1)} s (${archives} archive); ` +
      `list during the backup ${spread(during)} ms (${during.length} lists), alone ${spread(alone)} ms; ` +
      `peak RSS program ${peak.program.toFixed(0)} MiB, web ${peak.web.toFixed(0)} MiB; ` +
      `processes ended meanwhile: ${gone.length ? gone.join(', ') : 'none'}`,
  );
  await finish(session, env, root);
  return { ok: outcome === 'backup created', during, alone };
}

const results = [];
for (let run = 1; run <= Number(runs); run += 1) results.push(await oneRun(run));
const worst = results.filter((r) => r.during.length).map((r) => Math.max(...r.during));
const usual = results.map((r) => spread(r.alone).split(' / ')[1]).map(Number);
console.log(
  `automatic backup in the window, ${results.length} runs: slowest list during the backup ${spread(worst)} ms ` +
    `(goal ≤ 1000), the same list alone ${spread(usual)} ms; ${results.filter((r) => !r.ok).length} runs failed`,
);
if (results.some((r) => !r.ok)) process.exitCode = 1;
