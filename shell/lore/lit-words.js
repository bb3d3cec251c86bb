// The words of the entry under the pointer in the Lore panel, brightened in
// the writing by one style rule over the underlines carrying its id. The
// underlines stay as drawn: drawing a chapter's whole set anew to brighten
// one entry, and laying the chapter out again for it, held the page for as
// long as a big chapter took. A rule restyles only the words it names, and
// those drawn later (scrolled to, typed) take it up by themselves.

// The look the writer's palette gives a lit name: a solid underline and a
// wash, both in the accent.
const LOOK =
  'text-decoration-style: solid; text-decoration-color: var(--accent); text-decoration-thickness: 2px; ' +
  'background: color-mix(in srgb, var(--accent) 16%, transparent); border-radius: 2px;';

let sheet = null;
let lit = '';

function sheetOf(doc) {
  if (!sheet || !sheet.ownerNode?.isConnected) {
    const style = doc.createElement('style');
    style.id = 'lore-lit';
    doc.head.append(style);
    sheet = style.sheet;
  }
  return sheet;
}

/** Brightens one entry's words in the writing; "" lets them go. */
export function lightWords(entryId, doc = document) {
  const id = typeof entryId === 'string' ? entryId : '';
  if (id === lit) return;
  lit = id;
  const rules = sheetOf(doc);
  while (rules.cssRules.length > 0) rules.deleteRule(0);
  if (id) rules.insertRule(`.lore-linked[data-entry="${CSS.escape(id)}"] { ${LOOK} }`);
}
