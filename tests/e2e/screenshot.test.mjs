// A picture of the window for a person to look at (Chinese text, layout). WebKit's automation
// screenshot needs compositing, so this session runs without WEBKIT_DISABLE_COMPOSITING_MODE.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { privateEnvironment, startDesktop, stopDesktop } from './session.mjs';

const { root, env } = privateEnvironment();
delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
let session = {};

after(async () => {
  await stopDesktop(session, root);
});

test('a screenshot of the window is written', async () => {
  session = await startDesktop(env);
  const { browser } = session;
  await browser.waitUntil(() => browser.execute(() => [...document.images].every((image) => image.complete)), {
    timeout: 5000,
    timeoutMsg: 'the images did not load',
  });
  const png = Buffer.from(await browser.takeScreenshot(), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  const file = process.env.KEVRANO_E2E_SCREENSHOT || path.join(root, 'window.png');
  writeFileSync(file, png);
  console.log(`screenshot: ${file}`);
});
