import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

// The scene half of the Lore panel, over the same fake world commands as
// lore-panel.test.js: Ashfall keeps 30-hour days, Farholt is another planet.
const ENTRY = new URL('./fixtures/lore-panel-page.js', import.meta.url);

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePage({ entry: ENTRY, body: '<section id="lore" style="width:320px"></section>' });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

const calls = (page, name) => page.evaluate((n) => globalThis.fake.calls.filter((c) => c[0] === n).map((c) => c[1]), name);
const until = (page, text) => page.waitForFunction((t) => document.getElementById('lore').innerText.includes(t), text);
const parts = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#lore .lore-scene > .lore-parts > dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));

// A connected panel on p1 of scene s1 once `setUp` has shaped the fake world.
async function panelWith(t, setUp = () => {}, arg = null, text = 'Kael met Will at the gate.') {
  const page = await browser.newPage();
  t.after(() => page.close());
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true);
  await page.evaluate(setUp, arg);
  await page.evaluate(() => globalThis.panel.refresh());
  await page.evaluate((words) => globalThis.panel.show('p1', words, 's1'), text);
  await page.waitForSelector('#lore .lore-scene');
  return page;
}
const at = (h, m = 0) => ({ year: 1401, month: 0, day: 5, hour: h, minute: m });

test('the card: undated, dated to the year, at 29:05 of a 30-hour day; Done untouched keeps the end as stored', async (t) => {
  const page = await panelWith(t);
  assert.deepEqual(await page.locator('#lore .lore-scene button').allTextContents(), ['No date set', 'No location set']);
  assert.equal(await page.locator('#lore .lore-unset').count(), 2);
  assert.equal(await page.locator('#lore .lore-planet, #lore .lore-parts, #lore .lore-clash').count(), 0);
  assert.equal(await page.locator('#lore .lore-when').getAttribute('title'), 'Change scene date');

  const year = await panelWith(t, () => {
    globalThis.fake.scenes = [{ sceneId: 's1', date: globalThis.when('ash', { year: 1401 }, 'year', 'reck'), end: null, placeId: '' }];
  });
  assert.deepEqual(await parts(year), [
    ['Year', '402 of the Second Age'],
    ['Era', 'The Second Age'],
    ['Calendar', 'Reckoning'],
  ]);
  assert.equal(await year.locator('#lore .lore-planet').textContent(), 'No location set. Calendar not tied to a world.');
  await year.locator('#lore .lore-others summary').click();
  assert.equal(await year.locator('#lore .lore-others summary').textContent(), 'Other calendars on Ashfall (1)');
  await year.locator('#lore .lore-era').click();
  await year.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'openEntry'));
  assert.deepEqual(await calls(year, 'openEntry'), ['era:ash:reck:second']);

  const late = await panelWith(t, (a) => {
    const w = globalThis.when;
    globalThis.fake.scenes = [{ sceneId: 's1', date: w('ash', a, 'minute', 'reck'), end: w('ash', { year: 1401, month: 1 }, 'month', 'reck'), placeId: 'harrow' }];
  }, at(29, 5));
  assert.deepEqual((await parts(late)).slice(0, 3), [
    ['Day', 'Fireday, the 5th'],
    ['Time', '29:05'],
    ['Month', 'Ember (1st month)'],
  ]);
  assert.equal(await late.locator('#lore .lore-where').textContent(), 'Harrow · on Ashfall');
  const stored = await late.evaluate(() => globalThis.fake.scenes[0]);
  await late.locator('#lore .lore-when').click();
  await late.waitForSelector('.dp-veil');
  assert.equal(await late.inputValue('[aria-label="Hour"]'), '29');
  await late.click('.dp-done');
  await late.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'setScene'));
  assert.deepEqual(await calls(late, 'setScene'), [stored]);
});


