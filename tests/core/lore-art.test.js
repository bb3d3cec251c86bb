import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { artOf, lookOf, guessFrom, SETS, fileOf, offered, genderOf } from '../../core/lore/art.js';
import { seedOf, moonSvg, moonShapeOf } from '../../core/lore/moons.js';
import { createLore } from '../../core/lore/world.js';
import { worldLook, planetSphere } from '../../shell/lore/planet.js';
import { calendarColour, eraColour } from '../../shell/lore/era-colours.js';
import { INK } from '../../shell/lore/art-fit.js';

test('seedOf is FNV-1a over code points', () => {
  assert.equal(seedOf(''), 2166136261);
  assert.equal(seedOf('a'), 3826002220);
  assert.equal(seedOf('foobar'), 3214735720);
  const one = Number(((0x811c9dc5n ^ 0x1f600n) * 0x01000193n) & 0xffffffffn);
  assert.equal(seedOf('\u{1F600}'), one);
});

test('which drawing an entry wears', () => {
  const cases = [
    [{ type: 'location', kind: 'Mining town', name: 'Dunmere' }, 'location/village'],
    [{ type: 'event', name: 'The Great Blight' }, 'location/corruptland'],
    [{ type: 'codex', name: 'The Quiet Crown' }, null],
    [{ type: 'codex', name: 'A Book of Hours' }, 'item/relic-tome'],
    [{ type: 'item', name: 'Sword of Dawn' }, 'item/weapon-sword'],
    [{ type: 'item', name: 'Healthpotion' }, 'item/consumable-health-potion'],
    [{ type: 'item', icon: 'race/elf', name: 'Old Key' }, 'item/other-key'],
    [{ type: 'item', icon: 'item/relic-ring', name: 'Old Key' }, 'item/relic-ring'],
    [{ type: 'creature', name: 'Grey Wolves' }, 'creature/beast'],
    [{ type: 'creature', name: 'Stag' }, 'animal/deer'],
    [{ type: 'flora', kind: 'Berries', name: 'Bramble' }, 'fruit/raspberry'],
    [{ type: 'character', name: 'Elf' }, null],
    [{ type: 'item', name: 'Scroll' }, 'item/artifact-scroll'],
  ];
  for (const [entry, want] of cases) assert.equal(artOf(entry), want, JSON.stringify(entry));
  assert.equal(guessFrom('Ponies', ['animal']), 'animal/horse');
  assert.equal(guessFrom('', ['animal']), null);
  assert.equal(offered('codex').length, 4);
  assert.deepEqual(['Female', 'she/her', 'lady', 'feminine', 'Male', 'masculine', 'he', 'unknown', ''].map(genderOf), [
    'female',
    'female',
    'female',
    'female',
    'male',
    'male',
    'male',
    null,
    null,
  ]);
});

test('the look: colours only as #rrggbb, races as drawn, female forms, both forms on a race', () => {
  const lore = createLore({
    entries: [
      { id: 'ilsa', type: 'character', name: 'Ilsa', color: 'red' },
      { id: 'tam', type: 'character', name: 'Tam', color: '#fff' },
      { id: 'dorn', type: 'character', name: 'Dorn', color: '#12AB34' },
      { id: 'nil', type: 'character', name: 'Nil' },
      { id: 'fen', type: 'race', name: 'Fenfolk', icon: 'race/fen' },
      { id: 'elves', type: 'race', name: 'Elves' },
    ],
    details: [
      { id: 'd1', entryId: 'ilsa', key: 'Race', value: 'Elf and Giant', position: 0 },
      { id: 'd2', entryId: 'ilsa', key: 'gender', value: 'Female', position: 1 },
      { id: 'd3', entryId: 'tam', key: 'Race', value: 'x', linkId: 'fen', position: 0 },
      { id: 'd4', entryId: 'dorn', key: 'Gender', value: 'he', position: 0 },
      { id: 'd5', entryId: 'dorn', key: 'gender', value: 'she', position: 1, since: { world: 'none', at: '0', precision: 'year' } },
    ],
  });
  const srcs = (id) => lookOf(lore.entry(id), lore, '#c8933a');
  assert.deepEqual(srcs('ilsa'), {
    color: '#c8933a',
    art: [
      { src: 'lore/art/races/female/race-elf.svg', image: false },
      { src: 'lore/art/races/race-giant.svg', image: false },
    ],
  });
  assert.deepEqual(srcs('tam'), { color: '#c8933a', art: [{ src: 'lore/art/races/race-fen.svg', image: false }] });
  // The undated Gender sorts first, so the later, unreadably dated one holds.
  assert.deepEqual(srcs('dorn'), { color: '#12AB34', art: [{ src: 'lore/art/races/female/race-human.svg', image: false }] });
  assert.deepEqual(srcs('nil').art, []);
  assert.deepEqual(lookOf(lore.entry('elves'), lore, '#4f85c0').art, [{ src: 'lore/art/races/female/race-elf-both.svg', image: false }]);
  assert.deepEqual(lookOf({ type: 'magic', name: 'Frost' }, lore, '#7840c0').art, [{ src: 'lore/art/magic/magic-ice.svg', image: true }]);
});

