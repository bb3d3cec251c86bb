import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';
import { PARTS, THEMES, filledOut, isDark } from '../../shell/theme/themes.js';
import { charactersAt, MEASURES } from '../../shell/theme/prose.js';
import { nearestScale } from '../../shell/theme/scale.js';

const ENTRY = new URL('./fixtures/themes-page.js', import.meta.url);
const BODY = `
<div id="probe" style="background: var(--chrome); width: var(--spine-width); height: 4px"></div>
<p id="prose" style="font-family: var(--prose); font-size: var(--prose-size); width: var(--paper-width)">words</p>
<div id="menu"></div>`;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The program's side as the page sees it: the palette commands over a
// library text and a few files, and the two dialogs answering from the test.
function fakeNative() {
  const state = { library: '', files: new Map(), save: null, open: null, refuseWrite: null };
  return {
    state,
    ipc: {
      themes_read: () => state.library,
      themes_write: ({ text }) => {
        state.library = text;
        return null;
      },
      theme_file_read: ({ path }) => {
        if (!state.files.has(path)) throw 'Could not read that palette.';
        return state.files.get(path);
      },
      theme_file_write: ({ path, text }) => {
        if (state.refuseWrite) throw state.refuseWrite;
        state.files.set(path, text);
        return null;
      },
    },
    shell: { 'save-dialog': () => state.save, 'open-dialog': () => state.open },
  };
}

// A page on a server of its own: its own origin, so its own local storage.
async function openPage(t, query = '', native = fakeNative()) {
  const server = await servePage({ entry: ENTRY, body: BODY, ipc: native.ipc, shell: native.shell });
  const page = await browser.newPage();
  t.after(async () => {
    await page.close();
    await server.close();
  });
  const go = async (q = query) => {
    await page.goto(`${server.url}${q}`);
    await page.waitForFunction(() => globalThis.ready === true);
  };
  await go();
  return { page, server, native, go, state: native.state };
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10_000 });
const themeWrites = (server) => server.calls.filter((c) => c.name === 'themes_write');
const library = (state) => (state.library ? JSON.parse(state.library).palettes : []);

test('darkness, filling out, measure labels and scale steps', () => {
  for (const [colour, dark] of [['#fff', true], ['#808080', true], ['#a0a0a0', false], [' #FFFFFF ', false], ['rgb(255,255,255)', true], [undefined, true], ['#zzzzzz', true]]) {
    assert.equal(isDark(colour), dark, String(colour));
  }
  assert.deepEqual(filledOut({ '--chrome': '#ffffff' }), { ...THEMES.slate.tokens, '--chrome': '#ffffff' });
  assert.deepEqual(filledOut({ '--paper': '#fafafa' }), { ...THEMES.graphite.tokens, '--paper': '#fafafa' });
  assert.deepEqual(MEASURES.map(charactersAt), [55, 65, 75, 85, 90, 100]);
  for (const [n, step] of [[0, 0.9], [40, 1.5], [1.05, 1], [1.2, 1.25], [-3, 0.9], [NaN, 1]]) assert.equal(nearestScale(n), step, String(n));
  for (const theme of Object.values(THEMES)) assert.equal(Object.keys(theme.tokens).length, PARTS.length);
});

