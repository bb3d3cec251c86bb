import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerInRows } from '../../core/backend/rows.js';

const run = (steps) => {
  let count = 0;
  for (;;) {
    const step = steps.next();
    if (step.done) return { answer: step.value, count };
    count += 1;
  }
};
const bytes = (text) => new TextEncoder().encode(text);
// The bytes cut into chunks of `size`: a cut may fall inside a character.
const cut = (text, size) => {
  const all = bytes(text);
  const out = [];
  for (let at = 0; at < all.length; at += size) out.push(all.slice(at, at + size));
  return out;
};

// An answer laid out as the native side writes a world: each row of a list on
// a line of its own, the list's closing bracket starting the next line.
const world = {
  id: 'W1',
  name: 'Erde "the old", \\ [',
  path: '/w/a":[',
  entries: [
    { id: 'e1', name: 'Ann Lee', aliases: ['Annie'], summary: 'Ends with a bracket [', body: 'line\nbreak ,' },
    { id: 'e2', name: 'Kael’s Reach — ünïcode 𝔘', aliases: [], summary: '],"details":[' },
  ],
  details: [],
  connections: [{ id: 'c1', a: 'e1', b: 'e2', position: 0 }],
  trees: { family: { a: [1, 2] } },
  same: { x: 'y' },
};
function laidOut(answer) {
  const list = (rows) => `[${rows.map((r) => `\n${JSON.stringify(r)}`).join(',')}\n]`;
  const { entries, details, connections, ...rest } = answer;
  const head = JSON.stringify({ id: rest.id, name: rest.name, path: rest.path }).slice(0, -1);
  return `${head},"entries":${list(entries)},"details":${list(details)},"connections":${list(connections)},"trees":${JSON.stringify(rest.trees)},"same":${JSON.stringify(rest.same)}}`;
}

test('an answer laid out a row a line reads as the whole JSON, a row a step, wherever its chunks are cut', () => {
  const text = laidOut(world);
  assert.deepEqual(JSON.parse(text), world, 'the layout is the same JSON');
  for (const size of [1, 2, 3, 7, 64, 1 << 20]) {
    const { answer, count } = run(answerInRows(cut(text, size)));
    assert.deepEqual(answer, world, `chunks of ${size}`);
    assert.ok(count >= 3, `a step per row at least (${count} with chunks of ${size})`);
  }
  const empty = { id: '', name: '', path: '', entries: [], details: [], connections: [], trees: {}, same: {} };
  assert.deepEqual(run(answerInRows([bytes(laidOut(empty))])).answer, empty);
  // An answer on one line (as a small or older writer gives it) is read whole.
  assert.deepEqual(run(answerInRows(cut(JSON.stringify(world), 5))).answer, world);
});

test('a row or a frame that is not JSON fails the read', () => {
  assert.throws(() => run(answerInRows([bytes('{"entries":[\n{"id":\n]}')])), SyntaxError);
  assert.throws(() => run(answerInRows([bytes('{"entries":[\n{"id":"e1"}\n]')])), SyntaxError);
  assert.throws(() => run(answerInRows([])), SyntaxError, 'no bytes is no answer');
});
