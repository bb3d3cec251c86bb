// Connecting a book to its world in the real program, as a writer does it:
// the Lore tab shows once Sagery is installed, "Connect a world file…" takes
// the file from the open dialog, the panel names the world, and Sagery (a
// script standing in for it, found through a temporary setup root) is
// started with the world and the book; the entry the caret's paragraph
// names is listed, and the pointer on it lights the chapters that name it
// and ticks its paragraphs on the page's scrollbar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { addEntry, sageryWith } from './support/world-file.js';
import { FOCUS_RING } from '../browser/support/focus-ring.js';
import { sql, sqlNow } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
// Puts the caret in the first paragraph of the page, which names Ann Lee:
// two letters in, past the first word's first letter, which a drop cap would
// draw and so stands in an element of its own.
const caretInFirst = `const p = document.querySelector('#page .writing p');
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  let text = walk.nextNode();
  let at = 2;
  while (text && text.length < at) { at -= text.length; text = walk.nextNode(); }
  const r = document.createRange(); r.setStart(text, at); r.collapse(true);
  const s = getSelection(); s.removeAllRanges(); s.addRange(r); p.closest('[contenteditable]').focus(); return true;`;

// The middle of what `selector` finds, once it is drawn: pressed there by the
// real pointer, a panel drawn again meanwhile still takes the press.
const middleOf = (d, selector) => waitFor(() => onPage(d, `const e = document.querySelector(arguments[0]);
  const r = e?.getBoundingClientRect();
  return r && r.width > 0 ? [r.left + r.width / 2, r.top + r.height / 2] : null;`, selector), { what: selector });
const LIST = 'return [...document.querySelectorAll(".lore-panel .lore-name")].map((n) => n.textContent).join(",")';

// A new book with a sentence naming Ann Lee at Harbour, connected through the
// Lore tab to the world the dialog answers with; answers once the tab lists
// `listed` for the caret's paragraph.
async function bookWithWorld(d, listed) {
  await d.newBook();
  await d.typeInto('#page .writing', 'Ann Lee watched the tide at Harbour.');
  await waitFor(() => onPage(d, 'const t = document.getElementById("tab-lore"); return !!t && !t.hidden'), { what: 'the Lore tab' });
  await onPage(d, 'document.getElementById("tab-lore").click()');
  await d.x.click(...(await middleOf(d, '.lore-panel .lore-do')));
  await waitFor(() => onPage(d, 'return document.querySelector(".lore-panel .lore-world")?.textContent === "Erde"'), { what: 'the world named' });
  await onPage(d, caretInFirst);
  await waitFor(async () => (await onPage(d, LIST)) === listed, { what: `the Lore tab listing ${listed}` });
}

