// The rules of the formula and table dialogs, apart from their markup.

export interface FormulaTemplate {
  id: string;
  label: string;
  apply: (input: string) => string;
}

function template(id: string, label: string, whenEmpty: string, wrap: (text: string) => string): FormulaTemplate {
  return {
    id,
    label,
    apply: (input) => {
      const text = input.trim();
      return text === '' ? whenEmpty : wrap(text);
    },
  };
}

export const FORMULA_TEMPLATES: readonly FormulaTemplate[] = [
  template('superscript', '上标', 'x^{2}', (t) => `${t}^{2}`),
  template('subscript', '下标', 'x_{1}', (t) => `${t}_{1}`),
  template('fraction', '分数', '\\frac{a}{b}', (t) => `\\frac{${t}}{b}`),
  template('root', '根号', '\\sqrt{x}', (t) => `\\sqrt{${t}}`),
  template('plusMinus', '±', '\\pm', (t) => `${t}\\pm`),
  template('multiply', '×', '\\times', (t) => `${t}\\times`),
  template('divide', '÷', '\\div', (t) => `${t}\\div`),
];

export const TABLE_SIZE_MIN = 1;
export const TABLE_SIZE_MAX = 10;
export const TABLE_SIZE_DEFAULT = 2;

/** Rows or columns as the table dialog inserts them: 1 when not a number or 0, else within 1..10. */
export function clampTableSize(value: unknown): number {
  const number = Math.trunc(Number(value));
  if (!Number.isFinite(number) || number === 0) return TABLE_SIZE_MIN;
  return Math.min(Math.max(number, TABLE_SIZE_MIN), TABLE_SIZE_MAX);
}
