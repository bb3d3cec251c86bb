// Every entry's badge: a tile in its colour holding its drawing (two halves
// of one face for a character of two races), a drawn moon, a small planet for
// a world, an era's disc, or its type's medallion. Paths and markup are built
// from our own strings and numbers; a world file gives only "#rrggbb" colours
// and keys of our own lists.

import { lookOf } from '../../core/lore/art.js';
import { moonSvg, moonShapeOf } from '../../core/lore/moons.js';
import { MEDALLIONS, TYPE } from '../../core/lore/types.js';
import { INK } from './art-fit.js';
import { planetSphere, worldLook } from './planet.js';
import { calendarColour, eraColour } from './era-colours.js';
import { colourOf } from '../../core/lore/art.js';

function badge(classes, colour) {
  const el = document.createElement('span');
  el.className = classes;
  el.setAttribute('aria-hidden', 'true');
  if (colour) el.style.setProperty('--c', colour);
  return el;
}

/** A type's medallion badge; an empty badge for a type we do not know. */
export function typeIcon(type) {
  const t = TYPE[type];
  const el = badge('ll-ico is-art', t?.colour);
  if (!t) return el;
  const img = document.createElement('img');
  img.alt = '';
  img.src = `lore/art/lore-${MEDALLIONS[t.key]}.webp`;
  el.append(img);
  return el;
}

/** A moon's badge: its picked shape or its own face, drawn white on its colour. */
export function moonTile(entry) {
  const el = badge('ll-ico is-plate is-moon', colourOf(entry?.color) ?? TYPE.moon.colour);
  el.innerHTML = moonSvg(moonShapeOf(entry), { id: String(entry?.id ?? '') });
  return el;
}

// Where a drawing's ink sits decides its scale and shift, so that every
// drawing fills its tile alike.
function fitted({ src, image }) {
  const file = src.slice('lore/art/'.length);
  const [l, t, r, b] = INK[file] ?? [0, 0, 1, 1];
  const el = document.createElement('span');
  el.className = image ? 'll-art is-image' : 'll-art';
  el.style.setProperty('--fit', (0.9 / Math.max(r - l, b - t, 0.001)).toFixed(3));
  el.style.setProperty('--dx', `${((0.5 - (l + r) / 2) * 100).toFixed(2)}%`);
  el.style.setProperty('--dy', `${((0.5 - (t + b) / 2) * 100).toFixed(2)}%`);
  if (image) {
    const img = document.createElement('img');
    img.alt = '';
    img.src = src;
    el.append(img);
  } else {
    // A url() carried in a custom property resolves against the style sheet
    // that uses it (lore/), not the page: hand it a whole address.
    el.style.setProperty('--art', `url("${new URL(src, document.baseURI).href}")`);
  }
  return el;
}

/** An entry's badge; the world model is needed for a character's race. */
export function entryIcon(entry, model) {
  if (entry?.type === 'era') {
    const colour = eraColour(entry.era, entry.index, calendarColour(entry.calendar, entry.calendarIndex));
    return badge('ll-ico lore-era-ico', colour);
  }
  const look = lookOf(entry, model, TYPE[entry?.type]?.colour ?? '#888');
  if (entry?.type === 'moon') return moonTile(entry);
  if (entry?.type === 'world') {
    const el = badge('ll-ico is-world');
    const { seed, land, water } = worldLook(entry);
    el.innerHTML = planetSphere(seed, land, water, { size: 40, spin: false });
    return el;
  }
  if (look.art.length > 0) {
    const el = badge(look.art.length === 2 ? 'll-ico is-plate is-split' : 'll-ico is-plate', look.color);
    look.art.forEach((a, i) => {
      const half = fitted(a);
      if (look.art.length === 2) half.classList.add(i === 0 ? 'is-left' : 'is-right');
      el.append(half);
    });
    return el;
  }
  return typeIcon(TYPE[entry?.type] ? entry.type : 'location');
}
