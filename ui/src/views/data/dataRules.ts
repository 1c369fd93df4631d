// The frame of the data management page: its sections (the route query `section`) and the one
// stage value that decides the main area and the title.

export type DataSection = 'export' | 'backup' | 'resources' | 'directory';
export type DataStage = 'idle' | 'backing-up' | 'restoring' | 'restored' | 'moving' | 'moved';

export const DATA_SECTIONS: readonly { key: DataSection; label: string }[] = [
  { key: 'export', label: '题库导出' },
  { key: 'backup', label: '数据备份与恢复' },
  { key: 'resources', label: '资源清理' },
  { key: 'directory', label: '数据目录' },
];

export const DATA_PAGE_NOTE = '所有备份、恢复和资源检查均在本地完成，不需要网络。';

/** The section named by the query, "backup" for anything else. */
export function sectionFromQuery(value: unknown): DataSection {
  const text = Array.isArray(value) ? value[0] : value;
  return DATA_SECTIONS.some((s) => s.key === text) ? (text as DataSection) : 'backup';
}

const STAGE_TITLES: Record<DataStage, string> = {
  'backing-up': '正在创建备份',
  restoring: '正在恢复数据',
  restored: '数据恢复完成',
  moving: '正在迁移数据目录',
  moved: '数据目录迁移完成',
  idle: '数据管理',
};

export function stageTitle(stage: DataStage): string {
  return STAGE_TITLES[stage];
}

/** Stages during which the page shows its progress panel instead of a section. */
export function showsProgress(stage: DataStage): boolean {
  return stage === 'backing-up' || stage === 'restoring' || stage === 'moving';
}
