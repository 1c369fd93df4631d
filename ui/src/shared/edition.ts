/** How the pages name the build they run in: the desktop program, or a plain browser. */
export function editionName(desktop: boolean): string {
  return desktop ? 'Windows 桌面版' : '浏览器界面演示';
}
