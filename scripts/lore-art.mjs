// Draws the program's own entry drawings under shell/lore/art/: one black
// filled shape on a 512 frame per drawing (plain geometric figures, a shape
// chosen from the drawing's name), the magic set in colour, the female and
// both-forms race drawings, and the fifteen type medallions, whose SVG sources
// are kept in art/src/ and encoded to WebP with cwebp (Debian's "webp").
// Then run scripts/lore-ink.mjs to measure where the ink sits.
//
//   node scripts/lore-art.mjs [--no-webp]

import { mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { SETS, fileOf } from '../core/lore/art.js';
import { seedOf, generator } from '../core/lore/moons.js';
import { MEDALLIONS, TYPES } from '../core/lore/types.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const art = join(root, 'shell', 'lore', 'art');
const n = (x) => Number(x.toFixed(1));

// A star or polygon round (cx, cy): `points` tips, inner radius a fraction of the outer.
function star(cx, cy, r, points, inner, turn) {
  const pts = [];
  const steps = inner >= 1 ? points : points * 2;
  for (let i = 0; i < steps; i++) {
    const a = turn + (i / steps) * Math.PI * 2;
    const k = inner >= 1 || i % 2 === 0 ? r : r * inner;
    pts.push([cx + Math.cos(a) * k, cy + Math.sin(a) * k]);
  }
  return `M${pts.map(([x, y]) => `${n(x)} ${n(y)}`).join('L')}Z`;
}

// The figure of one drawing: its name picks the number of tips, their depth,
// the turn and how much of the frame it fills.
function figure(name) {
  const g = generator(seedOf(name));
  const points = 3 + Math.floor(g() * 6);
  const inner = g() < 0.3 ? 1 : 0.38 + g() * 0.4;
  const r = 150 + g() * 90;
  const cx = 256 + (g() - 0.5) * 60;
  const cy = 256 + (g() - 0.5) * 60;
  return star(cx, cy, r, points, inner, g() * Math.PI);
}

const svg = (body) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">${body}</svg>\n`;

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

rmSync(art, { recursive: true, force: true });
const HUES = ['#7840c0', '#c05530', '#2870c0', '#4a8c2a', '#c8a028', '#9c3d54'];
let count = 0;
for (const set of SETS) {
  for (const name of set.drawings) {
    const key = `${set.key}/${name}`;
    const d = figure(key);
    const fill = set.key === 'magic' ? HUES[seedOf(key) % HUES.length] : '#000';
    write(join(art, fileOf(key)), svg(`<path fill="${fill}" d="${d}"/>`));
    count += 1;
  }
}
for (const race of ['dwarf', 'elf', 'goblin', 'halfling', 'human']) {
  write(join(art, fileOf(`race/${race}`, 'female')), svg(`<path fill="#000" d="${figure(`race/${race}:female`)}"/>`));
  // Both forms: the two figures side by side, smaller.
  const g = generator(seedOf(`race/${race}:both`));
  const left = star(170, 270, 120, 3 + Math.floor(g() * 5), 0.5, g());
  const right = star(350, 250, 130, 3 + Math.floor(g() * 5), 0.5, g());
  write(join(art, fileOf(`race/${race}`, 'both')), svg(`<path fill="#000" d="${left}${right}"/>`));
  count += 2;
}

const webp = !process.argv.includes('--no-webp');
for (const t of TYPES) {
  const file = MEDALLIONS[t.key];
  const g = generator(seedOf(`medallion:${t.key}`));
  const ring = `<circle cx="256" cy="256" r="236" fill="${t.colour}"/><circle cx="256" cy="256" r="200" fill="none" stroke="#fff" stroke-opacity=".55" stroke-width="14"/>`;
  const mark = `<path fill="#fff" d="${star(256, 256, 130, 4 + Math.floor(g() * 5), 0.45 + g() * 0.2, g() * Math.PI)}"/>`;
  const source = join(art, 'src', `lore-${file}.svg`);
  write(source, svg(ring + mark));
  if (webp) {
    const png = join(art, 'src', `lore-${file}.png`);
    execFileSync('convert', ['-background', 'none', source, png]);
    execFileSync('cwebp', ['-quiet', '-q', '88', '-alpha_q', '100', png, '-o', join(art, `lore-${file}.webp`)]);
    rmSync(png);
  }
}
console.log(`${count} drawings, ${TYPES.length} medallions`);
