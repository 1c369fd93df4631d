// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, nextTick, type App } from 'vue';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import AppShell from '@/shell/AppShell.vue';
import { useAppStore } from '@/stores/app';
import { DATABASE_UPGRADE_EVENT, upgradePercentOf } from '@/stores/databaseUpgrade';
import { installStubBridge, removeStubBridge, type StubBridge } from './support/stubBridge';

// What the store reads of the start's answer here.
const SNAPSHOT = { initialized: true, databaseHealthy: true, subjects: [], tags: [], questionTypes: [] };

let answer: (value: unknown) => void = () => {};
let bridge: StubBridge;
let mounted: App | null = null;

beforeEach(() => {
  setActivePinia(createPinia());
  bridge = installStubBridge({
    app_initialize: () => new Promise((resolve) => (answer = resolve)),
  });
});

afterEach(() => {
  mounted?.unmount();
  mounted = null;
  removeStubBridge();
  document.body.replaceChildren();
});

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

async function mountShell(): Promise<HTMLElement> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/', component: { render: () => null } }],
  });
  const host = document.createElement('div');
  document.body.append(host);
  mounted = createApp(AppShell).use(router);
  mounted.use(createPinia());
  await router.push('/');
  mounted.mount(host);
  await flush();
  return host;
}

describe('the first start after an upgrade', () => {
  it('reads the payloads the core sends', () => {
    expect(upgradePercentOf({ stage: 'checking', percent: 42 })).toBe(42);
    expect(upgradePercentOf({ stage: 'copying', percent: 140 })).toBe(100);
    expect(upgradePercentOf({ stage: 'done', percent: 100 })).toBeNull();
    expect(upgradePercentOf('42')).toBeNull();
  });

  it('listens before it asks for the start snapshot and stops once the snapshot is in', async () => {
    const app = useAppStore();
    const started = app.initialize();
    expect(bridge.calls[0]?.cmd).toBe('app_initialize');
    expect(bridge.listen).toHaveBeenCalledWith(DATABASE_UPGRADE_EVENT, expect.any(Function));
    const listened = (bridge.listen as unknown as { mock: { invocationCallOrder: number[] } }).mock;
    const invoked = (bridge.invoke as unknown as { mock: { invocationCallOrder: number[] } }).mock;
    expect(listened.invocationCallOrder[0]).toBeLessThan(invoked.invocationCallOrder[0]);
    await flush();
    bridge.emit(DATABASE_UPGRADE_EVENT, { stage: 'copying', percent: 12 });
    expect(app.upgradePercent).toBe(12);
    answer(SNAPSHOT);
    await started;
    await flush();
    expect(app.upgradePercent).toBeNull();
    bridge.emit(DATABASE_UPGRADE_EVENT, { stage: 'checking', percent: 50 });
    expect(app.upgradePercent).toBeNull();
    // A later snapshot does not listen again.
    const again = app.initialize();
    answer(SNAPSHOT);
    await again;
    expect(bridge.listen).toHaveBeenCalledTimes(1);
  });

  it('shows the upgrade with its bar in place of the placeholder until it is done', async () => {
    const host = await mountShell();
    const app = useAppStore();
    void app.initialize();
    await flush();
    expect(host.textContent).toContain('正在读取本地题库');
    expect(host.querySelector('[role="progressbar"]')).toBeNull();

    bridge.emit(DATABASE_UPGRADE_EVENT, { stage: 'checking', percent: 57 });
    // The screen's own script loads only now.
    await vi.waitFor(() => expect(host.textContent).toContain('正在升级本地题库…'));
    const bar = host.querySelector('[role="progressbar"]');
    expect(bar?.getAttribute('aria-valuenow')).toBe('57');
    expect((bar?.firstElementChild as HTMLElement | null)?.style.width).toBe('57%');
    expect(host.textContent).not.toContain('正在读取本地题库');

    bridge.emit(DATABASE_UPGRADE_EVENT, { stage: 'done', percent: 100 });
    await flush();
    expect(host.querySelector('[role="progressbar"]')).toBeNull();
    expect(host.textContent).toContain('正在读取本地题库');
  });
});
