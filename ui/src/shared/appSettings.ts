import type { AppSettingsApi } from '@/shared/api';

export const DEFAULT_FILENAME_PATTERN = '{title}_{date}';

/** The settings a fresh data root starts with; the export folder is the caller's to fill in. */
export function defaultAppSettings(defaultExportDirectory = ''): AppSettingsApi {
  return {
    defaultExportDirectory,
    defaultTemplateId: null,
    exportFilenamePattern: DEFAULT_FILENAME_PATTERN,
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
}
