import { describe, expect, it } from 'vitest';
import { exclusive } from '@/shared/exclusive';

describe('exclusive', () => {
  it('ignores calls while a run goes on, and runs again once it ended, failed or not', async () => {
    const started: string[] = [];
    let finish: (fail: boolean) => void = () => {};
    const { run, running } = exclusive(
      (name: string) =>
        new Promise<void>((done, failed) => {
          started.push(name);
          finish = (fail) => (fail ? failed(new Error('x')) : done());
        }),
    );
    const first = run('first');
    expect(running.value).toBe(true);
    await run('double click');
    expect(started).toEqual(['first']);
    finish(true);
    await expect(first).rejects.toThrow('x');
    expect(running.value).toBe(false);
    const again = run('again');
    finish(false);
    await again;
    expect(started).toEqual(['first', 'again']);
  });
});