test('a dated scene whose world has lost its calendar says it is dated and why; the date shows again as it was once the calendar is back, Done in a picker opened before it went included', async (t) => {
  const page = await panelWith(t, () => {
    globalThis.fake.scenes = [{ sceneId: 's1', date: globalThis.when('ash', { year: 1401, month: 0, day: 14 }, 'day', 'reck'), end: null, placeId: '' }];
  });
  const when = () => page.$eval('#lore .lore-when', (b) => [b.textContent, b.className]);
  // Sagery saves Ashfall with `clock` (null for none) and the panel reads the world again.
  const save = (clock) => page.evaluate(async (c) => {
    const ash = globalThis.fake.world.entries.find((e) => e.id === 'ash');
    globalThis.__clock ??= ash.clock;
    ash.clock = c === 'back' ? globalThis.__clock : c;
    globalThis.fake.state = { ...globalThis.fake.state, changed: String(Number(globalThis.fake.state.changed) + 1) };
    await globalThis.panel.refresh();
  }, clock);
  const DATED = ['14 Ember 402 The Second Age', 'lore-when'];
  const GONE = ['Dated, but Ashfall has no calendar. Add one in Sagery.', 'lore-when lore-unshown'];
  assert.deepEqual(await when(), DATED);
  const stored = await page.evaluate(() => structuredClone(globalThis.fake.scenes[0]));

  await save(null);
  assert.deepEqual(await when(), GONE);
  assert.equal(await page.locator('#lore .lore-scene > .lore-parts').count(), 0);
  await save('back');
  assert.deepEqual(await when(), DATED);

  await page.locator('#lore .lore-when').click();
  await page.waitForSelector('.dp-veil');
  await save(null);
  await page.click('.dp-done');
  await page.waitForFunction(() => !document.querySelector('.dp-veil'));
  await page.evaluate(() => globalThis.panel.refresh());
  assert.deepEqual(await when(), GONE);
  await save('back');
  assert.deepEqual(await when(), DATED);
  assert.deepEqual(await page.evaluate(() => globalThis.fake.scenes), [stored]);
});
test('another planet: the place list asks first, Cancel writes nothing, the moment is carried over; pinned facts are offered to move', async (t) => {
  const page = await panelWith(t, (a) => {
    const w = globalThis.when;
    const date = w('ash', a, 'minute', 'reck');
    const pinned = (id, since) => ({ id, entryId: 'kael', key: 'Rank', value: 'Captain', since, position: 0, source: { bookId: 'book-1', sceneId: 's1' } });
    globalThis.fake.scenes = [{ sceneId: 's1', date, end: null, placeId: 'harrow' }];
    // The third was moved in the world program meanwhile: not counted.
    globalThis.fake.world.details = [pinned('f1', date), pinned('f2', { ...date }), pinned('f3', w('ash', { year: 1300 }, 'year'))];
  }, at(10));
  await page.locator('#lore .lore-where').click();
  assert.equal(await page.locator('#lore .lore-find').getAttribute('placeholder'), 'Find a location');
  assert.equal(await page.locator('#lore .lore-pick-row').first().textContent(), 'No location');
  await page.fill('#lore .lore-find', 'zzz');
  assert.equal(await page.locator('#lore .lore-pick .lore-quiet').textContent(), 'No matches.');
  await page.fill('#lore .lore-find', 'sel');
  await page.locator('#lore .lore-pick-row', { hasText: 'Sel' }).click();
  await until(page, 'This scene is dated on Ashfall. Port <i>Sel</i> is on Farholt.');
  assert.match(await page.locator('#lore .lore-question').innerText(), /The same moment on Farholt is .+\./);
  assert.equal(await page.locator('#lore i').count(), 0);
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.waitForFunction(() => !document.querySelector('#lore .lore-question'));
  assert.deepEqual(await calls(page, 'setScene'), []);

  await page.locator('#lore .lore-where').click();
  await page.fill('#lore .lore-find', 'sel');
  await page.locator('#lore .lore-pick-row', { hasText: 'Sel' }).click();
  await page.getByRole('button', { name: 'Keep that moment' }).click();
  await until(page, '2 facts are pinned to the old date. Move them to ');
  const [kept] = await calls(page, 'setScene');
  assert.deepEqual([kept.date.world, kept.placeId, kept.end], ['far', 'port', null]);
  assert.equal(await page.locator('#lore .lore-where').textContent(), 'Port <i>Sel</i> · on Farholt');
  await page.getByRole('button', { name: 'Move them' }).click();
  await page.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'moveFacts'));
  assert.deepEqual(await calls(page, 'moveFacts'), [{ ids: ['f1', 'f2'], since: kept.date }]);
  assert.equal(await page.locator('#lore .lore-question').count(), 0);
});

