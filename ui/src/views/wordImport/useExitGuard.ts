// The review page's guards: leaving the route, closing the window, and closing the browser tab,
// where the window's close request is not seen and the browser's leave prompt asks instead.
import { onBeforeUnmount } from 'vue';
import { onBeforeRouteLeave } from 'vue-router';
import { hasHostBridge } from '@/shared/api';
import { registerCloseGuard } from '@/shell/windowControls';
import { guardExit, holdsBackUnload, type PageExitCalls } from './exitGuard';

export function useExitGuard(calls: PageExitCalls): void {
  const unregisterCloseGuard = registerCloseGuard(() => guardExit('close', calls));
  onBeforeRouteLeave(() => guardExit('leave', calls));
  const inBrowser = !hasHostBridge();
  const onBeforeUnload = (event: BeforeUnloadEvent): void => {
    if (!holdsBackUnload(calls.state())) return;
    event.preventDefault();
    event.returnValue = '';
  };
  if (inBrowser) window.addEventListener('beforeunload', onBeforeUnload);
  onBeforeUnmount(() => {
    unregisterCloseGuard();
    if (inBrowser) window.removeEventListener('beforeunload', onBeforeUnload);
  });
}
