import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const ENTRY = new URL('./fixtures/lore-panel-page.js', import.meta.url);
const T0 = Date.UTC(2026, 0, 1);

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

// A page with the fake clock installed before the panel starts, so the
// two-second watch and the pause after typing run when the test says.
async function openPanel(t, query = '', setUp = () => {}) {
  const page = await browser.newPage();
  t.after(() => page.close());
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(T0 + 1000);
  await page.goto(`${server.url}${query}`);
  await page.waitForFunction(() => globalThis.ready === true);
  await page.evaluate(setUp);
  return page;
}
const panelText = (page) => page.locator('#lore').innerText();
const until = (page, text) => page.waitForFunction((t) => document.getElementById('lore').innerText.includes(t), text);
const names = (page) => page.locator('#lore .lore-name').allTextContents();
const calls = (page, name) => page.evaluate((n) => globalThis.fake.calls.filter((c) => c[0] === n).map((c) => c.slice(1)), name);

async function connected(t, query = '') {
  const page = await openPanel(t, query);
  await page.evaluate(() => globalThis.panel.refresh());
  await page.evaluate(() => globalThis.panel.show('p1', 'Kael met Will at the gate.', 's1'));
  return page;
}

test('each state says its own words', async (t) => {
  const harness = await openPanel(t, '?harness');
  assert.equal(await panelText(harness), 'The world file is read by the app itself, so there is nothing to show in the browser harness.');

  const page = await openPanel(t);
  assert.equal(await panelText(page), 'Loading…');
  await page.evaluate(() => {
    globalThis.fake.stateFails = 'Command world_state not found';
  });
  await page.evaluate(() => globalThis.panel.refresh());
  await until(page, 'Sagery isn’t installed. You can still connect a world file.');
  assert.match(await panelText(page), /Command world_state not found\n+Connect a world file…/);
  const words = { paragraphId: 'p1', from: 0, to: 4, quote: 'Kael', before: '', after: '' };
  await page.evaluate((w) => globalThis.panel.add(w), words);
  assert.equal(await page.locator('#lore .lore-trouble').last().textContent(), 'Connect a world first.');

  await page.evaluate(() => {
    globalThis.fake.stateFails = null;
    globalThis.fake.state = { ...globalThis.fake.state, found: false, changed: '' };
  });
  await page.evaluate(() => globalThis.panel.refresh());
  await until(page, 'World file not found. Reconnect?');
  assert.ok((await panelText(page)).includes('C:\\Worlds\\<i>Shards</i>.sagery'));
  await page.getByRole('button', { name: 'Cancel' }).click();
  await until(page, 'World file not found. Links are kept.');
  assert.ok((await page.getByRole('button', { name: 'Reconnect…' }).count()) === 1);
});

test('a paragraph and its scene: names as text, rows away from the paragraph dimmed, after the index builds without idle callbacks', async (t) => {
  const page = await connected(t, '?noidle');
  // Until the index is whole only the paragraph's own names show.
  assert.deepEqual(await names(page), ['Kael', 'Will']);
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  assert.deepEqual(await names(page), ['Kael', 'Will', 'Harrow']);
  assert.deepEqual(await page.locator('#lore .lore-title').allTextContents(), ['Characters', 'Locations']);
  assert.equal(await page.locator('#lore .lore-item.is-away .lore-name').textContent(), 'Harrow');
  assert.equal(await page.locator('#lore .lore-world').textContent(), 'The <b>Shards</b>');
  assert.equal(await page.locator('#lore .lore-kind').first().textContent(), 'Captain <script>');
  assert.equal(await page.locator('#lore b, #lore em, #lore script').count(), 0);
  await page.locator('#lore .lore-entry').first().click();
  assert.deepEqual(await calls(page, 'openEntry'), [['kael']]);
});

test('the index finishing while the ⋯ menu is open leaves the menu under the keys, and draws once it closes', async (t) => {
  const page = await connected(t, '?noidle');
  await page.locator('#lore .lore-menu-button').click();
  await page.waitForFunction(() => document.activeElement?.classList.contains('lore-menu-item'));
  await page.keyboard.press('ArrowDown');
  // Without idle callbacks the index waits for the hands to be still, then builds.
  await page.clock.runFor(400);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Change this scene’s date…');
  assert.deepEqual(await names(page), ['Kael', 'Will']);
  await page.keyboard.press('Escape');
  await page.clock.runFor(10);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  assert.equal(await page.locator('#lore .lore-menu').count(), 0);
});

