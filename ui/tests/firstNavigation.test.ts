import { describe, expect, it } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { holdFirstNavigation } from '@/router';

const Page = { render: () => null };

function appRouter(loaded: string[]) {
  const lazy = (name: string) => () => {
    loaded.push(name);
    return Promise.resolve(Page);
  };
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: lazy('bank') },
      { path: '/settings', component: lazy('settings') },
    ],
  });
}

const tick = () => new Promise((next) => setTimeout(next));

describe('holding the first navigation', () => {
  it('loads the first route only once let go, and never holds a later one', async () => {
    const loaded: string[] = [];
    const router = appRouter(loaded);
    let letGo: (go: boolean) => void = () => {};
    let holds = 0;
    holdFirstNavigation(
      router,
      () => {
        holds += 1;
        return new Promise<boolean>((done) => (letGo = done));
      },
      () => new Promise<void>(() => {}),
    );

    const first = router.push('/');
    await tick();
    expect(loaded).toEqual([]);
    letGo(true);
    await first;
    expect(loaded).toEqual(['bank']);

    await router.push('/settings');
    expect(loaded).toEqual(['bank', 'settings']);
    expect(holds).toBe(1);
  });

  it('drops a first navigation not let go, follows others meanwhile and makes it later only if none came', async () => {
    for (const { navigatedMeanwhile, expected, reason } of [
      { navigatedMeanwhile: false, expected: ['bank'], reason: 'made again once the bank is shown' },
      { navigatedMeanwhile: true, expected: ['settings'], reason: 'another navigation came first' },
    ]) {
      const loaded: string[] = [];
      const router = appRouter(loaded);
      let shown: () => void = () => {};
      holdFirstNavigation(
        router,
        async () => false,
        () => new Promise<void>((done) => (shown = done)),
      );
      await router.push('/');
      expect(loaded, reason).toEqual([]);
      if (navigatedMeanwhile) await router.push('/settings');
      shown();
      await tick();
      await tick();
      expect(loaded, reason).toEqual(expected);
    }
  });

  it('shows the target of a dropped navigation in the address meanwhile, its redirect followed', async () => {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', redirect: '/questions' },
        { path: '/questions', component: Page },
      ],
    });
    holdFirstNavigation(
      router,
      async () => false,
      () => new Promise<void>(() => {}),
    );
    await router.push('/');
    expect(router.currentRoute.value.matched).toEqual([]);
    expect(router.options.history.location).toBe('/questions');
  });
});
