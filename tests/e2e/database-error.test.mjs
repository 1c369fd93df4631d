// A data root whose database belongs to another program: the error screen with the core's
// reason, and "重新加载" once the foreign file is gone.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { assertNothingOverflows, dataRoot, finish, flowEnvironment, mainText, press, screenshot, startSmall, waitForText } from './ui.mjs';

// An empty SQLite database of one 4096-byte page whose header names application `id`, laid out
// as `sqlite3 file "PRAGMA application_id = id"` writes it (no sqlite3 needed to run the test).
function sqliteFileOfApplication(id) {
  const page = Buffer.alloc(4096);
  page.write('SQLite format 3\0', 0, 'latin1');
  page.writeUInt16BE(4096, 16);  // page size
  page.set([1, 1, 0, 64, 32, 32], 18);  // file format versions, reserved bytes, payload fractions
  page.writeUInt32BE(1, 24);  // change counter
  page.writeUInt32BE(1, 28);  // pages in the file
  page.writeUInt32BE(id, 68);  // application id
  page.writeUInt32BE(1, 92);  // version-valid-for
  page.writeUInt32BE(3046001, 96);  // writer's library version
  page.set([0x0d, 0, 0, 0, 0, 0x10, 0, 0], 100);  // the empty schema table: a leaf page, no cells
  return page;
}

const { root, env } = flowEnvironment();
const database = path.join(dataRoot(env), 'database', 'kevrano.sqlite3');
const foreign = sqliteFileOfApplication(7);
let session = {};

before(async () => {
  mkdirSync(path.dirname(database), { recursive: true });
  writeFileSync(database, foreign);
  session = await startSmall(env);
});

after(async () => {
  await finish(session, env, root);
});

test('a foreign database file shows the database error screen with its reason', async () => {
  const { browser } = session;
  await waitForText(browser, '本地数据库加载失败', { scope: 'main' });
  assert.match(
    await mainText(browser),
    /the selected SQLite file belongs to another application \(expected 1247170884, found 7\)/,
  );
  assert.equal(await browser.execute(() => document.querySelector('.topnav__status-text')?.textContent), '数据库异常');
  assert.ok(readFileSync(database).equals(foreign), 'the foreign file is left as it was');
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'database-error')}`);
});

test('once the foreign file is gone, 重新加载 opens a new database', async () => {
  const { browser } = session;
  for (const suffix of ['', '-wal', '-shm', '-journal']) rmSync(database + suffix, { force: true });
  await press(browser, '重新加载');
  await waitForText(browser, '欢迎使用RAdadu', { scope: 'main' });
  assert.doesNotMatch(await mainText(browser), /本地数据库加载失败/);
  assert.equal(await browser.execute(() => document.querySelector('.topnav__status-text')?.textContent), '本地题库已就绪');
  assert.ok(existsSync(database), 'a new database file is in place');
  console.log(`screenshot: ${await screenshot(browser, 'database-recovered')}`);
});
