/** "A", "B", … for the option at `index` (from 0). */
export function optionLetter(index: number): string {
  return String.fromCharCode(65 + index);
}

/** The answer letters of the chosen options in option order, e.g. "AC". */
export function answerLetters(optionIds: readonly string[], chosen: ReadonlySet<string>): string {
  return optionIds.map((id, index) => (chosen.has(id) ? optionLetter(index) : '')).join('');
}

/** The options whose letters an answer text names, e.g. "A、C" → the first and third. */
export function chosenByAnswer(optionIds: readonly string[], answerText: string): Set<string> {
  const letters = new Set(
    answerText
      .toUpperCase()
      .replace(/[^A-Z]/g, '')
      .split(''),
  );
  return new Set(optionIds.filter((_, index) => letters.has(optionLetter(index))));
}
