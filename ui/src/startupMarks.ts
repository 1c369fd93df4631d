// The page's own start-up phases as performance marks, for the profiler and for tests. Imported
// first by main.ts, so the first mark is set before any other module of the page runs. Each mark
// is also written to the console as "<name> <ms since the page's time origin>": the window passes
// console messages on only when asked to, and the start-up benchmark reads them there.
import type { Pinia } from 'pinia';
import { allCommandsAnswered } from './shared/api';
import { useAppStore } from './stores/app';

function mark(name: string): void {
  performance.mark(name);
  console.info(`${name} ${performance.now().toFixed(1)}`);
}

mark('kevrano:script-start');

/** Marks app_initialize's first answer, once. */
export function markStartupPhases(pinia: Pinia): void {
  void useAppStore(pinia)
    .settled()
    .then(() => mark('kevrano:app-initialize-answered'));
}

// Resolves once the frame after the current one is drawn.
const nextFrame = () => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));

// The drawn page's elements and style rules at a mark, for the start-up benchmark to set beside a
// plain page of the same components: "kevrano:page-size <mark without its prefix> <elements> <rules>",
// so that the line never reads as the mark itself.
function markPageSize(name: string): void {
  let rules = 0;
  for (const sheet of document.styleSheets) rules += sheet.cssRules.length;
  const mark = name.replace(/^kevrano:/, '');
  console.info(`kevrano:page-size ${mark} ${document.querySelectorAll('*').length} ${rules}`);
}

// The page's time origin (its navigation's start) in milliseconds since the epoch, where the
// marks' clock starts: "kevrano:page-timing <origin>", so that the start-up benchmark can tell the
// time before the page was asked for from the page's own.
function markPageTiming(): void {
  console.info(`kevrano:page-timing ${performance.timeOrigin.toFixed(1)}`);
}

let firstLayoutPending = true;
let firstLayoutDrawn: () => void = () => {};
const firstLayout = new Promise<void>((drawn) => (firstLayoutDrawn = drawn));

/** Resolves once the first screen's layout is drawn (marked by markFirstLayout). */
export function firstScreenDrawn(): Promise<void> {
  return firstLayout;
}

/**
 * Called by each screen a start can end on (the workspace with its tree, onboarding, the database
 * error) once it is mounted with its data; marks the first layout of whichever comes first, after
 * the frame that drew it.
 */
export function markFirstLayout(): void {
  if (!firstLayoutPending) return;
  firstLayoutPending = false;
  void nextFrame().then(() => {
    mark('kevrano:first-layout');
    markPageSize('kevrano:first-layout');
    markPageTiming();
    firstLayoutDrawn();
  });
}

let firstListPending = true;

/** Called by the question list once the first page it read is drawn; marks that frame, once. */
export function markFirstList(): void {
  if (!firstListPending) return;
  firstListPending = false;
  void nextFrame().then(() => {
    mark('kevrano:first-list');
    markPageSize('kevrano:first-list');
  });
}

// The transitions under way (a loading mask fading out); an endless one would never end the start.
function transitionsEnded(): Promise<unknown> {
  const ending = document
    .getAnimations()
    .filter((animation) => Number.isFinite(Number(animation.effect?.getComputedTiming().endTime)));
  return Promise.allSettled(ending.map((animation) => animation.finished));
}

/**
 * Once the page's start-up steps (snapshot, automatic backup, first synchronisation) are through:
 * marks the end of the start after every command sent meanwhile (the first screen's own reads)
 * is answered, the answers are drawn and the transitions they started have ended.
 */
export function markStartupTasksEnded(): void {
  void allCommandsAnswered()
    .then(nextFrame)
    .then(transitionsEnded)
    .then(nextFrame)
    .then(() => mark('kevrano:startup-tasks-ended'));
}
