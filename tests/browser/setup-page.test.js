// The setup page as the program packs it, in Chromium: the preview looks,
// and with `?live` a small fake of the setup program's native side.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bundleForFile } from './support/bundle.js';

const WAIT = { timeout: 15_000 };

const bundle = bundleForFile();

const serve = (native) => bundle.serve({ native, page: 'setup.html' });

async function openSetup(t, { query = '', native = null } = {}) {
  const server = await serve(native);
  const page = await bundle.browser.newPage();
  await page.setViewportSize({ width: 640, height: 500 });
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(server.url + query);
  await page.waitForSelector('.su-sheet[data-screen]', WAIT);
  return page;
}

const screenIs = (page, name) => page.waitForSelector(`.su-sheet[data-screen="${name}"]`, WAIT);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const buttons = (page) => texts(page, '.su-foot .su-btn');

test('each preview look draws its screen', async (t) => {
  const cases = [
    ['single', 'plain', 'Quirel 0.7.15 is ready to install.', ['Custom setup', 'Install']],
    ['update', 'plain', 'This updates Quirel from 0.7.12 to 0.7.15.', ['Custom setup', 'Update']],
    ['newer', 'plain', 'A newer Quirel is already installed.', ['Close', 'Open Quirel']],
    ['remove', 'remove', 'Remove Quirel from this computer?', ['Keep Quirel', 'Remove']],
  ];
  for (const [look, screen, lead, words] of cases) {
    const page = await openSetup(t, { query: `?look=${look}` });
    await screenIs(page, screen);
    assert.equal(await page.textContent('.su-lead'), lead, look);
    assert.deepEqual(await buttons(page), words, look);
  }
  const newer = await openSetup(t, { query: '?look=newer' });
  assert.equal(
    await newer.textContent('.su-quiet-line'),
    'This computer has 0.8.0. This setup carries 0.7.15, so there is nothing to do.',
  );
  const bundle = await openSetup(t, { query: '?look=bundle' });
  assert.equal(await bundle.textContent('.su-title'), 'Quirel and Sagery');
  assert.equal(await bundle.textContent('.su-sub'), '2 apps in one setup');
  assert.deepEqual(await texts(bundle, '.su-row-note'), ['0.7.15 installed', 'Install 0.10.10']);
  assert.equal(await bundle.$$eval('.su-row.su-greyed', (r) => r.length), 1);
});

test('custom screen: folder, notes and shortcut ticks', async (t) => {
  const page = await openSetup(t, { query: '?look=bundle' });
  await page.click('button:text-is("Custom setup")');
  await screenIs(page, 'custom');
  assert.equal(await page.textContent('.su-path'), '/opt');
  await page.click('button:text-is("Change…")');
  await page.waitForFunction(() => document.querySelector('.su-path')?.textContent === '/srv/Apps', null, WAIT);
  assert.equal(
    await page.textContent('.su-note'),
    'Outside /opt, other programs on this computer can change the app’s files.',
  );
  // Only the installed app chosen: nothing can move.
  await page.click('.su-row:nth-child(2) .su-tick');
  await page.click('.su-row:nth-child(1) .su-tick');
  assert.equal(await page.textContent('.su-note'), 'Quirel is already installed here, so it stays where it is.');
  assert.equal(await page.isDisabled('button:text-is("Change…")'), true);
  assert.equal(await page.textContent('.su-primary'), 'Repair');
  await page.click('.su-row:nth-child(1) .su-tick');
  assert.equal(await page.isDisabled('.su-primary'), true);
  assert.equal(await page.isHidden('.su-ticks'), true);
  await page.click('button:text-is("Back")');
  await screenIs(page, 'plain');
});

test('busy: the running trouble, then Try again installs', async (t) => {
  const page = await openSetup(t, { query: '?look=busy' });
  await page.click('.su-primary');
  await screenIs(page, 'trouble');
  assert.equal(await page.textContent('.su-lead'), 'Quirel is open.');
  assert.deepEqual(await buttons(page), ['Close', 'Try again']);
  await page.click('button:text-is("Try again")');
  await screenIs(page, 'working');
  // While working: no close button, and Escape does nothing.
  assert.equal(await page.isHidden('.wb-close'), true);
  await page.keyboard.press('Escape');
  const seen = await page.evaluate(
    () =>
      new Promise((done) => {
        const counts = [];
        const watch = new MutationObserver(() => {
          counts.push(document.querySelector('.su-count')?.textContent);
          if (document.querySelector('.su-sheet').dataset.screen === 'done') {
            watch.disconnect();
            done(counts);
          }
        });
        watch.observe(document.querySelector('.su-sheet'), { subtree: true, childList: true, characterData: true, attributes: true });
      }),
  );
  // 100% only once the closing event came, right before the done screen.
  const hundreds = seen.filter((c) => c === '100%');
  assert.ok(seen.filter((c) => c && c !== '100%').length > 0);
  assert.ok(hundreds.length <= 2);
  assert.equal(await page.textContent('.su-lead'), 'Quirel is ready.');
  assert.equal(await page.isHidden('.wb-close'), false);
});

function fakeNative(look, { install } = {}) {
  const events = [];
  const native = {
    calls: [],
    ipc: {
      setup_look: () => look,
      setup_install: install ?? (() => null),
      setup_check_folder: ({ folder }) => folder,
      setup_open: () => null,
    },
    shell: { show: () => null, close: () => null, 'taskbar-progress': () => null, watch: () => null, 'folder-dialog': () => '/srv/apps' },
    events,
  };
  return native;
}