test(
  'a world connected through the Lore tab is handed to Sagery, lists what the paragraph names, and lights where it is named under the pointer',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const { t, root, args, world } = sageryWith([
      { id: 'e1', type: 'person', name: 'Ann Lee', kind: '', aliases: '[]', summary: 'A keeper of the light.', body: '', reach: '[]', created: 'c', edited: 'e' },
    ]);
    const book = join(t, 'Tides.quirel');

    const d = await startDesktop({ dialogAnswers: [book, world], env: { QUIREL_SETUP_ROOT: root } });
    try {
      await d.newBook();
      await d.typeInto('#page .writing', `Ann Lee watched the tide.${KEYS.enter}Nothing moved.`);

      await waitFor(() => onPage(d, 'const t = document.getElementById("tab-lore"); return !!t && !t.hidden'), { what: 'the Lore tab' });
      await onPage(d, 'document.getElementById("tab-lore").click()');
      const connect = 'return [...document.querySelectorAll(".lore-panel .lore-do")].find((b) => b.textContent.includes("Connect a world file"))';
      await waitFor(() => onPage(d, `return !!(() => { ${connect} })()`), { what: 'Connect a world file…' });
      await d.shotOnceDrawn('lore-not-connected');
      await onPage(d, `(() => { ${connect} })().click()`);

      await waitFor(() => onPage(d, 'return document.querySelector(".lore-panel .lore-world")?.textContent === "Erde"'), { what: 'the world named' });
      await waitFor(() => existsSync(args), { what: 'Sagery started' });
      assert.deepEqual(readFileSync(args, 'utf8').split('\0').slice(0, -1), [world, '--book', book]);
      // The caret back in the first paragraph, which names Ann Lee.
      await onPage(d, caretInFirst);
      await waitFor(async () => (await onPage(d, LIST)) === 'Ann Lee', { what: 'Ann Lee in the Lore tab' });
      assert.equal(await onPage(d, 'return document.querySelector(".lore-panel .lore-summary").textContent'), 'A keeper of the light.');
      const shown = await onPage(d, `const p = document.querySelector('.lore-panel').getBoundingClientRect();
        const trouble = document.querySelector('.lore-panel .lore-trouble');
        return { trouble: trouble?.textContent ?? null, inside: p.right <= innerWidth && p.width > 0 };`);
      await d.shotOnceDrawn('lore-connected');
      assert.deepEqual(shown, { trouble: null, inside: true });

      // A chapter long enough to scroll, naming her twice, and a second that names her.
      const chapters = await onPage(d, `const s = globalThis.quirel.session;
        const one = s.book.chapters[0];
        const long = ' The tide came in over the flats and the birds rose and settled again further up the shore.'.repeat(3);
        for (let i = 0; i < 40; i++) s.addParagraph({ chapterId: one.id, text: (i === 30 ? 'Ann Lee came back.' : 'The water rose.') + long });
        const two = s.addChapter({ title: 'Two' });
        s.addParagraph({ chapterId: two.id, text: 'Ann Lee slept.' });
        s.addChapter({ title: 'Three' });
        s.flush();
        globalThis.quirel.spine.draw();
        return s.book.chapters.map((c) => c.id);`);
      await waitFor(() => onPage(d, 'return document.querySelectorAll(".spine-chapter").length === 3'), { what: 'three chapters' });
      await onPage(d, '[...document.querySelectorAll(".spine-chapter")][1].click(); return true;');
      await waitFor(() => onPage(d, 'return document.querySelector("#page .writing")?.innerText.includes("Ann Lee slept.")'), { what: 'the second chapter' });
      await onPage(d, '[...document.querySelectorAll(".spine-chapter")][0].click(); return true;');
      await waitFor(() => onPage(d, 'return document.querySelectorAll("#page .writing p").length > 40'), { what: 'the first chapter again' });
      await onPage(d, caretInFirst);
      await waitFor(() => onPage(d, 'return !!document.querySelector(".lore-panel .lore-item")'), { what: 'her row' });

      // The pointer on her row lights what names her, boxes drawn over her
      // words on the screen (what lies under each box's middle is one of
      // her words); off it, nothing stays.
      const lit = () => onPage(d, `const boxes = [...document.querySelectorAll('#page .lore-lit-box')].map((b) => b.getBoundingClientRect());
        const page = document.getElementById('page').getBoundingClientRect();
        const seen = boxes.filter((r) => r.top >= page.top && r.bottom <= page.bottom);
        return {
          chapters: [...document.querySelectorAll('.spine-chapter.is-lit-dot')].map((r) => r.dataset.id),
          ticks: [...document.querySelectorAll('#frame > .fsb .fsb-tick')].map((k) => Math.round(parseFloat(k.style.top))),
          boxes: boxes.length,
          words: seen.map((r) => document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.lore-linked')?.dataset.entry ?? null),
          lefts: seen.map((r) => Math.round(r.left)),
        };`);
      const row = await onPage(d, 'const r = document.querySelector(".lore-panel .lore-item").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];');
      await d.pointTo(...row);
      const on = await waitFor(async () => { const l = await lit(); return l.ticks.length > 0 && l; }, { what: 'ticks on the page’s scrollbar' });
      assert.deepEqual(on.chapters, chapters.slice(0, 2));
      assert.equal(on.ticks.length, 2);
      assert.ok(on.ticks[0] < 10 && on.ticks[1] > 50, `ticks at ${on.ticks.join(', ')} %`);
      assert.ok(on.words.length > 0 && on.words.every((id) => id === 'e1'), `lit words of ${on.words.join(', ')}`);
      await d.shotOnceDrawn('lore-hovered');
      // The writing laid out anew under the resting pointer (a narrower line,
      // as Settings → Line width sets it): the boxes follow her words.
    const measure = await onPage(d, 'const r = document.documentElement.style; const was = r.getPropertyValue("--measure"); r.setProperty("--measure", "24ch"); return was;');
      const moved = await waitFor(async () => {
        const l = await lit();
        return l.lefts[0] > on.lefts[0] && l.words.length > 0 && l.words.every((id) => id === 'e1') && l;
      }, { what: 'the boxes over her words once they moved' });
      assert.equal(moved.ticks.length, 2);
      await onPage(d, 'document.documentElement.style.setProperty("--measure", arguments[0]); return true;', measure);
      const page = await onPage(d, 'const r = document.getElementById("page").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];');
      await d.pointTo(...page);
      await waitFor(async () => { const l = await lit(); return l.chapters.length === 0 && l.ticks.length === 0 && l.boxes === 0; }, { what: 'nothing lit after the pointer left' });

      // The panel redrawn under the resting pointer (the world file saved by
      // its program): the replaced row never says the pointer left it, and
      // out on the spine nothing stays lit.
      await d.pointTo(...row);
      await waitFor(async () => (await lit()).ticks.length > 0, { what: 'her row lit again' });
      sqlNow(world, "UPDATE entries SET summary = 'Keeper of the light.' WHERE id = 'e1'");
      await onPage(d, 'window.dispatchEvent(new Event("focus")); return true;');
      await waitFor(() => onPage(d, 'return document.querySelector(".lore-panel .lore-summary")?.textContent === "Keeper of the light."'), { what: 'the panel redrawn' });
      const spine = await onPage(d, 'const r = document.querySelectorAll(".spine-chapter")[2].getBoundingClientRect(); return [r.left + 30, r.top + r.height / 2];');
      await d.pointTo(...spine);
      await d.pointTo(spine[0] + 5, spine[1]);
      await waitFor(async () => { const l = await lit(); return l.chapters.length === 0 && l.ticks.length === 0; }, { what: 'nothing lit after a redraw under the pointer' });

      // The ⋯ menu, opened by the pointer, by keys: the row the keys are on
      // is the one drawn, its edge at 3:1 or more.
      await d.click('.lore-panel .lore-menu-button');
      await waitFor(() => onPage(d, 'return document.activeElement?.classList.contains("lore-menu-item")'), { what: 'the menu’s first row' });
      await d.press(KEYS.down);
      const menu = await onPage(d, `const rgb = (t) => (t.match(/\\d+(\\.\\d+)?/g) ?? [0, 0, 0]).slice(0, 3).map(Number);
        const lum = (c) => { const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4); return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
        const rows = [...document.querySelectorAll('.lore-menu-item')];
        const drawn = rows.filter((r) => getComputedStyle(r).boxShadow.includes('inset'));
        const a = lum(rgb(getComputedStyle(document.activeElement).boxShadow));
        const b = lum(rgb(getComputedStyle(document.querySelector('.lore-menu')).backgroundColor));
        return { drawn: drawn.map((r) => r.textContent), focused: document.activeElement.textContent, contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };`);
      await d.shotOnceDrawn('lore-menu-keys');
      assert.deepEqual(menu.drawn, [menu.focused]);
      assert.notEqual(menu.focused, 'Open in Sagery');
      assert.ok(menu.contrast >= 3, `the edge stands ${menu.contrast}:1 against the menu`);
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".lore-menu")'), { what: 'the menu closed by Escape' });

      // The rows by keys alone: Down from ⋯ reaches her row, its ring
      // showing, Tab goes round the panel and never out of it, Enter hands
      // her to Sagery as a click does, and Escape gives the keys back to the
      // writing.
      await waitFor(() => onPage(d, 'return document.activeElement?.classList.contains("lore-menu-button")'), { what: 'the keys back on ⋯' });
      assert.equal((await onPage(d, FOCUS_RING)).ring, true, '⋯ shows the ring');
      const onRow = 'return document.activeElement?.querySelector(".lore-name")?.textContent ?? null';
      await d.press(KEYS.down);
      assert.equal(await onPage(d, onRow), 'Ann Lee');
      await d.shotOnceDrawn('lore-row-keys');
      assert.equal((await onPage(d, FOCUS_RING)).ring, true, 'her row shows the ring');
      let stops = 0;
      do {
        await d.press(KEYS.tab);
        stops += 1;
        assert.ok(await onPage(d, 'return !!document.activeElement?.closest(".lore-panel")'), `Tab ${stops} left the panel`);
      } while ((await onPage(d, onRow)) !== 'Ann Lee' && stops < 40);
      assert.equal(await onPage(d, onRow), 'Ann Lee');
      rmSync(args);
      await d.press(KEYS.enter);
      await waitFor(() => existsSync(args), { what: 'Sagery asked for her' });
      assert.ok(readFileSync(args, 'utf8').split('\0').includes('e1'), readFileSync(args, 'utf8'));
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !!document.activeElement?.closest("#page .writing")'), { what: 'the keys back in the writing' });

      // Sagery holds its file while it saves: the watch is answered busy at
      // once and keeps what it read; let go, the world is read again.
      await onPage(d, `globalThis.__states = [];
        const ask = globalThis.fetch;
        globalThis.fetch = async (...call) => {
          const reply = await ask(...call);
          if (String(call[0]).endsWith('/world_state')) reply.clone().json().then((s) => globalThis.__states.push(s));
          return reply;
        };
        return true;`);
      const summary = 'return document.querySelector(".lore-panel .lore-summary")?.textContent';
      const before = await onPage(d, summary);
      const holder = spawn('sqlite3', [world], { stdio: ['pipe', 'ignore', 'inherit'] });
      holder.stdin.write(".timeout 20000\nBEGIN EXCLUSIVE;\nUPDATE entries SET summary = 'Keeper of the north light.' WHERE id = 'e1';\n");
      try {
        await waitFor(() => onPage(d, 'return globalThis.__states.some((s) => s.busy === true)'), { what: 'a busy world file' });
        assert.equal(await onPage(d, summary), before);
        assert.equal(await onPage(d, 'return document.querySelector(".lore-panel .lore-trouble")'), null);
      } finally {
        holder.stdin.end('COMMIT;\n');
      }
      await waitFor(async () => (await onPage(d, summary)) === 'Keeper of the north light.', { what: 'the world read again once let go' });

      // A world file damaged while shown takes its underlines with it.
      const underlined = 'return document.querySelectorAll("#page .writing .lore-linked").length';
      assert.ok((await onPage(d, underlined)) > 0, 'her name underlined');
      writeFileSync(world, 'These words are no world file. '.repeat(200));
      await waitFor(() => onPage(d, 'return !!document.querySelector(".lore-panel .lore-trouble")'), { what: 'the damage said' });
      await waitFor(async () => (await onPage(d, underlined)) === 0, { what: 'the underlines gone' });
    } finally {
      await d.stop();
      rmSync(t, { recursive: true, force: true });
    }
  },
);

