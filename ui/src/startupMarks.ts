// The page's own start-up phases as performance marks, for the profiler and for tests. Imported
// first by main.ts, so the first mark is set before any other module of the page runs.
import { watch } from 'vue';
import type { Pinia } from 'pinia';
import { useAppStore } from './stores/app';

performance.mark('kevrano:script-start');

/** Marks app_initialize's answer and the first layout after it, once. */
export function markStartupPhases(pinia: Pinia): void {
  const store = useAppStore(pinia);
  const stop = watch(
    () => store.loading,
    (loading) => {
      if (loading) return;
      stop();
      performance.mark('kevrano:app-initialize-answered');
      requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('kevrano:first-layout')));
    },
  );
}
