import { ref } from 'vue';
import type { QuestionApi, QuestionDuplicateMemberApi, RichContentApi } from '@/shared/api';

export interface MemberStemClient {
  getQuestion(id: string): Promise<QuestionApi | null>;
}

const READS_AT_ONCE = 4;

function memberKey(member: Pick<QuestionDuplicateMemberApi, 'id' | 'contentVersion'>): string {
  return `${member.id}:${member.contentVersion}`;
}

function hasVisibleStem(stem: RichContentApi | undefined): stem is RichContentApi {
  return !!stem && (stem.plainText.trim() !== '' || /<img|math-node/.test(stem.html));
}

/**
 * The stems of the shown members with their formulas and pictures: the scan's records carry only a
 * text preview. Each member is read once per content version; a member that is gone, was edited
 * meanwhile or cannot be read keeps its text preview.
 */
export function useMemberStems(client: MemberStemClient) {
  const stems = ref<Record<string, RichContentApi>>({});
  const asked = new Set<string>();

  async function readOne(member: QuestionDuplicateMemberApi): Promise<void> {
    const question = await client.getQuestion(member.id).catch(() => null);
    if (question && question.contentVersion === member.contentVersion && hasVisibleStem(question.stem)) {
      stems.value = { ...stems.value, [memberKey(member)]: question.stem };
    }
  }

  async function load(members: readonly QuestionDuplicateMemberApi[]): Promise<void> {
    const queue = members.filter((member) => {
      const key = memberKey(member);
      if (asked.has(key)) return false;
      asked.add(key);
      return true;
    });
    const worker = async (): Promise<void> => {
      for (let member = queue.shift(); member; member = queue.shift()) await readOne(member);
    };
    await Promise.all(Array.from({ length: Math.min(READS_AT_ONCE, queue.length) }, worker));
  }

  function stemOf(member: QuestionDuplicateMemberApi): RichContentApi | null {
    return stems.value[memberKey(member)] ?? null;
  }

  return { load, stemOf };
}
