// The browser preview's side of the table of cases the core answers too
// (tests/api/shared_rules_test.cpp).
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { QuestionDraftApi, QuestionTypeApi } from '@/shared/api';
import { localNameKey, questionTypeKey } from '@/shared/text';
import { checkQuestionContent } from '@/preview/contentCheck';
import {
  bigramProfile,
  comparableCodePoints,
  dicePercent,
  exactFingerprintText,
  similaritySequence,
  stemPreview,
  type QuestionTexts,
} from '@/preview/similarity';

interface Fixture {
  names: { text: string; nameKey: string; typeKey: string; why: string }[];
  exact: { a: QuestionTexts; b: QuestionTexts; aText: string; same: boolean; why: string }[];
  dice: { a: string; b: string; percent: number }[];
  similarity: { a: QuestionTexts; b: QuestionTexts; percent: number; why: string }[];
  previews: { text: string; preview: string }[];
  contentBase: Record<string, unknown>;
  content: { behavior: string; patch: Record<string, unknown>; message: string; code: string }[];
}

const fixture: Fixture = JSON.parse(
  readFileSync(new URL('../../tests/fixtures/shared_rules.json', import.meta.url), 'utf8'),
);

// JSON merge patch, as the core's test applies it.
function mergePatch(target: unknown, patch: unknown): unknown {
  if (typeof patch !== 'object' || patch === null || Array.isArray(patch)) return patch;
  const out: Record<string, unknown> =
    typeof target === 'object' && target !== null && !Array.isArray(target) ? { ...target } : {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete out[key];
    else out[key] = mergePatch(out[key], value);
  }
  return out;
}

const similarity = (a: QuestionTexts, b: QuestionTexts) =>
  dicePercent(bigramProfile(similaritySequence(a)), bigramProfile(similaritySequence(b)));

describe('rules shared with the core', () => {
  it.each(fixture.names)('keys of $text: $why', ({ text, nameKey, typeKey }) => {
    expect(localNameKey(text)).toBe(nameKey);
    expect(questionTypeKey(text)).toBe(typeKey);
  });

  it.each(fixture.exact)('exact text: $why', ({ a, b, aText, same }) => {
    expect(exactFingerprintText(a)).toBe(aText);
    expect(exactFingerprintText(a) === exactFingerprintText(b)).toBe(same);
  });

  it.each(fixture.dice)('dice of $a and $b is $percent', ({ a, b, percent }) => {
    const profile = (text: string) => bigramProfile(comparableCodePoints(text));
    expect(dicePercent(profile(a), profile(b))).toBe(percent);
    expect(dicePercent(profile(b), profile(a))).toBe(percent);
  });

  it.each(fixture.similarity)('similarity $percent: $why', ({ a, b, percent }) => {
    expect(similarity(a, b)).toBe(percent);
  });

  it.each(fixture.previews)('stem preview of $text', ({ text, preview }) => {
    expect(stemPreview(text)).toBe(preview);
  });

  it.each(fixture.content)('content check: $message', ({ behavior, patch, message, code }) => {
    const draft = mergePatch(fixture.contentBase, patch) as QuestionDraftApi;
    const types = [{ code: draft.type, behavior, isEnabled: true }] as QuestionTypeApi[];
    const run = () => checkQuestionContent(draft, types);
    if (message === '') expect(run).not.toThrow();
    else expect(run).toThrow(expect.objectContaining({ code, message }));
  });
});
