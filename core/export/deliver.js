// Turns a book into a finished file's bytes and a suggested name for each
// format. The zip library and the drop-cap face load only when an export needs
// them, so no start and no plain PDF pays for either.

import { defaultOptions } from './manuscript.js';
import { buildPdf, pdfName } from './pdf.js';
import { buildDocxParts, docxName } from './docx.js';
import { buildEpubParts, epubName } from './epub.js';

// Zip entries carry no clock: the same book gives the same bytes.
const ZIP_DATE = new Date(Date.UTC(1980, 0, 1));

let zipLoading = null;
// Kept for the page's life; a failed load is not tried again.
const loadZip = () => (zipLoading ??= import('jszip').then((m) => m.default ?? m));

async function assetsFor(options) {
  const o = defaultOptions(options);
  if (!o.dropCaps || !o.dropCapFont) return undefined;
  const { quirelProBytes } = await import('./quirel-pro-font.js');
  return { dropFont: quirelProBytes() };
}

// Each text is handed over as its UTF-8 bytes: the zip library reads a text
// in slices that cost more the longer the text, where bytes slice for free.
const utf8 = new TextEncoder();

async function zip(entries) {
  const JSZip = await loadZip();
  const archive = new JSZip();
  for (const e of entries) {
    archive.file(e.path, typeof e.data === 'string' ? utf8.encode(e.data) : e.data, {
      date: ZIP_DATE,
      createFolders: false,
      compression: e.store ? 'STORE' : 'DEFLATE',
    });
  }
  return archive.generateAsync({ type: 'uint8array', compression: 'DEFLATE', compressionOptions: { level: 6 } });
}

export async function makeDocx(book, options, details) {
  const parts = buildDocxParts(book, options, details, await assetsFor(options));
  return { bytes: await zip(parts), filename: docxName(book, details) };
}

export async function makePdf(book, options, details) {
  return { bytes: buildPdf(book, options, details, await assetsFor(options)), filename: pdfName(book, details) };
}

export async function makeEpub(book, options, details) {
  const entries = buildEpubParts(book, options, details, await assetsFor(options));
  return { bytes: await zip(entries), filename: epubName(book, details) };
}

export const WRITERS = { docx: makeDocx, pdf: makePdf, epub: makeEpub };
