import { test } from 'node:test';
import assert from 'node:assert/strict';
import { howLongAgo, exactly } from '../../core/model/when.js';

const NOW = new Date(2024, 5, 20, 12, 0, 0).getTime();
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

test('howLongAgo words a moment by how far back it lies', () => {
  const cases = [
    [NOW - 59 * S, 'just now'],
    [NOW + 5 * M, 'just now'],
    [NOW - M, '1 minute ago'],
    [NOW - 59 * M - 59 * S, '59 minutes ago'],
    [NOW - H, '1 hour ago'],
    [NOW - 2 * H - 1, '2 hours ago'],
    [NOW - D, '1 day ago'],
    [NOW - 6 * D - 23 * H, '6 days ago'],
  ];
  for (const [moment, said] of cases) assert.equal(howLongAgo(moment, NOW), said, new Date(moment).toISOString());
});

test('howLongAgo takes ISO text, milliseconds and dates alike', () => {
  const at = NOW - 3 * H;
  for (const moment of [at, new Date(at), new Date(at).toISOString()]) assert.equal(howLongAgo(moment, NOW), '3 hours ago');
});

test('from a week on it is a date, with the year only when it is not this year', () => {
  const eightDays = new Date(NOW - 8 * D);
  const said = howLongAgo(eightDays, NOW);
  assert.equal(said, eightDays.toLocaleDateString(undefined, { day: 'numeric', month: 'short' }));
  assert.ok(!said.includes('2024'), said);

  const lastYear = new Date(2023, 10, 3, 9, 30);
  const older = howLongAgo(lastYear, NOW);
  assert.ok(older.includes('2023'), older);
  assert.ok(older.includes('3'), older);
});

test('an unreadable moment is an empty text in both wordings', () => {
  for (const bad of [undefined, null, '', 'yesterday-ish', NaN, {}, new Date('nope')]) {
    assert.equal(howLongAgo(bad, NOW), '');
    assert.equal(exactly(bad), '');
  }
});

test('exactly gives day, full month, year, hour and two-digit minutes', () => {
  const at = new Date(2024, 2, 5, 9, 7);
  const said = exactly(at.toISOString());
  const month = at.toLocaleString(undefined, { month: 'long' });
  assert.ok(said.includes(month), said);
  assert.ok(said.includes('2024'), said);
  assert.ok(said.includes('5'), said);
  assert.ok(/\b07\b/.test(said), said);
  // Asked again after another wording, it is still the same text.
  howLongAgo(new Date(2023, 1, 1), NOW);
  assert.equal(exactly(at), at.toLocaleString(undefined, { day: 'numeric', month: 'long', year: 'numeric', hour: 'numeric', minute: '2-digit' }));
});