// The world program adds a calendar to a world that had none while the book
// is open: the scene, refused a date before, is dated in it, and no line of
// the panel still says the world has no calendar.
test(
  'a calendar the world file gains while the book is open dates the scene, and the panel no longer says there is none',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const entry = { kind: '', aliases: '[]', summary: '', body: '', reach: '[]', created: 'c', edited: 'e' };
    const { t, root, world } = sageryWith([{ ...entry, id: 'e1', type: 'person', name: 'Ann Lee' }]);
    const book = join(t, 'Tides.quirel');
    const d = await startDesktop({ dialogAnswers: [book, world], env: { QUIREL_SETUP_ROOT: root } });
    const trouble = 'return [...document.querySelectorAll(".lore-panel .lore-trouble")].map((p) => p.textContent)';
    try {
      await bookWithWorld(d, 'Ann Lee');

      await d.x.click(...(await middleOf(d, '.lore-panel .lore-when')));
      await waitFor(async () => (await onPage(d, trouble)).includes('This world has no calendar. Add one in Sagery.'), { what: 'the date refused' });
      await d.shotOnceDrawn('lore-no-calendar');

      // Sagery saves the world with Harbour and its calendar.
      addEntry(world, {
        ...entry,
        id: 'w1',
        type: 'world',
        name: 'Harbour',
        clock: JSON.stringify({
          secondsPerMinute: 60,
          minutesPerHour: 60,
          hoursPerDay: 24,
          months: [{ name: 'Firstmoon', days: 30 }, { name: 'Secondmoon', days: 30 }],
          calendars: [{ id: 'hr', name: 'Harbour Reckoning', yearOne: 1 }],
        }),
        clock_start: 0,
      });
      await onPage(d, 'window.dispatchEvent(new Event("focus")); return true;');
      await waitFor(async () => (await onPage(d, LIST)) === 'Harbour,Ann Lee', { what: 'the world read again' })
        .catch(async (e) => assert.fail(`${e.message}; the panel says ${await onPage(d, 'return document.querySelector(".lore-panel").innerText')}`));

      await d.x.click(...(await middleOf(d, '.lore-panel .lore-when')));
      await waitFor(() => onPage(d, 'return !!document.querySelector(".dp-veil .dp-day")'), { what: 'the date picker' });
      await d.shotOnceDrawn('lore-calendar-picker');
      await d.x.click(...(await middleOf(d, '.dp-day:nth-child(14 of .dp-day)')));
      await waitFor(() => onPage(d, 'return document.querySelector(".dp-day.is-start")?.textContent === "14"'), { what: 'the 14th picked' });
      await d.x.click(...(await middleOf(d, '.dp-done')));
      await waitFor(() => onPage(d, 'return document.querySelector(".lore-panel .lore-when")?.textContent === "14 Firstmoon Year 1"'), {
        what: 'the scene dated',
      });
      await d.shotOnceDrawn('lore-calendar-gained');
      const said = await onPage(d, `return {
        parts: [...document.querySelectorAll('.lore-panel .lore-scene > .lore-parts > dt')].map((dt) => dt.textContent + ': ' + dt.nextElementSibling.textContent),
        trouble: (() => { ${trouble} })(),
      };`);
      assert.ok(said.parts.includes('Calendar: Harbour Reckoning'), said.parts.join('; '));
      assert.deepEqual(said.trouble, []);
    } finally {
      await d.stop();
      rmSync(t, { recursive: true, force: true });
    }
  },
);

