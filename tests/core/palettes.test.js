import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FORMAT,
  LIBRARY_KIND,
  PALETTE_KIND,
  cleanName,
  cleanTokens,
  isColour,
  mintPaletteId,
  nameNotTaken,
  readLibrary,
  readPaletteFile,
  writeLibrary,
  writePaletteFile,
} from '../../core/theme/palettes.js';

const KNOWN = ['--chrome', '--paper', '--paper-ink', '--shade'];
const library = (palettes, extra = {}) => JSON.stringify({ kind: LIBRARY_KIND, format: 1, palettes, ...extra });
const paletteFile = (fields) => JSON.stringify({ kind: PALETTE_KIND, format: 1, ...fields });

test('the constants', () => {
  assert.equal(LIBRARY_KIND, 'quirel-palettes');
  assert.equal(PALETTE_KIND, 'quirel-palette');
  assert.equal(FORMAT, 1);
});

test('isColour takes only the hex and rgb forms', () => {
  const yes = ['#ABC', ' #a1b2c3d4 ', '#a1b2c3', 'rgba(0, 0, 0, .55)', 'rgb(30,45,70)', 'RGB( 1 , 2 , 3 )',
    'rgba(0,0,0,0)', 'rgba(0,0,0,1)', 'rgba(0,0,0,0.5)', 'rgb(999,0,0)'];
  const no = ['#abcd', '#abcde', '#ggg', 'abc', 'rgba(0,0,0,1.0)', 'rgba(0,0,0,.)', 'rgba(0,0,0,2)',
    'hsl(0,0%,0%)', 'transparent', 'red', 'rgb(1,2)', 'rgb(1,2,3,4,5)', 'rgb(1000,0,0)', 'rgb(-1,0,0)',
    'rgb(1.5,0,0)', 'rgba(0,0,0,50%)', '#abc;background:url(x)', 'rgb(0,0,0) red', '', null, 123, ['#abc'], { a: 1 }];
  for (const v of yes) assert.equal(isColour(v), true, String(v));
  for (const v of no) assert.equal(isColour(v), false, JSON.stringify(v));
});

test('cleanTokens keeps known names with colour values, trimmed', () => {
  assert.deepEqual(
    cleanTokens({ '--chrome': ' #fff ', '--paper': 'red', '--evil': '#000', '--shade': 5, '--paper-ink': '#111' }, KNOWN),
    { '--chrome': '#fff', '--paper-ink': '#111' },
  );
  for (const raw of [null, undefined, 'text', 7, ['#fff'], true]) assert.deepEqual(cleanTokens(raw, KNOWN), {});
  // An own "__proto__" key from parsed text is only ever a dropped name.
  const hostile = JSON.parse('{"__proto__": {"--chrome": "#fff"}, "constructor": "#000"}');
  const clean = cleanTokens(hostile, [...KNOWN, 'constructor']);
  assert.deepEqual(clean, { constructor: '#000' });
  assert.equal(Object.getPrototypeOf(clean), Object.prototype);
  // Inherited names do not count as given.
  assert.deepEqual(cleanTokens(Object.create({ '--chrome': '#fff' }), KNOWN), {});
});

test('cleanName makes one line of at most 60 characters', () => {
  assert.equal(cleanName('  Warm \n  night\t sky '), 'Warm night sky');
  for (const raw of ['', '   ', '\n\t', undefined, null, 42, {}]) assert.equal(cleanName(raw), 'Untitled palette');
  assert.equal(cleanName('', 'My palette'), 'My palette');
  const seventy = 'abcdefghij'.repeat(7);
  assert.equal(cleanName(seventy), seventy.slice(0, 60));
  assert.equal(cleanName('a\u0000b\u0007c'), 'a b c');
  assert.equal(cleanName('line\u2028break'), 'line break');
  // Characters, not code units: a character outside the basic plane is never cut in half.
  const faces = '😀'.repeat(70);
  assert.equal(Array.from(cleanName(faces)).length, 60);
  assert.equal(cleanName(faces), '😀'.repeat(60));
});

