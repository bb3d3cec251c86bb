// The window furniture on its own: loose menus, sheets, the floating
// scrollbar and the guards that keep the window from acting like a web page.
// Each view module is bundled as the page's module and driven from the test.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const sheet = (p) => readFileSync(new URL(`../../shell/${p}`, import.meta.url), 'utf8');
const STYLE = `<style>${sheet('theme/tokens.css')}\n${sheet('shell.css')}</style>`;
const WAIT = { timeout: 15_000 };

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function pageWith(t, entry, body, query = '') {
  const server = await servePage({ entry: new URL(`../../shell/${entry}`, import.meta.url), head: STYLE, body });
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1000, height: 700 });
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(`${server.url}${query}`);
  await page.evaluate(async () => {
    globalThis.m = await import('/main.js');
  });
  return page;
}

test('a loose menu opens upwards at the window foot, runs a row once, and names a failure', async (t) => {
  const page = await pageWith(
    t,
    'kit/mini-menu.js',
    '<button id="top" style="position:fixed;left:980px;top:10px">a</button><button id="foot" style="position:fixed;left:20px;bottom:4px">b</button>',
  );
  const place = await page.evaluate(() => {
    globalThis.said = [];
    const fill = (menu, { item, rule, heading }) => {
      heading(menu, 'Entries');
      item(menu, { label: 'Open the entry…', run: () => globalThis.said.push('ran') });
      rule(menu);
      item(menu, { label: 'Break', run: () => Promise.reject(new Error('no world')) });
    };
    const top = document.getElementById('top');
    m.openMiniMenu(top, fill, { onTrouble: (x) => globalThis.said.push(x) });
    const a = document.querySelector('.mini-menu').getBoundingClientRect();
    const foot = document.getElementById('foot');
    m.openMiniMenu(foot, fill, { onTrouble: (x) => globalThis.said.push(x) });
    const b = document.querySelector('.mini-menu').getBoundingClientRect();
    const anchor = foot.getBoundingClientRect();
    return {
      menus: document.querySelectorAll('.mini-menu').length,
      keptInside: a.right <= innerWidth - 4,
      upwards: b.bottom <= anchor.top,
      expanded: [top.getAttribute('aria-expanded'), foot.getAttribute('aria-expanded')],
    };
  });
  assert.deepEqual(place, { menus: 1, keptInside: true, upwards: true, expanded: ['false', 'true'] });

  await page.click('.mini-menu .menu-row:has-text("Break")');
  await page.waitForFunction(() => globalThis.said.length === 1, null, WAIT);
  assert.deepEqual(await page.evaluate(() => globalThis.said), ['Break failed: no world']);
  assert.equal(await page.$('.mini-menu'), null);

  // A row of a flyout runs once and takes the whole menu, flyout included, away.
  await page.evaluate(() =>
    m.openMiniMenu(document.getElementById('top'), (menu, { submenu }) =>
      submenu(menu, { label: 'More', fill: (fly, { item }) => item(fly, { label: 'Deeper', run: () => globalThis.said.push('deep') }) }),
    ),
  );
  await page.hover('.mini-menu .menu-row:has-text("More")');
  await page.click('.mini-menu.is-flyout .menu-row:has-text("Deeper")');
  await page.waitForFunction(() => globalThis.said.length === 2, null, WAIT);
  assert.deepEqual(await page.evaluate(() => globalThis.said), ['Break failed: no world', 'deep']);
  assert.equal(await page.$('.mini-menu'), null);

  // A press outside closes it.
  await page.evaluate(() => m.openMiniMenu(document.getElementById('foot'), (menu, { item }) => item(menu, { label: 'x', run() {} })));
  await page.mouse.click(500, 300);
  assert.equal(await page.evaluate(() => m.miniMenuOpen()), false);
});

test('a dragged sheet stops at the top edge and keeps 24 px on screen at the right', async (t) => {
  const page = await pageWith(t, 'kit/sheet.js', '');
  await page.evaluate(() => {
    globalThis.shut = 0;
    m.makeSheet({ id: 's', head: 'Sheet', onClose: () => globalThis.shut++ });
  });
  const head = await page.$eval('#s .sheet-head', (h) => {
    const r = h.getBoundingClientRect();
    return { x: r.left + 20, y: r.top + 10 };
  });
  await page.mouse.move(head.x, head.y);
  await page.mouse.down();
  await page.mouse.move(head.x + 2000, head.y - 2000, { steps: 5 });
  await page.mouse.up();
  const box = await page.$eval('#s', (s) => s.getBoundingClientRect().toJSON());
  assert.equal(box.top, 0);
  assert.equal(box.left, 1000 - 24);

  // closeSheet runs the sheet's own close, then takes it away.
  await page.evaluate(() => m.closeSheet('s'));
  assert.equal(await page.evaluate(() => globalThis.shut), 1);
  assert.equal(await page.$('#s'), null);
});

test('the floating scrollbar is off for content that fits and its chip never shrinks below 28 px', async (t) => {
  const page = await pageWith(
    t,
    'kit/scroller.js',
    '<div id="host" style="position:fixed;inset:0"><div id="pane" style="position:absolute;inset:0;overflow:auto"><p>short</p></div></div>',
  );
  await page.evaluate(() => {
    globalThis.bar = m.floatingScrollbar(() => document.getElementById('pane'), document.getElementById('host'));
  });
  assert.equal(await page.$eval('.fsb', (r) => r.classList.contains('is-off')), true);
  await page.evaluate(() => {
    const tall = document.createElement('div');
    tall.style.height = '2000000px';
    document.getElementById('pane').append(tall);
  });
  await page.waitForFunction(() => !document.querySelector('.fsb').classList.contains('is-off'), null, WAIT);
  assert.equal(await page.$eval('.fsb-chip', (c) => c.getBoundingClientRect().height), 28);

  // Ticks only for fractions from 0 to 1, placed as percentages.
  const ticks = await page.evaluate(() => {
    globalThis.bar.mark([0, 0.5, 1.5, -0.1, 1]);
    return [...document.querySelectorAll('.fsb-tick')].map((x) => x.style.top);
  });
  assert.deepEqual(ticks, ['0%', '50%', '100%']);
});

