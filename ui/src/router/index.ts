import { START_LOCATION, createRouter, createWebHistory, type Router, type RouteRecordRaw } from 'vue-router';

const QuestionBankWorkspace = () => import('@/shell/QuestionBankWorkspace.vue');
const SettingsView = () => import('@/views/settings/SettingsView.vue');
const TaxonomyView = () => import('@/views/taxonomy/TaxonomyView.vue');
const TagsView = () => import('@/views/tags/TagsView.vue');
const QuestionTypesView = () => import('@/views/questionTypes/QuestionTypesView.vue');
const QuestionBankView = () => import('@/views/questions/QuestionBankView.vue');
const QuestionEditorView = () => import('@/views/questions/QuestionEditorView.vue');
const DocumentQuestionEditorView = () => import('@/views/documentEntry/DocumentQuestionEditorView.vue');
const DuplicateCheckView = () => import('@/views/duplicateCheck/DuplicateCheckView.vue');
const WordImportView = () => import('@/views/wordImport/WordImportView.vue');
const RecycleBinView = () => import('@/views/recycleBin/RecycleBinView.vue');
const StatisticsView = () => import('@/views/statistics/StatisticsView.vue');
const PaperBuilderView = () => import('@/views/papers/PaperBuilderView.vue');
const HistoryView = () => import('@/views/history/HistoryView.vue');
const DataManagementView = () => import('@/views/data/DataManagementView.vue');
const TemplatesView = () => import('@/views/templates/TemplatesView.vue');
const RichContentWorkbench = () => import('@/views/automation/RichContentWorkbench.vue');

// Benches for the end-to-end tests exist only while WebDriver drives the page.
export function automationRoutes(
  drivenByWebDriver = typeof navigator !== 'undefined' && navigator.webdriver === true,
): RouteRecordRaw[] {
  if (!drivenByWebDriver) return [];
  return [{ path: '/automation/rich-content', name: 'automation-rich-content', component: RichContentWorkbench }];
}

export const routes: RouteRecordRaw[] = [
  {
    path: '/',
    component: QuestionBankWorkspace,
    children: [
      { path: '', redirect: '/questions' },
      { path: 'questions', name: 'questions', component: QuestionBankView },
      { path: 'duplicate-check', name: 'duplicate-check', component: DuplicateCheckView },
      { path: 'questions/new', name: 'question-new', component: QuestionEditorView },
      { path: 'questions/document', name: 'question-document', component: DocumentQuestionEditorView },
      { path: 'word-import', name: 'word-import', component: WordImportView },
      { path: 'recycle-bin', name: 'recycle-bin', component: RecycleBinView },
      { path: 'taxonomy', name: 'taxonomy', component: TaxonomyView },
      { path: 'tags', name: 'tags', component: TagsView },
      { path: 'question-types', name: 'question-types', component: QuestionTypesView },
    ],
  },
  { path: '/questions/:id/edit', name: 'question-edit', component: QuestionEditorView },
  { path: '/papers', name: 'papers', component: PaperBuilderView },
  { path: '/history', name: 'history', component: HistoryView },
  { path: '/data', name: 'data', component: DataManagementView },
  { path: '/templates', name: 'templates', component: TemplatesView },
  { path: '/statistics', name: 'statistics', component: StatisticsView },
  { path: '/settings', name: 'settings', component: SettingsView },
  ...automationRoutes(),
];

export function createAppRouter() {
  return createRouter({
    history: createWebHistory(),
    routes,
    scrollBehavior: () => ({ top: 0 }),
  });
}

/**
 * Lets the router's first navigation (and the loading of its views) go on once `wait` settles
 * with true. On false it is dropped, so that the router still follows the address meanwhile, and
 * made again once `later` settles, unless another navigation came first. The address shows the
 * dropped navigation's target (its redirect already followed) meanwhile.
 */
export function holdFirstNavigation(router: Router, wait: () => Promise<boolean>, later: () => Promise<void>): void {
  const remove = router.beforeEach(async (to) => {
    remove();
    if (await wait()) return true;
    router.options.history.replace(to.fullPath);
    void later().then(() => {
      if (router.currentRoute.value === START_LOCATION) void router.replace(to.fullPath);
    });
    return false;
  });
}