test('the token sheet paints graphite first; a chosen theme replaces every token', async (t) => {
  const { page, go } = await openPage(t);
  assert.equal(await page.evaluate(() => t.computed('--chrome')), '#26221d');
  assert.equal(await page.$eval('#probe', (e) => getComputedStyle(e).backgroundColor), 'rgb(38, 34, 29)');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), null);

  await page.evaluate(() => t.themes.chooseTheme('slate'));
  const worn = await page.evaluate((tokens) => tokens.map((n) => t.rootStyle(n)), PARTS.map((p) => p.token));
  assert.deepEqual(worn, PARTS.map((p) => THEMES.slate.tokens[p.token]));
  assert.equal(await page.$eval('#probe', (e) => getComputedStyle(e).backgroundColor), 'rgb(242, 242, 242)');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'slate');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), 'slate');

  // A palette without --chrome counts as dark, so graphite fills it out.
  const id = await page.evaluate(async () => {
    const p = await t.themes.savePalette({ name: 'Light page', tokens: { '--paper': '#fafafa', '--paper-ink': '#111111' } });
    t.themes.chooseTheme(p.id);
    return p.id;
  });
  assert.equal(await page.evaluate(() => t.rootStyle('--paper')), '#fafafa');
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), THEMES.graphite.tokens['--chrome']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');

  // A new page of the same program paints from the mirror at boot.
  await go('?boot');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), id);
  assert.equal(await page.evaluate(() => t.rootStyle('--paper')), '#fafafa');

  // A choice that no longer exists falls back to graphite without being rewritten.
  await page.evaluate(() => localStorage.setItem('quirel.theme', 'own-gone'));
  await go('?boot');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'graphite');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), 'own-gone');
});

test('the interface size moves the interface, never the writing', async (t) => {
  const { page, go } = await openPage(t, '?boot');
  const probeWidth = () => page.$eval('#probe', (e) => e.getBoundingClientRect().width);
  const proseSize = () => page.$eval('#prose', (e) => getComputedStyle(e).fontSize);
  const proseWidth = () => page.$eval('#prose', (e) => e.getBoundingClientRect().width);
  assert.equal(await page.evaluate(() => t.rootStyle('--ui-scale')), '1');
  assert.equal(await probeWidth(), 200);
  assert.equal(await proseSize(), '18px');
  assert.equal(await page.evaluate(() => [t.rootStyle('--measure'), document.documentElement.hasAttribute('data-prose-indent')].join()), '66ch,false');
  const width = await proseWidth();

  await page.keyboard.press('Control+Equal');
  await waitFor(page, () => t.rootStyle('--ui-scale') === '1.1');
  assert.equal(await probeWidth(), 220);
  assert.equal(await proseSize(), '18px');
  assert.equal(await proseWidth(), width);

  for (let i = 0; i < 4; i += 1) await page.keyboard.press('Control+Minus');
  await waitFor(page, () => t.events.filter((e) => e.startsWith('scaled')).length === 5);
  assert.equal(await page.evaluate(() => t.rootStyle('--ui-scale')), '0.9', 'stops at 90%');
  await page.keyboard.press('Control+Digit0');
  await waitFor(page, () => t.rootStyle('--ui-scale') === '1');
  await page.keyboard.press('Alt+Control+Equal');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.ui.scale')), '1', 'Alt is not the key');

  for (const [kept, worn] of [['0', '0.9'], ['abc', '1'], ['', '1'], ['40', '1.5']]) {
    await page.evaluate((v) => localStorage.setItem('quirel.ui.scale', v), kept);
    await go('?boot');
    assert.equal(await page.evaluate(() => t.rootStyle('--ui-scale')), worn, `stored ${JSON.stringify(kept)}`);
  }
  await page.evaluate(() => localStorage.setItem('quirel.ui.scale', '1.05'));
  await go('?boot');
  assert.equal(await page.evaluate(() => t.rootStyle('--ui-scale')), '1');
  await page.keyboard.press('Control+Shift+Equal');
  await waitFor(page, () => t.rootStyle('--ui-scale') === '1.1');
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('Control+Equal');
  await waitFor(page, () => t.events.filter((e) => e.startsWith('scaled')).length === 5);
  assert.equal(await page.evaluate(() => t.rootStyle('--ui-scale')), '1.5', 'stops at 150%');

  // The prose settings: kept steps only, put back at the next boot.
  assert.deepEqual(await page.evaluate(() => [t.prose.chooseSize(22), t.prose.chooseSize(17), t.prose.chooseMeasure(54), t.prose.chooseIndent(true)]), [22, 22, 54, true]);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.prose.size')), '22');
  await go('?boot');
  assert.equal(await proseSize(), '22px');
  assert.equal(await page.evaluate(() => [t.rootStyle('--measure'), document.documentElement.hasAttribute('data-prose-indent')].join()), '54ch,true');
  await page.evaluate(() => t.prose.chooseIndent(false));
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-prose-indent')), false);
});

