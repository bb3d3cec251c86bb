// A moon's icon: one of the fixed shapes, or the moon's own face made from its
// id (seas, craters, an optional lumpy rim and a crack, crystals or a broken
// wedge). Markup is built from numbers and our own strings only; an entry id
// seeds the generator and never enters the markup, and every mask id is new.

/** FNV-1a over the text's code points, 32-bit. */
export function seedOf(text) {
  let h = 0x811c9dc5;
  for (const ch of String(text ?? '')) {
    h ^= ch.codePointAt(0);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** The shared generator: s ← s·1664525 + 1013904223 (mod 2³²), answering (low 31 bits) / 2147483647. */
export function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return (s & 0x7fffffff) / 2147483647;
  };
}

/** The moon icons a moon entry may pick, with their labels. */
export const MOON_SHAPES = Object.freeze([
  ['moon/simple', 'Simple'],
  ['moon/cratered', 'Cratered'],
  ['moon/crescent', 'Crescent'],
  ['moon/shards', 'Shards'],
  ['moon/split', 'Broken in half'],
  ['moon/cracked', 'Cracked'],
  ['moon/irregular', 'Irregular'],
  ['moon/belt', 'Debris belt'],
  ['moon/twin', 'Twin'],
  ['moon/halo', 'Haloed'],
  ['moon/auto', 'Plain'],
  ['moon/auto-cracked', 'Cracked'],
  ['moon/auto-crystals', 'Crystals'],
  ['moon/auto-shattered', 'Shattered'],
  ['moon/auto-irregular', 'Plain'],
  ['moon/auto-cracked-irregular', 'Cracked'],
  ['moon/auto-crystals-irregular', 'Crystals'],
  ['moon/auto-shattered-irregular', 'Shattered'],
]);
const KNOWN = new Set(MOON_SHAPES.map(([k]) => k));

/** The icon key a moon wears: its own pick when known, else its own plain face. */
export function moonShapeOf(entry) {
  return typeof entry?.icon === 'string' && KNOWN.has(entry.icon) ? entry.icon : 'moon/auto';
}

let masks = 0;
const n = (x) => Number(x.toFixed(2));
const circle = (cx, cy, r, more = '') => `<circle cx="${n(cx)}" cy="${n(cy)}" r="${n(r)}"${more}/>`;
const poly = (pts, more = '') => `<polygon points="${pts.map(([x, y]) => `${n(x)},${n(y)}`).join(' ')}"${more}/>`;
const CUT = ' fill="#000"';

function svg(body, cuts, extra = '') {
  const id = `moon-mask-${++masks}`;
  return (
    `<svg viewBox="0 0 24 24" width="100%" height="100%" aria-hidden="true" focusable="false">` +
    `<defs><mask id="${id}"><rect width="24" height="24" fill="#fff"/>${cuts}</mask></defs>` +
    `<g fill="currentColor" mask="url(#${id})">${body}</g>${extra}</svg>`
  );
}

const DISC = circle(12, 12, 9);

const FIXED = {
  'moon/simple': () => svg(DISC, ''),
  'moon/cratered': () => svg(DISC, [circle(9, 9, 2.2, CUT), circle(15, 13, 1.6, CUT), circle(10.5, 16, 1.1, CUT)].join('')),
  'moon/crescent': () => svg(DISC, circle(15.5, 10, 8, CUT)),
  'moon/shards': () =>
    svg(
      [poly([[6, 5], [13, 3], [11, 11]]), poly([[14, 5], [20, 9], [15, 13]]), poly([[4, 12], [10, 13], [7, 20]]), poly([[12, 14], [19, 15], [14, 21]])].join(''),
      '',
    ),
  'moon/split': () => svg(`<path d="M11 3 A9 9 0 0 0 11 21 Z"/><path d="M13.5 3.6 A9 9 0 0 1 13.5 20.4 L15 12 Z"/>`, ''),
  'moon/cracked': () => svg(DISC, `<polyline points="5,7 9,10 8,13 12,14 14,18 17,19" fill="none" stroke="#000" stroke-width="1.1"/>`),
  'moon/irregular': () => svg(poly([[12, 3], [17, 4.5], [21, 10], [20, 16], [15, 20.5], [9, 21], [4, 16.5], [3.5, 9.5], [7, 4.5]]), ''),
  'moon/belt': () =>
    svg(circle(12, 12, 7), '', `<ellipse cx="12" cy="12" rx="11" ry="3" fill="none" stroke="currentColor" stroke-width="1" stroke-dasharray="1.5 1.2" transform="rotate(-18 12 12)"/>`),
  'moon/twin': () => svg(circle(9, 13, 6.5) + circle(18.5, 6.5, 3.5), ''),
  'moon/halo': () => svg(circle(12, 12, 7), '', `<circle cx="12" cy="12" r="10.5" fill="none" stroke="currentColor" stroke-width=".8" stroke-dasharray="1.4 1.1"/>`),
};

function lumpy(id) {
  const g = generator(seedOf(`Irregular:${id}`));
  const count = 9 + Math.floor(g() * 4);
  const pts = [];
  for (let i = 0; i < count; i++) {
    const a = (i / count) * Math.PI * 2;
    const r = 9 * (0.8 + g() * 0.2);
    pts.push([12 + Math.cos(a) * r, 12 + Math.sin(a) * r]);
  }
  return poly(pts);
}

