// What each command-client method does in a plain browser, where no host bridge exists: most are
// served by the browser preview, a few have fixed answers, the rest keep failing.
import type { CloudAccountStatusApi } from './types';

/** Methods that keep failing in a browser: they need the computer's files or Office documents. */
export const BROWSER_UNSERVED_METHODS: readonly string[] = [
  'analyzeDocx',
  'beginWordImport',
  'inspectExcelWorkbook',
  'beginExcelImport',
  'createExcelImportTemplate',
  'readWpsClipboardImages',
  'pickDocxSavePath',
  'pickXlsxSavePath',
  'exportQuestionBank',
  'exportPaperDocx',
  'openExportedFile',
  'revealExportedFile',
];

const browserCloudStatus = (): CloudAccountStatusApi => ({
  configured: false,
  apiBaseUrl: '',
  loggedIn: false,
  user: null,
  canSync: false,
  databaseBound: false,
  lastSyncAtMs: null,
  conflictCount: 0,
  message: '浏览器演示不连接云服务。',
});

/** Methods answered in the browser without the preview. */
export const BROWSER_FIXED_ANSWERS: Readonly<Record<string, () => Promise<unknown>>> = {
  retryDatabaseInitialize: async () => undefined,
  pickXlsxFile: async () => null,
  getCloudAccountStatus: async () => browserCloudStatus(),
  setCloudApiUrl: async () => browserCloudStatus(),
  cloudLogin: async () => browserCloudStatus(),
  cloudRegister: async () => browserCloudStatus(),
  cloudLogout: async () => browserCloudStatus(),
  cloudSyncNow: async () => {
    throw new Error('浏览器演示不支持云同步');
  },
  getCloudSyncPreflight: async () => ({
    localEntityCount: 0,
    localQuestionCount: 0,
    cloudEntityCount: 0,
    cloudQuestionCount: 0,
    localHasData: false,
    cloudHasData: false,
    bothNonEmpty: false,
    recommendedMode: 'merge',
  }),
  listCloudSyncConflicts: async () => [],
  describeCloudSyncConflicts: async () => [],
  resolveCloudSyncConflict: async () => [],
};

type AnyMethod = (...args: never[]) => Promise<unknown>;
type Preview = Record<string, (...args: unknown[]) => Promise<unknown>>;

let preview: Promise<Preview> | null = null;

// One import for the page's life; the desktop never reaches it.
function loadPreview(): Promise<Preview> {
  preview ??= import('@/preview').then((module) => module.PreviewBackend as unknown as Preview);
  return preview;
}

/**
 * The client whose every method asks for the host bridge on each call: with it, the desktop
 * method; without it, the method's browser class. Every other method is the preview's; one the
 * preview lacks keeps failing as in a browser.
 */
export function withBrowserClasses<T extends Record<string, AnyMethod>>(desktop: T, hasBridge: () => boolean): T {
  const unserved = new Set(BROWSER_UNSERVED_METHODS);
  const client: Record<string, AnyMethod> = {};
  for (const [name, method] of Object.entries(desktop)) {
    const fixed = BROWSER_FIXED_ANSWERS[name];
    client[name] = ((...args: never[]) => {
      if (hasBridge()) return method(...args);
      if (fixed) return fixed();
      if (unserved.has(name)) return method(...args);
      return loadPreview().then((backend) => (name in backend ? backend[name](...args) : method(...args)));
    }) as AnyMethod;
  }
  return client as T;
}
