import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as w from '../../shell/setup/setup-words.js';

const app = (id, status, extra = {}) => ({
  id,
  name: id.toUpperCase(),
  product: id,
  version: '2.0',
  installed: status === 'new' ? null : '1.0',
  status,
  folder: `/opt/${id}`,
  ...extra,
});

test('choices at first and what may be chosen', () => {
  const cases = [
    [[app('a', 'same'), app('b', 'new')], ['b']],
    [[app('a', 'same'), app('b', 'same')], ['a', 'b']],
    [[app('a', 'newer')], []],
    [[app('a', 'update'), app('b', 'newer'), app('c', 'same')], ['a']],
  ];
  for (const [apps, ids] of cases) assert.deepEqual(w.firstChoice(apps), ids);
  assert.equal(w.canChoose(app('a', 'newer')), false);
  assert.equal(w.chosenAtFirst(app('a', 'same')), false);
});

test('rows, buttons and leads', () => {
  assert.deepEqual(
    ['new', 'update', 'same', 'newer', 'odd'].map((s) => w.rowNote(app('a', s))),
    ['Install 2.0', 'Update from 1.0', '2.0 installed', '1.0 installed', ''],
  );
  const actions = [
    [[], 'Install'],
    [[app('a', 'update'), app('b', 'update')], 'Update'],
    [[app('a', 'same'), app('b', 'same')], 'Repair'],
    [[app('a', 'update'), app('b', 'same')], 'Install'],
    [[app('a', 'new')], 'Install'],
  ];
  for (const [chosen, word] of actions) assert.equal(w.actionFor(chosen), word);
  assert.deepEqual(
    ['update', 'same', 'newer', 'new'].map((s) => w.leadForOne(app('a', s))),
    [
      'This updates A from 1.0 to 2.0.',
      'A 2.0 is already installed. Installing it again repairs it.',
      'A newer A is already installed.',
      'A 2.0 is ready to install.',
    ],
  );
  assert.equal(w.asksAboutShortcuts([app('a', 'update')]), false);
  assert.equal(w.asksAboutShortcuts([app('a', 'update'), app('b', 'same')]), true);
  assert.equal(w.canMove([app('a', 'same')]), false);
  assert.equal(w.canMove([app('a', 'same'), app('b', 'new')]), true);
});

test('names join as a sentence', () => {
  const cases = [
    [[], ''],
    [[{ name: 'A' }], 'A'],
    [['A', { name: 'B' }], 'A and B'],
    [[{ name: 'A' }, { name: 'B' }, { name: 'C' }], 'A, B and C'],
  ];
  for (const [items, text] of cases) assert.equal(w.names(items), text);
});

test('targets and where an app goes', () => {
  const cases = [
    ['/srv/Apps/Quirel/', 'Quirel', true, '/srv/Apps/Quirel'],
    ['/srv/Apps/quirel', 'Quirel', true, '/srv/Apps/quirel'],
    ['/srv/Apps/Quirel', 'Quirel', false, '/srv/Apps/Quirel/Quirel'],
    ['/srv/Apps', 'Quirel', true, '/srv/Apps/Quirel'],
    ['D:\\Apps\\Quirel\\', 'Quirel', true, 'D:\\Apps\\Quirel'],
    // Only ASCII letters fold, as on the native side.
    ['/srv/ÉCRIT', 'écrit', true, '/srv/ÉCRIT/écrit'],
  ];
  for (const [folder, product, alone, target] of cases) assert.equal(w.targetFor(folder, product, alone), target);
  assert.equal(w.whereFor(app('a', 'same'), '/srv', true), '/opt/a');
  assert.equal(w.whereFor(app('a', 'new'), '/srv', true), '/srv/a');
});

test('outside the default root', () => {
  const cases = [
    ['/opt', false],
    ['/OPT/', false],
    ['/opt/Quirel', false],
    ['/optical', true],
    ['/srv/apps', true],
  ];
  for (const [folder, outside] of cases) assert.equal(w.outsideProgramFiles(folder, '/opt/'), outside, folder);
});

test('sizes, steps, file marks and the percentage', () => {
  const sizes = [
    [999, '999 bytes'],
    [1000, '1 KB'],
    [1499, '1 KB'],
    [1500, '2 KB'],
    [999_999, '1000 KB'],
    [1_000_000, '1.0 MB'],
    [10_440_000, '10.4 MB'],
  ];
  for (const [bytes, text] of sizes) assert.equal(w.size(bytes), text);
  assert.equal(w.stepWords('unpack'), 'Unpacking');
  assert.equal(w.stepWords('unpack', true), '');
  // Linux words: nothing a person reads names Windows.
  assert.equal(w.stepWords('windows', true), 'Taking it out of the system');
  assert.equal(w.stepWords('windows'), 'Telling the system about it: file types, shortcuts, the list of installed apps');
  assert.equal(w.stepWords('toString'), '');
  assert.equal(w.fileMark({ bytes: 0, done: 0 }), '✓');
  assert.equal(w.fileMark({ bytes: 3, done: 1 }), '33%');
  assert.equal(w.fileMark({ bytes: 3, done: 0 }), '·');
  assert.equal(w.percent(5, 5), 99);
  assert.equal(w.percent(5, 5, true), 100);
  assert.equal(w.percent(3, 0), 0);
  assert.equal(w.percent(1, 3), 33);
});