test('moons: shapes, the own face the same each time with fresh mask ids', () => {
  assert.equal(moonShapeOf({ icon: 'moon/twin' }), 'moon/twin');
  assert.equal(moonShapeOf({ icon: '<b>' }), 'moon/auto');
  for (const key of ['moon/auto', 'moon/auto-cracked-irregular', 'moon/auto-crystals', 'moon/auto-shattered', 'moon/halo']) {
    const a = moonSvg(key, { id: 'moon-<x>"' });
    const b = moonSvg(key, { id: 'moon-<x>"' });
    const ids = (s) => [...s.matchAll(/id="([^"]+)"/g)].map((m) => m[1]);
    assert.equal(ids(a).length, 1, key);
    assert.notEqual(ids(a)[0], ids(b)[0], key);
    assert.equal(a.replaceAll(ids(a)[0], 'X'), b.replaceAll(ids(b)[0], 'X'), key);
    assert.ok(!a.includes('<x>'), 'the id never enters the markup');
  }
  assert.notEqual(moonSvg('moon/auto', { id: 'a' }).replace(/moon-mask-\d+/g, ''), moonSvg('moon/auto', { id: 'b' }).replace(/moon-mask-\d+/g, ''));
});

test('planets and the colours of calendars and eras', () => {
  const a = worldLook({ id: 'ember' });
  assert.deepEqual(worldLook({ id: 'ember' }), a);
  assert.equal(a.seed, seedOf('ember'));
  const picked = worldLook({ id: 'ember', clock: { look: { land: '#112233', water: 'blue' } } });
  assert.equal(picked.land, '#112233');
  assert.equal(picked.water, a.water);
  const looks = new Set(['a', 'b', 'c', 'd', 'e', 'f'].map((id) => JSON.stringify([worldLook({ id }).land, worldLook({ id }).water])));
  assert.ok(looks.size > 1);
  const one = planetSphere(a.seed, a.land, a.water);
  const two = planetSphere(a.seed, a.land, a.water);
  const sfx = (s) => s.match(/globe-(p\d+)/)[1];
  assert.notEqual(sfx(one), sfx(two));
  assert.equal(one.replaceAll(sfx(one), 'X'), two.replaceAll(sfx(two), 'X'));
  assert.ok(planetSphere(1, '"><script>', 'x').includes('#3a7a4a'));

  assert.equal(calendarColour({ colour: '#ABCDEF' }, 3), '#ABCDEF');
  assert.equal(calendarColour({ colour: 'teal' }, 0), '#4b79b8');
  assert.equal(calendarColour({}, 6), '#2f8e8a');
  assert.equal(eraColour({}, 0, '#4b79b8'), '#4b79b8');
  assert.equal(eraColour({}, 1, '#4b79b8'), '#7699c9');
  assert.equal(eraColour({}, 2, '#4b79b8'), '#3c6193');
  assert.equal(eraColour({}, 7, '#4b79b8'), '#4b79b8');
  assert.equal(eraColour({ colour: '#010203' }, 4, '#4b79b8'), '#010203');
});

test('the ink table lists every drawing file, and every drawing has its file', () => {
  const art = fileURLToPath(new URL('../../shell/lore/art/', import.meta.url));
  const files = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) {
        if (e.name !== 'src') walk(join(dir, e.name));
      } else if (e.name.endsWith('.svg')) files.push(relative(art, join(dir, e.name)).split('\\').join('/'));
    }
  };
  walk(art);
  assert.equal(files.length, 238);
  assert.deepEqual(files.sort(), Object.keys(INK).sort());
  const wanted = SETS.flatMap((s) => s.drawings.map((d) => fileOf(`${s.key}/${d}`)));
  for (const race of ['dwarf', 'elf', 'goblin', 'halfling', 'human']) wanted.push(fileOf(`race/${race}`, 'female'), fileOf(`race/${race}`, 'both'));
  assert.deepEqual(wanted.sort(), files);
  for (const box of Object.values(INK)) assert.ok(box[0] < box[2] && box[1] < box[3] && box.every((v) => v >= 0 && v <= 1));
  const medallions = readdirSync(art).filter((f) => f.endsWith('.webp'));
  assert.equal(medallions.length, 15);
});
