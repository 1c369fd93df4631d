import { markStartupPhases } from './startupMarks';
import { createApp, watch } from 'vue';
import { createPinia } from 'pinia';
// Component styles come with each component (see vite.config.ts); the v-loading directive is
// the one piece used without a component import to follow.
import 'element-plus/es/components/loading/style/css';
import './styles/global.css';
import App from './App.vue';
import { createAppRouter, holdFirstNavigation } from './router';
import { bankExpected } from './shared/api';
import { preloadOnboardingScreen } from './shell/startScreens';
import { useAppStore } from './stores/app';
import { listSelection, useQuestionBankStore } from './stores/questionBank';

// A fresh data root answers app_initialize within some tens of milliseconds, while a bank's
// start-up checks take a while. The router's first navigation loads the bank's views: on a longer
// wait they load meanwhile (and the bank's screen is laid out unseen behind the placeholder); once
// answered, a start that ends on another screen (onboarding, the database error) loads them only
// when the bank is shown (skipping onboarding navigates anew). The wait before loading is short:
// loading and laying out the bank's screen is a few hundred milliseconds of the page's own work
// whatever the bank's size, and each one spent before the answer is one not waited for after it.
// When the window says that the data root holds a database, there is no wait at all.
const LOAD_VIEWS_WHILE_WAITING_AFTER_MS = 100;

const app = createApp(App);
const pinia = createPinia();
const store = useAppStore(pinia);
const expectsBank = bankExpected();
// A start on an existing bank seldom shows onboarding; it is loaded when it does.
if (!expectsBank) preloadOnboardingScreen();
const answered = store.settled();
const stillWaiting = expectsBank
  ? Promise.resolve(true)
  : new Promise<boolean>((late) => setTimeout(() => late(true), LOAD_VIEWS_WHILE_WAITING_AFTER_MS));
const showsBank = () => store.databaseHealthy && store.initialized;
const bankShown = () =>
  new Promise<void>((shown) => {
    if (showsBank()) return shown();
    const stop = watch(showsBank, (showing) => {
      if (!showing) return;
      stop();
      shown();
    });
  });
const router = createAppRouter();
holdFirstNavigation(
  router,
  async () => (await Promise.race([answered.then(() => false), stillWaiting])) || showsBank(),
  bankShown,
);
app.use(pinia);
app.use(router);
markStartupPhases(pinia);
app.mount('#app');
// On the same longer wait for app_initialize (sent as the application mounted), a start on the
// bank list asks for its first page beside it, so that the rows are drawn with the tree.
const start = router.resolve(window.location.pathname + window.location.search);
if (start.name === 'questions' || start.path === '/') {
  void Promise.race([answered.then(() => false), stillWaiting]).then((late) => {
    if (late) useQuestionBankStore(pinia).askFirstPage(listSelection(start.query));
  });
}
