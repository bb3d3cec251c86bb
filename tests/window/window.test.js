// The real writer program in a real window: start, the bridge, events, the
// close request, window operations, dialogs and the second-launch hand-over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; " +
  "base-uri 'none'; form-action 'none'";
// Answers once the faces are in and the view has drawn two frames since.
const PAINTED = `const done = arguments[0];
  document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

async function withDesktop(options, body) {
  const desktop = await startDesktop(options);
  try {
    await desktop.pageReady();
    await body(desktop);
  } finally {
    await desktop.stop();
  }
}

test('the program starts frameless, shows the page and serves it under the policy', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    assert.equal(await d.writerWindows(), 1);
    // With no book yet the page shows the chooser under the title bar. The
    // shot is kept once both are laid out and the view has drawn them: an
    // undrawn window is the paper colour and its edge alone, a handful of
    // colours, where set type is dozens.
    await waitFor(
      () => d.execute(`const shown = (s) => document.querySelector(s)?.getClientRects().length > 0;
        return shown('#titlebar .tb-title') && shown('.chooser-new') && shown('.chooser-heading');`),
      { what: 'the title bar and the chooser' },
    );
    await waitFor(
      async () => {
        await d.executeAsync(PAINTED);
        const shot = await d.screenshot('window-start');
        const { stdout } = await run('identify', ['-format', '%k', shot]);
        return Number(stdout) > 30;
      },
      { what: 'the chooser to be painted' },
    );

    const page = await d.executeAsync(`const done = arguments[0];
      fetch('/index.html').then((r) => done({ status: r.status, policy: r.headers.get('content-security-policy') }));`);
    assert.deepEqual(page, { status: 200, policy: POLICY });
    const missing = await d.executeAsync(`const done = arguments[0];
      fetch('/no/such/page.js').then((r) => done(r.status));`);
    assert.equal(missing, 404);
    assert.equal(await d.execute('return location.href'), 'quirel://localhost/index.html');
  }));

test('commands round-trip through the bridge: values, refusals and task replies', { timeout: 60000 }, () =>
  withDesktop({ program: programs.withTestCommands }, async (d) => {
    const about = await d.request('/ipc/about');
    assert.equal(about.status, 200);
    assert.equal(about.body.version, '1.0.2');
    assert.equal(about.body.dev, false);

    assert.deepEqual(await d.request('/ipc/nope'), { status: 400, body: 'Command nope not found' });
    assert.deepEqual(await d.request('/ipc/about_open', { body: { which: 1 } }), {
      status: 400,
      body: 'invalid args `which` for command `about_open`: invalid type: integer `1`, expected a string',
    });
    // A task command answers from the pool; the reply still reaches the page.
    assert.deepEqual(await d.request('/ipc/test_task_echo', { body: { text: 'hé ✓' } }), {
      status: 200,
      body: { text: 'hé ✓', window: 'main' },
    });
    assert.deepEqual(await d.request('/shell/no-such-op'), {
      status: 404,
      body: 'Window operation no-such-op not found',
    });
  }));

test('a raw body arrives byte-exact with its `to` header', { timeout: 60000 }, () =>
  withDesktop({ program: programs.withTestCommands }, async (d) => {
    const to = encodeURIComponent('/tmp/a folder/ünï €.pdf');
    const echo = await d.executeAsync(
      `const [to, done] = arguments;
       const bytes = new Uint8Array(300000);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
       let binary = '';
       for (const b of bytes) binary += String.fromCharCode(b);
       fetch('/ipc/test_echo_body', {
         method: 'POST', body: bytes, headers: { 'Content-Type': 'application/octet-stream', to },
       }).then((r) => r.json()).then((got) => done({ got, sent: btoa(binary) }));`,
      to,
    );
    assert.equal(echo.got.size, 300000);
    assert.equal(echo.got.base64, echo.sent);
    assert.equal(echo.got.to, to);
  }));

test('the close request is refused while the page listens, then let through', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    // The test stands in for the page: the page itself never hears the request.
    await d.recordEvents({ forward: false });
    assert.deepEqual(await d.request('/shell/watch', { body: { event: 'close-requested', on: true } }), {
      status: 200,
      body: null,
    });
    assert.equal((await d.request('/shell/close')).status, 200);
    await waitFor(async () => (await d.events()).some(([name]) => name === 'close-requested'), {
      what: 'the page to hear the close request',
    });
    assert.deepEqual((await d.events()).find(([name]) => name === 'close-requested'), ['close-requested', null]);
    // Still there: the page answers and the window exists.
    assert.equal((await d.request('/ipc/about')).status, 200);
    assert.equal(await d.writerWindows(), 1);

    await d.request('/shell/destroy').catch(() => {});
    await waitFor(async () => !(await d.running()), { what: 'the program to end with its last window' });
  }));

test('a new document listens afresh: without a listener the close request closes', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    await d.request('/shell/watch', { body: { event: 'close-requested', on: true } });
    await d.showBlank();
    await d.request('/shell/close').catch(() => {});
    await waitFor(async () => !(await d.running()), { what: 'the program to end' });
  }));

test('window operations: maximise, the resized event and full screen', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    await d.startWindowManager();
    await d.recordEvents({ forward: false });
    await d.request('/shell/watch', { body: { event: 'resized', on: true } });
    assert.equal((await d.request('/shell/is-maximised')).body, false);

    await d.request('/shell/toggle-maximise');
    await waitFor(async () => (await d.request('/shell/is-maximised')).body === true, { what: 'maximised' });
    await waitFor(
      async () => (await d.events()).some(([name, p]) => name === 'resized' && p.maximised === true && p.width > 1210),
      { what: 'a resized event saying maximised' },
    );
    await d.request('/shell/toggle-maximise');
    await waitFor(async () => (await d.request('/shell/is-maximised')).body === false, { what: 'restored' });

    await d.request('/shell/full-screen', { body: { on: true } });
    await waitFor(async () => (await d.execute('return [innerWidth, innerHeight]')).join() === '1400,1000', {
      what: 'the page to fill the screen',
    });
    await d.request('/shell/full-screen', { body: { on: false } });
    await waitFor(async () => (await d.execute('return innerWidth')) < 1400, { what: 'full screen to end' });
    assert.equal((await d.request('/shell/full-screen', { body: {} })).status, 400);
  }));

test("the page's local storage survives a restart", { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    await d.execute('localStorage.setItem("quirel.test.kept", "yes"); return true;');
    await d.recordEvents({ forward: false });
    await d.request('/shell/destroy').catch(() => {});
    await d.restart();
    assert.equal(await d.execute('return localStorage.getItem("quirel.test.kept")'), 'yes');
  }));

test('dialogs answer from the test queue in order', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel, dialogAnswers: ['/tmp/out/x.proof', null, ['/a.quirel', '/b.quirel']] },
    async (d) => {
      const save = await d.request('/shell/save-dialog', {
        body: { title: 'Export proof', filters: [{ name: 'Reading copy', extensions: ['proof'] }] },
      });
      assert.deepEqual(save, { status: 200, body: '/tmp/out/x.proof' });
      assert.deepEqual(await d.request('/shell/open-dialog', { body: { title: 'Open' } }), { status: 200, body: null });
      assert.deepEqual((await d.request('/shell/open-dialog', { body: { multiple: true } })).body, [
        '/a.quirel',
        '/b.quirel',
      ]);
      assert.deepEqual((await d.request('/shell/folder-dialog')).body, null);
      assert.equal((await d.request('/shell/save-dialog', { body: { filters: 'proof' } })).status, 400);
    }));

test('the real save dialog opens over the window', { timeout: 60000 }, () =>
  withDesktop({ program: programs.quirel }, async (d) => {
    await d.execute(`fetch('/shell/save-dialog', { method: 'POST', body: JSON.stringify({
      title: 'Export proof', defaultPath: 'Copy', filters: [{ name: 'Reading copy', extensions: ['proof'] }] }) });
      return true;`);
    await waitFor(async () => (await d.windowTitles()).includes('Export proof'), { what: 'the dialog' });
  }));

test('a second start hands its book over: book-1, then focus and go-to-scene to that window only', {
  timeout: 60000,
}, () =>
  withDesktop({ program: programs.withTestCommands }, async (d) => {
    const books = join(d.home, 'books');
    mkdirSync(books);
    await d.createBook(join(books, 'b.quirel'));
    const mainHandle = await d.handle();
    await d.recordEvents();

    // A relative path means the folder of the start that named it.
    assert.equal(await d.startAgain(['b.quirel'], { cwd: books }), 0);
    await waitFor(async () => (await d.handles()).length === 2, { what: 'the window book-1' });
    await d.switchToLabel('book-1');
    await d.pageReady();
    await d.recordEvents();
    const last = await d.request('/ipc/book_last');
    assert.equal(last.status, 200);
    assert.equal(last.body, join(books, 'b.quirel'));

    // The same book again, written another way, with a scene: no new window.
    assert.equal(await d.startAgain([join(books, 'B.QUIREL'), '--scene', 'scene_7']), 0);
    await waitFor(async () => (await d.events()).some(([name]) => name === 'go-to-scene'), { what: 'go-to-scene' });
    assert.deepEqual(
      (await d.events()).filter(([name]) => name === 'go-to-scene'),
      [['go-to-scene', 'scene_7']],
    );
    assert.equal((await d.handles()).length, 2);
    assert.equal(await d.writerWindows(), 2);

    await d.switchTo(mainHandle);
    assert.deepEqual(await d.events(), []);
  }));