test('readLibrary reads nothing from text that is not a library', () => {
  const cases = ['', '{', '[]', '"text"', 'null', '42', library([{ id: 'own-a', name: 'A', tokens: { '--chrome': '#fff' } }], { format: 2 }),
    library([{ id: 'own-a', tokens: { '--chrome': '#fff' } }], { format: '1' }),
    library([{ id: 'own-a', tokens: { '--chrome': '#fff' } }], { kind: 'quirel-palette' }),
    JSON.stringify({ kind: LIBRARY_KIND, format: 1, palettes: { 0: { id: 'own-a', tokens: { '--chrome': '#fff' } } } }),
    JSON.stringify({ kind: LIBRARY_KIND, format: 1 })];
  for (const text of cases) assert.deepEqual(readLibrary(text, KNOWN), [], text);
  for (const text of [undefined, null, 5, {}]) assert.deepEqual(readLibrary(text, KNOWN), []);
});

test('readLibrary filters each palette and keeps file order', () => {
  const text = library([
    'not a palette',
    null,
    [],
    { id: 'own-gone', name: 'Nothing usable', tokens: { '--evil': '#000', '--chrome': 'red' } },
    { id: 'own-one', name: 'One', tokens: { '--chrome': 'red', '--paper': '#eee', '--other': '#111' } },
    { id: 'own-two', name: 'Two', tokens: 'oops' },
    { id: 'own-three', name: '  Three ', tokens: { '--shade': 'rgba(0, 0, 0, .2)' }, extra: 'dropped' },
  ]);
  assert.deepEqual(readLibrary(text, KNOWN), [
    { id: 'own-one', name: 'One', tokens: { '--paper': '#eee' } },
    { id: 'own-three', name: 'Three', tokens: { '--shade': 'rgba(0, 0, 0, .2)' } },
  ]);
});

test('readLibrary mends ids: lower-cased, replaced when unusable or used twice', () => {
  const t = { '--chrome': '#123456' };
  const text = library([
    { id: 'own-abc', name: 'First', tokens: t },
    { id: 'own-abc', name: 'Copy', tokens: { '--chrome': '#654321' } },
    { id: ' OWN-Abc-9 ', name: 'Upper', tokens: t },
    { id: 'graphite', name: 'Built-in id', tokens: t },
    { id: 'own-', name: 'Bare', tokens: t },
    { id: `own-${'a'.repeat(33)}`, name: 'Too long', tokens: t },
    { id: 'own-a_b', name: 'Underscore', tokens: t },
    { id: 17, name: 'Number', tokens: t },
    { name: 'None', tokens: t },
  ]);
  const read = readLibrary(text, KNOWN);
  assert.equal(read.length, 9);
  assert.equal(read[0].id, 'own-abc');
  assert.notEqual(read[1].id, 'own-abc');
  assert.deepEqual(read[1].tokens, { '--chrome': '#654321' }, 'the copy keeps its colours');
  assert.equal(read[2].id, 'own-abc-9');
  const ids = read.map((p) => p.id);
  assert.equal(new Set(ids).size, ids.length);
  for (const id of ids) assert.match(id, /^own-[a-z0-9-]{1,32}$/);
  for (const p of read.slice(3)) assert.match(p.id, /^own-[0-9a-z]{8}$/);
  assert.equal(read[8].name, 'None');
});

test('a library survives writing and reading back, and writes the same text twice', () => {
  const palettes = [
    { id: 'own-sea', name: 'Sea', tokens: { '--chrome': '#102030', '--shade': 'rgba(0, 0, 0, .5)' } },
    { id: 'own-sand', name: 'Sand', tokens: { '--paper': '#fafafa' } },
  ];
  const text = writeLibrary(palettes);
  assert.equal(text, writeLibrary(palettes));
  assert.deepEqual(readLibrary(text, KNOWN), palettes);
  assert.ok(text.startsWith('{\n  "kind": "quirel-palettes",\n  "format": 1,\n  "palettes": [\n    {\n      "id": "own-sea",\n      "name": "Sea",\n      "tokens"'));
  assert.ok(!text.endsWith('\n'));
  assert.equal(writeLibrary(undefined), '{\n  "kind": "quirel-palettes",\n  "format": 1,\n  "palettes": []\n}');
  // Extra fields on a palette in memory never reach the file.
  assert.ok(!writeLibrary([{ ...palettes[0], own: true }]).includes('"own"'));
});

