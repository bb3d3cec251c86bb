import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newId, newIdFrom, isId } from '../../core/model/ids.js';
import {
  paragraph,
  setMarks,
  scene,
  chapter,
  book,
  dropLines,
  wordTarget,
  MOST_WORDS,
  scenes,
  rowsOf,
  paragraphs,
  locate,
  locateScene,
  findChapter,
  findScene,
  insertAt,
  materialise,
  apply,
} from '../../core/model/book.js';
import { ODD_INDEXES, oddIndexLog } from './odd-indexes.js';

test('ids are lower-case v4 ids, random, and only the shape is checked', () => {
  const a = newId();
  const b = newId();
  assert.ok(isId(a) && isId(b));
  assert.notEqual(a, b);
  assert.match(a, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  for (const bad of [null, 7, '', 'A1B2C3D4-0000-4000-8000-000000000000', 'book', 'c1/opening', `${a}x`, a.replace(/-/g, '')]) {
    assert.equal(isId(bad), false, String(bad));
  }
  assert.equal(isId('00000000-0000-0000-0000-000000000000'), true);
});

test('ids from random bytes set the version and variant bits', () => {
  const bytes = { getRandomValues: (buf) => buf.fill(0xff) };
  assert.equal(newIdFrom(bytes), 'ffffffff-ffff-4fff-bfff-ffffffffffff');
  const zeros = { getRandomValues: (buf) => buf.fill(0) };
  assert.equal(newIdFrom(zeros), '00000000-0000-4000-8000-000000000000');
  assert.throws(() => newIdFrom(undefined), {
    message: 'Quirel needs a working crypto.getRandomValues to make paragraph ids',
  });
  assert.throws(() => newIdFrom({}), /working crypto.getRandomValues/);
});

test('labels are clamped where they come in', () => {
  const drops = [[true, 3], [1, 0], [5, 0], ['3', 3], [3.7, 3], [null, 0], [undefined, 0], [2, 2], [4, 4], ['x', 0], [-3, 0]];
  for (const [said, want] of drops) assert.equal(dropLines(said), want, `dropLines(${said})`);
  const targets = [
    [0.4, 0],
    ['12000', 12000],
    ['4000', 4000],
    [2.5, 3],
    [10_000_001, MOST_WORDS],
    [-5, 0],
    ['lots', 0],
    [null, 0],
    [Infinity, 0],
  ];
  for (const [said, want] of targets) assert.equal(wordTarget(said), want, `wordTarget(${said})`);
  assert.deepEqual(chapter('c', 'T', [], { dropCap: true, wordTarget: '99.5' }), {
    id: 'c',
    title: 'T',
    dropCap: 3,
    wordTarget: 100,
    scenes: [],
  });
});

test('records: defaults, and marks absent rather than empty', () => {
  const p = paragraph('p', 'Hello', { marks: [] });
  assert.deepEqual(p, { id: 'p', text: 'Hello', parents: [], pending: false });
  assert.equal('marks' in p, false);
  setMarks(p, [{ from: 0, to: 2, type: 'em' }, { from: 2, to: 4, type: 'em' }]);
  assert.deepEqual(p.marks, [{ from: 0, to: 4, type: 'em' }]);
  setMarks(p, []);
  assert.equal('marks' in p, false);
  assert.deepEqual(scene('s'), { id: 's', title: '', paragraphs: [] });
  assert.deepEqual(book('b'), { id: 'b', title: 'Untitled', chapters: [] });
});

test('insertAt: null or past the end is last, negative is first', () => {
  const cases = [
    [-3, ['x', 'a', 'b', 'c']],
    [0, ['x', 'a', 'b', 'c']],
    [1, ['a', 'x', 'b', 'c']],
    [3, ['a', 'b', 'c', 'x']],
    [99, ['a', 'b', 'c', 'x']],
    [null, ['a', 'b', 'c', 'x']],
    [undefined, ['a', 'b', 'c', 'x']],
  ];
  for (const [index, want] of cases) {
    const list = ['a', 'b', 'c'];
    assert.equal(insertAt(list, 'x', index), 'x');
    assert.deepEqual(list, want, `index ${index}`);
  }
});

test('look-ups and walks in reading order', () => {
  const bk = book('b', 'B', [
    chapter('c1', 'One', [
      scene('s1', [paragraph('p1', '  '), paragraph('p2', '  Opening line ')]),
      scene('s2', [paragraph('p3', 'Three')], { title: 'Named' }),
    ]),
    chapter('c2', '', [scene('s3', [])]),
  ]);
  assert.deepEqual(paragraphs(bk).map((p) => p.id), ['p1', 'p2', 'p3']);
  assert.deepEqual(rowsOf(bk.chapters[0]).map((p) => p.id), ['p1', 'p2', 'p3']);
  assert.deepEqual(rowsOf(null), []);
  assert.deepEqual(
    scenes(bk.chapters[0]).map(({ id, title, opening, name }) => ({ id, title, opening, name })),
    [
      { id: 's1', title: '', opening: 'Opening line', name: 'Opening line' },
      { id: 's2', title: 'Named', opening: 'Three', name: 'Named' },
    ],
  );
  assert.equal(scenes(bk.chapters[0])[0].rows, bk.chapters[0].scenes[0].paragraphs);
  assert.deepEqual(scenes(null), []);
  const at = locate(bk, 'p3');
  assert.equal(at.chapter.id, 'c1');
  assert.equal(at.scene.id, 's2');
  assert.equal(at.index, 0);
  assert.equal(locate(bk, 'nope'), null);
  assert.equal(locateScene(bk, 's3').index, 0);
  assert.equal(locateScene(bk, 's3').chapter.id, 'c2');
  assert.equal(findChapter(bk, 'c2').id, 'c2');
  assert.equal(findScene(bk, 's2').title, 'Named');
  assert.equal(findScene(bk, 'x'), null);
  assert.equal(findChapter(bk, 'x'), null);
});

// A compact picture of a book: chapters, scenes and paragraphs in order.
function shape(bk) {
  return bk.chapters.map(
    (c) => `${c.id}${c.title ? `"${c.title}"` : ''}[${c.scenes
      .map((s) => `${s.id}${s.title ? `"${s.title}"` : ''}(${s.paragraphs.map((p) => p.id).join(' ')})`)
      .join(' ')}]`,
  );
}

let seq = 0;
const e = (kind, fields = {}) => ({ seq: ++seq, at: '2024-01-01T00:00:00.000Z', kind, ...fields });
const log = (...entries) => {
  seq = 0;
  return entries.map((f) => f());
};
const C = (id, index = null, title = '') => () => e('chapter.created', { id, title, index });
const S = (id, chapterId, index = null, title) => () => e('scene.created', { id, chapterId, index, ...(title ? { title } : {}) });
const P = (id, sceneId, after, index = null, text = '') => () =>
  e('paragraph.created', { id, sceneId, index, after, text, parents: [] });

test('a paragraph is found where it is now after the book changed around it', () => {
  const make = () =>
    book('b', 'B', [
      chapter('c1', 'One', [scene('s1', [paragraph('p1'), paragraph('p2'), paragraph('p3')]), scene('s2', [paragraph('p4')])]),
      chapter('c2', 'Two', [scene('s3', [paragraph('p5')])]),
    ]);
  const walked = (bk, id) => {
    for (const ch of bk.chapters)
      for (const sc of ch.scenes) {
        const index = sc.paragraphs.findIndex((p) => p.id === id);
        if (index >= 0) return { chapter: ch.id, scene: sc.id, index, paragraph: sc.paragraphs[index] };
      }
    return null;
  };
  const changes = {
    'one put in before it': (bk) => bk.chapters[0].scenes[0].paragraphs.unshift(paragraph('n1')),
    'moved within its scene': (bk) => bk.chapters[0].scenes[0].paragraphs.reverse(),
    'moved to another scene': (bk) => bk.chapters[0].scenes[1].paragraphs.push(...bk.chapters[0].scenes[0].paragraphs.splice(1, 1)),
    'its scene moved to another chapter': (bk) => bk.chapters[1].scenes.unshift(...bk.chapters[0].scenes.splice(0, 1)),
    'its chapter removed': (bk) => bk.chapters.splice(0, 1),
    'its scene removed': (bk) => bk.chapters[0].scenes.splice(0, 1),
    'removed': (bk) => bk.chapters[0].scenes[0].paragraphs.splice(1, 1),
    'replaced by one of the same id': (bk) => bk.chapters[0].scenes[0].paragraphs.splice(1, 1, paragraph('p2', 'back')),
    'its id given up': (bk) => {
      bk.chapters[0].scenes[0].paragraphs[1].id = 'p2-gone';
    },
    'the chapters reordered': (bk) => bk.chapters.reverse(),
  };
  for (const [name, change] of Object.entries(changes)) {
    const bk = make();
    for (const id of ['p1', 'p2', 'p3', 'p4', 'p5']) locate(bk, id);
    change(bk);
    for (const id of ['p1', 'p2', 'p3', 'p4', 'p5', 'n1', 'p2-gone']) {
      const at = locate(bk, id);
      const want = walked(bk, id);
      assert.deepEqual(at && { chapter: at.chapter.id, scene: at.scene.id, index: at.index, paragraph: at.paragraph }, want, `${name}: ${id}`);
      // Asked again, from what was remembered.
      assert.equal(locate(bk, id)?.paragraph ?? null, want?.paragraph ?? null, `${name}: ${id} again`);
    }
  }
});

test('materialise replays every kind of entry', () => {
  const cases = [
    ['chapters by index: null is last, a number inserts, negative is first',
      log(C('a'), C('b'), C('c', 0), C('d', -2), C('e', 99)),
      ['d[]', 'c[]', 'a[]', 'b[]', 'e[]']],
    ['chapter renamed, moved first and last, removed; unknown ids change nothing',
      log(C('a'), C('b'), C('c'),
        () => e('chapter.renamed', { id: 'b', title: 'Bee' }),
        () => e('chapter.moved', { id: 'c', index: 0 }),
        () => e('chapter.moved', { id: 'a', index: null }),
        () => e('chapter.removed', { id: 'x' }),
        () => e('chapter.renamed', { id: 'x', title: 'no' }),
        () => e('chapter.moved', { id: 'x', index: 0 }),
        () => e('chapter.removed', { id: 'b' })),
      ['c[]', 'a[]']],
    ['scenes: created at index, renamed, moved across chapters, removed; missing chapter ignored',
      log(C('a'), C('b'), S('s1', 'a'), S('s2', 'a', 0, 'Two'), S('s3', 'zz'),
        () => e('scene.renamed', { id: 's1', title: 'One' }),
        () => e('scene.moved', { id: 's2', chapterId: 'b', index: null }),
        () => e('scene.moved', { id: 's1', chapterId: 'nowhere', index: 0 }),
        S('s4', 'b', 0),
        () => e('scene.removed', { id: 's4' })),
      ['a[s1"One"()]', 'b[s2"Two"()]']],
    ['paragraphs placed by after: null is first, a present id is after it, a missing one or none falls back to index',
      log(C('a'), S('s', 'a'), P('p1', 's', null), P('p2', 's', null), P('p3', 's', 'p2'),
        P('p4', 's', 'gone', 1), () => e('paragraph.created', { id: 'p5', sceneId: 's', index: 0, text: '' })),
      ['a[s(p5 p2 p4 p3 p1)]']],
    ['paragraph moved across scenes by after, and removed; unknown target scene ignored',
      log(C('a'), S('s1', 'a'), S('s2', 'a'), P('p1', 's1', null), P('p2', 's1', 'p1'), P('q', 's2', null),
        () => e('paragraph.moved', { id: 'p1', sceneId: 's2', index: 0, after: 'q' }),
        () => e('paragraph.moved', { id: 'p2', sceneId: 'nope', index: 0, after: null }),
        () => e('paragraph.removed', { id: 'q', sceneId: 's2', chapterId: 'a', index: 0, after: null })),
      ['a[s1(p2) s2(p1)]']],
    ['stars, drafts and the retired read.* kinds change nothing',
      log(C('a'), () => e('version.starred', { version: 1 }), () => e('version.unstarred', { version: 1 }),
        () => e('draft.made', { name: 'D' }), () => e('draft.renamed', { draft: 4, name: 'E' }),
        () => e('draft.removed', { draft: 4 }), () => e('read.marked', {}), () => e('read.noted', {}),
        () => e('read.cleared', {})),
      ['a[]']],
    ['entries naming only a chapter land in its opening scene, made once with a derived id',
      log(C('a'), C('b'), S('s', 'b'),
        () => e('paragraph.created', { id: 'p1', chapterId: 'a', index: null, text: 'x' }),
        () => e('paragraph.created', { id: 'p2', chapterId: 'a', index: null, text: 'y' }),
        () => e('paragraph.created', { id: 'p3', chapterId: 'b', index: 0, text: 'z' }),
        () => e('paragraph.created', { id: 'p4', chapterId: 'missing', index: 0, text: 'z' })),
      ['a[a/opening(p1 p2)]', 'b[s(p3)]']],
    ['a log out of seq order is replayed in seq order',
      log(C('a'), S('s', 'a'), P('p1', 's', null), P('p2', 's', 'p1')).reverse(),
      ['a[s(p1 p2)]']],
  ];
  for (const [name, entries, want] of cases) assert.deepEqual(shape(materialise(entries)), want, name);
});

test('replay carries text, parents and emphasis; a version without marks is plain', () => {
  const entries = log(
    C('a', null, 'One'),
    S('s', 'a'),
    () => e('paragraph.created', {
      id: 'p', sceneId: 's', index: 0, after: null, text: 'Hello', parents: ['x', 'y'],
      marks: [{ from: 0, to: 2, type: 'em' }],
    }),
    () => e('paragraph.version', { id: 'p', text: 'Hello there', marks: [{ from: 6, to: 11, type: 'strong' }] }),
    () => e('paragraph.version', { id: 'p', text: 'Hello again' }),
    () => e('paragraph.version', { id: 'nobody', text: 'ignored' }),
  );
  const bk = materialise(entries, { id: 'B1', title: 'Mine' });
  assert.equal(bk.id, 'B1');
  assert.equal(bk.title, 'Mine');
  assert.deepEqual(bk.chapters[0], {
    id: 'a',
    title: 'One',
    dropCap: 0,
    wordTarget: 0,
    scenes: [{ id: 's', title: '', paragraphs: [{ id: 'p', text: 'Hello again', parents: ['x', 'y'], pending: false }] }],
  });
  const mid = materialise(entries, { upToSeq: 4 });
  assert.deepEqual(mid.chapters[0].scenes[0].paragraphs[0].marks, [{ from: 6, to: 11, type: 'strong' }]);
  assert.equal(materialise([]).id, 'book');
  assert.equal(materialise([]).title, 'Untitled');
});

test('a creation waiting for its scene takes the words logged while it waited', () => {
  // As a book rebuilt from the chapter-based layout logs its first scene:
  // created there, written, and the scene made only at the next opening.
  const em = [{ from: 0, to: 5, type: 'em' }];
  const entries = log(
    C('c', null, 'One'),
    S('s2', 'c', 1),
    () => e('paragraph.created', { id: 'a', sceneId: 's1', index: 0, text: '' }),
    () => e('paragraph.created', { id: 'b', sceneId: 's1', index: 1, text: 'Bravo' }),
    () => e('paragraph.version', { id: 'a', text: 'Alpha one.', marks: em }),
    () => e('paragraph.version', { id: 'b', text: 'Bravo two.', marks: em }),
    () => e('paragraph.version', { id: 'b', text: 'Bravo, plain.' }),
    () => e('paragraph.created', { id: 'x', sceneId: 's1', index: 2, text: '' }),
    () => e('paragraph.version', { id: 'x', text: 'Cut before the scene was made.' }),
    () => e('paragraph.removed', { id: 'x' }),
    S('s1', 'c', 0),
    () => e('paragraph.version', { id: 'a', text: 'Alpha, later.' }),
  );
  const words = (bk) => bk.chapters[0].scenes.map((sc) => sc.paragraphs.map((p) => [p.id, p.text, p.marks ?? null]));
  assert.deepEqual(words(materialise(entries)), [[['a', 'Alpha, later.', null], ['b', 'Bravo, plain.', null]], []]);
  // Replayed to a moment after the scene was made, before the last version.
  const asDrafted = [[['a', 'Alpha one.', em], ['b', 'Bravo, plain.', null]], []];
  assert.deepEqual(words(materialise(entries, { upToSeq: entries.length - 1 })), asDrafted);
  // And to moments before it was logged, as a draft marked before the
  // rebuild is: the scene stood in the book all along, first in its chapter,
  // with the words its paragraphs had then; the one cut is not in it.
  assert.deepEqual(words(materialise(entries, { upToSeq: entries.length - 2 })), asDrafted);
  assert.deepEqual(words(materialise(entries, { upToSeq: 5 })), [[['a', 'Alpha one.', em], ['b', 'Bravo', null]], []]);
  assert.deepEqual(words(materialise(entries, { upToSeq: 4 })), [[['a', '', null], ['b', 'Bravo', null]], []]);
  // Before the chapter was made there is nowhere to put it.
  assert.deepEqual(materialise(entries, { upToSeq: 0 }).chapters, []);
});

test('a scene the log makes later is made early only for creations still waiting for it', () => {
  const entries = log(
    C('c'),
    () => e('paragraph.created', { id: 'a', sceneId: 's1', index: 0, text: 'Alpha' }),
    () => e('paragraph.created', { id: 'z', sceneId: 's9', index: 0, text: 'Never placed' }),
    () => e('draft.made', { name: 'D' }),
    S('s2', 'c', 0),
    S('s1', 'c', 0, 'Opening'),
  );
  const shapeOf = (bk) => bk.chapters[0].scenes.map((sc) => [sc.id, sc.title, sc.paragraphs.map((p) => p.text)]);
  // s2 was made after the draft and nothing of the draft waited for it.
  assert.deepEqual(shapeOf(materialise(entries, { upToSeq: 4 })), [['s1', 'Opening', ['Alpha']]]);
  assert.deepEqual(shapeOf(materialise(entries)), [['s1', 'Opening', ['Alpha']], ['s2', '', []]]);
});

test('a rebuilt chapter holds its opening scene from its creation, and a break of the old layout moves the seam', () => {
  // As the rebuild writes an older book's history: the chapter names its
  // opening scene; a break put in takes the paragraphs below it into its
  // scene; moved, those below its old place join the scene above first;
  // taken out, the paragraphs still in it join the scene above.
  const P = (id, sceneId, index, after) => () => e('paragraph.created', { id, sceneId, index, after, text: id.toUpperCase() });
  const entries = log(
    () => e('chapter.created', { id: 'c', title: 'One', index: 0, sceneId: 'open' }),
    P('a', 'open', 0, null),
    P('b', 'open', 1, 'a'),
    P('d', 'open', 2, 'b'),
    () => e('scene.created', { id: 'brk', chapterId: 'c', index: 1, paragraphs: ['b', 'd'] }),
    () => e('scene.moved', { id: 'brk', chapterId: 'c', index: 1, into: 'open', paragraphs: ['d'] }),
    () => e('scene.removed', { id: 'brk', into: 'open' }),
  );
  const at = (n) => materialise(entries, { upToSeq: n }).chapters.map((c) => c.scenes.map((sc) => [sc.id, sc.paragraphs.map((p) => p.id)]));
  assert.deepEqual(at(1), [[['open', []]]]);
  assert.deepEqual(at(4), [[['open', ['a', 'b', 'd']]]]);
  assert.deepEqual(at(5), [[['open', ['a']], ['brk', ['b', 'd']]]]);
  assert.deepEqual(at(6), [[['open', ['a', 'b']], ['brk', ['d']]]]);
  assert.deepEqual(at(7), [[['open', ['a', 'b', 'd']]]]);
});

test('an index of any form is read as a number the one way both replays read it', () => {
  for (const [index, want] of ODD_INDEXES) {
    const bk = materialise(oddIndexLog(index));
    assert.deepEqual(bk.chapters[0].scenes[0].paragraphs.map((p) => p.text), want, JSON.stringify(index));
  }
});

test('materialise stops after upToSeq, inclusive', () => {
  seq = 0;
  const entries = [C('a')(), S('s', 'a')()];
  for (let i = 3; i <= 50; i++) entries.push(e('paragraph.created', { id: `p${i}`, sceneId: 's', index: null, text: '' }));
  const bk = materialise(entries, { upToSeq: 40 });
  const ids = bk.chapters[0].scenes[0].paragraphs.map((p) => p.id);
  assert.equal(ids.length, 38);
  assert.equal(ids.at(-1), 'p40');
  assert.equal(materialise(entries).chapters[0].scenes[0].paragraphs.length, 48);
});

test('an unknown kind stops the replay', () => {
  assert.throws(() => materialise([{ seq: 1, kind: 'chapter.exploded', id: 'a' }]), {
    message: 'Unknown log entry kind: chapter.exploded',
  });
  assert.throws(() => apply(book('b'), { seq: 1 }), { message: 'Unknown log entry kind: undefined' });
});
