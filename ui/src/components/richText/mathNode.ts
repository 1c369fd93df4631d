import { Node } from '@tiptap/core';
import { renderMathElement } from '@/components/richContent/math';

export const MATH_NODE_CLASS = 'math-node';

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    mathNode: {
      /** Inserts a formula followed by one space. */
      insertFormula: (latex: string) => ReturnType;
    };
  }
}

/** An inline formula kept as TeX text; drawn by KaTeX, never stored drawn. */
export const MathNode = Node.create({
  name: 'mathNode',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,

  addAttributes() {
    return {
      latex: {
        default: '',
        parseHTML: (element) => element.getAttribute('data-latex') ?? '',
        renderHTML: () => ({}),
      },
    };
  },

  parseHTML() {
    return [{ tag: `span.${MATH_NODE_CLASS}[data-latex]` }];
  },

  renderHTML({ node }) {
    const latex = String(node.attrs.latex ?? '');
    return ['span', { class: MATH_NODE_CLASS, 'data-latex': latex, title: latex }, latex];
  },

  renderText() {
    return '';
  },

  addCommands() {
    return {
      insertFormula:
        (latex) =>
        ({ commands }) =>
          commands.insertContent([
            { type: this.name, attrs: { latex } },
            { type: 'text', text: ' ' },
          ]),
    };
  },

  addNodeView() {
    return ({ node }) => {
      const dom = document.createElement('span');
      dom.className = MATH_NODE_CLASS;
      let latex = String(node.attrs.latex ?? '');
      const draw = () => {
        dom.setAttribute('data-latex', latex);
        renderMathElement(dom, latex);
      };
      draw();
      return {
        dom,
        update(updated) {
          if (updated.type !== node.type) return false;
          const next = String(updated.attrs.latex ?? '');
          if (next !== latex) {
            latex = next;
            draw();
          }
          return true;
        },
        selectNode: () => dom.classList.add('is-selected'),
        deselectNode: () => dom.classList.remove('is-selected'),
        ignoreMutation: () => true,
      };
    };
  },
});
