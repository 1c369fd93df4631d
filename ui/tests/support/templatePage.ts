import type { TemplatePage } from '@/views/papers/layout/paperDocument';

/** A portrait A4 page of a Word template (twips), one column, with any field replaced. */
export const a4Page = (over: Partial<TemplatePage> = {}): TemplatePage => ({
  widthTwips: 11906,
  heightTwips: 16838,
  marginTopTwips: 1440,
  marginRightTwips: 1800,
  marginBottomTwips: 1440,
  marginLeftTwips: 1800,
  headerTwips: 851,
  footerTwips: 992,
  columnCount: 1,
  columnGapTwips: 425,
  columnSeparator: false,
  ...over,
});
