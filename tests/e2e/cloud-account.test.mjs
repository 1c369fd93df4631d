// The cloud tab against the service double on this computer: save the address, register, see the
// user, log out, log in again. Nothing leaves 127.0.0.1.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startCloudDouble, stopCloudDouble } from './cloudDouble.mjs';
import {
  answerMessageBox,
  clickOn,
  createFirstSubject,
  finish,
  flowEnvironment,
  press,
  screenshot,
  startSmall,
  typeInto,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
const PASSWORD = 'pass-word-4711';
let session = {};
let service;


// Every file under the private folders, to look for secrets written in the clear.
function filesUnder(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const full = path.join(folder, name);
    const info = statSync(full, { throwIfNoEntry: false });
    if (info?.isDirectory()) out.push(...filesUnder(full));
    else if (info?.isFile()) out.push(full);
  }
  return out;
}

async function openCloudTab(browser) {
  await press(browser, '系统设置', { within: '//nav[@aria-label="主导航"]' });
  await press(browser, '云账号与同步');
  await waitForText(browser, '服务地址', { scope: 'main' });
}

before(async () => {
  service = await startCloudDouble();
  session = await startSmall(env);
  await createFirstSubject(session.browser);
});

after(async () => {
  await finish(session, env, root);
  stopCloudDouble(service);
});

test('a teacher saves the address, registers, logs out and logs in again', async () => {
  const { browser } = session;
  await openCloudTab(browser);
  await waitForText(browser, '请先填写云服务地址。', { scope: 'main' });
  await waitForText(browser, '尚未登录云账号。桌面离线功能不受影响。', { scope: 'main' });
  console.log(`screenshot: ${await screenshot(browser, 'cloud-account-not-configured')}`);

  await typeInto(browser, '[data-test="cloud-address"]', `http://127.0.0.1:${service.port}/`);
  await press(browser, '保存地址');
  await waitForText(browser, '服务地址已保存');
  assert.equal(await browser.$('[data-test="cloud-address"]').getValue(), `http://127.0.0.1:${service.port}`);

  await press(browser, '注册', { within: '//div[contains(@class,"cloud-modes")]' });
  await typeInto(browser, '[data-test="cloud-register-username"]', '王老师');
  await typeInto(browser, '[data-test="cloud-register-password"]', PASSWORD);
  assert.equal(await browser.$('[data-test="cloud-register-password"]').getAttribute('type'), 'password');
  await press(browser, '注册', { within: '//form' });
  await waitForText(browser, '云同步已开通。只会同步当前登录教师自己的题目数据。', { scope: 'main' });
  await waitForText(browser, '尚未同步', { scope: 'main' });
  assert.equal(await browser.$('[data-test="cloud-username"]').getText(), '王老师');
  console.log(`screenshot: ${await screenshot(browser, 'cloud-account')}`);

  await press(browser, '退出登录');
  await waitForText(browser, '尚未登录云账号。桌面离线功能不受影响。', { scope: 'main' });

  await typeInto(browser, '[data-test="cloud-login-account"]', '王老师');
  await typeInto(browser, '[data-test="cloud-login-password"]', 'wrong-password');
  await press(browser, '登录', { within: '//form' });
  await waitForText(browser, '账号或密码错误。');
  assert.equal(await browser.$('[data-test="cloud-login-password"]').getValue(), '', 'cleared after the attempt');

  await typeInto(browser, '[data-test="cloud-login-password"]', PASSWORD);
  await press(browser, '登录', { within: '//form' });
  await waitForText(browser, '已登录云账号');
  assert.equal(await browser.$('[data-test="cloud-username"]').getText(), '王老师');

  // Another address logs out, after the user agrees.
  await typeInto(browser, '[data-test="cloud-address"]', `http://localhost:${service.port}`);
  await press(browser, '保存地址');
  await answerMessageBox(browser, '继续');
  await waitForText(browser, '尚未登录云账号。桌面离线功能不受影响。', { scope: 'main' });

  for (const file of filesUnder(root)) {
    const bytes = readFileSync(file);
    assert.equal(bytes.includes(PASSWORD), false, `${file} holds the password`);
  }
});