function face(id) {
  const g = generator((Math.imul(seedOf(id), 2654435761) ^ 0xdeadbeef) >>> 0);
  const inDisc = (limit) => {
    const a = g() * Math.PI * 2;
    const r = Math.sqrt(g()) * limit;
    return [12 + Math.cos(a) * r, 12 + Math.sin(a) * r];
  };
  const seas = [];
  for (let i = 0, k = 1 + Math.floor(g() * 3); i < k; i++) {
    const [x, y] = inDisc(5);
    seas.push({ x, y, rx: 2 + g() * 2, ry: 1.5 + g() * 1.5, turn: g() * 180 });
  }
  const craters = [];
  for (let i = 0, k = 1 + Math.floor(g() * 2); i < k; i++) craters.push({ at: inDisc(6), r: 1.6 + g() * 0.8 });
  for (let i = 0, k = 3 + Math.floor(g() * 3); i < k; i++) craters.push({ at: inDisc(7), r: 0.8 + g() * 0.5 });
  // The small craters are too small to draw at this size but keep their draws.
  for (let i = 0, k = 6 + Math.floor(g() * 6); i < k; i++) {
    inDisc(8);
    g();
  }
  return { seas, craters };
}

function crack(id) {
  const g = generator(seedOf(`Cracked:${id}`));
  const a = g() * Math.PI * 2;
  const pts = [];
  for (let i = 0; i <= 6; i++) {
    const t = -1 + (2 * i) / 6;
    const wobble = (g() - 0.5) * 3;
    pts.push([12 + Math.cos(a) * 9.5 * t - Math.sin(a) * wobble, 12 + Math.sin(a) * 9.5 * t + Math.cos(a) * wobble]);
  }
  const branch = g() < 0.5 ? null : [pts[3], [pts[3][0] + (g() - 0.5) * 8, pts[3][1] + (g() - 0.5) * 8]];
  return { pts, branch };
}

function crystals(id) {
  const g = generator(seedOf(`Crystals:${id}`));
  const count = 4 + Math.floor(g() * 2);
  const heights = Array.from({ length: count }, () => 3 + g() * 5);
  // The tallest never stands in the middle.
  const mid = Math.floor(count / 2);
  const top = heights.indexOf(Math.max(...heights));
  if (top === mid) [heights[0], heights[mid]] = [heights[mid], heights[0]];
  const side = g() < 0.5 ? -1 : 1;
  return heights.map((h, i) => {
    const a = (side * Math.PI) / 2 + ((i - (count - 1) / 2) * 0.42);
    const bx = 12 + Math.cos(a) * 6;
    const by = 18 + Math.sin(a) * 2;
    return poly([
      [bx - 1, by],
      [bx, by - h],
      [bx + 1, by],
    ]);
  });
}

function shattered(id) {
  const g = generator(seedOf(`Shattered:${id}`));
  const a = g() * Math.PI * 2;
  const spread = 0.45 + g() * 0.3;
  const wedge = [
    [12 + Math.cos(a) * 3, 12 + Math.sin(a) * 3],
    [12 + Math.cos(a - spread) * 11, 12 + Math.sin(a - spread) * 11],
    [12 + Math.cos(a + spread) * 11, 12 + Math.sin(a + spread) * 11],
  ];
  const shards = [];
  for (let i = 0, k = 2 + Math.floor(g() * 2); i < k; i++) {
    const d = 10.5 + g() * 1.5;
    const b = a + (g() - 0.5) * spread * 2;
    const cx = 12 + Math.cos(b) * d;
    const cy = 12 + Math.sin(b) * d;
    const s = 0.8 + g() * 0.8;
    shards.push(poly([[cx - s, cy], [cx, cy - s * 1.4], [cx + s, cy + s * 0.5]]));
  }
  return { wedge: poly(wedge, CUT), shards: shards.join('') };
}

/** A moon icon's markup, 24 × 24, in the current colour. */
export function moonSvg(key, { id = '' } = {}) {
  const k = KNOWN.has(key) ? key : 'moon/auto';
  if (FIXED[k]) return FIXED[k]();
  const irregular = k.endsWith('-irregular');
  const feature = k.slice('moon/auto'.length).replace('-irregular', '').replace('-', '');
  const body = irregular ? lumpy(id) : DISC;
  const { seas, craters } = face(id);
  let cuts = seas
    .map((s) => `<ellipse cx="${n(s.x)}" cy="${n(s.y)}" rx="${n(s.rx)}" ry="${n(s.ry)}" transform="rotate(${n(s.turn)} ${n(s.x)} ${n(s.y)})" fill="#000" fill-opacity=".35"/>`)
    .join('');
  let extra = '';
  let shown = craters;
  if (feature === 'cracked') {
    const c = crack(id);
    shown = craters.filter((cr) => !c.pts.some(([x, y]) => Math.hypot(x - cr.at[0], y - cr.at[1]) < cr.r + 0.6));
    const line = (pts) => `<polyline points="${pts.map(([x, y]) => `${n(x)},${n(y)}`).join(' ')}" fill="none" stroke="#000" stroke-width="1"/>`;
    cuts += line(c.pts) + (c.branch ? line(c.branch) : '');
  }
  cuts += shown.map((c) => circle(c.at[0], c.at[1], c.r, ' fill="#000" fill-opacity=".6"')).join('');
  let drawn = body;
  if (feature === 'crystals') {
    drawn = `<g transform="translate(1.2 -1.2) scale(.84)" transform-origin="12 12">${body}</g>`;
    extra = `<g fill="currentColor" opacity=".9">${crystals(id).join('')}</g>`;
  } else if (feature === 'shattered') {
    const s = shattered(id);
    cuts += s.wedge;
    extra = `<g fill="currentColor">${s.shards}</g>`;
  }
  return svg(drawn, cuts, extra);
}