test('typing pauses 350 ms before the list follows; a changed stamp reads the world again unless the picker is open', async (t) => {
  const page = await connected(t);
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  await page.evaluate(() => globalThis.panel.show('p1', 'Kael met Will at the gate of the Glass Blade', 's1'));
  await page.clock.runFor(300);
  assert.ok(!(await names(page)).includes('Glass Blade'));
  await page.clock.runFor(60);
  await page.waitForFunction(() => [...document.querySelectorAll('#lore .lore-name')].some((n) => n.textContent === 'Glass Blade'));

  assert.equal(await page.evaluate(() => globalThis.fake.reads), 1);
  await page.evaluate(() => {
    globalThis.fake.state = { ...globalThis.fake.state, changed: '2' };
    const veil = document.createElement('div');
    veil.className = 'dp-veil';
    document.body.append(veil);
  });
  const asked = (await calls(page, 'state')).length;
  await page.clock.runFor(4100);
  assert.equal((await calls(page, 'state')).length, asked, 'held off while the picker is open');
  await page.evaluate(() => document.querySelector('.dp-veil').remove());
  await page.clock.runFor(2000);
  await page.waitForFunction(() => globalThis.fake.reads === 2);
});

test('a world file its program holds is looked at again at the next tick, tab shown or not, and what was read stays meanwhile', async (t) => {
  const page = await connected(t);
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  const asked = async () => (await calls(page, 'state')).length;
  const busy = () => page.evaluate(() => (globalThis.fake.state = { ...globalThis.fake.state, busy: true, name: '', changed: '2' }));
  const letGo = () => page.evaluate(() => (globalThis.fake.state = { ...globalThis.fake.state, busy: undefined, name: 'The Shards', changed: '2' }));
  await busy();
  await page.evaluate(() => {
    document.getElementById('lore').style.display = 'none';
    window.dispatchEvent(new Event('focus'));
  });
  const first = await asked();
  await page.clock.runFor(2000);
  await page.waitForFunction((n) => globalThis.fake.calls.filter((c) => c[0] === 'state').length > n, first);
  assert.deepEqual(await names(page), ['Kael', 'Will', 'Harrow'], 'the world read before stays');
  assert.equal(await page.locator('#lore .lore-world').textContent(), 'The <b>Shards</b>');
  assert.equal(await page.evaluate(() => globalThis.fake.reads), 1);

  await letGo();
  await page.clock.runFor(2000);
  await page.waitForFunction(() => globalThis.fake.reads === 2);
  // Let go and read again, the hidden tab is watched no more.
  const settled = await asked();
  await page.clock.runFor(4000);
  assert.equal(await asked(), settled);

  // A first look that finds the file busy reads nothing until the file is let go.
  const fresh = await openPanel(t);
  await fresh.evaluate(() => (globalThis.fake.state = { ...globalThis.fake.state, busy: true, name: '' }));
  await fresh.evaluate(() => globalThis.panel.refresh());
  await until(fresh, 'Loading…');
  assert.deepEqual(await calls(fresh, 'onState'), [[true]]);
  assert.equal(await fresh.evaluate(() => globalThis.fake.reads), 0);
  await fresh.evaluate(() => (globalThis.fake.state = { ...globalThis.fake.state, busy: undefined, name: 'The Shards' }));
  await fresh.clock.runFor(2000);
  await fresh.waitForFunction(() => globalThis.fake.reads === 1);
  await until(fresh, 'The Shards');
});

test('a world read under way is joined by the watch, the window\'s focus and Add to lore, never started again', async (t) => {
  const page = await openPanel(t, '?noidle');
  await page.evaluate(() => {
    globalThis.fake.state = { ...globalThis.fake.state, connected: false, found: false };
    globalThis.fake.picked = '/w/Shards.sagery';
    globalThis.fake.held = true;
  });
  await page.evaluate(() => globalThis.panel.refresh());
  await page.evaluate(() => globalThis.panel.show('p1', 'Kael met Will at the gate.', 's1'));
  await page.getByRole('button', { name: 'Connect a world file…' }).click();
  await page.waitForFunction(() => globalThis.fake.reads === 1);
  await until(page, 'Loading…');
  await page.clock.runFor(2100);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const adding = page.evaluate(() => globalThis.panel.add({ paragraphId: 'p3', from: 0, to: 6, quote: 'Nobody', before: '', after: ' spoke.' }));
  await page.waitForFunction(() => globalThis.fake.calls.filter((c) => c[0] === 'state').length >= 3);
  await page.evaluate(() => globalThis.fake.release());
  await adding;
  await page.waitForFunction(() => [...document.querySelectorAll('#lore .lore-name')].some((n) => n.textContent === 'Kael'));
  assert.equal(await page.evaluate(() => globalThis.fake.reads), 1);
  assert.deepEqual((await calls(page, 'addEntry')).map((c) => c[0]), ['Nobody']);
});

