export function projectVersion(cmakeLists?: URL | string): string;
