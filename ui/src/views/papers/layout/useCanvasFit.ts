// The layout editor's zoom: fitted to the window (a whole page, or the page's width) and kept
// fitted as the window changes size, until the teacher zooms by hand.
import { onBeforeUnmount, type Ref, type ShallowRef } from 'vue';
import type { PaperCanvas } from './canvasEditor';
import { fitScale } from './canvasRules';

export type FitMode = 'page' | 'width';

interface PageOptions {
  width: number;
  height: number;
  paperDirection?: unknown;
}

export function useCanvasFit(
  scroller: Readonly<Ref<HTMLDivElement | null>>,
  canvas: Readonly<ShallowRef<PaperCanvas | null>>,
  /** The zoom in percent as shown. */
  zoom: Ref<number>,
  large: () => boolean,
) {
  let fitMode: FitMode | null = null;
  let resizeWatcher: ResizeObserver | null = null;
  let fitFrame = 0;

  function scaleFor(area: HTMLDivElement, options: PageOptions, mode: FitMode): number {
    return fitScale(
      { width: area.clientWidth, height: area.clientHeight },
      { width: options.width, height: options.height, horizontal: options.paperDirection === 'horizontal' },
      mode,
      large(),
    );
  }

  /** The options at the scale the page fits the window at, so that fitting lays nothing out again. */
  function fitted(options: Record<string, unknown>): Record<string, unknown> {
    if (!scroller.value || typeof options.width !== 'number' || typeof options.height !== 'number') return options;
    return { ...options, scale: scaleFor(scroller.value, options as unknown as PageOptions, 'page') };
  }

  function applyFit(): void {
    if (!canvas.value || !fitMode || !scroller.value) return;
    const options = canvas.value.options();
    const scale = scaleFor(scroller.value, options, fitMode);
    if (Math.abs(scale - options.scale) < 0.001) zoom.value = Math.round(options.scale * 100);
    else canvas.value.zoomTo(scale);
  }

  function fitToMode(mode: FitMode = fitMode ?? 'page'): void {
    fitMode = mode;
    applyFit();
  }

  function watchSize(): void {
    if (!scroller.value || resizeWatcher) return;
    resizeWatcher = new ResizeObserver(() => {
      cancelAnimationFrame(fitFrame);
      fitFrame = requestAnimationFrame(applyFit);
    });
    resizeWatcher.observe(scroller.value);
  }

  function zoomBy(action: 'out' | 'in' | 'reset'): void {
    fitMode = null;
    if (action === 'out') canvas.value?.zoomOut();
    else if (action === 'in') canvas.value?.zoomIn();
    else canvas.value?.zoomReset();
  }

  function zoomTo(percent: number): void {
    fitMode = null;
    canvas.value?.zoomTo(percent / 100);
  }

  onBeforeUnmount(() => {
    resizeWatcher?.disconnect();
    cancelAnimationFrame(fitFrame);
  });

  return { fitted, applyFit, fitToMode, watchSize, zoomBy, zoomTo };
}
