import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inSlices } from '../../core/model/slices.js';

function* counting(n, log) {
  for (let i = 0; i < n; i++) {
    log.push(i);
    yield;
  }
  return n;
}

test('inSlices answers the value, stops when the work is no longer wanted, and rejects with a step that throws', async () => {
  assert.equal(await inSlices(counting(3, [])), 3);

  const log = [];
  let wanted = true;
  const stopped = inSlices(
    (function* () {
      yield* counting(2, log);
      wanted = false;
      // Long enough that the slice ends here and the next one asks first.
      const end = performance.now() + 20;
      while (performance.now() < end);
      yield;
      log.push('after');
    })(),
    () => wanted,
    'stopped',
  );
  assert.equal(await stopped, 'stopped');
  assert.deepEqual(log, [0, 1]);

  await assert.rejects(
    inSlices(
      (function* () {
        yield;
        throw new Error('bad row');
      })(),
    ),
    /bad row/,
  );
});

test('each slice starts when the given scheduler says, not before', async () => {
  const held = [];
  const log = [];
  const done = inSlices(counting(2, log), undefined, undefined, (fn) => held.push(fn));
  assert.equal(held.length, 1);
  assert.deepEqual(log, []);
  while (held.length) held.shift()();
  assert.equal(await done, 2);
  assert.deepEqual(log, [0, 1]);
});
