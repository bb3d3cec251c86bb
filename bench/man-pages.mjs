// Paragraphs of the manual pages the machine carries, as plain prose: the
// formatting requests taken out, a paragraph per block of running text.

import fs from 'node:fs';
import { gunzipSync } from 'node:zlib';

const PAGES = ['ls', 'grep', 'tar', 'find', 'bash', 'cp', 'sort', 'ssh', 'git', 'man'];

// One page's source without its requests and font changes.
function plain(source) {
  const out = [];
  for (const line of source.split('\n')) {
    if (/^['.]/.test(line)) {
      out.push('');
      continue;
    }
    out.push(line.replace(/\\f(\[[^\]]*\]|\(..|.)/g, '').replace(/\\[-&e]/g, (m) => (m === '\\-' ? '-' : m === '\\e' ? '\\' : '')).replace(/\\\(.{2}/g, ''));
  }
  return out.join('\n');
}

/** Paragraphs of at least 120 characters from a few manual pages; none when the pages are not there. */
export function manParagraphs(names = PAGES) {
  const out = [];
  for (const name of names) {
    const file = `/usr/share/man/man1/${name}.1.gz`;
    if (!fs.existsSync(file)) continue;
    for (const block of plain(gunzipSync(fs.readFileSync(file)).toString('utf8')).split(/\n\s*\n/)) {
      const text = block.replace(/\s+/g, ' ').trim();
      if (text.length >= 120 && /[a-z]/.test(text) && !/\\/.test(text)) out.push(text);
    }
  }
  return out;
}
