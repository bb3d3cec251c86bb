// Rules of the writer window that need no page: the frame's backslash verbs
// and what focus mode reveals for a pointer.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shellVerbs } from '../../shell/frame/verbs.js';
import { peeks } from '../../shell/writing/focus.js';

test('the frame’s verbs come in their order, and removed paragraphs only when there are some', () => {
  const ran = [];
  const handlers = Object.fromEntries(
    ['newScene', 'newChapter', 'cutScene', 'nameScene', 'toggleCuts', 'toggleSpine', 'togglePanels'].map((n) => [n, () => ran.push(n)]),
  );
  let cuts = false;
  const verbs = shellVerbs({ ...handlers, hasCuts: () => cuts });
  assert.deepEqual(
    verbs.map((v) => [v.id, v.label, v.hint]),
    [
      ['new-scene', 'New scene at the end', null],
      ['new-chapter', 'New chapter', null],
      ['cut-scene', 'Cut this scene', 'Goes to removed paragraphs'],
      ['name-scene', 'Name this scene', null],
      ['cuts', 'Show removed paragraphs', 'in the chapters column'],
      ['chapters', 'Show or hide the chapters', 'Ctrl+Shift+B'],
      ['history', 'Show or hide the history', 'Ctrl+Shift+H'],
    ],
  );
  const offered = () => verbs.filter((v) => !v.when || v.when()).map((v) => v.id);
  assert.ok(!offered().includes('cuts'));
  cuts = true;
  assert.ok(offered().includes('cuts'));
  for (const v of verbs) v.run();
  assert.deepEqual(ran, ['newScene', 'newChapter', 'cutScene', 'nameScene', 'toggleCuts', 'toggleSpine', 'togglePanels']);
});

test('focus mode reveals from the pointer alone', () => {
  const at = { width: 1000, height: 700, held: false, band: 60, left: 200, right: 240, footer: 50, menuOpen: false, focusLeft: false, focusRight: false, footBusy: false, reading: false };
  const none = {};
  const on = (cls) => ({ [cls]: true });
  const cases = [
    // [was, pointer, what is on]
    [none, { x: 500, y: 6 }, ['is-peek']],
    [none, { x: 500, y: 7 }, []],
    [on('is-peek'), { x: 500, y: 84 }, ['is-peek']],
    [on('is-peek'), { x: 500, y: 85 }, []],
    [on('is-peek'), { x: 500, y: 300, menuOpen: true }, ['is-peek']],
    [none, { x: 3, y: 300 }, ['is-peek-left']],
    [none, { x: 3, y: 300, held: true }, []],
    [on('is-peek-left'), { x: 224, y: 300 }, ['is-peek-left']],
    [on('is-peek-left'), { x: 225, y: 300 }, []],
    [on('is-peek-left'), { x: 600, y: 300, focusLeft: true }, ['is-peek-left']],
    [none, { x: 997, y: 300 }, ['is-peek-right']],
    [none, { x: 996, y: 300 }, []],
    // The page's scrollbar dragged past the right edge opens nothing.
    [none, { x: 999, y: 300, held: true }, []],
    [none, { x: 3, y: 300, reading: true }, []],
    [none, { x: 500, y: 694, reading: true }, ['is-peek-foot']],
    [on('is-peek-foot'), { x: 500, y: 626, reading: true }, ['is-peek-foot']],
    [on('is-peek-foot'), { x: 500, y: 625, reading: true }, []],
  ];
  for (const [was, pointer, want] of cases) {
    const got = peeks(was, { ...at, ...pointer });
    assert.deepEqual(
      Object.keys(got).filter((k) => got[k]).sort(),
      [...want].sort(),
      JSON.stringify(pointer),
    );
  }
});
