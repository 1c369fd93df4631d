// Stored HTML comes from the editor, but also from Word imports, paper snapshots and content
// pulled by sync, none of which the save-time markup check sees; and that check misses forms such
// as <img src=x/onerror=…>. So every view inserts only what passes this allow-list: the editor's
// schema with its attributes, plus a few harmless elements older content uses.
import DOMPurify, { type Config, type DOMPurify as Purifier, type UponSanitizeAttributeHookEvent } from 'dompurify';

const SCHEMA_TAGS = [
  'p',
  'br',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'blockquote',
  'pre',
  'code',
  'hr',
  'ul',
  'ol',
  'li',
  'img',
  'span',
  'table',
  'colgroup',
  'col',
  'tbody',
  'tr',
  'td',
  'th',
  'strong',
  'em',
  'u',
  's',
  'sup',
  'sub',
  'a',
];
const EXTRA_TAGS = ['div', 'b', 'i', 'del', 'strike', 'thead', 'tfoot'];

const ALLOWED_ATTRIBUTES = [
  'href',
  'target',
  'rel',
  'src',
  'alt',
  'title',
  'width',
  'height',
  'data-resource-id',
  'data-node-id',
  'data-latex',
  'class',
  'style',
  'start',
  'type',
  'colspan',
  'rowspan',
  'colwidth',
];

const SAFE_HREF = /^(?:https?:|mailto:)/i;
const SAFE_IMAGE_SOURCE = /^data:image\//i;
const FORMULA_CLASS = 'math-node';
const LINK_REL = 'noopener noreferrer nofollow';

// Only sizes and alignment survive in a style attribute, and only in plain forms.
const STYLE_RULES: Record<string, RegExp> = {
  width: /^\d+(?:\.\d+)?(?:px|%|em|rem)?$/i,
  'min-width': /^\d+(?:\.\d+)?(?:px|%|em|rem)?$/i,
  'text-align': /^(?:left|right|center|justify|start|end)$/i,
};

function cleanStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (STYLE_RULES[name]?.test(value)) kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

// A formula's TeX (and the title that repeats it) is text, never a link, and holds whatever a
// formula holds: "C:y^2=2px" looks like a link of an unknown scheme to the library's link check,
// "[x]>1" like markup breaking out of the attribute. Neither check may touch it: the
// value is set aside before them and put back, exactly as it came, once they are done.
const TEXT_ATTRIBUTES = new Set(['data-latex', 'title']);
const setAside = new WeakMap<Element, Map<string, string>>();

function setTextAside(node: Element, name: string): void {
  const raw = node.getAttribute(name);
  if (raw === null) return;
  const kept = setAside.get(node) ?? new Map<string, string>();
  kept.set(name, raw);
  setAside.set(node, kept);
}

function putTextBack(node: Element): void {
  const kept = setAside.get(node);
  if (!kept) return;
  setAside.delete(node);
  for (const [name, raw] of kept) node.setAttribute(name, raw);
}

function cleanAttribute(node: Element, data: UponSanitizeAttributeHookEvent): void {
  if (TEXT_ATTRIBUTES.has(data.attrName)) {
    setTextAside(node, data.attrName);
    data.attrValue = '';
    return;
  }
  const value = data.attrValue.trim();
  let kept: string | null = data.attrValue;
  switch (data.attrName) {
    case 'href':
      kept = SAFE_HREF.test(value) ? value : null;
      break;
    case 'src':
      kept = node.nodeName === 'IMG' && SAFE_IMAGE_SOURCE.test(value) ? value : null;
      break;
    case 'class':
      kept = value.split(/\s+/).includes(FORMULA_CLASS) ? FORMULA_CLASS : null;
      break;
    case 'style':
      kept = cleanStyle(value) || null;
      break;
    case 'target':
      kept = value === '_blank' ? value : null;
      break;
  }
  if (kept === null) data.keepAttr = false;
  else data.attrValue = kept;
}

const CONFIG: Config & { RETURN_DOM_FRAGMENT: true } = {
  ALLOWED_TAGS: [...SCHEMA_TAGS, ...EXTRA_TAGS],
  ALLOWED_ATTR: ALLOWED_ATTRIBUTES,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  RETURN_DOM_FRAGMENT: true,
};

let purifier: Purifier | null = null;

// An instance of our own, so that its hooks never touch another user of the library.
function instance(): Purifier {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', cleanAttribute);
  purifier.addHook('afterSanitizeAttributes', (node) => {
    putTextBack(node);
    if (node.nodeName === 'A' && node.hasAttribute('target')) node.setAttribute('rel', LINK_REL);
  });
  return purifier;
}

// Paragraphs of text alone, with nothing the parser would decode or repair (entities, carriage
// returns, NUL), are what they say: the page of a list is mostly such stems, and building each
// one directly costs a fraction of a sanitising parse. Text without any markup at all, as some
// imports store a stem, is that text.
const PLAIN_PARAGRAPHS = /^(?:<p>[^<>&\r\0]*<\/p>)+$/;
const PLAIN_TEXT = /^[^<>&\r\0]+$/;

export type PlainContent = { paragraphs: string[] } | { text: string };

/** What stored HTML of plain paragraphs or of bare text says, or null for any other markup. */
export function plainContent(html: string): PlainContent | null {
  if (PLAIN_PARAGRAPHS.test(html)) return { paragraphs: html.slice(3, -4).split('</p><p>') };
  if (PLAIN_TEXT.test(html)) return { text: html };
  return null;
}

function plainFragment(plain: PlainContent): DocumentFragment {
  const fragment = document.createDocumentFragment();
  if ('text' in plain) {
    fragment.append(plain.text);
    return fragment;
  }
  for (const text of plain.paragraphs) {
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    fragment.append(paragraph);
  }
  return fragment;
}

/** The stored HTML as a fragment that holds only allowed elements and attributes. */
export function sanitizeRichHtml(html: string): DocumentFragment {
  const plain = plainContent(html);
  if (plain) return plainFragment(plain);
  return instance().sanitize(html, CONFIG) ?? document.createDocumentFragment();
}
