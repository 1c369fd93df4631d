const DIGITS = '零一二三四五六七八九';

/** 1–99 in Chinese numerals (十, 十一, 二十, 九十九); 100 and above in decimal digits. */
export function chineseNumeral(n: number): string {
  if (n >= 100 || n < 1) return String(n);
  if (n < 10) return DIGITS[n];
  const tens = Math.floor(n / 10);
  const ones = n % 10;
  return `${tens === 1 ? '' : DIGITS[tens]}十${ones === 0 ? '' : DIGITS[ones]}`;
}
