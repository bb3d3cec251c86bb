// A world's small planet: an ocean globe with a band of continents, islands
// and clouds that wraps round it, bent at the rim, lit from the upper left.
// Markup is built from numbers and our own strings only; every id in it is
// new, so the same world can be drawn twice on one screen.

import { seedOf, generator } from '../../core/lore/moons.js';
import { colourOf } from '../../core/lore/art.js';

const PAIRS = [
  ['#3a7a4a', '#1a5faa'],
  ['#5fa030', '#0a7888'],
  ['#a07040', '#1048a0'],
  ['#c8a028', '#1898a8'],
  ['#4a8c2a', '#2870c0'],
  ['#8c6432', '#1898a8'],
  ['#c0c8d0', '#1048a0'],
  ['#9050b8', '#1898a8'],
  ['#c05530', '#1a5faa'],
  ['#e0c040', '#0a6878'],
];

/** A world's planet colours and seed: its calendar's picked look, else a pair chosen by its id. */
export function worldLook(world) {
  const id = String(world?.id ?? '');
  const look = world?.clock && typeof world.clock === 'object' ? world.clock.look : null;
  const [land, water] = PAIRS[seedOf(`${id}:colours`) % PAIRS.length];
  return { seed: seedOf(id), land: colourOf(look?.land) ?? land, water: colourOf(look?.water) ?? water };
}

const BAND = 332;
const R = 83;
const C = 90;
let drawn = 0;
const n = (x) => Number(x.toFixed(1));

// A smooth closed blob round (x, y) through `count` points.
function blob(g, x, y, r, count) {
  const pts = [];
  for (let i = 0; i < count; i++) {
    const a = (i / count) * Math.PI * 2;
    const k = r * (0.65 + g() * 0.55);
    pts.push([x + Math.cos(a) * k, y + Math.sin(a) * k * 0.8]);
  }
  let d = `M${n((pts[0][0] + pts[1][0]) / 2)} ${n((pts[0][1] + pts[1][1]) / 2)}`;
  for (let i = 1; i <= count; i++) {
    const p = pts[i % count];
    const q = pts[(i + 1) % count];
    d += `Q${n(p[0])} ${n(p[1])} ${n((p[0] + q[0]) / 2)} ${n((p[1] + q[1]) / 2)}`;
  }
  return `${d}Z`;
}

// Places `count` blobs of radius from `lo` to `hi` so that each clears the
// others, measuring across the band's seam.
function place(g, placed, count, lo, hi) {
  const out = [];
  for (let i = 0; i < count; i++) {
    let spot = null;
    for (let tries = 0; tries < 24 && !spot; tries++) {
      const r = lo + g() * (hi - lo);
      const x = g() * BAND;
      const y = C - R * 0.75 + g() * R * 1.5;
      const clear = placed.every((o) => {
        const dx = Math.min(Math.abs(o.x - x), BAND - Math.abs(o.x - x));
        return Math.hypot(dx, o.y - y) > o.r + r + 4;
      });
      if (clear) spot = { x, y, r };
    }
    if (spot) {
      placed.push(spot);
      out.push(spot);
    }
  }
  return out;
}

/** A planet's markup in a 180-unit box; `spin` turns it. */
export function planetSphere(seed, land, water, { size = 40, spin = false } = {}) {
  const sfx = `p${++drawn}`;
  const L = colourOf(land) ?? PAIRS[0][0];
  const W = colourOf(water) ?? PAIRS[0][1];
  const g = generator((Math.imul(seed >>> 0, 2654435761) + 99991) >>> 0);
  const placed = [];
  const shapes = [];
  for (const s of place(g, placed, 5 + Math.floor(g() * 3), 16, 30)) shapes.push(blob(g, s.x, s.y, s.r, 9));
  for (const s of place(g, placed, 5 + Math.floor(g() * 4), 4, 8)) shapes.push(blob(g, s.x, s.y, s.r, 6));
  const clouds = [];
  for (let i = 0, k = 5 + Math.floor(g() * 4); i < k; i++) {
    const x = g() * BAND;
    const y = C - R + g() * R * 2;
    for (let j = 0; j < 3; j++) clouds.push(`<ellipse cx="${n(x + j * 7)}" cy="${n(y + (g() - 0.5) * 6)}" rx="${n(8 + g() * 8)}" ry="${n(3 + g() * 3)}"/>`);
  }
  const landPaths = shapes.map((d) => `<path d="${d}"/>`).join('');
  const band = `<g fill="${L}">${landPaths}</g><g fill="#fff" opacity=".55">${clouds.join('')}</g>`;
  const turn = spin
    ? `<animateTransform attributeName="transform" type="translate" from="0 0" to="${-BAND} 0" dur="40s" repeatCount="indefinite"/>`
    : '';
  return (
    `<svg viewBox="0 0 180 180" width="${Number(size) || 40}" height="${Number(size) || 40}" aria-hidden="true" focusable="false">` +
    `<defs>` +
    `<clipPath id="globe-${sfx}"><circle cx="${C}" cy="${C}" r="${R}"/></clipPath>` +
    `<filter id="bend-${sfx}" x="-10%" y="-10%" width="120%" height="120%"><feTurbulence type="fractalNoise" baseFrequency=".012" numOctaves="1" seed="${seed % 1000}"/><feDisplacementMap in="SourceGraphic" scale="14"/></filter>` +
    `<radialGradient id="light-${sfx}" cx=".32" cy=".3" r=".75"><stop offset="0" stop-color="#fff" stop-opacity=".28"/><stop offset=".6" stop-color="#fff" stop-opacity="0"/></radialGradient>` +
    `<radialGradient id="night-${sfx}" cx=".78" cy=".8" r=".8"><stop offset=".35" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity=".6"/></radialGradient>` +
    `<radialGradient id="glow-${sfx}" cx=".5" cy=".5" r=".5"><stop offset=".86" stop-color="${W}" stop-opacity="0"/><stop offset="1" stop-color="${W}" stop-opacity=".7"/></radialGradient>` +
    `</defs>` +
    `<circle cx="${C}" cy="${C}" r="${R + 5}" fill="url(#glow-${sfx})"/>` +
    `<circle cx="${C}" cy="${C}" r="${R}" fill="${W}"/>` +
    `<g clip-path="url(#globe-${sfx})"><g filter="url(#bend-${sfx})"><g>${turn}<g transform="translate(${C - BAND / 2} 0)">${band}<g transform="translate(${BAND} 0)">${band}</g></g></g></g></g>` +
    `<circle cx="${C}" cy="${C}" r="${R}" fill="url(#light-${sfx})"/>` +
    `<circle cx="${C}" cy="${C}" r="${R}" fill="url(#night-${sfx})"/>` +
    `<ellipse cx="62" cy="54" rx="16" ry="9" fill="#fff" opacity=".22" transform="rotate(-35 62 54)"/>` +
    `</svg>`
  );
}
