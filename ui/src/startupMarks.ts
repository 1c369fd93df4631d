// The page's own start-up phases as performance marks, for the profiler and for tests. Imported
// first by main.ts, so the first mark is set before any other module of the page runs. Each mark
// is also written to the console as "<name> <ms since the page's time origin>": the window passes
// console messages on only when asked to, and the start-up benchmark reads them there.
import { watch } from 'vue';
import type { Pinia } from 'pinia';
import { useAppStore } from './stores/app';

function mark(name: string): void {
  performance.mark(name);
  console.info(`${name} ${performance.now().toFixed(1)}`);
}

mark('kevrano:script-start');

/** Marks app_initialize's first answer, once. */
export function markStartupPhases(pinia: Pinia): void {
  const store = useAppStore(pinia);
  const stop = watch(
    () => store.loading,
    (loading) => {
      if (loading) return;
      stop();
      mark('kevrano:app-initialize-answered');
    },
  );
}

let firstLayoutPending = true;

/**
 * Called by each screen a start can end on (the workspace with its tree, onboarding, the database
 * error) once it is mounted with its data; marks the first layout of whichever comes first, after
 * the frame that drew it.
 */
export function markFirstLayout(): void {
  if (!firstLayoutPending) return;
  firstLayoutPending = false;
  requestAnimationFrame(() => requestAnimationFrame(() => mark('kevrano:first-layout')));
}

/** After the page's start-up work (snapshot, automatic backup, first synchronisation) ended. */
export function markStartupTasksEnded(): void {
  mark('kevrano:startup-tasks-ended');
}
