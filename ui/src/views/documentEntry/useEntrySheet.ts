// The sheet the teacher types on: its content and whether it holds changes not saved yet. The
// templates, the draft and the recognition all read and change it, so it stands apart from them.
import { ref } from 'vue';
import type { RichContentApi } from '@/shared/api';
import { emptyRichContent } from '@/components/richText/richContent';
import { trimWhiteSpace } from '@/shared/text';
import type { RecognitionResult } from './documentTemplateRecognition';

export function useEntrySheet() {
  const document = ref<RichContentApi>(emptyRichContent());
  /** Off until the stored draft is read, so that restoring it does not count as a change. */
  const ready = ref(false);
  const dirty = ref(false);
  const lastRecognition = ref<RecognitionResult | null>(null);

  function markChanged(): void {
    if (!ready.value) return;
    dirty.value = true;
    lastRecognition.value = null;
  }

  const isBlank = () => trimWhiteSpace(document.value.plainText ?? '') === '';

  return { document, ready, dirty, lastRecognition, markChanged, isBlank };
}

export type EntrySheet = ReturnType<typeof useEntrySheet>;
