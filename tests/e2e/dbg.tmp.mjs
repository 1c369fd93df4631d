import { invoke, privateEnvironment, startDesktop, stopDesktop } from '/work/main/tests/e2e/session.mjs';
const { root, env } = privateEnvironment();
const s = await startDesktop(env);
try {
  const b = s.browser;
  console.log('listen:', await b.executeAsync((done) => { window.__KEVRANO__.listen('kevrano://close-requested', (p) => { window.__heard = p; }).then(() => done('ok'), (e) => done({e})); }));
  console.log('max:', await invoke(b, 'plugin:window|is_maximized', {}));
  console.log('emit:', await invoke(b, 'plugin:event|emit', {event: 'kevrano://close-requested', payload: 5}));
  await new Promise(r => setTimeout(r, 500));
  console.log('heard:', await b.execute(() => window.__heard));
  console.log('close:', await b.execute(() => { window.__KEVRANO__.invoke('plugin:window|close'); return 1; }));
  await new Promise(r => setTimeout(r, 500));
  console.log('heard:', await b.execute(() => window.__heard));
} catch (e) { console.log('ERR', e.message); }
await stopDesktop(s, root);
