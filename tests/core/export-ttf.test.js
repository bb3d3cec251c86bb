// The font reader on the packed face and on copies of it damaged in memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readTtf } from '../../core/export/ttf.js';
import { quirelProBytes } from '../../core/export/quirel-pro-font.js';

const u16 = (b, at) => (b[at] << 8) | b[at + 1];
const u32 = (b, at) => u16(b, at) * 65536 + u16(b, at + 2);
function tableAt(bytes, tag) {
  for (let i = 0; i < u16(bytes, 4); i++) {
    const rec = 12 + 16 * i;
    if (String.fromCharCode(...bytes.subarray(rec, rec + 4)) === tag) return { rec, offset: u32(bytes, rec + 8) };
  }
  throw new Error(`no ${tag}`);
}

test('the packed face is the file the pages serve, and reads whole', () => {
  const bytes = quirelProBytes();
  assert.deepEqual(bytes, new Uint8Array(readFileSync(new URL('../../shell/fonts/quirel-pro.ttf', import.meta.url))));
  const f = readTtf(bytes);
  assert.equal(f.family, 'Quirel Pro');
  assert.equal(f.mayEmbed, true);
  assert.ok(f.capHeight > 0 && f.capHeight !== Math.round(f.unitsPerEm * 0.7));
  for (let cp = 65; cp <= 90; cp++) assert.ok(f.has(cp));
  assert.ok(f.has(0x201c) && f.has(0xe9));
  assert.equal(f.has(0x3b1), false);
  assert.equal(f.has(0x1f600), false);
  assert.equal(f.advance(0x1f600), f.advance(0x3b1));
  assert.ok(f.advance(0x57) > f.advance(0x69));
});

test('damaged copies: a missing table, no Unicode map, embedding forbidden', () => {
  const renamed = quirelProBytes();
  renamed[tableAt(renamed, 'OS/2').rec + 3] = 'X'.charCodeAt(0);
  assert.throws(() => readTtf(renamed), { message: 'The font has no OS/2 table' });

  const noMap = quirelProBytes();
  const cmap = tableAt(noMap, 'cmap').offset;
  for (let i = 0; i < u16(noMap, cmap + 2); i++) {
    const rec = cmap + 4 + 8 * i;
    if (u16(noMap, rec) === 3 && u16(noMap, rec + 2) === 1) noMap[rec + 3] = 10;
  }
  assert.throws(() => readTtf(noMap), { message: 'The font has no Unicode character map' });

  const locked = quirelProBytes();
  locked[tableAt(locked, 'OS/2').offset + 9] |= 2;
  assert.equal(readTtf(locked).mayEmbed, false);
});
