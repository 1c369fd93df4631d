import { describe, expect, it } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { holdFirstNavigation } from '@/router';

const Page = { render: () => null };

describe('holding the first navigation', () => {
  it('loads the first route only once released, and never holds a later one', async () => {
    const loaded: string[] = [];
    const lazy = (name: string) => () => {
      loaded.push(name);
      return Promise.resolve(Page);
    };
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: lazy('bank') },
        { path: '/settings', component: lazy('settings') },
      ],
    });
    let release: () => void = () => {};
    let holds = 0;
    holdFirstNavigation(router, () => {
      holds += 1;
      return new Promise<void>((done) => (release = done));
    });

    const first = router.push('/');
    await new Promise((tick) => setTimeout(tick));
    expect(loaded).toEqual([]);
    release();
    await first;
    expect(loaded).toEqual(['bank']);

    await router.push('/settings');
    expect(loaded).toEqual(['bank', 'settings']);
    expect(holds).toBe(1);
  });
});