test('the theme menu ticks the theme in force and offers change only for a worn own palette', async (t) => {
  const { page } = await openPage(t, '?boot');
  await page.evaluate(() => t.drawMenu());
  assert.deepEqual(await page.evaluate(() => t.menuRows()), [
    { label: 'Warm graphite', on: 'true' },
    { label: 'Paper and slate', on: 'false' },
    { label: 'Cool linen', on: 'false' },
    '—',
    { label: 'Make a palette…', on: null },
    { label: 'Bring in a palette…', on: null },
  ]);

  await page.getByRole('button', { name: 'Cool linen' }).click();
  await waitFor(page, () => document.documentElement.dataset.theme === 'linen');
  await page.evaluate(() => t.themes.savePalette({ name: 'Sea', tokens: { '--chrome': '#102030' } }));
  await page.evaluate(() => t.drawMenu());
  const rows = await page.evaluate(() => t.menuRows());
  assert.deepEqual(rows.slice(2, 6), [{ label: 'Cool linen', on: 'true' }, '—', { label: 'Sea', on: 'false' }, '—']);
  assert.ok(!rows.some((r) => r.label?.startsWith('Change')));

  await page.getByRole('button', { name: 'Sea' }).click();
  await page.evaluate(() => t.drawMenu());
  const worn = await page.evaluate(() => t.menuRows());
  assert.deepEqual(worn.find((r) => r.label === 'Sea'), { label: 'Sea', on: 'true' });
  assert.ok(worn.some((r) => r.label === 'Change “Sea”…'));
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), '#102030');
});

test('the editor previews without storing anything, and Cancel puts the worn theme back', async (t) => {
  const { page, server, state } = await openPage(t, '?live&boot');
  await page.evaluate(() => t.themes.chooseTheme('slate'));
  await page.evaluate(() => t.drawMenu());
  await page.getByRole('button', { name: 'Make a palette…' }).click();
  const sheet = page.locator('#theme-editor');
  await sheet.waitFor();
  assert.equal(await sheet.getAttribute('aria-label'), 'New palette');
  assert.equal(await page.getByLabel('Palette name').inputValue(), 'My palette');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Palette name');
  assert.equal(await page.getByLabel('Background, as a hex color').inputValue(), '#f2f2f2', 'seeded from slate');
  assert.equal(await page.locator('.te-group').allTextContents().then((g) => g.join()), 'Window,Desk,Page,Marks');

  // The picker repaints the whole window as it moves.
  await page.locator('[data-token="--chrome"] .te-pick').fill('#ff0000');
  await waitFor(page, () => t.rootStyle('--chrome') === '#ff0000');
  assert.equal(await page.getByLabel('Background, as a hex color').inputValue(), '#ff0000');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'editing');
  // The shadow keeps its transparency.
  await page.locator('[data-token="--shade"] .te-pick').fill('#ff0000');
  await waitFor(page, () => t.rootStyle('--shade') === 'rgba(255, 0, 0, .18)');

  // Half a colour typed repaints nothing, and committing it changes nothing.
  const paper = page.getByLabel('Paper, as a hex color');
  await paper.fill('#a');
  assert.equal(await page.evaluate(() => t.rootStyle('--paper')), '#fdfdfd');
  await paper.press('Enter');
  await waitFor(page, () => document.querySelector('[data-token="--paper"] .te-hex').value === '#fdfdfd');
  assert.equal(await page.evaluate(() => t.rootStyle('--paper')), '#fdfdfd');
  await paper.fill('rgb(0, 128, 0)');
  await paper.press('Enter');
  await waitFor(page, () => t.rootStyle('--paper') === '#008000');

  // Starting from another palette replaces every colour.
  await page.getByLabel('Start from').selectOption('linen');
  await waitFor(page, () => t.rootStyle('--chrome') === '#eaeff5');
  assert.equal(await page.getByLabel('Start from').inputValue(), '');
  await page.locator('[data-token="--chrome"] .te-pick').fill('#00ff00');
  await waitFor(page, () => t.rootStyle('--chrome') === '#00ff00');

  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.palettes')), null);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), 'slate');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'detached' });
  await waitFor(page, () => t.rootStyle('--chrome') === '#f2f2f2');
  assert.equal(await page.evaluate(() => t.rootStyle('--shade')), 'rgba(0, 0, 0, .18)');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'slate');
  assert.deepEqual(await page.evaluate(() => t.events), ['closed']);
  assert.equal(themeWrites(server).length, 0);
  assert.equal(state.library, '');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.palettes')), null);

  // Escape cancels the same way, and is not heard past the sheet.
  await page.evaluate(() => {
    document.addEventListener('keydown', (e) => e.key === 'Escape' && t.events.push('escape reached the page'));
    t.drawMenu();
  });
  await page.getByRole('button', { name: 'Make a palette…' }).click();
  await page.locator('[data-token="--desk"] .te-pick').fill('#123456');
  await waitFor(page, () => t.rootStyle('--desk') === '#123456');
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => t.rootStyle('--desk')), '#dcdcdc');
  assert.deepEqual(await page.evaluate(() => t.events), ['closed', 'closed']);
  assert.equal(themeWrites(server).length, 0);
});

