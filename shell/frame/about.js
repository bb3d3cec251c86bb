// The About sheet: the mark, the name, the maker, what build this is and two
// ways to reach the maker. No update check, no version comparison.

import { button, el } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { exactly } from '../../core/model/when.js';

const SHEET_ID = 'about';
const MAKER = 'Made by Quirel Works, for one writer and one book at a time.';
const SITE = 'quirel.app';
const HELP = 'help@quirel.app';

async function factsFrom(facts) {
  if (typeof facts !== 'function') return null;
  try {
    return (await facts()) ?? null;
  } catch {
    return null;
  }
}

/**
 * Opens the sheet. {name, art (height → the mark), said (a foot line), facts
 * (answers {version, built, dev}), open ("site" or "help"), onClose}.
 * Answers {close}.
 */
export function openAbout({ name, art, said, facts, open, onClose } = {}) {
  const { body, close, isClosed } = makeSheet({
    id: SHEET_ID,
    head: 'About',
    label: `About ${name}`,
    size: 'small',
    onClose,
  });
  body.classList.add('about');

  const markBox = el('div', 'about-mark');
  if (typeof art === 'function') markBox.append(art(44));
  const version = el('dd', 'about-version', '…');
  const built = el('dd', 'about-built', '…');
  const list = el('dl', 'about-facts');
  list.append(el('dt', '', 'Version'), version, el('dt', '', 'Built'), built);

  const links = el('div', 'about-links');
  const link = (which, address, tip) => {
    if (typeof open !== 'function') return el('span', 'about-link', address);
    const b = button('about-link is-button', '', tip);
    b.textContent = address;
    b.addEventListener('click', async () => {
      try {
        await open(which);
        b.textContent = address;
      } catch {
        b.textContent = `${address} (could not open)`;
      }
    });
    return b;
  };
  links.append(link('site', SITE, 'Open the website'), link('help', HELP, 'Write to help'));

  body.append(markBox, el('h3', 'about-name', name), el('p', 'about-maker', MAKER), list, links);
  if (said) body.append(el('p', 'about-said', said));

  factsFrom(facts).then((answer) => {
    if (isClosed()) return;
    if (!answer) {
      version.textContent = 'the browser harness';
      built.textContent = 'no exe, so there is no build date';
      return;
    }
    const v = answer.version ? String(answer.version) : '—';
    version.textContent = answer.dev ? `${v} · development build` : v;
    built.textContent = answer.built ? exactly(answer.built) || 'Unknown' : 'Unknown';
  });

  return { close };
}
