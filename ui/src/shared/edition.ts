// How the pages name the build they run in and the desktop's tools. The desktop shell says which
// desktop it is for; a shell that does not say is a Windows one.
import { hostBridge } from '@/shared/api/bridge';

export interface DesktopWords {
  edition: string;
  fileManager: string;
  /** "通过…" the window a dropped file is to be chosen in instead. */
  throughFileWindow: string;
  /** "通过…" the window a file is chosen in. */
  throughFileChooser: string;
}

const WORDS: Readonly<Record<'linux' | 'windows', DesktopWords>> = {
  linux: {
    edition: 'Linux 桌面版',
    fileManager: '文件管理器',
    throughFileWindow: '通过文件选择窗口',
    throughFileChooser: '通过文件选择窗口',
  },
  windows: {
    edition: 'Windows 桌面版',
    fileManager: '文件资源管理器',
    throughFileWindow: '通过 Windows 文件窗口',
    throughFileChooser: '通过 Windows 文件选择窗口',
  },
};

export function desktopWords(): DesktopWords {
  return WORDS[hostBridge()?.desktop === 'linux' ? 'linux' : 'windows'];
}

/** The desktop program, or a plain browser. */
export function editionName(desktop: boolean): string {
  return desktop ? desktopWords().edition : '浏览器界面演示';
}