test('Save and Send… keep one palette, share it and wear it; Delete asks first', async (t) => {
  const { page, server, state } = await openPage(t, '?live&boot');
  await page.evaluate(() => t.drawMenu());
  await page.getByRole('button', { name: 'Make a palette…' }).click();
  await page.getByLabel('Palette name').fill('  Sea \n');
  await page.locator('[data-token="--chrome"] .te-pick').fill('#0a1b2c');

  state.save = '/home/writer/Sea.quirtheme';
  await page.getByRole('button', { name: 'Send…' }).click();
  await waitFor(page, () => document.querySelector('.te-line').textContent === 'Sent as Sea.quirtheme');
  const dialog = server.calls.find((c) => c.name === 'save-dialog');
  assert.equal(dialog.args.title, 'Send palette');
  assert.equal(dialog.args.defaultPath, 'Sea.quirtheme');
  assert.deepEqual(dialog.args.filters, [{ name: 'Quirel palette', extensions: ['quirtheme'] }]);
  const sent = JSON.parse(state.files.get('/home/writer/Sea.quirtheme'));
  assert.equal(sent.name, 'Sea');
  assert.equal(Object.keys(sent.tokens).length, 22, 'the file says every colour');
  assert.equal(sent.tokens['--chrome'], '#0a1b2c');
  assert.equal(sent.id, undefined);
  const [first] = library(state);
  assert.equal(first.name, 'Sea');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), first.id);

  await page.locator('[data-token="--paper"] .te-pick').fill('#eeeeee');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.locator('#theme-editor').waitFor({ state: 'detached' });
  assert.equal(library(state).length, 1, 'Save after Send… changes the same palette');
  assert.equal(library(state)[0].id, first.id);
  assert.equal(library(state)[0].tokens['--paper'], '#eeeeee');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.palettes')), state.library);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), first.id);
  assert.deepEqual(await page.evaluate(() => t.events), ['changed', 'changed', 'closed']);

  // A refused file is said in the sheet, which stays open.
  await page.evaluate(() => t.drawMenu());
  await page.getByRole('button', { name: 'Change “Sea”…' }).click();
  assert.equal(await page.locator('#theme-editor').getAttribute('aria-label'), 'Palette: Sea');
  state.refuseWrite = 'Palette must be saved as .quirtheme.';
  await page.getByRole('button', { name: 'Send…' }).click();
  await waitFor(page, () => document.querySelector('.te-line.is-refused')?.textContent === 'Send failed: Palette must be saved as .quirtheme.');

  // Delete arms, a change disarms, and two presses delete.
  const del = page.locator('.te-delete');
  await del.click();
  await waitFor(page, () => document.querySelector('.te-delete').textContent === 'Delete it?');
  await page.locator('[data-token="--desk"] .te-pick').fill('#333333');
  await waitFor(page, () => document.querySelector('.te-delete').textContent === 'Delete');
  await del.click();
  await del.click();
  await page.locator('#theme-editor').waitFor({ state: 'detached' });
  assert.deepEqual(library(state), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), 'graphite');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'graphite');
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), '#26221d');
  assert.ok(themeWrites(server).length >= 3);
});