const LOOK = {
  mode: 'install',
  package: { id: 'p', name: '<b>Demo</b> Pack' },
  apps: [
    { id: 'demo', name: '<i>Demo</i>', product: 'Demo', version: '1.0', bytes: 2000, icon: '', about: 'x', installed: null, status: 'new', folder: '/opt/Demo' },
  ],
  folder: '/opt',
};

test('live: exact arguments, markup shown as text, the done sentence', async (t) => {
  const native = fakeNative(LOOK);
  const page = await openSetup(t, { query: '?live', native });
  await screenIs(page, 'plain');
  assert.equal(await page.textContent('.su-title'), '<b>Demo</b> Pack');
  assert.equal(await page.$$eval('.su-sheet b, .su-head b, .su-sheet i', (n) => n.length), 0);
  await page.click('button:text-is("Custom setup")');
  await page.click('.su-check:has-text("Desktop shortcut") input');
  await page.click('.su-primary');
  await screenIs(page, 'done');
  const install = native.calls.find((c) => c.name === 'setup_install');
  assert.deepEqual(install.args, { apps: ['demo'], desktop: false, startMenu: true, folder: null });
  assert.equal(await page.textContent('.su-quiet-line'), 'You will find it in the applications menu.');
  assert.ok(native.calls.some((c) => c.kind === 'shell' && c.name === 'show'));
});

test('live: a changed folder is sent, and a failure shows the trouble', async (t) => {
  const native = fakeNative(LOOK, {
    install: () => {
      throw { kind: 'failed', app: '', said: 'Setup could not make a folder to work in: No space.' };
    },
  });
  const page = await openSetup(t, { query: '?live', native });
  await page.click('button:text-is("Custom setup")');
  await page.click('button:text-is("Change…")');
  await page.waitForFunction(() => document.querySelector('.su-path')?.textContent === '/srv/apps/Demo', null, WAIT);
  await page.click('.su-primary');
  await screenIs(page, 'trouble');
  const install = native.calls.find((c) => c.name === 'setup_install');
  assert.equal(install.args.folder, '/srv/apps');
  assert.equal(await page.textContent('.su-lead'), '<i>Demo</i> could not be installed.');
  assert.equal(await page.textContent('.su-trouble'), 'Setup could not make a folder to work in: No space.');
  assert.deepEqual(await buttons(page), ['Close', 'Start again']);
  const taskbar = native.calls.filter((c) => c.name === 'taskbar-progress').map((c) => c.args.state);
  assert.equal(taskbar.at(-1), 'error');
});

test('live: the empty screen', async (t) => {
  const page = await openSetup(t, { query: '?live', native: fakeNative({ mode: 'empty' }) });
  await screenIs(page, 'empty');
  assert.equal(await page.textContent('.su-title'), 'Quirel Setup');
  assert.equal(await page.textContent('.su-lead'), 'Nothing is packed into this setup.');
  assert.deepEqual(await buttons(page), ['Close']);
});

test('live: Open on the plain screen starts the newer app and closes the window', async (t) => {
  const newer = { ...LOOK.apps[0], installed: '2.0', status: 'newer' };
  const native = fakeNative({ ...LOOK, apps: [newer] });
  native.ipc.setup_open = () => {
    throw 'The system would not start it: No such file or directory (os error 2)';
  };
  const page = await openSetup(t, { query: '?live', native });
  await screenIs(page, 'plain');
  await page.click('button:text-is("Open <i>Demo</i>")');
  await page.waitForSelector('.su-trouble', WAIT);
  assert.equal(
    await page.textContent('.su-trouble'),
    '<i>Demo</i> could not be opened: The system would not start it: No such file or directory (os error 2)',
  );
  native.ipc.setup_open = () => null;
  const closed = new Promise((done) => {
    native.shell.close = () => done() ?? null;
  });
  await page.click('button:text-is("Open <i>Demo</i>")');
  await closed;
  assert.deepEqual(
    native.calls.filter((c) => c.name === 'setup_open').map((c) => c.args),
    [{ app: 'demo' }, { app: 'demo' }],
  );
});

test('live: an install for every user offers and promises only what it makes', async (t) => {
  const native = fakeNative({ ...LOOK, desktop: false, opens: false });
  const page = await openSetup(t, { query: '?live', native });
  await page.click('button:text-is("Custom setup")');
  assert.deepEqual(await texts(page, '.su-check'), ['Applications menu shortcut']);
  await page.click('.su-primary');
  await screenIs(page, 'done');
  const install = native.calls.find((c) => c.name === 'setup_install');
  assert.deepEqual(install.args, { apps: ['demo'], desktop: false, startMenu: true, folder: null });
  assert.equal(await page.textContent('.su-quiet-line'), 'You will find it in the applications menu.');
  assert.deepEqual(await buttons(page), ['Close']);

  const newer = { ...LOOK.apps[0], installed: '2.0', status: 'newer' };
  const plain = await openSetup(t, { query: '?live', native: fakeNative({ ...LOOK, apps: [newer], opens: false }) });
  await screenIs(plain, 'plain');
  assert.deepEqual(await buttons(plain), ['Close']);
});
