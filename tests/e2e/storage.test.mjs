// The page's local storage lives in the user's data folder and survives a restart.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { privateEnvironment, startDesktop, stopDesktop, waitUntilGone } from './session.mjs';

const { root, env } = privateEnvironment();
let session = {};

after(async () => {
  await stopDesktop(session, root);
});

test('local storage is kept between runs', async () => {
  session = await startDesktop(env);
  await session.browser.execute(() => localStorage.setItem('e2e-kept', '题库 1'));
  await stopDesktop(session);  // the program exits with its window
  await waitUntilGone(env);

  session = await startDesktop(env);
  assert.equal(await session.browser.execute(() => localStorage.getItem('e2e-kept')), '题库 1');
  assert.ok(existsSync(path.join(env.XDG_DATA_HOME, 'com.kevrano.desktop', 'webview')), 'storage under the data folder');
});
