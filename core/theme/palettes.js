// The two palette texts: the library shared with the maker's other programs
// (`palettes.json`) and a single palette's file (`.quirtheme`). Either may
// have been written by someone else, so every way in is a filter: unknown
// tokens and anything not plainly a colour are dropped, names are cleaned,
// and text that is not such a file reads as nothing rather than half a palette.
// Pure: no storage, no commands, no page.

export const LIBRARY_KIND = 'quirel-palettes';
export const PALETTE_KIND = 'quirel-palette';
export const FORMAT = 1;

const NAME_LIMIT = 60;
const UNTITLED = 'Untitled palette';
const ID_PATTERN = /^own-[a-z0-9-]{1,32}$/i;
const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const CHANNEL = String.raw`\s*\d{1,3}\s*`;
const ALPHA = String.raw`\s*(?:0|1|0?\.\d+)\s*`;
const RGB = new RegExp(String.raw`^rgba?\(${CHANNEL},${CHANNEL},${CHANNEL}(?:,${ALPHA})?\)$`, 'i');

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

/** Whether the value is a colour text a palette may hold (after trimming). */
export function isColour(value) {
  if (typeof value !== 'string') return false;
  const text = value.trim();
  return HEX.test(text) || RGB.test(text);
}

/**
 * The entries of `raw` whose name is among `known` and whose value is a
 * colour, each trimmed, in the order of `known`.
 */
export function cleanTokens(raw, known) {
  const out = {};
  if (!isRecord(raw)) return out;
  for (const name of known || []) {
    if (own(raw, name) && isColour(raw[name])) out[name] = raw[name].trim();
  }
  return out;
}

/**
 * One line of at most 60 characters: runs of white space (and control
 * characters) made one space, trimmed; the fallback when nothing is left.
 */
export function cleanName(raw, fallback = UNTITLED) {
  if (typeof raw !== 'string') return fallback;
  const text = raw.replace(/[\s\p{Cc}]+/gu, ' ').trim();
  if (text === '') return fallback;
  return cut(text, NAME_LIMIT);
}

// The first `n` characters, never splitting a character in two.
function cut(text, n) {
  const chars = Array.from(text);
  return chars.length <= n ? text : chars.slice(0, n).join('');
}

const length = (text) => Array.from(text).length;

function parse(text) {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function randomBase36(n) {
  let out = '';
  while (out.length < n) {
    const bytes = new Uint8Array(n);
    if (globalThis.crypto?.getRandomValues) {
      globalThis.crypto.getRandomValues(bytes);
    } else {
      for (let i = 0; i < n; i += 1) bytes[i] = Math.floor(Math.random() * 256);
    }
    // Bytes from 252 up are skipped so every character is equally likely.
    for (const b of bytes) if (b < 252 && out.length < n) out += BASE36[b % 36];
  }
  return out;
}

/** A new palette id ("own-" and 8 base-36 characters) not among `taken`. */
export function mintPaletteId(taken = []) {
  const used = taken instanceof Set ? taken : new Set(taken);
  for (;;) {
    const id = `own-${randomBase36(8)}`;
    if (!used.has(id)) return id;
  }
}

function palettesOf(data, known) {
  if (!isRecord(data) || data.kind !== LIBRARY_KIND || data.format !== FORMAT) return [];
  if (!Array.isArray(data.palettes)) return [];
  const used = new Set();
  const out = [];
  for (const entry of data.palettes) {
    if (!isRecord(entry)) continue;
    const tokens = cleanTokens(entry.tokens, known);
    // A palette that would change nothing when chosen is never listed.
    if (Object.keys(tokens).length === 0) continue;
    let id = typeof entry.id === 'string' ? entry.id.trim() : '';
    id = ID_PATTERN.test(id) ? id.toLowerCase() : '';
    if (id === '' || used.has(id)) id = mintPaletteId(used);
    used.add(id);
    out.push({ id, name: cleanName(entry.name), tokens });
  }
  return out;
}

/** The palettes of a library text, in file order; an empty list for anything unusable. */
export function readLibrary(text, known) {
  return palettesOf(parse(text), known);
}

/** The library text: two-space JSON, keys in their fixed order, no final newline. */
export function writeLibrary(palettes) {
  const list = Array.isArray(palettes) ? palettes : [];
  return JSON.stringify(
    {
      kind: LIBRARY_KIND,
      format: FORMAT,
      palettes: list.map((p) => ({ id: p.id, name: p.name, tokens: p.tokens })),
    },
    null,
    2,
  );
}

/**
 * {name, tokens} of a palette file, or null. A library file is taken too
 * (its first usable palette). Any id in the file is ignored.
 */
export function readPaletteFile(text, known) {
  const data = parse(text);
  if (!isRecord(data) || data.format !== FORMAT) return null;
  if (data.kind === LIBRARY_KIND) {
    const [first] = palettesOf(data, known);
    return first ? { name: first.name, tokens: first.tokens } : null;
  }
  if (data.kind !== PALETTE_KIND) return null;
  const tokens = cleanTokens(data.tokens, known);
  if (Object.keys(tokens).length === 0) return null;
  return { name: cleanName(data.name), tokens };
}

/** The text of a palette file for {name, tokens}; it carries no id. */
export function writePaletteFile(palette) {
  return JSON.stringify(
    { kind: PALETTE_KIND, format: FORMAT, name: cleanName(palette?.name), tokens: palette?.tokens ?? {} },
    null,
    2,
  );
}

/** The wanted name, cleaned, stepped past every taken name (case ignored) with " 2", " 3"… */
export function nameNotTaken(wanted, taken = []) {
  const name = cleanName(wanted);
  const used = new Set([...taken].map((t) => cleanName(t).toLowerCase()));
  if (!used.has(name.toLowerCase())) return name;
  for (let n = 2; ; n += 1) {
    const tail = ` ${n}`;
    const candidate = cut(name, NAME_LIMIT - length(tail)).trimEnd() + tail;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}
