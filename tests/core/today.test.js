// Words written today and the daily target, on this machine only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createToday, dayOf } from '../../core/model/today.js';

function memory(seed = {}) {
  const held = new Map(Object.entries(seed));
  return { held, get: (k) => (held.has(k) ? held.get(k) : null), set: (k, v) => held.set(k, v) };
}

test('dayOf is the local calendar day', () => {
  assert.equal(dayOf(new Date(2024, 0, 5, 23, 59)), '2024-01-05');
  assert.equal(dayOf(new Date(2024, 10, 30, 0, 0)), '2024-11-30');
});

test('today counts net words from the first complete total of the day', () => {
  let date = new Date(2024, 2, 10, 9, 0);
  const store = memory();
  const today = createToday('book-1', store, () => date);
  assert.equal(today.words(null), null, 'a total still being counted starts nothing');
  assert.equal(store.held.size, 0);
  assert.equal(today.words(1200), 0);
  assert.deepEqual(JSON.parse(store.get('quirel.today.book-1')), { day: '2024-03-10', words: 1200 });
  assert.equal(today.words(1450), 250);
  assert.equal(today.words(1150), 0, 'a day spent cutting is not a debt');
  date = new Date(2024, 2, 11, 8, 0);
  assert.equal(today.words(1150), 0, 'the next day starts afresh');
  assert.equal(today.words(1175), 25);
});

test('an unreadable start is replaced, never reported', () => {
  for (const bad of ['not json', '{"day":"2024-03-10"}', '{"day":"2024-03-10","words":"many"}', 'null', '7']) {
    const store = memory({ 'quirel.today.b': bad });
    const today = createToday('b', store, new Date(2024, 2, 10, 12, 0));
    assert.equal(today.words(500), 0, bad);
    assert.deepEqual(JSON.parse(store.get('quirel.today.b')), { day: '2024-03-10', words: 500 });
  }
  const broken = { get: () => { throw new Error('denied'); }, set: () => { throw new Error('denied'); } };
  assert.equal(createToday('b', broken).words(10), 0, 'a store that fails loses the start silently');
});

test('the target is clamped the way a chapter target is, one for every book', () => {
  const store = memory();
  const one = createToday('a', store);
  const other = createToday('b', store);
  const cases = [
    [12.6, 13],
    [20_000_000, 10_000_000],
    [-5, 0],
    ['750', 750],
  ];
  for (const [given, want] of cases) {
    one.setTarget(given);
    assert.equal(store.get('quirel.today.target'), String(want));
    assert.equal(other.target(), want);
  }
  assert.equal(createToday('a', memory({ 'quirel.today.target': 'lots' })).target(), 0);
  assert.equal(createToday('a', memory()).target(), 0);
});
