import { defineAsyncComponent } from 'vue';

// Most starts show neither screen, so they stay out of the entry script. Onboarding, the whole of
// a fresh start that answers at once, loads beside app_initialize; the error screen only when shown.
const loadOnboardingScreen = () => import('./OnboardingScreen.vue');
export const OnboardingScreen = defineAsyncComponent(loadOnboardingScreen);
export const DatabaseErrorScreen = defineAsyncComponent(() => import('./DatabaseErrorScreen.vue'));
// Only the first start after an upgrade that has to rebuild the bank shows it.
export const DatabaseUpgradeScreen = defineAsyncComponent(() => import('./DatabaseUpgradeScreen.vue'));

/** Starts loading the onboarding screen, so that a fresh start draws it as soon as it answers. */
export function preloadOnboardingScreen(): void {
  void loadOnboardingScreen().catch(() => {});
}

export type ShellScreen = 'placeholder' | 'onboarding' | 'routes' | 'database-error';

export interface ShellState {
  /** A snapshot request waits for its answer. */
  loading: boolean;
  /** The start-up snapshot has not answered yet. */
  startingUp: boolean;
  /** The address is one of the bank's workspace. */
  inWorkspace: boolean;
  /** The address is the data page, whose restore is the way out of a broken database. */
  onDataPage: boolean;
  databaseHealthy: boolean;
  initialized: boolean;
  onboardingSkipped: boolean;
}

/** What the content area shows, from the application store. */
export function shellScreen(state: ShellState): ShellScreen {
  if (state.loading) return 'placeholder';
  if (!state.databaseHealthy) return state.onDataPage ? 'routes' : 'database-error';
  if (!state.initialized && !state.onboardingSkipped) return 'onboarding';
  return 'routes';
}

/**
 * Whether the routed view exists: when shown, and while a start-up check runs on a workspace
 * address, when it is laid out unseen behind the placeholder, so that the screen is ready (and
 * its fonts and layout done) by the time the checks answer.
 */
export function routesPrepared(state: ShellState): boolean {
  return shellScreen(state) === 'routes' || (state.loading && state.startingUp && state.inWorkspace);
}
