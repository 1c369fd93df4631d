// Notices and questions to the user. Pure code (name flows, tests) imports ./notifier alone, so
// that it does not load Element Plus.
export { notifyFailure, type Notifier } from './notifier';
export {
  confirmAction,
  confirmDeletion,
  explainBlockedDeletion,
  promptName,
  toast,
  type NamePrompt,
  type Question,
} from './dialogs';
