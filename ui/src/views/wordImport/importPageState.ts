// The state the batch-import page's parts share: where the review stands, what it came from,
// and what the page is busy with.
import { ref } from 'vue';
import type { PageActivity } from './exitGuard';
import { WORD_PARSER_VERSION } from './importDraft';
import type { ReviewItem } from './reviewItems';

export function createImportPageState() {
  return {
    step: ref(0),
    items: ref<ReviewItem[]>([]),
    activeId: ref<string | null>(null),
    source: ref<{ name: string; size: number; kind: 'docx' | 'xlsx' } | null>(null),
    session: ref<{ id: string | null; parserVersion: string }>({ id: null, parserVersion: WORD_PARSER_VERSION }),
    counts: ref({ recognized: 0, omitted: 0, success: 0, failed: 0, skipped: 0 }),
    notice: ref<string | null>(null),
    busy: ref<PageActivity>('checking-draft'),
    draftError: ref<string | null>(null),
    changed: ref(false),
    savedAt: ref<number | null>(null),
  };
}

export type ImportPageState = ReturnType<typeof createImportPageState>;
