import { ref, type Ref } from 'vue';

/**
 * One run at a time: calls that arrive while a run goes on are ignored rather than queued, so a
 * double click acts once and never on the state the first run leaves behind.
 */
export function exclusive<A extends unknown[]>(
  action: (...args: A) => Promise<void>,
): { run: (...args: A) => Promise<void>; running: Ref<boolean> } {
  const running = ref(false);
  async function run(...args: A): Promise<void> {
    if (running.value) return;
    running.value = true;
    try {
      await action(...args);
    } finally {
      running.value = false;
    }
  }
  return { run, running };
}
