// The width of text in a formula that the system's fonts draw (the formula renderer's own fonts
// lack it): measured by the page where there is one, else estimated by the characters' widths.

export interface TextFont {
  /** In px. */
  size: number;
  family: string;
  italic: boolean;
  bold: boolean;
}

// Characters that Chinese fonts draw a full em wide: CJK, full-width forms, and the circled
// numbers, shapes and signs of Chinese exam papers.
const WIDE =
  /[\u1100-\u115F\u2103\u2160-\u216B\u2460-\u24FF\u2500-\u25FF\u2605\u2606\u2E80-\u303E\u3040-\u3247\u3250-\u4DBF\u4E00-\uA4C6\uAC00-\uD7A3\uF900-\uFAFF\uFE10-\uFE19\uFE30-\uFE6B\uFF01-\uFF60\uFFE0-\uFFE6\u{1F200}-\u{1F251}\u{20000}-\u{3FFFD}]/u;
// MathJax's own estimate of any other character.
const NARROW = 0.6;

export function estimatedWidth(text: string, size: number): number {
  let ems = 0;
  for (const character of text) ems += WIDE.test(character) ? 1 : NARROW;
  return ems * size;
}

type Measure = ((text: string, font: string) => number) | null;
let measure: Measure | undefined;

function pageMeasure(): Measure {
  if (typeof document === 'undefined') return null;
  try {
    const context = document.createElement('canvas').getContext('2d');
    if (!context || typeof context.measureText !== 'function') return null;
    return (text, font) => {
      context.font = font;
      return context.measureText(text).width;
    };
  } catch {
    return null;
  }
}

/** The width in px of `text` set in `font`. */
export function textWidth(text: string, font: TextFont): number {
  measure ??= pageMeasure();
  if (!measure) return estimatedWidth(text, font.size);
  const style = `${font.italic ? 'italic ' : ''}${font.bold ? 'bold ' : ''}${font.size}px ${font.family}`;
  const width = measure(text, style);
  return Number.isFinite(width) && width > 0 ? width : estimatedWidth(text, font.size);
}