test('inside the window the browser keys and file drops go nowhere; outside only drops are held', async (t) => {
  for (const live of [true, false]) {
    const page = await pageWith(t, 'kit/native.js', '<nav id="spine"><p id="row">row</p></nav><p id="else">x</p>');
    const seen = await page.evaluate((inside) => {
      m.stopBeingAWebPage({ live: inside, ownMenu: false });
      const heard = [];
      document.body.addEventListener('keydown', (e) => heard.push(e.key));
      document.addEventListener('keydown', (e) => heard.push(`document:${e.key}`), true);
      const key = (init) => {
        const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
        document.body.dispatchEvent(e);
        return e.defaultPrevented;
      };
      const drop = (id) => {
        const data = new DataTransfer();
        data.items.add(new File(['x'], 'a.quirel'));
        const e = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data });
        document.getElementById(id).dispatchEvent(e);
        return e.defaultPrevented;
      };
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(menu);
      return {
        f5: key({ key: 'F5' }),
        reload: key({ key: 'r', ctrlKey: true }),
        tools: key({ key: 'I', ctrlKey: true, shiftKey: true }),
        typing: key({ key: 'a' }),
        heard,
        dropElsewhere: drop('else'),
        dropOnSpine: drop('row'),
        browserMenu: menu.defaultPrevented,
      };
    }, live);
    if (live) {
      assert.deepEqual(seen, {
        f5: true,
        reload: true,
        tools: true,
        typing: false,
        heard: ['document:F5', 'document:r', 'document:I', 'document:a', 'a'],
        dropElsewhere: true,
        dropOnSpine: true,
        browserMenu: true,
      });
    } else {
      assert.equal(seen.f5, false);
      assert.equal(seen.browserMenu, false);
      assert.equal(seen.dropElsewhere, true);
    }
  }
});

test('the title bar: reading and export states dim the rest; backstage names the copy', async (t) => {
  const page = await pageWith(t, 'frame/titlebar.js', '<header id="titlebar"></header>');
  const state = await page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    // Without what they open, Read and Export stand disabled.
    m.createTitlebar(document.getElementById('titlebar'), { title: () => 'Harbour', file: { hasBook: () => true } });
    const bare = [q('.tb-read').disabled, q('.tb-export').disabled];
    const bar = m.createTitlebar(document.getElementById('titlebar'), {
      title: () => 'Harbour',
      file: { hasBook: () => true, exportBook() {} },
      view: { hasMarks: () => true, markDots: () => false, read() {} },
    });
    const menusOff = () => [...document.querySelectorAll('.tb-menu')].every((b) => b.disabled);
    bar.drawProof();
    const proofAtRest = [q('.tb-proof').title, q('.tb-proof').disabled];
    bar.reading({ onBack() {} });
    const reading = {
      read: [q('.tb-read').title, q('.tb-read').getAttribute('aria-label'), q('.tb-read').classList.contains('is-on')],
      exportOff: q('.tb-export').disabled,
      menusOff: menusOff(),
      proofOff: q('.tb-proof').disabled,
    };
    bar.reading(null);
    const back = { menusOn: !menusOff(), exportOn: !q('.tb-export').disabled, proof: q('.tb-proof').disabled };
    bar.backstage({ label: 'Reading “The Long Road”', onBack() {} });
    const stage = {
      mode: q('.tb-mode').textContent,
      back: q('.tb-back').title,
      hidden: [q('.tb-menus').hidden, q('.tb-read').hidden, q('.tb-spine').hidden, q('.tb-back').hidden],
    };
    bar.backstage(null);
    return { bare, proofAtRest, reading, back, stage, after: [q('.tb-menus').hidden, q('.tb-back').hidden] };
  });
  assert.deepEqual(state, {
    bare: [true, true],
    proofAtRest: ['Show marks', false],
    reading: { read: ['Back to writing (Ctrl+R)', 'Back to writing', true], exportOff: true, menusOff: true, proofOff: true },
    back: { menusOn: true, exportOn: true, proof: false },
    stage: {
      mode: 'Reading “The Long Road”',
      back: 'Close reading “the long road” (Esc)',
      hidden: [true, true, true, false],
    },
    after: [false, true],
  });
});

test('the message line never says a passing line over a standing one', async (t) => {
  const page = await pageWith(t, 'frame/titlebar.js', '<header id="titlebar"></header>');
  const lines = await page.evaluate(() => {
    const bar = m.createTitlebar(document.getElementById('titlebar'), { title: () => 'Harbour' });
    const line = document.querySelector('.tb-title');
    const seen = () => [line.textContent, line.classList.contains('is-trouble')];
    const out = [seen()];
    bar.stuck('Not saved — disk full. Trying again…');
    out.push(seen());
    bar.say('Draft “One” marked');
    out.push(seen());
    bar.stuck(null);
    out.push(seen());
    bar.say('Version starred');
    out.push(seen());
    return out;
  });
  assert.deepEqual(lines, [
    ['Harbour', false],
    ['Not saved — disk full. Trying again…', true],
    ['Not saved — disk full. Trying again…', true],
    ['Harbour', false],
    ['Version starred', false],
  ]);
});
