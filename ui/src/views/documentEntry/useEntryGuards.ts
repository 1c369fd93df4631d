// What keeps the sheet's changes from being lost: the leave and close guards, the browser's leave
// prompt, the minute's autosave, and the keys Ctrl+S (save) and Ctrl+Enter (recognise).
import { onBeforeUnmount, onMounted, type Ref } from 'vue';
import { onBeforeRouteLeave } from 'vue-router';
import { confirmAction } from '@/shared/feedback';
import { registerCloseGuard } from '@/shell/windowControls';

const AUTOSAVE_MS = 60_000;

export interface EntryGuardOptions {
  dirty: Ref<boolean>;
  save: (manual: boolean) => Promise<boolean>;
  startRecognition: () => Promise<void>;
  /** Opens the page; the timer and the keys start once it has. */
  open: () => Promise<void>;
}

export function useEntryGuards({ dirty, save, startRecognition, open }: EntryGuardOptions): void {
  async function confirmLeave(): Promise<boolean> {
    if (!dirty.value) return true;
    const saveFirst = await confirmAction({
      title: '未保存的文档录题内容',
      message: '当前自由录题文档尚未保存，离开前保存到 SQLite 草稿吗？',
      type: 'warning',
      confirmText: '保存草稿并离开',
      cancelText: '继续编辑',
    });
    return saveFirst && (await save(false));
  }

  onBeforeRouteLeave(confirmLeave);
  const unregisterCloseGuard = registerCloseGuard(confirmLeave);

  function onBeforeUnload(event: BeforeUnloadEvent): void {
    if (!dirty.value) return;
    event.preventDefault();
    event.returnValue = '';
  }

  function onKeyDown(event: KeyboardEvent): void {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === 's' || event.key === 'S') {
      event.preventDefault();
      void save(true);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void startRecognition();
    }
  }

  let timer: ReturnType<typeof setInterval> | undefined;

  function startListening(): void {
    timer = setInterval(() => void save(false), AUTOSAVE_MS);
    window.addEventListener('beforeunload', onBeforeUnload);
    window.addEventListener('keydown', onKeyDown, true);
  }

  onMounted(async () => {
    await open();
    startListening();
  });

  onBeforeUnmount(() => {
    if (timer !== undefined) clearInterval(timer);
    window.removeEventListener('beforeunload', onBeforeUnload);
    window.removeEventListener('keydown', onKeyDown, true);
    unregisterCloseGuard();
  });
}
