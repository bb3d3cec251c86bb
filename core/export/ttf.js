// Reads the few numbers of a TrueType font that the writers need to size and
// embed a drop-cap letter. A malformed font is read as far as its bytes allow:
// reads past the end answer 0.

const NEEDED = ['head', 'hhea', 'hmtx', 'cmap', 'OS/2', 'name'];

/** The font's family, measures, embedding flag and per-letter glyph tests; throws a message. */
export function readTtf(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const u8 = (at) => (at >= 0 && at < b.length ? b[at] : 0);
  const u16 = (at) => (u8(at) << 8) | u8(at + 1);
  const s16 = (at) => {
    const v = u16(at);
    return v >= 0x8000 ? v - 0x10000 : v;
  };
  const u32 = (at) => ((u16(at) << 16) >>> 0) + u16(at + 2);

  const tables = new Map();
  const count = u16(4);
  for (let i = 0; i < count; i++) {
    const rec = 12 + 16 * i;
    const tag = String.fromCharCode(u8(rec), u8(rec + 1), u8(rec + 2), u8(rec + 3));
    tables.set(tag, u32(rec + 8)); // a later record with the same tag wins
  }
  for (const tag of NEEDED) {
    if (!tables.has(tag)) throw new Error(`The font has no ${tag} table`);
  }

  const head = tables.get('head');
  // Zero would divide every measure away; no real face has it.
  const unitsPerEm = u16(head + 18) || 1000;
  const box = [s16(head + 36), s16(head + 38), s16(head + 40), s16(head + 42)];

  const hhea = tables.get('hhea');
  const ascent = s16(hhea + 4);
  const descent = -s16(hhea + 6);
  const metricsCount = u16(hhea + 34);

  const os2 = tables.get('OS/2');
  const mayEmbed = (u16(os2 + 8) & 2) === 0;
  const statedCap = s16(os2 + 88);
  const capHeight = u16(os2) >= 2 && statedCap > 0 ? statedCap : Math.round(unitsPerEm * 0.7);

  const cmap = tables.get('cmap');
  let sub = null;
  const records = u16(cmap + 2);
  for (let i = 0; i < records; i++) {
    const rec = cmap + 4 + 8 * i;
    if (u16(rec) === 3 && u16(rec + 2) === 1) sub = cmap + u32(rec + 4);
  }
  if (sub === null || u16(sub) !== 4) throw new Error('The font has no Unicode character map');
  const segments = u16(sub + 6) / 2;
  const ends = sub + 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const ranges = deltas + 2 * segments;

  function glyphOf(cp) {
    if (!(cp >= 0 && cp <= 0xffff)) return 0;
    for (let s = 0; s < segments; s++) {
      if (u16(ends + 2 * s) < cp) continue;
      const start = u16(starts + 2 * s);
      if (cp < start) return 0;
      const delta = u16(deltas + 2 * s);
      const rangeAt = ranges + 2 * s;
      const range = u16(rangeAt);
      if (range === 0) return (cp + delta) % 65536;
      const id = u16(rangeAt + range + 2 * (cp - start));
      return id === 0 ? 0 : (id + delta) % 65536;
    }
    return 0;
  }

  const hmtx = tables.get('hmtx');
  const advanceOfGlyph = (g) => u16(hmtx + 4 * Math.max(0, Math.min(g, metricsCount - 1)));

  const name = tables.get('name');
  let family = '';
  const names = u16(name + 2);
  const strings = name + u16(name + 4);
  for (let i = 0; i < names; i++) {
    const rec = name + 6 + 12 * i;
    if (u16(rec) !== 3 || u16(rec + 6) !== 1) continue;
    const length = u16(rec + 8);
    const at = strings + u16(rec + 10);
    const units = [];
    for (let k = 0; k + 1 < length; k += 2) units.push(u16(at + k));
    family = String.fromCharCode(...units);
  }

  return {
    family,
    unitsPerEm,
    box,
    ascent,
    descent,
    capHeight,
    mayEmbed,
    has: (cp) => glyphOf(cp) !== 0,
    advance: (cp) => advanceOfGlyph(glyphOf(cp)),
  };
}
