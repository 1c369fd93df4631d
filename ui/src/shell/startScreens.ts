import { defineAsyncComponent } from 'vue';

// Most starts show neither screen, so they stay out of the entry script. Onboarding, the whole of
// a fresh start that answers at once, loads beside app_initialize; the error screen only when shown.
const loadOnboardingScreen = () => import('./OnboardingScreen.vue');
export const OnboardingScreen = defineAsyncComponent(loadOnboardingScreen);
export const DatabaseErrorScreen = defineAsyncComponent(() => import('./DatabaseErrorScreen.vue'));

/** Starts loading the onboarding screen; settles once it is ready (loaded or failed). */
export function preloadOnboardingScreen(): Promise<unknown> {
  return loadOnboardingScreen().catch(() => undefined);
}

export type ShellScreen = 'placeholder' | 'onboarding' | 'routes' | 'database-error';

export interface ShellState {
  /** A snapshot request waits for its answer. */
  loading: boolean;
  /** The start-up snapshot has not answered yet. */
  startingUp: boolean;
  /** The address is one of the bank's workspace. */
  inWorkspace: boolean;
  databaseHealthy: boolean;
  initialized: boolean;
  onboardingSkipped: boolean;
}

/**
 * What the content area shows. While a start-up check runs, a workspace address already shows
 * the bank's own screen, still empty, so that the same screen fills in once answered; a later
 * wait (a retried database) shows the placeholder.
 */
export function shellScreen(state: ShellState): ShellScreen {
  if (state.loading) return state.startingUp && state.inWorkspace ? 'routes' : 'placeholder';
  if (!state.databaseHealthy) return 'database-error';
  if (!state.initialized && !state.onboardingSkipped) return 'onboarding';
  return 'routes';
}
