import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendApi } from '@/shared/api';
import { BROWSER_FIXED_ANSWERS, BROWSER_UNSERVED_METHODS } from '@/shared/api/browserClasses';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

// The preview module counts its loads: the desktop path and the not-served methods never load it.
const preview = vi.hoisted(() => ({ loads: 0, calls: [] as Array<[string, unknown[]]> }));
vi.mock('@/preview', () => {
  preview.loads += 1;
  const PreviewBackend = new Proxy(
    {},
    {
      has: () => true,
      get: (_target, name: string) =>
        name === 'then' ? undefined : async (...args: unknown[]) => void preview.calls.push([name, args]),
    },
  );
  return { PreviewBackend };
});

type Method = keyof typeof BackendApi;
const call = (method: Method, params: unknown[] = []) =>
  (BackendApi[method] as (...args: unknown[]) => Promise<unknown>)(...params);
const failure = (method: Method, params: unknown[] = []) => call(method, params).catch((error: unknown) => error);

const UNSERVED: Array<[Method, string]> = [
  ['analyzeDocx', 'analyze_docx'],
  ['beginWordImport', 'begin_word_import'],
  ['inspectExcelWorkbook', 'inspect_excel_workbook'],
  ['beginExcelImport', 'begin_excel_import'],
  ['createExcelImportTemplate', 'create_excel_import_template'],
  ['readWpsClipboardImages', 'read_wps_clipboard_images'],
  ['pickDocxSavePath', 'pick_docx_save_path'],
  ['pickXlsxSavePath', 'pick_xlsx_save_path'],
  ['exportQuestionBank', 'export_question_bank'],
  ['exportPaperDocx', 'export_paper_docx'],
  ['openExportedFile', 'open_exported_file'],
  ['revealExportedFile', 'reveal_exported_file'],
];

afterEach(removeStubBridge);

describe('the command client in a plain browser', () => {
  it('sends every method through the bridge when there is one, never loading the preview', async () => {
    const bridge = installStubBridge();
    const methods = Object.keys(BackendApi) as Method[];
    await Promise.all(methods.map((method) => call(method, ['x']).catch(() => {})));
    expect(bridge.calls).toHaveLength(methods.length);
    expect(preview.loads).toBe(0);
  });

  it.each(UNSERVED)('%s keeps rejecting with the unsupported-command text', async (method, command) => {
    const error = await failure(method, ['x']);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(`当前浏览器预览不支持命令：${command}`);
    expect(preview.loads).toBe(0);
  });

  it('answers the fixed methods itself', async () => {
    await expect(call('retryDatabaseInitialize')).resolves.toBeUndefined();
    await expect(call('pickXlsxFile')).resolves.toBeNull();
    const status = await call('cloudLogin', [{}]);
    expect(status).toMatchObject({ loggedIn: false, canSync: false, message: '浏览器演示不连接云服务。' });
    await expect(call('getCloudSyncPreflight')).resolves.toMatchObject({
      bothNonEmpty: false,
      recommendedMode: 'merge',
    });
    await expect(call('resolveCloudSyncConflict', [{}])).resolves.toEqual([]);
    expect(((await failure('cloudSyncNow')) as Error).message).toBe('浏览器演示不支持云同步');
    expect(preview.loads).toBe(0);
  });

  it('hands every other method to the preview with its parameters, loading it once', async () => {
    await call('createChapter', ['s1', '第一章']);
    await call('createInitialSubject', ['语文']);
    expect(preview.calls).toEqual([
      ['createChapter', ['s1', '第一章']],
      ['createInitialSubject', ['语文']],
    ]);
    expect(preview.loads).toBe(1);
  });

  it('has 87 served, 12 fixed and 12 unserved methods, together the whole client', async () => {
    const actual = await vi.importActual<typeof import('@/preview')>('@/preview');
    const served = Object.keys(actual.createPreviewBackend({ storage: null }));
    const fixed = Object.keys(BROWSER_FIXED_ANSWERS);
    expect([served.length, fixed.length, BROWSER_UNSERVED_METHODS.length]).toEqual([87, 12, 12]);
    expect([...served, ...fixed, ...BROWSER_UNSERVED_METHODS].sort()).toEqual(Object.keys(BackendApi).sort());
  });
});
