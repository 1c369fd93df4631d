import { reactive, watch } from 'vue';

/**
 * For each named source, whether it has been true at least once: a dialog or drawer drawn only
 * once first opened, and kept afterwards (it closes with its own transition and keeps its state).
 */
export function openedOnce<K extends string>(sources: Record<K, () => boolean>): Record<K, boolean> {
  const opened = reactive({}) as Record<K, boolean>;
  for (const key of Object.keys(sources) as K[]) {
    opened[key] = sources[key]();
    // Synchronously, so that the component is there in the same render that opens it.
    const stop = watch(
      sources[key],
      (open) => {
        if (!open) return;
        opened[key] = true;
        stop();
      },
      { flush: 'sync' },
    );
  }
  return opened;
}
