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

  // APP_VERSION is put before this script by scripts/screenshots.mjs.
  const nextVersion = APP_VERSION.replace(/\d+$/, (patch) => String(Number(patch) + 1));
  const hour = 3600 * 1000;
  const day = 24 * hour;
  const now = Date.now();
  const uuid = (n) => '0190aaaa-0000-7000-8000-' + String(n).padStart(12, '0');
  let nextId = 100;
  const newId = () => uuid((nextId += 1));

  const chapter = (subjectId, id, name, questionCount, sortOrder, lastAccessedAt) => ({
    id,
    subjectId,
    name,
    sortOrder,
    questionCount,
    lastAccessedAt: lastAccessedAt ?? null,
  });
  const subject = (n, name, sortOrder, chapters) => ({
    id: uuid(n),
    name,
    sortOrder,
    lastAccessedAt: null,
    chapters: chapters(uuid(n)),
    questionCount: 0,
  });
  const subjects = [
    subject(1, '教育学', 1024, (id) => [
      chapter(id, uuid(11), '未分类', 5, 1024),
      chapter(id, uuid(12), '教育学基础', 12, 2048, now - hour),
      chapter(id, uuid(13), '课程与教学论', 15, 3072, now - day),
      chapter(id, uuid(14), '德育原理', 10, 4096, new Date(2026, 2, 7, 9, 30).getTime()),
      chapter(id, uuid(15), '教育心理学导论（含学习动机、迁移与问题解决专题）', 0, 5120),
    ]),
    subject(2, '心理学', 2048, (id) => [
      chapter(id, uuid(21), '普通心理学', 10, 1024),
      chapter(id, uuid(22), '发展心理学', 8, 2048),
    ]),
    subject(3, '中小学教师职业道德规范与教育法律法规专题', 3072, () => []),
  ];
  const recount = () =>
    subjects.forEach((s) => {
      s.questionCount = s.chapters.reduce((sum, c) => sum + c.questionCount, 0);
    });
  recount();

  const tag = (id, name, questionCount, createdAt) => ({ id, name, questionCount, createdAt, updatedAt: createdAt });
  const tags = [
    ['高频考点', 24],
    ['易错题', 18],
    ['期末复习', 15],
    ['2024 真题', 12],
    ['概念辨析', 9],
    ['材料分析', 9],
    ['案例题', 7],
    ['课堂练习', 6],
    ['基础题', 6],
    ['拔高题', 5],
    ['单元测验', 4],
    ['口头提问', 3],
    ['作业', 3],
    ['记忆类', 2],
    ['计算', 1],
    ['图表题', 1],
    ['待审核', 0],
  ].map(([name, count], i) => tag(uuid(200 + i), name, count, new Date(2026, 0, 5 + i * 3).getTime()));

  const questionType = (code, name, behavior, sortOrder, extra) =>
    Object.assign(
      {
        code,
        name,
        behavior,
        aliases: [],
        defaultOptions: [],
        isBuiltin: true,
        isEnabled: true,
        sortOrder,
        questionCount: 0,
        paperItemCount: 0,
        createdAt: 0,
        updatedAt: 0,
      },
      extra,
    );
  const questionTypes = [
    questionType('single_choice', '单选题', 'single_choice', 10, {
      aliases: ['单项选择题', '选择题'],
      questionCount: 20,
      paperItemCount: 12,
    }),
    questionType('multiple_choice', '多选题', 'multiple_choice', 20, {
      aliases: ['多项选择题'],
      questionCount: 8,
      paperItemCount: 3,
    }),
    questionType('fill_blank', '填空题', 'fill_blank', 30, { aliases: ['填空'], questionCount: 6 }),
    questionType('true_false', '判断题', 'single_choice', 40, {
      aliases: ['判断', '是非题', '正误题'],
      defaultOptions: ['正确', '错误'],
      questionCount: 4,
      paperItemCount: 2,
    }),
    questionType('short_answer', '简答题', 'open_response', 50, {
      aliases: ['案例分析', '案例分析题', '案例题', '解答题', '问答题', '应用题', '综合题', '综合应用题'],
      questionCount: 4,
    }),
    questionType('custom_0190aaaa00007000800000000000e001', '名词解释题', 'fill_blank', 60, {
      isBuiltin: false,
      aliases: ['名词解释'],
      questionCount: 6,
    }),
    questionType('custom_0190aaaa00007000800000000000e002', '论述题', 'open_response', 70, {
      isBuiltin: false,
      isEnabled: false,
    }),
  ];

  const byOrder = (list) => list.sort((a, b) => a.sortOrder - b.sortOrder);
  const findSubject = (id) => subjects.find((s) => s.id === id);
  const findChapter = (id) => subjects.flatMap((s) => s.chapters).find((c) => c.id === id);
  const applyOrder = (list, items) => {
    items.forEach((item) => {
      const row = list.find((r) => (r.id ?? r.code) === item.id);
      if (row) row.sortOrder = item.sortOrder;
    });
    byOrder(list);
    return null;
  };
  const removeFrom = (list, match) => {
    const at = list.findIndex(match);
    if (at >= 0) list.splice(at, 1);
    return null;
  };
  const saveType = (request) => {
    let type = questionTypes.find((t) => t.code === request.code);
    if (!type) {
      type = questionType(
        'custom_' + newId().replace(/-/g, ''),
        '',
        '',
        Math.max(0, ...questionTypes.map((t) => t.sortOrder)) + 10,
        { isBuiltin: false },
      );
      questionTypes.push(type);
    }
    Object.assign(type, request, { code: type.code });
    return type;
  };

  const taxonomyAnswers = {
    create_subject: ({ name }) => {
      const id = newId();
      subjects.push({
        id,
        name,
        sortOrder: Math.max(0, ...subjects.map((s) => s.sortOrder)) + 1024,
        questionCount: 0,
        lastAccessedAt: null,
        chapters: [],
      });
      return id;
    },
    update_subject: ({ id, name }) => {
      findSubject(id).name = name;
      return null;
    },
    delete_subject: ({ id }) => removeFrom(subjects, (s) => s.id === id),
    save_subject_order: ({ items }) => applyOrder(subjects, items),
    create_chapter: ({ subjectId, name }) => {
      const owner = findSubject(subjectId);
      const id = newId();
      owner.chapters.push(
        chapter(subjectId, id, name, 0, Math.max(0, ...owner.chapters.map((c) => c.sortOrder)) + 1024),
      );
      return id;
    },
    update_chapter: ({ id, name }) => {
      findChapter(id).name = name;
      return null;
    },
    delete_chapter: ({ id }) => {
      subjects.forEach((s) => removeFrom(s.chapters, (c) => c.id === id));
      return null;
    },
    save_chapter_order: ({ subjectId, items }) => applyOrder(findSubject(subjectId).chapters, items),
    create_tag: ({ name }) => {
      const created = tag(newId(), name, 0, Date.now());
      tags.push(created);
      return created.id;
    },
    update_tag: ({ id, name }) => {
      tags.find((t) => t.id === id).name = name;
      return null;
    },
    delete_tag: ({ id }) => removeFrom(tags, (t) => t.id === id),
    list_question_types: () => questionTypes,
    save_question_type: ({ request }) => saveType(request),
    delete_question_type: ({ code }) => removeFrom(questionTypes, (t) => t.code === code),
    save_question_type_order: ({ items }) => applyOrder(questionTypes, items),
  };

  const snapshot = {
    initialized: scenario !== 'onboarding',
    dataRoot: 'C:\\Users\\teacher\\Documents\\vazo',
    subjects: scenario === 'onboarding' ? [] : subjects,
    tags: scenario === 'onboarding' ? [] : tags,
    questionTypes,
    pendingDraftCount: 0,
    databaseHealthy: scenario !== 'dberror',
    databaseError:
      scenario === 'dberror'
        ? '本地数据库操作失败：the file is not a database of this application (application id 0x00000000)'
        : null,
    appVersion: APP_VERSION,
  };

  const anchor = (name) => ({
    name,
    kind: 'block',
    partName: 'word/document.xml',
    replacementSpan: { start: 0, end: 1 },
    containerSpan: { start: 0, end: 1 },
    paragraphIndex: 0,
  });
  const template = (id, name, extra) =>
    Object.assign(
      {
        id,
        name,
        fileName: id + '.docx',
        fileSha256Hex: '',
        fileByteSize: 1,
        analysisStatus: 'ready',
        analysisSchemaVersion: 1,
        parserVersion: '1',
        rowVersion: 1,
        createdAt: 0,
        updatedAt: 0,
        lastVerifiedAt: null,
        isDefault: false,
        fileAvailable: true,
        regionConfigured: true,
        packageKind: 'document',
        anchors: [anchor('KX_TITLE'), anchor('KX_QUESTIONS')],
        diagnostics: [],
      },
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

  const answers = Object.assign({}, taxonomyAnswers, {
    // A fresh copy each time, as the core would send it, so the page sees every change.
    app_initialize: () => (scenario === 'loading' ? new Promise(() => {}) : JSON.parse(JSON.stringify(snapshot))),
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
    run_automatic_backup: () => ({
      outcome: 'created',
      message: '',
      record: null,
      prunedCount: 2,
      lastBackupAt: null,
      nextDueAt: null,
      warnings: [],
    }),
    get_cloud_account_status: () => ({
      configured: false,
      apiBaseUrl: '',
      loggedIn: false,
      user: null,
      canSync: false,
      databaseBound: false,
      lastSyncAtMs: null,
      conflictCount: 0,
      message: '',
    }),
    'plugin:updater|check': () =>
      scenario === 'update'
        ? {
            rid: 1,
            currentVersion: APP_VERSION,
            version: nextVersion,
            date: null,
            body: '新增：\r\n- 题型管理支持别名\r\n- 导出前检查模板替换区域\r\n修复：\r\n- 备份列表偶尔不刷新',
          }
        : null,
  });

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
  const rightClickText = params.get('rclick');
  if (!clickText && !clickSelector && !scrollSelector && !rightClickText) return;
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
    if (rightClickText) {
      const row = Array.from(document.querySelectorAll('button, span, li, div')).find(function (e) {
        return e.children.length === 0 && e.textContent.trim() === rightClickText;
      });
      if (row || tries > 50) clearInterval(timer);
      if (row) {
        const box = row.getBoundingClientRect();
        row.dispatchEvent(
          new MouseEvent('contextmenu', {
            bubbles: true,
            cancelable: true,
            clientX: box.left + 20,
            clientY: box.top + box.height / 2,
          }),
        );
      }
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
