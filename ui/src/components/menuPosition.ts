export const MENU_EDGE_MARGIN = 8;

export interface MenuPosition {
  left: number;
  top: number;
}

/** Before the menu is measured: only keep it off the top and left edges. */
export function provisionalMenuPosition(x: number, y: number): MenuPosition {
  return { left: Math.max(MENU_EDGE_MARGIN, x), top: Math.max(MENU_EDGE_MARGIN, y) };
}

/** Keeps a measured menu 8 px inside the window; a menu that cannot fit sticks to the top or left margin. */
export function clampMenuPosition(
  x: number,
  y: number,
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): MenuPosition {
  const m = MENU_EDGE_MARGIN;
  return {
    left: Math.max(m, Math.min(x, viewport.width - menu.width - m)),
    top: Math.max(m, Math.min(y, viewport.height - menu.height - m)),
  };
}
