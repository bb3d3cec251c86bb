// The Lore tab's word buttons: the panel's and the scene card's alike.

import { wordButton } from '../kit/dom.js';

/** A word button that does `onClick`; a plain action of the tab unless `className` says otherwise. */
export function act(label, onClick, { className = 'lore-do', title } = {}) {
  const b = wordButton(className, label, title ?? null);
  b.addEventListener('click', onClick);
  return b;
}