// Sagery takes the calendar out of Harbour while the book is open, then puts
// it back: the dated scene says it is dated and why its date cannot be shown,
// never that it has none, and its date comes back as it was; pressing Done in
// a date picker opened before the calendar went changes nothing either. A
// calendar replaced by another reads the date in the one the world has.
test(
  'a dated scene keeps its date while its calendar is out of the world file, and says so',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const entry = { kind: '', aliases: '[]', summary: '', body: '', reach: '[]', created: 'c', edited: 'e' };
    const clock = (calendars) => JSON.stringify({
      secondsPerMinute: 60,
      minutesPerHour: 60,
      hoursPerDay: 24,
      months: [{ name: 'Firstmoon', days: 30 }, { name: 'Secondmoon', days: 30 }],
      calendars,
    });
    const HARBOUR = [{ id: 'hr', name: 'Harbour Reckoning', yearOne: 1 }];
    const { t, root, world } = sageryWith([
      { ...entry, id: 'w1', type: 'world', name: 'Harbour', clock: clock(HARBOUR), clock_start: 0 },
      { ...entry, id: 'e1', type: 'person', name: 'Ann Lee' },
    ]);
    const book = join(t, 'Tides.quirel');
    const d = await startDesktop({ dialogAnswers: [book, world], env: { QUIREL_SETUP_ROOT: root } });
    const WHEN = 'const b = document.querySelector(".lore-panel .lore-when"); return b && [b.textContent, b.classList.contains("lore-unset")]';
    const CALENDAR = `return [...document.querySelectorAll('.lore-panel .lore-scene > .lore-parts > dt')]
      .filter((dt) => dt.textContent === 'Calendar').map((dt) => dt.nextElementSibling.textContent)[0] ?? null`;
    const stored = () => sql(book, 'SELECT date_world, date_at, date_precision, date_calendar FROM lore_scenes');
    // Sagery saves Harbour with `calendars`, or with no calendar at all.
    const save = async (calendars, said) => {
      sqlNow(world, `UPDATE entries SET clock = ${calendars ? `'${clock(calendars)}'` : 'NULL'} WHERE id = 'w1'`);
      await onPage(d, 'window.dispatchEvent(new Event("focus")); return true;');
      await waitFor(async () => JSON.stringify(await onPage(d, WHEN)) === JSON.stringify([said, false]), { what: `the date button reading “${said}”` })
        .catch(async (e) => assert.fail(`${e.message}; it reads ${JSON.stringify(await onPage(d, WHEN))}`));
    };
    const DATED = '14 Firstmoon Year 1';
    const GONE = 'Dated, but Harbour has no calendar. Add one in Sagery.';
    try {
      await bookWithWorld(d, 'Harbour,Ann Lee');

      await d.x.click(...(await middleOf(d, '.lore-panel .lore-when')));
      await d.x.click(...(await middleOf(d, '.dp-day:nth-child(14 of .dp-day)')));
      await waitFor(() => onPage(d, 'return document.querySelector(".dp-day.is-start")?.textContent === "14"'), { what: 'the 14th picked' });
      await d.x.click(...(await middleOf(d, '.dp-done')));
      await waitFor(async () => JSON.stringify(await onPage(d, WHEN)) === JSON.stringify([DATED, false]), { what: 'the scene dated' });
      const date = await stored();
      assert.match(date, /^w1\|\d+\|day\|hr$/m);

      await save(null, GONE);
      await d.shotOnceDrawn('lore-calendar-gone');
      assert.equal(await onPage(d, CALENDAR), null);
      await save(HARBOUR, DATED);
      assert.equal(await onPage(d, CALENDAR), 'Harbour Reckoning');
      assert.equal(await stored(), date);

      // The picker open while the calendar goes; Done with nothing touched.
      await d.x.click(...(await middleOf(d, '.lore-panel .lore-when')));
      await waitFor(() => onPage(d, 'return document.querySelector(".dp-day.is-start")?.textContent === "14"'), { what: 'the picker on the 14th' });
      sqlNow(world, "UPDATE entries SET clock = NULL WHERE id = 'w1'");
      await d.x.click(...(await middleOf(d, '.dp-done')));
      await waitFor(() => onPage(d, 'return !document.querySelector(".dp-veil")'), { what: 'the picker closed' });
      await save(null, GONE);
      assert.equal(await stored(), date);
      await save(HARBOUR, DATED);
      assert.equal(await stored(), date);

      // Its calendar replaced by another: read in that one. The button reads
      // the same words in both, so the Calendar row is what shows the change.
      await save([{ id: 'tc', name: 'Tide Count', yearOne: 1 }], DATED);
      await waitFor(async () => (await onPage(d, CALENDAR)) === 'Tide Count', { what: 'the date read in Tide Count' })
        .catch(async (e) => assert.fail(`${e.message}; the Calendar row reads ${JSON.stringify(await onPage(d, CALENDAR))}`));
      assert.equal(JSON.stringify(await onPage(d, WHEN)), JSON.stringify([DATED, false]));
      assert.equal(await stored(), date);
    } finally {
      await d.stop();
      rmSync(t, { recursive: true, force: true });
    }
  },
);
