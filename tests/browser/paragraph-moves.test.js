// A paragraph moved or copied the ways a writer does it, with real keys and
// a real mouse on the writing surface, and then read back from the book file:
// which id holds which words, what each id's versions say, which parents a
// copy has, and how many paragraphs stand removed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const ENTRY = new URL('./pages/editor-page.js', import.meta.url);
const HEAD = `<style>
.writing { white-space: pre-wrap; outline: none; width: 600px; font: 16px/1.5 serif; }
.scene-break { height: 20px; }
.ghost { opacity: 0.5; }
</style>`;

const BOOK = [
  [['Alpha words.', 'Bravo words.', 'Charlie words.', 'Delta words.'], ['Echo words.']],
  [['Foxtrot words.']],
];
const NAMES = ['A', 'B', 'C', 'D', 'E', 'F'];
const WORDS = Object.fromEntries(BOOK.flat(2).map((text, i) => [NAMES[i], text]));

let browser;
let server;
let page;
const errors = [];
before(async () => {
  browser = await launchBrowser();
  server = await servePage({ entry: ENTRY, head: HEAD, body: '<div id="mount"></div>' });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true || globalThis.failed);
  assert.equal(await page.evaluate(() => globalThis.failed ?? null), null);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Top-level node indices on the first chapter's page: the title is 0.
const BRAVO = 2;
const CHARLIE = 3;
const caret = (index, offset = 0, toIndex = index, toOffset = offset) =>
  page.evaluate((a) => caretAt(...a), [index, offset, toIndex, toOffset]);
const pointAt = (index, offset) => page.evaluate((a) => pointAt(...a), [index, offset]);

async function drag(from, to) {
  const a = await pointAt(...from);
  const b = await pointAt(...to);
  await page.mouse.move(a.x + 1, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x + 1, b.y, { steps: 4 });
  await page.mouse.up();
}

// The highlighted words picked up at `a`, nudged until the browser starts
// the drag, and let go at `b`.
async function pickUpAndDrop(a, b) {
  await page.evaluate(() => {
    globalThis.picked = false;
    document.addEventListener('dragstart', () => (globalThis.picked = true), { once: true, capture: true });
  });
  await page.mouse.move(a.x + 1, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 6, a.y, { steps: 5 });
  await page.waitForFunction(() => globalThis.picked);
  await page.mouse.move(b.x + 1, b.y, { steps: 8 });
  await page.mouse.up();
}

// Every way of taking hold of Bravo whole.
const SELECT = {
  'Shift+Down from its start': async () => {
    await caret(BRAVO, 0);
    await page.keyboard.press('Shift+ArrowDown');
  },
  'triple-click': async () => {
    const at = await pointAt(BRAVO, 3);
    await page.mouse.click(at.x, at.y, { clickCount: 3 });
  },
  'a drag from its start to the next start': () => drag([BRAVO, 0], [CHARLIE, 0]),
  'a drag from the end above to its end': () => drag([BRAVO - 1, WORDS.A.length], [BRAVO, WORDS.B.length]),
};
// The browser moves the selection for a key or the mouse and the editor reads
// it back a moment later: wait until it holds the whole of Bravo, and nothing
// of its neighbours.
const holdsBravo = () =>
  page.waitForFunction(
    (want) => ed.view.state.doc.textBetween(ed.view.state.selection.from, ed.view.state.selection.to, '\n').trim() === want,
    WORDS.B,
  );

// Where the paste goes, and what the book then holds: chapters of scenes of
// [name, text, parents]. `X` is the pasted paragraph (B itself after a cut,
// a copy of it otherwise), `A2` the bottom half of Alpha split by the paste.
const PLACES = {
  'the start of a paragraph': {
    go: () => caret(1, 0),
    want: [[['X', 'A', 'C', 'D'], ['E']], [['F']]],
  },
  'the middle of a paragraph': {
    go: () => caret(1, 3),
    want: [[['A:Alp', 'X', 'A2', 'C', 'D'], ['E']], [['F']]],
  },
  'the end of a paragraph': {
    // Charlie's end: the gesture that would put Bravo back where it was shows nothing.
    go: () => page.evaluate(() => caretAt(pageRows().findIndex((r) => r[1] === 'Charlie words.') + 1, 'Charlie words.'.length)),
    want: [[['A', 'C', 'X', 'D'], ['E']], [['F']]],
  },
  'an empty line': {
    go: async () => {
      await page.evaluate(() => caretAt(pageRows().findIndex((r) => r[1] === 'Delta words.') + 1, 'Delta words.'.length));
      await page.keyboard.press('Enter');
    },
    want: [[['A', 'C', 'D', 'X'], ['E']], [['F']]],
  },
  'another scene': {
    go: () => page.evaluate(() => caretAt(pageRows().findIndex((r) => r[1] === 'Echo words.') + 1, 0)),
    want: [[['A', 'C', 'D'], ['X', 'E']], [['F']]],
  },
  'another chapter': {
    go: async () => {
      await page.evaluate(() => openChapter(1));
      await caret(1, 0);
    },
    want: [[['A', 'C', 'D'], ['E']], [['X', 'F']]],
  },
};

// The shape a copy leaves: Bravo stays where it stood.
const withBravo = (chapters) => {
  const out = structuredClone(chapters);
  const first = out[0][0];
  first.splice(first.indexOf('C'), 0, 'B');
  return out;
};

// The fourth member: pasted by the menus' Paste, which reads the clipboard's
// text, instead of Ctrl+V.
const ROWS = [
  ...Object.keys(SELECT).flatMap((how) => ['cut', 'copy'].map((op) => [how, op, 'the start of a paragraph'])),
  ...Object.keys(PLACES)
    .filter((where) => where !== 'the start of a paragraph')
    .flatMap((where, i) => ['cut', 'copy'].map((op, k) => [Object.keys(SELECT)[(i + k) % 4], op, where])),
  ['Shift+Down from its start', 'cut', 'the start of a paragraph', 'menu'],
  ['triple-click', 'copy', 'the middle of a paragraph', 'menu'],
];

// The menus' Paste, as the window's clipboard verb does it.
const menuPaste = () => page.evaluate(async () => ed.paste(await navigator.clipboard.readText()));

test('a paragraph cut or copied whole and pasted keeps its identity in the book file', async (t) => {
  for (const [how, op, where, by = 'keys'] of ROWS) {
    await t.test(`${how}, ${op}, pasted at ${where}${by === 'menu' ? ' from the menu' : ''}`, async () => {
      await page.evaluate((b) => openOn(b), BOOK);
      const start = await page.evaluate(() => pageRows().filter((r) => r !== '|').map((r) => r[0]));
      const ids = Object.fromEntries(NAMES.slice(0, 5).map((n, i) => [start[i], n]));
      ids[await page.evaluate(() => session.book.chapters[1].scenes[0].paragraphs[0].id)] = 'F';

      await SELECT[how]();
      await holdsBravo();
      const bravosInBook = (n) =>
        page.waitForFunction(
          ([text, n]) => session.book.chapters.flatMap((c) => c.scenes).flatMap((s) => s.paragraphs).filter((p) => p.text === text).length === n,
          [WORDS.B, n],
        );
      await page.keyboard.press(op === 'cut' ? 'Control+x' : 'Control+c');
      if (op === 'cut') await bravosInBook(0);
      await PLACES[where].go();
      if (by === 'menu') await menuPaste();
      else await page.keyboard.press('Control+v');
      await bravosInBook(op === 'cut' ? 1 : 2);

      const file = await page.evaluate(() => readBack());
      const name = (id) => ids[id] ?? null;
      const bravos = file.chapters.flat(2).filter(([, text]) => text === WORDS.B);
      assert.equal(bravos.length, op === 'cut' ? 1 : 2, 'Bravo pasted once');
      const pasted = op === 'cut' ? bravos[0] : bravos.find(([id]) => name(id) !== 'B');
      const pastedId = pasted[0];
      if (op === 'cut') assert.equal(name(pastedId), 'B', 'a cut comes back under its own id');
      else {
        assert.equal(name(pastedId), null, 'a copy has an id of its own');
        assert.deepEqual(pasted[2], [start[1]], 'a copy is linked to its source');
      }

      // The book, by name: every old id holds its own words, every new one is accounted for.
      let want = PLACES[where].want;
      if (op === 'copy') want = withBravo(want);
      const got = file.chapters.map((scenes) =>
        scenes.map((paras) =>
          paras.map(([id, text, parents]) => {
            if (id === pastedId) return 'X';
            if (name(id) === null) {
              // The bottom half of a paragraph split by the paste.
              assert.deepEqual([text, parents], ['ha words.', [start[0]]]);
              return 'A2';
            }
            if (text !== WORDS[name(id)]) return `${name(id)}:${text}`;
            return name(id);
          }),
        ),
      );
      assert.deepEqual(got, want);

      // Nothing of one paragraph written into another's history.
      for (const e of file.entries) {
        if (e.kind !== 'paragraph.version' || name(e.id) === null) continue;
        const own = WORDS[name(e.id)];
        assert.ok(own.startsWith(e.text), `${name(e.id)}'s history holds “${e.text}”`);
      }
      const created = file.entries.filter((e) => e.kind === 'paragraph.created' && e.id === pastedId);
      assert.deepEqual(created.at(-1).parents, op === 'cut' ? [] : [start[1]]);
      // Only what the writer moved is recorded as moved.
      const moves = file.entries.filter((e) => e.kind === 'paragraph.moved').map((e) => name(e.id) ?? 'X');
      assert.deepEqual(moves.filter((n) => n !== 'B' && n !== 'X'), [], 'the paragraphs moved');
      assert.equal(file.cut, 0, 'no paragraph stands removed');
      assert.deepEqual(errors, []);
    });
  }
});

// Words taken from inside a paragraph at one end or both: they pour into the
// line they land on. Each selection is made by keys and by the mouse, with
// the words it should hold.
const DELTA = (offset) => page.evaluate((o) => caretAt(pageRows().findIndex((r) => r[1] === 'Delta words.') + 1, o), offset);
const PARTS = {
  'Bravo and the start of Charlie': {
    words: 'Bravo words.\nChar',
    keys: async () => {
      await caret(BRAVO, 0);
      await page.keyboard.press('Shift+ArrowDown');
      for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowRight');
    },
    mouse: () => drag([BRAVO, 0], [CHARLIE, 4]),
  },
  'the end of Bravo and Charlie': {
    words: 'words.\nCharlie words.',
    keys: async () => {
      await caret(BRAVO, 6);
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+End');
    },
    mouse: () => drag([BRAVO, 6], [CHARLIE, WORDS.C.length]),
  },
  'the end of Bravo and the start of Charlie': {
    words: 'words.\nChar',
    keys: async () => {
      await caret(BRAVO, 6);
      for (let i = 0; i < 11; i++) await page.keyboard.press('Shift+ArrowRight');
    },
    mouse: () => drag([BRAVO, 6], [CHARLIE, 4]),
  },
};
PARTS['words inside Bravo'] = {
  words: 'words',
  keys: async () => {
    await caret(BRAVO, 6);
    for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+ArrowRight');
  },
  mouse: () => drag([BRAVO, 6], [BRAVO, 11]),
};
const ON_DELTA = {
  'the start of Delta': () => DELTA(0),
  'the middle of Delta': () => DELTA(3),
  'the end of Delta': () => DELTA(WORDS.D.length),
  'an empty line below Delta': async () => {
    await DELTA(WORDS.D.length);
    await page.keyboard.press('Enter');
  },
};

// The first scene the book then holds: a name alone is that paragraph as it
// was, `C:words` that id holding other words, `+C:words` a new id whose
// parents are C, `+B,C:words` one with both.
const PARTIAL_ROWS = [
  ['Bravo and the start of Charlie', 'keys', 'cut', 'the start of Delta', ['A', 'C:lie words.', 'B', 'D:CharDelta words.']],
  ['Bravo and the start of Charlie', 'mouse', 'copy', 'the middle of Delta', ['A', 'B', 'C', 'D:Del', '+B:Bravo words.', '+D:Charta words.']],
  ['Bravo and the start of Charlie', 'keys', 'cut', 'the end of Delta', ['A', 'C:lie words.', 'D', 'B', '+C:Char']],
  ['Bravo and the start of Charlie', 'mouse', 'copy', 'an empty line below Delta', ['A', 'B', 'C', 'D', '+B:Bravo words.', '+C:Char']],
  ['the end of Bravo and Charlie', 'keys', 'copy', 'the start of Delta', ['A', 'B', 'C', '+B:words.', '+C:Charlie words.', 'D']],
  ['the end of Bravo and Charlie', 'mouse', 'cut', 'the middle of Delta', ['A', 'B:Bravo ', 'D:Delwords.', 'C', '+D:ta words.']],
  ['the end of Bravo and Charlie', 'keys', 'copy', 'the end of Delta', ['A', 'B', 'C', 'D:Delta words.words.', '+C:Charlie words.']],
  ['the end of Bravo and Charlie', 'mouse', 'cut', 'an empty line below Delta', ['A', 'B:Bravo ', 'D', '+B:words.', 'C']],
  // Cutting from inside one paragraph into another joins what is left of both.
  ['the end of Bravo and the start of Charlie', 'keys', 'cut', 'the start of Delta', ['A', '+B,C:Bravo lie words.', 'B:words.', 'D:CharDelta words.']],
  ['the end of Bravo and the start of Charlie', 'mouse', 'copy', 'the middle of Delta', ['A', 'B', 'C', 'D:Delwords.', '+D:Charta words.']],
  ['the end of Bravo and the start of Charlie', 'keys', 'cut', 'the end of Delta', ['A', '+B,C:Bravo lie words.', 'D:Delta words.words.', 'C:Char']],
  ['the end of Bravo and the start of Charlie', 'mouse', 'copy', 'an empty line below Delta', ['A', 'B', 'C', 'D', '+B:words.', '+C:Char']],
  ['the end of Bravo and Charlie', 'keys', 'drop', 'the start of Delta', ['A', 'B:Bravo ', '+B:words.', 'C', 'D']],
  // On a blank line as anywhere else, copied or cut words are a copy linked to their paragraph.
  ['words inside Bravo', 'keys', 'copy', 'an empty line below Delta', ['A', 'B', 'C', 'D', '+B:words']],
  ['words inside Bravo', 'mouse', 'cut', 'an empty line below Delta', ['A', 'B:Bravo .', 'C', 'D', '+B:words']],
];

test('words taken from inside paragraphs and pasted leave the paragraph at the caret its id and its words', async (t) => {
  for (const [part, by, op, where, want] of PARTIAL_ROWS) {
    await t.test(`${part} by ${by}, ${op === 'drop' ? 'dragged and dropped' : `${op}, pasted`} at ${where}`, async () => {
      await page.evaluate((b) => openOn(b), BOOK);
      const start = await page.evaluate(() => session.book.chapters.flatMap((c) => c.scenes).flatMap((s) => s.paragraphs).map((p) => p.id));
      const names = Object.fromEntries(start.map((id, i) => [id, NAMES[i]]));

      await PARTS[part][by]();
      await page.waitForFunction(
        (want) => ed.view.state.doc.textBetween(ed.view.state.selection.from, ed.view.state.selection.to, '\n') === want,
        PARTS[part].words,
      );
      const shown = () => page.evaluate(() => JSON.stringify(pageRows()));
      const changed = (was) => page.waitForFunction((w) => JSON.stringify(pageRows()) !== w, was);
      if (op === 'drop') {
        // The highlighted words picked up, nudged until the browser starts
        // the drag, and let go over Delta's start.
        const before = await shown();
        const delta = await page.evaluate(() => pageRows().findIndex((r) => r[1] === 'Delta words.') + 1);
        const a = await pointAt(CHARLIE, 3);
        const b = await pointAt(delta, 0);
        await pickUpAndDrop(a, b);
        await changed(before);
      } else {
        const before = await shown();
        await page.keyboard.press(op === 'cut' ? 'Control+x' : 'Control+c');
        if (op === 'cut') await changed(before);
        await ON_DELTA[where]();
        const placed = await shown();
        await page.keyboard.press('Control+v');
        await changed(placed);
      }

      const file = await page.evaluate(() => readBack());
      const got = file.chapters.map((scenes) =>
        scenes.map((paras) =>
          paras.map(([id, text, parents]) => {
            if (!names[id]) return `+${parents.map((p) => names[p] ?? '?').join(',')}:${text}`;
            return text === WORDS[names[id]] ? names[id] : `${names[id]}:${text}`;
          }),
        ),
      );
      assert.deepEqual(got, [[want, ['E']], [['F']]]);
      const gone = NAMES.filter((n) => !want.concat('E', 'F').some((w) => w.split(':')[0] === n));
      assert.equal(file.cut, gone.length, `removed: ${gone.join(', ') || 'none'}`);
      assert.deepEqual(errors, []);
    });
  }
});

// The page as the writer sees it, ghosts and all: `~Two.` is a ghost.
const WITH_GHOSTS = () =>
  [...document.querySelectorAll('.writing > *')]
    .slice(1)
    .filter((el) => el.matches('p'))
    .map((el) => (el.classList.contains('ghost') ? `~${el.querySelector('.ghost-text').textContent}` : el.textContent));

test('removed paragraphs are drawn and put back where they stood, whatever the order of cuts and put-backs', async (t) => {
  const P = ['One.', 'Two.', 'Three.', 'Four.', 'Five.'];
  // Each removed in a burst of its own, by cut or by the Delete key, in this
  // order; then put back in the order given.
  for (const [key, gone, back] of [
    ['Control+x', ['Four.', 'Two.'], ['Four.', 'Two.']],
    ['Control+x', ['Four.', 'One.'], ['Four.', 'One.']],
    ['Control+x', ['Three.', 'Two.'], ['Three.', 'Two.']],
    ['Delete', ['Five.', 'Four.'], ['Five.', 'Four.']],
    ['Delete', ['Four.', 'Two.', 'Three.'], ['Four.', 'Three.', 'Two.']],
  ]) {
    await t.test(`${gone.join(', ')} removed by ${key}, put back ${back.join(', ')}`, async () => {
      await page.evaluate((b) => openOn(b), [[P]]);
      for (const text of gone) {
        // From the end of the line above to the end of this one: the paragraph whole, the last one too.
        const index = await page.evaluate((x) => pageRows().findIndex((r) => r[1] === x) + 1, text);
        const above = await page.evaluate((i) => (i > 1 ? pageRows()[i - 2][1].length : 0), index);
        if (index > 1) await caret(index - 1, above, index, text.length);
        else await caret(index, 0, index + 1, 0);
        await page.waitForFunction(
          (x) => ed.view.state.doc.textBetween(ed.view.state.selection.from, ed.view.state.selection.to, '\n').trim() === x,
          text,
        );
        await page.keyboard.press(key);
        await page.waitForFunction((x) => !pageRows().some((r) => r[1] === x), text);
        await page.evaluate(() => session.flush());
      }
      assert.deepEqual(await page.evaluate(() => pageRows().map((r) => r[1])), P.filter((x) => !gone.includes(x)));
      await page.evaluate(() => ed.showCuts(cutsNow()));
      assert.deepEqual(await page.evaluate(WITH_GHOSTS), P.map((x) => (gone.includes(x) ? `~${x}` : x)));
      for (const text of back) {
        await page.locator('.ghost', { hasText: text }).locator('.ghost-back').click();
        await page.waitForFunction((x) => pageRows().some((r) => r[1] === x), text);
        const want = P.filter((x) => !gone.includes(x) || back.slice(0, back.indexOf(text) + 1).includes(x));
        assert.deepEqual(await page.evaluate(() => pageRows().map((r) => r[1])), want, `${text} put back`);
      }
      assert.deepEqual((await page.evaluate(() => readBack())).chapters[0][0].map((r) => r[1]), P);
      assert.deepEqual(errors, []);
    });
  }
});

// The book file by name: a name alone is that paragraph as it was, `C:words`
// that id holding other words, `+C:words` a new id whose parents are C.
function byName(file, names) {
  return file.chapters.map((scenes) =>
    scenes.map((paras) =>
      paras.map(([id, text, parents]) => {
        if (!names[id]) return `+${parents.map((p) => names[p] ?? '?').join(',')}:${text}`;
        return text === WORDS[names[id]] ? names[id] : `${names[id]}:${text}`;
      }),
    ),
  );
}
const namesNow = () =>
  page.evaluate((names) => {
    const ids = session.book.chapters.flatMap((c) => c.scenes).flatMap((s) => s.paragraphs).map((p) => p.id);
    return Object.fromEntries(ids.map((id, i) => [id, names[i]]));
  }, NAMES);

// Dragged whole, after the keys took hold of it (Home, Shift+End): pressed on
// one of its words, let go at the start of another paragraph.
const DRAGS = [
  ['B', 'D', 'down within its scene', [[['A', 'C', 'B', 'D'], ['E']], [['F']]]],
  ['B', 'E', 'down across a scene break', [[['A', 'C', 'D'], ['B', 'E']], [['F']]]],
  ['D', 'B', 'up within its scene', [[['A', 'D', 'B', 'C'], ['E']], [['F']]]],
  ['E', 'C', 'up across a scene break', [[['A', 'B', 'E', 'C', 'D'], []], [['F']]]],
];

test('a paragraph dragged whole moves under its own id, with nothing else changed', async (t) => {
  for (const [moved, onto, how, want] of DRAGS) {
    await t.test(`${moved} dragged ${how}`, async () => {
      await page.evaluate((b) => openOn(b), BOOK);
      const names = await namesNow();
      const index = (name) => page.evaluate((w) => pageRows().findIndex((r) => r[1] === w) + 1, WORDS[name]);
      await caret(await index(moved), 0);
      await page.keyboard.press('Shift+End');
      await page.waitForFunction(
        (w) => ed.view.state.doc.textBetween(ed.view.state.selection.from, ed.view.state.selection.to) === w,
        WORDS[moved],
      );
      const a = await pointAt(await index(moved), 2);
      const b = await pointAt(await index(onto), 0);
      const before = await page.evaluate(() => JSON.stringify(pageRows()));
      await pickUpAndDrop(a, b);
      await page.waitForFunction((w) => JSON.stringify(pageRows()) !== w, before);

      const file = await page.evaluate(() => readBack());
      assert.deepEqual(byName(file, names), want);
      const id = Object.keys(names).find((k) => names[k] === moved);
      const its = file.entries.filter((e) => e.id === id).map((e) => e.kind);
      // The history says which paragraph the writer moved.
      const moves = file.entries.filter((e) => e.kind === 'paragraph.moved').map((e) => names[e.id]);
      assert.deepEqual(moves, [moved], 'the paragraphs moved');
      // Its history is one paragraph's: made once, never removed.
      assert.deepEqual(its.filter((k) => k !== 'paragraph.version' && k !== 'paragraph.moved'), ['paragraph.created']);
      assert.equal(file.entries.filter((e) => e.kind === 'paragraph.created' && !names[e.id]).length, 0, 'no new paragraph');
      assert.equal(file.cut, 0, 'nothing removed');
      assert.deepEqual(errors, []);
    });
  }
});

// Select-all in the first chapter, cut or copied, pasted at the start of the
// second chapter's paragraph: the name stays a label, the paragraphs travel.
test('select-all takes the chapter\'s paragraphs, never its name', async (t) => {
  for (const [op, want] of [
    ['cut', [[[]], [['A', 'B', 'C', 'D'], ['E', 'F']]]],
    [
      'copy',
      [
        [['A', 'B', 'C', 'D'], ['E']],
        [['+A:Alpha words.', '+B:Bravo words.', '+C:Charlie words.', '+D:Delta words.'], ['+E:Echo words.', 'F']],
      ],
    ],
  ]) {
    await t.test(`Ctrl+A, ${op}, pasted in another chapter`, async () => {
      await page.evaluate((b) => openOn(b), BOOK);
      const names = await namesNow();
      const title = await page.evaluate(() => session.book.chapters[0].title);
      await caret(BRAVO, 3);
      await page.keyboard.press('Control+a');
      await page.keyboard.press(op === 'cut' ? 'Control+x' : 'Control+c');
      if (op === 'cut') await page.waitForFunction(() => pageRows().every((r) => r === '|' || r[1] === ''));
      await page.evaluate(() => openChapter(1));
      await caret(1, 0);
      const placed = await page.evaluate(() => JSON.stringify(pageRows()));
      await page.keyboard.press('Control+v');
      await page.waitForFunction((w) => JSON.stringify(pageRows()) !== w, placed);
      assert.equal(await page.evaluate(() => session.book.chapters[0].title), title);

      const file = await page.evaluate(() => readBack());
      assert.deepEqual(byName(file, names), want);
      assert.deepEqual(file.entries.filter((e) => e.kind === 'chapter.renamed'), []);
      assert.equal(file.cut, 0, 'nothing removed');
      assert.deepEqual(errors, []);
    });
  }
});

test('a selection reaching from the chapter\'s name into the writing cuts the paragraphs only', async () => {
  await page.evaluate((b) => openOn(b), BOOK);
  const names = await namesNow();
  const title = await page.evaluate(() => session.book.chapters[0].title);
  // From inside the name to the start of Bravo: the name's words and Alpha.
  await caret(0, 4, BRAVO, 0);
  await page.keyboard.press('Control+x');
  await page.waitForFunction((w) => !pageRows().some((r) => r[1] === w), WORDS.A);
  await page.evaluate(() => caretAt(pageRows().findIndex((r) => r[1] === 'Delta words.') + 1, 0));
  await page.keyboard.press('Control+v');
  await page.waitForFunction((w) => pageRows().some((r) => r[1] === w), WORDS.A);
  assert.equal(await page.evaluate(() => session.book.chapters[0].title), title);
  const file = await page.evaluate(() => readBack());
  assert.deepEqual(byName(file, names), [[['B', 'C', 'A', 'D'], ['E']], [['F']]]);
  assert.equal(file.cut, 0);
  assert.deepEqual(errors, []);
});

test('the first paragraph of a scene, cut with the break before it, is drawn where it comes back', async () => {
  await page.evaluate((b) => openOn(b), [[['Alpha.', 'Bravo.', 'Echo.'], ['Foxtrot.', 'Golf.', 'Hotel.']]]);
  // From the end of Echo, across the break, to the end of Foxtrot.
  const echo = await page.evaluate(() => pageRows().findIndex((r) => r[1] === 'Echo.') + 1);
  await caret(echo, 'Echo.'.length, echo + 2, 'Foxtrot.'.length);
  await page.keyboard.press('Control+x');
  await page.waitForFunction(() => !pageRows().some((r) => r[1] === 'Foxtrot.'));
  await page.evaluate(() => session.flush());
  await page.evaluate(() => ed.showCuts(cutsNow()));
  const drawn = await page.evaluate(WITH_GHOSTS);
  await page.locator('.ghost', { hasText: 'Foxtrot.' }).locator('.ghost-back').click();
  await page.waitForFunction(() => pageRows().some((r) => r[1] === 'Foxtrot.'));
  const back = await page.evaluate(() => pageRows().filter((r) => r[1] !== '').map((r) => (r === '|' ? r : r[1])));
  assert.deepEqual({ drawn, back }, {
    drawn: ['Alpha.', 'Bravo.', 'Echo.', '~Foxtrot.', 'Golf.', 'Hotel.'],
    back: ['Alpha.', 'Bravo.', 'Echo.', 'Foxtrot.', 'Golf.', 'Hotel.'],
  });
  assert.deepEqual(errors, []);
});
