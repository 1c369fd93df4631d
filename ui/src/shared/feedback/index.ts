// Notices and questions to the user. Pure code (name flows, tests) imports ./notifier alone, so
// that it does not load Element Plus.
export { notifyFailure, type Notifier } from './notifier';
export {
  chooseAction,
  confirmAction,
  confirmDeletion,
  explainBlockedDeletion,
  promptName,
  toast,
  type Choice,
  type NamePrompt,
  type Question,
} from './dialogs';
