// The words of the entry under the pointer in the Lore panel, brightened in
// the writing by one attribute on the page's root and a style rule for that
// entry over the underlines carrying its id. The underlines stay as drawn:
// drawing a chapter's whole set anew to brighten one entry, and laying the
// chapter out again for it, held the page for as long as a big chapter took.
// An entry's rule is added the first time it is lit and kept, since taking
// a rule away restyles the whole page; the attribute restyles only the words
// it names, and words drawn later (scrolled to, typed) take it up by themselves.

const ATTRIBUTE = 'data-lore-lit';
// The look the writer's palette gives a lit name: a solid underline and a
// wash, both in the accent.
const LOOK =
  'text-decoration-style: solid; text-decoration-color: var(--accent); text-decoration-thickness: 2px; ' +
  'background: color-mix(in srgb, var(--accent) 16%, transparent); border-radius: 2px;';

// Each entry's rule is a style element of its own, appended after every
// other: the engine takes an added sheet in as it is, while a rule inserted
// into a sheet it already holds has it rebuild every rule of the page, and an
// entry's first hover held the page for up to 200 ms on a busy machine.
const ruled = new Map();

function ruleFor(doc, id) {
  const had = ruled.get(id);
  if (had?.isConnected && had.ownerDocument === doc) return;
  const name = CSS.escape(id);
  const style = doc.createElement('style');
  style.textContent = `:root[${ATTRIBUTE}="${name}"] .lore-linked[data-entry="${name}"] { ${LOOK} }`;
  doc.head.append(style);
  ruled.set(id, style);
}

/** Brightens one entry's words in the writing; "" lets them go. */
export function lightWords(entryId, doc = document) {
  const id = typeof entryId === 'string' ? entryId : '';
  const root = doc.documentElement;
  if (id === (root.getAttribute(ATTRIBUTE) ?? '')) return;
  if (!id) {
    root.removeAttribute(ATTRIBUTE);
    return;
  }
  ruleFor(doc, id);
  root.setAttribute(ATTRIBUTE, id);
}