test('the planet note moves the scene to its place’s calendar', async (t) => {
  const page = await panelWith(t, (a) => {
    globalThis.fake.scenes = [{ sceneId: 's1', date: globalThis.when('ash', a, 'minute', 'reck'), end: null, placeId: 'port' }];
  }, at(10));
  assert.equal(await page.locator('#lore .lore-planet').textContent(), 'Dated on Ashfall, but Port <i>Sel</i> is on Farholt.');
  await page.getByRole('button', { name: 'Use Farholt’s calendar' }).click();
  await page.waitForFunction(() => !document.querySelector('#lore .lore-planet'));
  const [kept] = await calls(page, 'setScene');
  assert.deepEqual([kept.date.world, kept.placeId], ['far', 'port']);
});

test('a date refused for the world as read stays said only while a read of the world still refuses it', async (t) => {
  const rows = [
    { name: 'no world with a calendar', said: 'This world has no calendar. Add one in Sagery.' },
    { name: 'the scene’s place on a world whose calendar cannot be read', said: 'Farholt’s calendar can’t be read. Fix it in Sagery.' },
  ];
  for (const [i, row] of rows.entries()) {
    const page = await panelWith(t, (first) => {
      const f = globalThis.fake;
      f.whole = structuredClone(f.world);
      if (first) f.world.entries.filter((e) => e.type === 'world').forEach((e) => (e.clock = null));
      else {
        f.scenes = [{ sceneId: 's1', date: null, end: null, placeId: 'port' }];
        f.world.entries.find((e) => e.id === 'far').clockStart = 'soon';
      }
    }, i === 0);
    const trouble = () => page.evaluate(() => [...document.querySelectorAll('#lore .lore-trouble')].map((p) => p.textContent));
    // Read again: the world program saved it as it was, then with the calendar.
    const savedAgain = (stamp, whole) =>
      page.evaluate(async ([s, w]) => {
        const f = globalThis.fake;
        if (w) f.world = f.whole;
        f.state = { ...f.state, changed: s };
        const reads = f.reads;
        await globalThis.panel.refresh();
        return f.reads - reads;
      }, [stamp, whole]);
    await page.locator('#lore .lore-when').click();
    await until(page, row.said);
    assert.deepEqual(await trouble(), [row.said], row.name);
    assert.equal(await savedAgain('2', false), 1, row.name);
    assert.deepEqual(await trouble(), [row.said], `${row.name}, read again unchanged`);
    assert.equal(await savedAgain('3', true), 1, row.name);
    await page.waitForFunction(() => !document.querySelector('#lore .lore-trouble'));
    await page.locator('#lore .lore-when').click();
    await page.waitForSelector('.dp-veil');
  }
});

