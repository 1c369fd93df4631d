import { hasHostBridge, invokeCommand, listenHostEvent } from '@/shared/api';

/** The attribute that marks the title bar's drag region; only the marked element itself drags. */
export const DRAG_REGION_ATTRIBUTE = 'data-kevrano-drag-region';

function windowCommand(name: string): void {
  if (!hasHostBridge()) return;
  // A window operation the host refuses fails without a notice.
  invokeCommand(`plugin:window|${name}`, {}).catch(() => {});
}

export const minimizeWindow = () => windowCommand('minimize');
export const toggleMaximizeWindow = () => windowCommand('toggle_maximize');
/** Asks to close: the shell answers with a close request that the page may still stop. */
export const requestWindowClose = () => windowCommand('close');

export function handleDragRegionMouseDown(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
  windowCommand(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
}

/** Answers false to keep the window open (for example while an editor holds unsaved work). */
export type CloseGuard = () => boolean | Promise<boolean>;

const closeGuards = new Set<CloseGuard>();

export function registerCloseGuard(guard: CloseGuard): () => void {
  closeGuards.add(guard);
  return () => closeGuards.delete(guard);
}

async function allGuardsAllowClose(): Promise<boolean> {
  for (const guard of [...closeGuards]) {
    try {
      if (!(await guard())) return false;
    } catch {
      // A broken guard must not trap the user in the window.
    }
  }
  return true;
}

/** Once a page handler is registered the shell no longer closes by itself, so this one must destroy. */
export function handleCloseRequests(): Promise<() => void> {
  // A second click on × while the guards still ask would stack a second prompt.
  let asking = false;
  return listenHostEvent('kevrano://close-requested', () => {
    if (asking) return;
    asking = true;
    void allGuardsAllowClose().then((allowed) => {
      asking = false;
      if (allowed) windowCommand('destroy');
    });
  });
}