test('Add to lore: an alias opens its entry, new words mint an id written before the hand-off', async (t) => {
  const page = await connected(t);
  const words = (quote, from) => ({ paragraphId: 'p2', from, to: from + quote.length, quote, before: '', after: '' });
  await page.evaluate((w) => globalThis.panel.add(w), words('the Old Town', 0));
  const [first] = await calls(page, 'putLink');
  assert.equal(first[0].entryId, 'harrow');
  assert.equal(first[0].how, 'added');
  assert.deepEqual(await calls(page, 'openEntry'), [['harrow']]);

  await page.evaluate((w) => globalThis.panel.add(w), words('Ember Coast', 7));
  const all = await page.evaluate(() => globalThis.fake.calls.map((c) => c[0]).filter((n) => n === 'putLink' || n === 'addEntry'));
  assert.deepEqual(all, ['putLink', 'putLink', 'addEntry']);
  const [, second] = await calls(page, 'putLink');
  assert.deepEqual(await calls(page, 'addEntry'), [['Ember Coast', second[0].entryId]]);
  assert.match(second[0].entryId, /^[0-9a-f-]{36}$/);
  assert.deepEqual(await page.evaluate(() => globalThis.panel.drawable().map((l) => l.entryId)), ['harrow']);

  await page.evaluate(() => globalThis.panel.add(null));
  await until(page, 'Highlight a name or event in one paragraph first.');
  await page.evaluate(() => {
    globalThis.fake.putFails = 'Database is locked.';
  });
  await page.evaluate((w) => globalThis.panel.add(w), words('Harrow', 0));
  await until(page, 'Database is locked.');
  await page.evaluate(() => globalThis.panel.show('p3', 'Nobody spoke.', 's1'));
  assert.ok(!(await panelText(page)).includes('Database is locked.'));
});

test('"Not this" sets a name aside in its paragraph only, and it can be brought back', async (t) => {
  const page = await connected(t);
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  await page.locator('#lore .lore-item', { hasText: 'Will' }).hover();
  await page.getByRole('button', { name: 'Not this' }).click();
  await until(page, 'Bring back “Will”');
  const [[link]] = await calls(page, 'putLink');
  assert.deepEqual([link.how, link.entryId, link.from, link.to, link.quote], ['dismissed', '', 9, 13, 'Will']);
  await page.clock.runFor(100);
  assert.deepEqual(
    await page.evaluate(() => [...globalThis.panel.named().dismissed.get('p1')]),
    ['will'],
  );
  await page.getByRole('button', { name: 'Bring back “Will”' }).click();
  await page.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'dropLink'));
  assert.deepEqual(await calls(page, 'dropLink'), [[link.id]]);
});

test('a row keeps its layout on hover: clicking the name opens the entry, and an action that shows up under a resting pointer writes nothing', async (t) => {
  const page = await connected(t);
  await page.evaluate(() => (document.getElementById('lore').style.width = '240px'));
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  const box = (loc) => loc.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const kael = page.locator('#lore .lore-item', { hasText: 'Kael' });
  const entry = await box(kael.locator('.lore-entry'));
  const name = await box(kael.locator('.lore-name'));
  // The far end of the name's line, as it stood before the pointer came.
  const [x, y] = [entry.x + entry.w - 12, name.y + name.h / 2];
  await page.mouse.move(x, y);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#lore .lore-item .lore-acts')).visibility === 'visible');
  assert.deepEqual(await box(kael.locator('.lore-entry')), entry);
  const [acts, words] = [await box(kael.locator('.lore-acts')), await box(kael.locator('.lore-summary'))];
  assert.ok(acts.y >= words.y + words.h, 'the actions cover no words');
  await page.mouse.click(x, y);
  await page.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'openEntry'));
  assert.deepEqual(await calls(page, 'openEntry'), [['kael']]);

  // "Not this" of a row the pointer had not reached yet: moving straight onto
  // where it shows and pressing at once writes nothing.
  const will = page.locator('#lore .lore-item', { hasText: 'Will' });
  await will.hover();
  const not = await box(will.getByRole('button', { name: 'Not this' }));
  await page.mouse.move(0, 0);
  await page.mouse.move(not.x + not.w / 2, not.y + not.h / 2);
  await page.mouse.down();
  await page.mouse.up();
  await page.clock.runFor(100);
  assert.deepEqual(await calls(page, 'putLink'), []);
  assert.equal(await page.locator('#lore .lore-item', { hasText: 'Will' }).count(), 1);
});

