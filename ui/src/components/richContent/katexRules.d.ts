import type { KatexOptions } from 'katex';

export declare const KATEX_OPTIONS: Readonly<KatexOptions>;
export declare function formulaProblem(tex: string): string | null;
export declare function inlineFormula(tex: string): string;
