// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { clampMenuPosition, provisionalMenuPosition } from '@/components/menuPosition';
import { activeNavigationPath } from '@/shell/navigation';
import { isTextEntryTarget, suppressNativeContextMenu } from '@/shell/nativeContextMenu';
import { routesPrepared, shellScreen, type ShellState } from '@/shell/startScreens';
import { handleCloseRequests, registerCloseGuard } from '@/shell/windowControls';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

describe('activeNavigationPath', () => {
  it.each([
    ['/questions', '/questions'],
    ['/questions/new', '/questions/new'],
    ['/questions/document', '/questions/new'],
    ['/word-import', '/questions/new'],
    ['/duplicate-check', '/questions'],
    ['/recycle-bin', '/questions'],
    ['/question-types', '/questions'],
    ['/questions/0190aaaa-1111-7000-8000-000000000001/edit', '/questions'],
    ['/papers', '/papers'],
    ['/data', '/data'],
    ['/settings', '/settings'],
    ['/', null],
    ['/nowhere', null],
    ['/papersx', null],
  ])('%s marks %s', (path, expected) => {
    expect(activeNavigationPath(path)).toBe(expected);
  });
});

function element(html: string, selector: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  const found = host.querySelector(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
}

describe('isTextEntryTarget', () => {
  it.each([
    ['a text input', '<input id="t">', '#t', true],
    ['an input without a type', '<input id="t" type="">', '#t', true],
    ['a search input', '<input id="t" type="search">', '#t', true],
    ['a checkbox', '<input id="t" type="CheckBox">', '#t', false],
    ['a radio button', '<input id="t" type="radio">', '#t', false],
    ['a submit input', '<input id="t" type="submit">', '#t', false],
    ['a textarea', '<textarea id="t"></textarea>', '#t', true],
    ['text inside an editor', '<div contenteditable="true"><p><b id="t">x</b></p></div>', '#t', true],
    ['an editable element with an empty value', '<div id="t" contenteditable></div>', '#t', true],
    ['an element marked not editable', '<div id="t" contenteditable="false"></div>', '#t', false],
    ['a textbox role', '<div role="textbox"><span id="t">x</span></div>', '#t', true],
    ['a push button', '<button id="t">保存</button>', '#t', false],
    ['a plain block', '<div><span id="t">文字</span></div>', '#t', false],
  ])('%s gives %s', (_name, html, selector, expected) => {
    expect(isTextEntryTarget(element(html, selector))).toBe(expected);
  });

  it('is false for a target that is not an element', () => {
    expect(isTextEntryTarget(document)).toBe(false);
    expect(isTextEntryTarget(null)).toBe(false);
  });
});

describe('suppressNativeContextMenu', () => {
  function rightClick(target: Element, alreadyPrevented = false): MouseEvent {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    if (alreadyPrevented) event.preventDefault();
    Object.defineProperty(event, 'target', { value: target });
    suppressNativeContextMenu(event);
    return event;
  }

  it('prevents the native menu outside text fields and leaves it in them', () => {
    expect(rightClick(element('<div id="a"></div>', '#a')).defaultPrevented).toBe(true);
    expect(rightClick(element('<input id="b">', '#b')).defaultPrevented).toBe(false);
  });
});

describe('context menu placement', () => {
  const viewport = { width: 1180, height: 720 };
  const menu = { width: 228, height: 200 };
  it.each([
    ['inside the window', 100, 100, { left: 100, top: 100 }],
    ['at the bottom-right corner', 1179, 719, { left: 1180 - 228 - 8, top: 720 - 200 - 8 }],
    ['near the left edge', 3, 50, { left: 8, top: 50 }],
  ])('%s', (_name, x, y, expected) => {
    expect(clampMenuPosition(x, y, menu, viewport)).toEqual(expected);
  });

  it('starts a menu taller than the window 8 px below the top', () => {
    expect(clampMenuPosition(40, 300, { width: 228, height: 900 }, viewport)).toEqual({ left: 40, top: 8 });
  });

  it('keeps the provisional position off the top and left edges only', () => {
    expect(provisionalMenuPosition(3, 2000)).toEqual({ left: 8, top: 2000 });
  });
});

describe('shellScreen and routesPrepared', () => {
  const settled: ShellState = {
    loading: false,
    startingUp: false,
    inWorkspace: true,
    onDataPage: false,
    databaseHealthy: true,
    initialized: true,
    onboardingSkipped: false,
  };
  it.each<[string, Partial<ShellState>, string, boolean]>([
    [
      'a long start-up check on a bank address prepares the bank unseen',
      { loading: true, startingUp: true },
      'placeholder',
      true,
    ],
    [
      'before the first navigation the address is no workspace yet',
      { loading: true, startingUp: true, inWorkspace: false },
      'placeholder',
      false,
    ],
    ['a retried database waits on the placeholder alone', { loading: true }, 'placeholder', false],
    ['a sound bank', {}, 'routes', true],
    ['a fresh data root', { initialized: false }, 'onboarding', false],
    ['onboarding skipped shows the empty bank', { initialized: false, onboardingSkipped: true }, 'routes', true],
    [
      'a database that failed its checks, fresh or not',
      { databaseHealthy: false, initialized: false },
      'database-error',
      false,
    ],
    [
      'a broken database still reaches the data page, where the rescue restore starts',
      { databaseHealthy: false, onDataPage: true },
      'routes',
      true,
    ],
  ])('%s', (_reason, state, screen, prepared) => {
    expect(shellScreen({ ...settled, ...state })).toBe(screen);
    expect(routesPrepared({ ...settled, ...state })).toBe(prepared);
  });
});

describe('closing the window', () => {
  afterEach(removeStubBridge);

  it('asks the guards once per request, stacks no second prompt, and closes only when all allow', async () => {
    const bridge = installStubBridge({ 'plugin:window|destroy': () => null });
    const stop = await handleCloseRequests();
    const answers: ((allow: boolean) => void)[] = [];
    const unregister = registerCloseGuard(() => new Promise<boolean>((answer) => answers.push(answer)));
    const settle = () => new Promise((next) => setTimeout(next));
    const destroyed = () => bridge.calls.filter((call) => call.cmd === 'plugin:window|destroy').length;

    bridge.emit('kevrano://close-requested', null);
    bridge.emit('kevrano://close-requested', null);
    await settle();
    expect(answers).toHaveLength(1);
    answers[0](false);
    await settle();
    expect(destroyed()).toBe(0);

    bridge.emit('kevrano://close-requested', null);
    await settle();
    expect(answers).toHaveLength(2);
    answers[1](true);
    await settle();
    expect(destroyed()).toBe(1);
    unregister();
    stop();
  });
});
