export {
  allCommandsAnswered,
  bankExpected,
  hasHostBridge,
  invokeCommand,
  listenHostEvent,
  hostBridge,
  BROWSER_UNSUPPORTED_PREFIX,
} from './bridge';
export type { KevranoHostBridge, CommandArgs } from './bridge';
export { isApiError, isCommandNotFound, toErrorMessage, withFailureText } from './errors';
export type { ApiError } from './errors';
export { BackendApi } from './backend';
export type { BackendApiClient } from './backend';
export type * from './types';
