// The rules of the History panel and the drafts sheets that need no page:
// the lines of edits through a paragraph's versions, the suggested draft
// name, and what Ctrl+S means on this machine.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { roadsOf, nextRoad } from '../../core/model/roads.js';
import { suggest, saveMeans, setSaveMeans } from '../../shell/history/draft.js';

const v = (id, fromVersion = null) => ({ id, fromVersion });

test('roads: the road shown, the live road, forks and junctions over version lists', () => {
  const cases = [
    {
      name: 'three plain versions',
      own: [v(3), v(2), v(1)],
      shown: [3, 2, 1],
      live: [1, 2, 3],
      forks: {},
      junctions: [],
    },
    {
      // Reach back for the first and write on: 2 of 3 on the road.
      name: 'a reach-back and write-on',
      own: [v(3, 1), v(2), v(1)],
      shown: [3, 1],
      live: [1, 3],
      forks: { 1: [3, 2] },
      junctions: [1],
    },
    {
      name: 'a three-road fork',
      own: [v(4, 1), v(3, 1), v(2), v(1)],
      shown: [4, 1],
      live: [1, 4],
      forks: { 1: [4, 3, 2] },
      junctions: [1],
    },
    {
      // 1 → 2 → 3; back to 2 gives 4; back to 1 gives 5; 6 follows 5; back to 4 gives 7.
      name: 'nested forks',
      own: [v(7, 4), v(6), v(5, 1), v(4, 2), v(3), v(2), v(1)],
      shown: [7, 4, 2, 1],
      live: [1, 2, 4, 7],
      forks: { 1: [2, 5], 2: [4, 3] },
      junctions: [1, 2, 4],
    },
  ];
  for (const c of cases) {
    const r = roadsOf(c.own);
    assert.deepEqual(r.shown, c.shown, c.name);
    assert.deepEqual([...r.live].sort((a, b) => a - b), c.live, c.name);
    assert.deepEqual(Object.fromEntries([...r.forks].map(([k, list]) => [k, list])), c.forks, c.name);
    assert.deepEqual([...r.junctions].sort((a, b) => a - b), c.junctions, c.name);
    assert.equal(r.atNewest, true, c.name);
  }
});

test('roads: a chosen road is walked, stale choices fall back to the live road', () => {
  const own = [v(7, 4), v(6), v(5, 1), v(4, 2), v(3), v(2), v(1)];
  const offLive = roadsOf(own, new Map([[1, 5]]));
  assert.deepEqual(offLive.shown, [6, 5, 1]);
  assert.equal(offLive.atNewest, false);
  const deeper = roadsOf(own, new Map([[4, 5]]));
  // 5 is no child of 4: the live child is taken.
  assert.deepEqual(deeper.shown, [7, 4, 2, 1]);
  const side = roadsOf(own, new Map([[2, 3]]));
  assert.deepEqual(side.shown, [3, 2, 1]);
});

test('roads: stepping a three-road fork goes 1, 2, 3 and back to 1; two roads alternate', () => {
  const roads = roadsOf([v(4, 1), v(3, 1), v(2), v(1)]).forks.get(1);
  const seen = [];
  let chosen;
  for (let i = 0; i < 4; i++) {
    const at = roads.includes(chosen) ? chosen : roads[0];
    seen.push(roads.indexOf(at) + 1);
    chosen = nextRoad(roads, at);
  }
  assert.deepEqual(seen, [1, 2, 3, 1]);
  assert.equal(nextRoad([9, 8], 9), 8);
  assert.equal(nextRoad([9, 8], 8), 9);
  assert.equal(nextRoad([9], 9), null);
});

test('suggest steps past taken names in any case, then counts', () => {
  const words = ['First', 'Second', 'Third', 'Fourth', 'Fifth', 'Sixth', 'Seventh', 'Eighth', 'Ninth', 'Tenth'];
  const all = [...words.map((w) => `${w} draft`), ...Array.from({ length: 190 }, (_, i) => `Draft ${i + 11}`)];
  const cases = [
    [[], 'First draft'],
    [['First draft', 'second DRAFT'], 'Third draft'],
    [['  first draft  '], 'Second draft'],
    // A gap left by a removed draft is used again.
    [['First draft', 'Third draft'], 'Second draft'],
    [words.map((w) => `${w} draft`), 'Draft 11'],
    [all, 'Draft 201'],
    [[...all, 'Odd one'], 'Draft 202'],
  ];
  for (const [taken, want] of cases) assert.equal(suggest(taken), want, JSON.stringify(taken.slice(0, 3)));
});

test('saveMeans: only "draft" and "star" count; a storage that throws reads as not chosen', (t) => {
  const held = new Map();
  const good = {
    getItem: (k) => (held.has(k) ? held.get(k) : null),
    setItem: (k, val) => held.set(k, String(val)),
    removeItem: (k) => held.delete(k),
  };
  t.after(() => delete globalThis.localStorage);
  globalThis.localStorage = good;
  assert.equal(saveMeans(), null);
  for (const [stored, want] of [
    ['draft', 'draft'],
    ['star', 'star'],
    ['both', null],
    ['Draft', null],
    ['', null],
  ]) {
    held.set('quirel.save.means', stored);
    assert.equal(saveMeans(), want, stored);
  }
  setSaveMeans('star');
  assert.equal(held.get('quirel.save.means'), 'star');
  setSaveMeans('both');
  assert.equal(held.get('quirel.save.means'), 'star', 'no other value is stored');

  globalThis.localStorage = {
    getItem() {
      throw new Error('denied');
    },
    setItem() {
      throw new Error('denied');
    },
  };
  assert.equal(saveMeans(), null);
  assert.doesNotThrow(() => setSaveMeans('draft'));
});