test('a minted id the world program made the same as an entry: the underline follows the entry, the book keeps its id', async (t) => {
  const page = await openPanel(t, '', () => {
    const f = globalThis.fake;
    f.world.same = { minted: 'harrow' };
    f.links = [{ id: 'l1', paragraphId: 'p2', entryId: 'minted', how: 'added', from: 0, to: 6, quote: 'Harrow', before: '', after: '', at: '2026-01-01T00:00:00Z' }];
  });
  await page.evaluate(() => globalThis.panel.refresh());
  await page.waitForFunction(() => globalThis.panel.drawable().length === 1);
  assert.deepEqual(await page.evaluate(() => globalThis.panel.drawable().map((l) => [l.id, l.entryId])), [['l1', 'harrow']]);
  assert.deepEqual(await calls(page, 'putLink'), []);
});

test('a paragraph naming a thousand entries draws its rows in slices of their own, every row once and in order', async (t) => {
  // A browser of its own, on the real clock: the drawing's share of a slice
  // is measured in time, and the others' fake clock holds for their context.
  const own = await launchBrowser();
  t.after(() => own.close());
  const page = await own.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true);
  const many = await page.evaluate(() => {
    const letters = (i) => [0, 1, 2].map((k) => String.fromCharCode(97 + (Math.floor(i / 26 ** k) % 26))).join('');
    const added = Array.from({ length: 1500 }, (_, i) => ({ id: `m${i}`, type: 'location', name: `Vel${letters(i)}` }));
    globalThis.fake.world.entries.push(...added);
    return added.map((e) => e.name);
  });
  await page.evaluate(() => globalThis.panel.refresh());
  const first = await page.evaluate((words) => {
    globalThis.panel.show('p1', words.join(', '), 's1');
    return document.querySelectorAll('#lore .lore-item').length;
  }, many);
  assert.ok(first < many.length, `${first} rows drawn at once`);
  // Once the index is whole the scene lists them by name, after Harrow of the next paragraph.
  await page.waitForFunction((n) => document.querySelectorAll('#lore .lore-item').length === n, many.length + 1);
  const sorted = [...many].sort(new Intl.Collator().compare);
  assert.deepEqual(await names(page), ['Harrow', ...sorted]);
});

test('by keys alone: Down goes into the rows and walks them, Tab goes round the panel, Enter opens a row as a click does', async (t) => {
  const page = await connected(t);
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);
  const on = () => page.evaluate(() => (document.activeElement.closest('#lore') ? document.activeElement.querySelector('.lore-name')?.textContent ?? document.activeElement.textContent : null));
  await page.focus('#lore .lore-menu-button');
  const walk = [];
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']) {
    await page.keyboard.press(key);
    walk.push(await on());
  }
  assert.deepEqual(walk, ['Kael', 'Will', 'Harrow', 'Will']);
  // Round the panel and back, never out of it: the row's own actions are stops on the way.
  const stops = [];
  for (let i = 0; i < 30 && (i === 0 || stops.at(-1) !== 'Will'); i++) {
    await page.keyboard.press('Tab');
    stops.push(await on());
  }
  assert.equal(stops.at(-1), 'Will');
  assert.ok(stops.includes('Not this') && !stops.includes(null), `stops: ${stops.join(', ')}`);
  // A row's actions show only while it holds the keys: back from Will is Kael's row itself.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await on(), 'Kael');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => globalThis.fake.calls.some((c) => c[0] === 'openEntry'));
  assert.deepEqual(await calls(page, 'openEntry'), [['will']]);
});
