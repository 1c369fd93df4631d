const NON_TEXT_INPUT_TYPES = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

const TEXT_ENTRY_SELECTOR = 'input, textarea, [contenteditable]:not([contenteditable="false"]), [role="textbox"]';

/** Whether a right click on this target should get the web view's own menu. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  const entry = target.closest(TEXT_ENTRY_SELECTOR);
  if (!entry) return false;
  if (entry.tagName !== 'INPUT') return true;
  const type = (entry.getAttribute('type') ?? 'text').toLowerCase();
  return !NON_TEXT_INPUT_TYPES.has(type);
}

export function suppressNativeContextMenu(event: MouseEvent): void {
  if (event.defaultPrevented || isTextEntryTarget(event.target)) return;
  event.preventDefault();
}