test('something changes for someone: a row and the finder hand the fact over; failures are said in the paragraph', async (t) => {
  const long = `Kael ${'word '.repeat(30)}  and\n more`;
  const page = await panelWith(t, (a) => {
    globalThis.fake.scenes = [{ sceneId: 's1', date: globalThis.when('ash', a, 'day', 'reck'), end: null, placeId: 'harrow' }];
  }, { year: 1401, month: 0, day: 5 }, long);
  // Once the index is whole the scene's other paragraph adds Harrow.
  await page.waitForFunction(() => document.querySelector('#lore .lore-item.is-away')?.textContent.includes('Harrow'));
  await page.locator('#lore .lore-item', { hasText: 'Kael' }).hover();
  const changes = page.getByRole('button', { name: 'Changes here…' });
  assert.equal(await changes.getAttribute('title'), 'Record a change for Kael at this paragraph');
  await changes.click();
  await page.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'addFact'));
  const [fact] = await calls(page, 'addFact');
  const scene = await page.evaluate(() => globalThis.fake.scenes[0]);
  assert.deepEqual(fact, {
    entryId: 'kael',
    since: scene.date,
    placeId: 'harrow',
    source: { bookId: 'book-1', bookTitle: 'The Book', paragraphId: 'p1', sceneId: 's1', chapter: 'One', quote: `Kael ${'word '.repeat(23).trim()}…` },
  });

  await page.locator('#lore .lore-menu-button').click();
  await page.getByRole('menuitem', { name: 'Something changes for someone…' }).click();
  const find = page.locator('#lore .lore-finder .lore-find');
  assert.equal(await find.getAttribute('placeholder'), 'Who, or what?');
  assert.equal(await find.getAttribute('aria-label'), 'Who or what changes');
  await find.fill('old town');
  assert.deepEqual(await page.locator('#lore .lore-finder .lore-pick-row').allInnerTexts(), ['Harrow\nlocation']);
  await page.evaluate(() => {
    globalThis.fake.factFails = 'Sagery could not be started.';
    globalThis.keysSeen = 0;
    document.addEventListener('keydown', () => (globalThis.keysSeen += 1));
  });
  await page.locator('#lore .lore-finder .lore-pick-row').click();
  await until(page, 'Sagery could not be started.');
  await find.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#lore .lore-finder'));
  assert.equal(await page.evaluate(() => globalThis.keysSeen), 0);
  await page.evaluate(() => globalThis.panel.show('p2', 'Harrow burned that night.', 's1'));
  assert.ok(!(await page.locator('#lore').innerText()).includes('Sagery could not be started.'));
});

test('the lines under the list in order, and At this moment', async (t) => {
  const page = await panelWith(t, (a) => {
    const w = globalThis.when;
    const f = globalThis.fake;
    const t2 = (h, m) => w('ash', { ...a, hour: h, minute: m }, 'minute', 'reck');
    f.scenes = [
      { sceneId: 's1', date: t2(10, 0), end: t2(11, 0), placeId: 'harrow' },
      { sceneId: 's2', date: t2(10, 30), end: t2(12, 0), placeId: 'vale' },
    ];
    f.world.entries.find((e) => e.id === 'will').starts = w('ash', { year: 1500 }, 'year');
    f.world.details = [
      { id: 'd1', entryId: 'kael', key: 'Where', linkId: 'vale', since: null, position: 0 },
      { id: 'd2', entryId: 'kael', key: 'Carrying', linkId: 'blade', since: null, position: 1 },
      { id: 'd3', entryId: 'will', key: 'Carrying', linkId: 'blade', since: null, position: 0 },
      { id: 'd4', entryId: 'kael', key: 'Rank', value: 'Captain', since: w('ash', { year: 1400 }, 'year'), position: 2 },
    ];
  }, { year: 1401, month: 0, day: 5 });
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-clash').length === 4);
  assert.deepEqual(await page.locator('#lore .lore-clash').allTextContents(), [
    'Will is not born yet',
    'Kael is also in Vale at the same time — chapter 2',
    'Sagery has Kael in Vale by then — this scene is in Harrow',
    'Glass Blade is with both Kael and Will then',
  ]);
  assert.equal(await page.locator('#lore .lore-more').count(), 0);
  await page.locator('#lore .lore-menu-button').click();
  const more = page.getByRole('menuitemcheckbox', { name: 'Show more about the scene' });
  assert.equal(await more.getAttribute('aria-checked'), 'false');
  await more.click();
  await page.waitForSelector('#lore .lore-more');
  assert.deepEqual(await page.locator('#lore .lore-more .lore-fact').allInnerTexts(), ['Pale\nwaning gibbous', 'Kael\nabout 21', 'Kael — Rank: Captain']);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.lore.more')), 'on');
});
