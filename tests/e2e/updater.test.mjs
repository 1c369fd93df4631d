// The page's update commands against a local update service: the offer, progress events from
// the download, and a refused signature that never installs anything.
import assert from 'node:assert/strict';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { invoke, privateEnvironment, startDesktop, stopDesktop } from './session.mjs';

const installer = Buffer.alloc(200000, 7);
const keyId = Buffer.from('0123456789abcdef', 'hex');

// The two-line key and signature files: a comment line, then base64 of "Ed" + key id + bytes.
function envelope(bytes) {
  const line = Buffer.concat([Buffer.from('Ed'), keyId, bytes]).toString('base64');
  return Buffer.from(`untrusted comment: e2e key ${keyId.toString('hex')}\n${line}\n`).toString('base64');
}

function rawPublicKey(keyPair) {
  return Buffer.from(keyPair.publicKey.export({ format: 'jwk' }).x, 'base64url');
}

// Signed by another key that claims the trusted key's id: well formed, but it must not verify.
function forgedSignature(version) {
  const digest = createHash('sha256').update(installer).digest('hex');
  const message = `kevrano-update-v1\n${version}\nlinux-x86_64\n${digest}\n`;
  return envelope(sign(null, Buffer.from(message), generateKeyPairSync('ed25519').privateKey));
}
let offer = null;  // the release description served, or null for "no update" (204)
let server;
let root;
let session = {};

before(async () => {
  server = http.createServer((request, response) => {
    if (request.url === '/updates/latest.json') {
      if (!offer) return response.writeHead(204).end();
      return response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(offer));
    }
    if (request.url === '/installer') {
      return response.writeHead(200, { 'Content-Length': installer.length }).end(installer);
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  let env;
  ({ root, env } = privateEnvironment());
  env.KEVRANO_UPDATE_ENDPOINT = `${base}/updates/latest.json`;
  env.KEVRANO_UPDATE_PUBKEY = envelope(rawPublicKey(generateKeyPairSync('ed25519')));
  session = await startDesktop(env);
  offer = {
    version: '99.0.0',
    notes: '新版本说明',
    pub_date: '2026-12-01T08:00:00Z',
    platforms: { 'linux-x86_64': { url: `${base}/installer`, signature: forgedSignature('99.0.0') } },
  };
});

after(async () => {
  await stopDesktop(session, root);
  await new Promise((resolve) => server.close(resolve));
});

test('no newer release answers null', async () => {
  const saved = offer;
  offer = null;
  try {
    assert.deepEqual(await invoke(session.browser, 'plugin:updater|check', {}), { ok: null });
  } finally {
    offer = saved;
  }
});

test('a newer release is offered, downloaded with progress and refused for its signature', async () => {
  const { browser } = session;
  const current = (await invoke(browser, 'plugin:app|version', {})).ok;
  const checked = await invoke(browser, 'plugin:updater|check', {});
  assert.deepEqual(checked, {
    ok: { rid: checked.ok.rid, currentVersion: current, version: '99.0.0', date: '2026-12-01T08:00:00Z', body: '新版本说明' },
  });
  assert.equal(typeof checked.ok.rid, 'number');

  await browser.execute(() => {
    window.__progress = [];
    return window.__KEVRANO__.listen('kevrano://updater/progress', (p) => window.__progress.push(p));
  });
  await browser.waitUntil(() => browser.execute(() => Array.isArray(window.__progress)));
  const installed = await invoke(browser, 'plugin:updater|download_and_install', { rid: checked.ok.rid });
  assert.equal(installed.err.code, 'UPDATE_SIGNATURE_INVALID', JSON.stringify(installed));
  await browser.waitUntil(() => browser.execute(() => window.__progress.some((p) => p.event === 'Finished')), {
    timeout: 5000,
    timeoutMsg: 'no Finished progress event',
  });
  const progress = await browser.execute(() => window.__progress);
  assert.deepEqual(progress[0], { event: 'Started', data: { contentLength: installer.length } });
  const bytes = progress.filter((p) => p.event === 'Progress').reduce((sum, p) => sum + p.data.chunkLength, 0);
  assert.equal(bytes, installer.length);
});

test('an unknown release id is refused', async () => {
  assert.deepEqual(await invoke(session.browser, 'plugin:updater|download_and_install', { rid: 12345 }), {
    err: 'resource id 12345 is invalid',
  });
});

test('a released offer is gone', async () => {
  const { browser } = session;
  const { rid } = (await invoke(browser, 'plugin:updater|check', {})).ok;
  assert.deepEqual(await invoke(browser, 'plugin:resources|close', { rid }), { ok: null });
  assert.deepEqual(await invoke(browser, 'plugin:updater|download_and_install', { rid }), { err: `resource id ${rid} is invalid` });
  assert.deepEqual(await invoke(browser, 'plugin:resources|close', { rid }), { err: `resource id ${rid} is invalid` });
});
