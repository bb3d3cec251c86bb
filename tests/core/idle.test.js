import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

// Where the web view has no idle callbacks (WebKitGTK), background slices
// wait for the writer's hands to be still; where it has them, they decide.
test('without idle callbacks a slice waits until keys have been still for a moment, and runs between keys', async (t) => {
  const heard = new Map();
  globalThis.addEventListener = (type, fn) => heard.set(type, fn);
  t.after(() => delete globalThis.addEventListener);
  let clock = 1000;
  mock.method(performance, 'now', () => clock);
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => {
    mock.timers.reset();
    mock.restoreAll();
  });
  const { whenIdle, QUIET_MS } = await import('../../shell/kit/idle.js');
  const { SLICE_MS } = await import('../../core/model/slices.js');
  const advance = (ms) => {
    clock += ms;
    mock.timers.tick(ms);
  };

  const ran = [];
  whenIdle((budget) => ran.push([clock, budget]));
  heard.get('keydown')();
  // Keys every 40 ms hold the slice back however long they go on.
  for (let i = 0; i < 10; i++) {
    advance(40);
    heard.get('keydown')();
  }
  assert.deepEqual(ran, []);
  const lastKey = clock;
  advance(QUIET_MS - 1);
  assert.deepEqual(ran, []);
  advance(1);
  assert.deepEqual(ran, [[lastKey + QUIET_MS, SLICE_MS]]);

  // With the page already still, the next slice comes a frame later.
  whenIdle((budget) => ran.push([clock, budget]));
  advance(16);
  assert.equal(ran.length, 2);
  for (const type of ['pointerdown', 'wheel', 'compositionupdate']) assert.equal(typeof heard.get(type), 'function', type);
});

test('with idle callbacks the slice takes what the idle period leaves, between 2 and 8 ms', async (t) => {
  const asked = [];
  globalThis.requestIdleCallback = (fn) => asked.push(fn);
  t.after(() => delete globalThis.requestIdleCallback);
  const { whenIdle } = await import('../../shell/kit/idle.js');
  const budgets = [];
  for (const left of [50, 5, 0.5]) {
    whenIdle((b) => budgets.push(b));
    asked.shift()({ timeRemaining: () => left });
  }
  assert.deepEqual(budgets, [8, 5, 2]);
});