test('readPaletteFile takes a palette file or a library, never an id', () => {
  assert.deepEqual(readPaletteFile(paletteFile({ id: 'own-x', name: ' Warm\nnight ', tokens: { '--paper': '#fff', '--x': '#000' } }), KNOWN), {
    name: 'Warm night',
    tokens: { '--paper': '#fff' },
  });
  assert.deepEqual(readPaletteFile(paletteFile({ tokens: { '--paper': '#fff' } }), KNOWN), { name: 'Untitled palette', tokens: { '--paper': '#fff' } });
  const lib = library([
    { id: 'own-bad', name: 'Unusable', tokens: { '--paper': 'blue' } },
    { id: 'own-good', name: 'Usable', tokens: { '--paper-ink': '#222' } },
  ]);
  assert.deepEqual(readPaletteFile(lib, KNOWN), { name: 'Usable', tokens: { '--paper-ink': '#222' } });

  const refused = ['', '{', '[]', 'null', library([]),
    paletteFile({ tokens: { '--paper': 'white' } }),
    paletteFile({ tokens: ['#fff'] }),
    JSON.stringify({ kind: PALETTE_KIND, format: 2, tokens: { '--paper': '#fff' } }),
    JSON.stringify({ kind: PALETTE_KIND, format: '1', tokens: { '--paper': '#fff' } }),
    JSON.stringify({ kind: 'sagery-world', format: 1, tokens: { '--paper': '#fff' } }),
    JSON.stringify({ format: 1, tokens: { '--paper': '#fff' } })];
  for (const text of refused) assert.equal(readPaletteFile(text, KNOWN), null, text);
});

test('writePaletteFile writes name and tokens in order, cleaned, without an id', () => {
  const text = writePaletteFile({ id: 'own-x', name: '  Sea  ', tokens: { '--paper': '#fff' } });
  assert.equal(text, '{\n  "kind": "quirel-palette",\n  "format": 1,\n  "name": "Sea",\n  "tokens": {\n    "--paper": "#fff"\n  }\n}');
  assert.deepEqual(readPaletteFile(text, KNOWN), { name: 'Sea', tokens: { '--paper': '#fff' } });
});

test('nameNotTaken steps past taken names, inside the limit', () => {
  assert.equal(nameNotTaken('Warm', []), 'Warm');
  assert.equal(nameNotTaken('Warm', ['warm']), 'Warm 2');
  assert.equal(nameNotTaken(' Warm ', ['warm', 'WARM 2']), 'Warm 3');
  assert.equal(nameNotTaken('Warm', ['Cool']), 'Warm');
  assert.equal(nameNotTaken('', ['untitled palette']), 'Untitled palette 2');

  const sixty = `${'a'.repeat(57)} bc`;
  assert.equal(sixty.length, 60);
  assert.equal(nameNotTaken(sixty, [sixty]), `${'a'.repeat(57)} 2`, 'cut to 58, trailing space removed');
  const taken = [sixty];
  for (let n = 2; n <= 10; n += 1) taken.push(nameNotTaken(sixty, taken));
  assert.equal(taken.at(-1), `${'a'.repeat(57)} 10`);
  for (const name of taken) assert.ok(name.length <= 60, name);
});

test('mintPaletteId never answers a taken id', () => {
  const taken = new Set();
  for (let i = 0; i < 2000; i += 1) {
    const id = mintPaletteId(taken);
    assert.match(id, /^own-[0-9a-z]{8}$/);
    assert.ok(!taken.has(id));
    taken.add(id);
  }
  assert.match(mintPaletteId(['own-aaaaaaaa']), /^own-[0-9a-z]{8}$/);
});

test('huge and deep hostile texts read safely', () => {
  const longName = 'n'.repeat(1_000_000);
  const many = Array.from({ length: 20_000 }, (_, i) => ({
    id: 'own-same',
    name: i === 0 ? longName : `P${i}`,
    tokens: { '--chrome': '#000000', '--junk': 'x'.repeat(50) },
  }));
  const text = library(many);
  assert.ok(text.length > 2_000_000);
  const read = readLibrary(text, KNOWN);
  assert.equal(read.length, 20_000);
  assert.equal(read[0].name.length, 60);
  assert.equal(new Set(read.map((p) => p.id)).size, 20_000);

  const deep = `${'['.repeat(100_000)}${']'.repeat(100_000)}`;
  assert.deepEqual(readLibrary(deep, KNOWN), []);
  assert.equal(readPaletteFile(deep, KNOWN), null);
  const deepTokens = `{"kind":"quirel-palette","format":1,"tokens":{"--paper":${'['.repeat(100_000)}${']'.repeat(100_000)}}}`;
  assert.equal(readPaletteFile(deepTokens, KNOWN), null);
});
