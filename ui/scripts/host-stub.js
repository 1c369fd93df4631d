// A stand-in for the desktop shell's bridge, used only by scripts/screenshots.mjs to show the
// screens in a plain browser. It is never part of the build output.
(function () {
  const params = new URLSearchParams(window.location.search);
  const scenario = params.get('stub');
  if (!scenario) return;

  // Headless screenshots do not advance CSS transitions, so menus would be caught half drawn.
  document.addEventListener('DOMContentLoaded', function () {
    const still = document.createElement('style');
    still.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; }';
    document.head.append(still);
  });

  const subjects = [
    {
      id: '0190aaaa-0000-7000-8000-000000000001',
      name: '教育学',
      sortOrder: 10,
      questionCount: 42,
      lastAccessedAt: null,
      chapters: [
        { id: 'c1', subjectId: '0190aaaa-0000-7000-8000-000000000001', name: '未分类', sortOrder: 10, questionCount: 42, lastAccessedAt: null },
      ],
    },
  ];

  const snapshot = {
    initialized: scenario !== 'onboarding',
    dataRoot: 'C:\\Users\\teacher\\Documents\\vazo',
    subjects: scenario === 'onboarding' ? [] : subjects,
    tags: [],
    questionTypes: [],
    pendingDraftCount: 0,
    databaseHealthy: scenario !== 'dberror',
    databaseError:
      scenario === 'dberror'
        ? '本地数据库操作失败：the file is not a database of this application (application id 0x00000000)'
        : null,
    appVersion: '0.1.77',
  };

  const anchor = (name) => ({ name, kind: 'block', partName: 'word/document.xml', replacementSpan: { start: 0, end: 1 }, containerSpan: { start: 0, end: 1 }, paragraphIndex: 0 });
  const template = (id, name, extra) =>
    Object.assign(
      { id, name, fileName: id + '.docx', fileSha256Hex: '', fileByteSize: 1, analysisStatus: 'ready', analysisSchemaVersion: 1, parserVersion: '1', rowVersion: 1, createdAt: 0, updatedAt: 0, lastVerifiedAt: null, isDefault: false, fileAvailable: true, regionConfigured: true, packageKind: 'document', anchors: [anchor('KX_TITLE'), anchor('KX_QUESTIONS')], diagnostics: [] },
      extra,
    );

  const settings = {
    defaultExportDirectory: 'C:\\Users\\teacher\\Documents\\试卷导出',
    defaultTemplateId: '0190dead-beef-7000-8000-000000000009',
    exportFilenamePattern: '{title}_{date}',
    optionalConfirmations: true,
    recentUnusedDays: 90,
    recentAddedDays: 30,
    recentUsedDays: 30,
    recycleRetentionDays: 30,
    recyclePolicy: 'remind_only',
    automaticBackupEnabled: true,
    automaticBackupIntervalDays: 7,
    automaticBackupRetentionCount: 5,
  };

  const answers = {
    app_initialize: () => (scenario === 'loading' ? new Promise(() => {}) : snapshot),
    retry_database_initialize: () => null,
    create_initial_subject: () => null,
    get_settings: () => settings,
    save_settings: (args) => args.settings,
    list_templates: () => [
      template('0190aaaa-1111-7000-8000-000000000001', '期末考试模板'),
      template('0190bbbb-2222-7000-8000-000000000002', '旧版单元测试模板', { fileAvailable: false }),
      template('0190cccc-3333-7000-8000-000000000003', '空白页模板', { anchors: [anchor('KX_TITLE')] }),
    ],
    pick_export_directory: () => null,
    run_automatic_backup: () => ({ outcome: 'created', message: '', record: null, prunedCount: 2, lastBackupAt: null, nextDueAt: null, warnings: [] }),
    get_cloud_account_status: () => ({ configured: false, apiBaseUrl: '', loggedIn: false, user: null, canSync: false, databaseBound: false, lastSyncAtMs: null, conflictCount: 0, message: '' }),
    'plugin:updater|check': () =>
      scenario === 'update'
        ? { rid: 1, currentVersion: '0.1.77', version: '0.1.78', date: null, body: '新增：\r\n- 题型管理支持别名\r\n- 导出前检查模板替换区域\r\n修复：\r\n- 备份列表偶尔不刷新' }
        : null,
  };

  window.__KEVRANO__ = {
    invoke(cmd, args) {
      const answer = answers[cmd];
      if (cmd.startsWith('plugin:window|')) return Promise.resolve(null);
      if (!answer) return Promise.reject('Command ' + cmd + ' not found');
      return Promise.resolve(answer(args || {}));
    },
    listen() {
      return Promise.resolve(function () {});
    },
  };

  // Optional clicks after the page has drawn, to reach inner tabs and menus.
  const clickText = params.get('click');
  const clickSelector = params.get('clicksel');
  const scrollSelector = params.get('scrollsel');
  if (!clickText && !clickSelector && !scrollSelector) return;
  let tries = 0;
  const timer = setInterval(function () {
    tries += 1;
    let target = null;
    if (scrollSelector) {
      const section = document.querySelector(scrollSelector);
      if (section) section.scrollIntoView({ block: 'start' });
      if (section || tries > 50) clearInterval(timer);
      return;
    }
    if (clickSelector) target = document.querySelector(clickSelector);
    if (clickText) {
      target = Array.from(document.querySelectorAll('button')).find(function (b) {
        return b.textContent.trim() === clickText;
      });
    }
    if (target || tries > 50) {
      clearInterval(timer);
      if (target) target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    }
  }, 100);
})();
