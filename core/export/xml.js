// Text made safe for the XML parts of a Word file or an ebook.

export const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
const LONE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

/** What XML cannot hold removed, then the five markup characters escaped. */
export function xmlText(text) {
  return String(text ?? '')
    .replace(NOT_XML, '')
    .replace(LONE, '')
    .replace(/[&<>"']/g, (c) => ENTITIES[c]);
}
