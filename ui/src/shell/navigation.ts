export interface NavigationItem {
  label: string;
  path: string;
  matches: readonly string[];
}

export const navigationItems: readonly NavigationItem[] = [
  {
    label: '题库管理',
    path: '/questions',
    matches: ['/questions', '/duplicate-check', '/recycle-bin', '/taxonomy', '/tags', '/question-types'],
  },
  { label: '题目录入', path: '/questions/new', matches: ['/questions/new', '/questions/document', '/word-import'] },
  { label: '选题组卷', path: '/papers', matches: ['/papers'] },
  { label: '历史试卷', path: '/history', matches: ['/history'] },
  { label: '模板管理', path: '/templates', matches: ['/templates'] },
  { label: '数据备份与恢复', path: '/data', matches: ['/data'] },
  { label: '题库统计', path: '/statistics', matches: ['/statistics'] },
  { label: '系统设置', path: '/settings', matches: ['/settings'] },
];

/** The `path` of the item shown active for a route path (without query), or null. */
export function activeNavigationPath(routePath: string): string | null {
  const exact = navigationItems.find((item) => item.matches.includes(routePath));
  if (exact) return exact.path;
  const prefix = navigationItems.find((item) => item.matches.some((match) => routePath.startsWith(`${match}/`)));
  return prefix ? prefix.path : null;
}