test('the window follows the shared file and brings palettes in', async (t) => {
  const native = fakeNative();
  const sea = { id: 'own-sea', name: 'Sea', tokens: { '--chrome': '#102030' } };
  native.state.library = JSON.stringify({ kind: 'quirel-palettes', format: 1, palettes: [sea] });
  const { page, state, go } = await openPage(t, '?live&boot', native);
  await waitFor(page, () => t.themes.ownPalettes().length === 1);
  await page.evaluate(() => t.themes.chooseTheme('own-sea'));
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), '#102030');

  // Another program deletes it: the next focus falls back to graphite.
  state.library = JSON.stringify({ kind: 'quirel-palettes', format: 1, palettes: [] });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await waitFor(page, () => document.documentElement.dataset.theme === 'graphite');
  assert.deepEqual(await page.evaluate(() => t.themes.ownPalettes()), []);

  // A palette file naming two light colours, brought in twice.
  state.files.set('/in/Light.quirtheme', JSON.stringify({ kind: 'quirel-palette', format: 1, name: 'Light', tokens: { '--paper': '#ffffff', '--paper-ink': '#000000', '--evil': 'url(x)' } }));
  state.open = '/in/Light.quirtheme';
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(() => t.drawMenu());
    await page.getByRole('button', { name: 'Bring in a palette…' }).click();
    await waitFor(page, (n) => t.events.filter((e) => e === 'imported').length === n, i + 1);
  }
  assert.deepEqual(library(state).map((p) => p.name), ['Light', 'Light 2']);
  assert.deepEqual(library(state)[0].tokens, { '--paper': '#ffffff', '--paper-ink': '#000000' });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), library(state)[1].id);

  state.open = '/in/Gone.quirtheme';
  await page.evaluate(() => t.drawMenu());
  await page.getByRole('button', { name: 'Bring in a palette…' }).click();
  await waitFor(page, () => t.events.includes('Bring in a palette failed: Could not read that palette.'));

  // The older single palette, worn as "custom", joins the library under a new id.
  await page.evaluate(() => {
    localStorage.setItem('quirel.theme.custom', JSON.stringify({ '--chrome': '#abcdef', '--paper': 'nonsense' }));
    localStorage.setItem('quirel.theme', 'custom');
    localStorage.removeItem('quirel.theme.custom.moved');
  });
  await go('?boot');
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), '#abcdef', 'worn as custom before the read');
  await go('?live&boot');
  await waitFor(page, () => localStorage.getItem('quirel.theme.custom.moved') === '1');
  const mine = library(state).find((p) => p.name === 'My palette');
  assert.deepEqual(mine.tokens, { '--chrome': '#abcdef' });
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.theme')), mine.id);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), mine.id);
  assert.equal(await page.evaluate(() => t.rootStyle('--chrome')), '#abcdef');
  assert.ok(await page.evaluate(() => localStorage.getItem('quirel.theme.custom') !== null), 'the old key stays');
});
