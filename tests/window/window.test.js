// The real writer program in a real window: start, the bridge, events, the
// close request, window operations, dialogs and the second-launch hand-over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; " +
  "base-uri 'none'; form-action 'none'";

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
    await d.shotOnceDrawn('window-start', { what: 'the chooser' });

    const page = await d.executeAsync(`const done = arguments[0];
      fetch('/index.html').then((r) => done({ status: r.status, policy: r.headers.get('content-security-policy') }));`);
    assert.deepEqual(page, { status: 200, policy: POLICY });
    const missing = await d.executeAsync(`const done = arguments[0];
      fetch('/no/such/page.js').then((r) => done(r.status));`);
    assert.equal(missing, 404);
    assert.equal(await d.execute('return location.href'), 'quirel://localhost/index.html');

    // Without Windows' own faces the interface names the desktop's face
    // first, as the installed family GTK's default "Sans" comes down to.
    const listed = await Promise.all(['Segoe UI Variable Text', 'Segoe UI'].map((f) => run('fc-list', [f, 'family'])));
    const windowsFaces = listed.some(({ stdout }) => stdout.trim() !== '');
    const face = await d.execute('return getComputedStyle(document.body).fontFamily');
    if (windowsFaces) assert.match(face, /^"Segoe UI Variable Text", "Segoe UI", system-ui/);
    else {
      const { stdout: desktop } = await run('fc-match', ['-f', '%{family[0]}', 'Sans'], { env: d.env });
      assert.equal(face, `"${desktop}", system-ui, sans-serif`);
    }

    // Without a GPU render node the only GL is software, and the pages are
    // rastered on the CPU instead.
    let dri = [];
    try {
      dri = readdirSync('/dev/dri');
    } catch {
      // No such folder: no GPU at all.
    }
    // Mesa reads "", "0", "false" and "no" as not told to draw in software.
    const toldSoftware = !['', '0', 'false', 'no'].includes(process.env.LIBGL_ALWAYS_SOFTWARE ?? '');
    const gpu = dri.some((n) => n.startsWith('renderD')) && !toldSoftware;
    // The kernel keeps a process's name to 15 characters.
    const isWeb = (pid) => readFileSync(`/proc/${pid}/comm`, 'latin1').trim() === 'WebKitWebProces';
    const web = (await d.processes()).filter(isWeb);
    assert.ok(web.length > 0, 'the web process runs');
    for (const pid of web) {
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (!process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING)
        assert.equal(environ.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), !gpu);
    }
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

    // Asked to shrink below its least size, the window keeps the page at it.
    await d.setSize(400, 300);
    await waitFor(async () => (await d.execute('return [innerWidth, innerHeight]')).join() === '720,520', {
      what: 'the page at its least size, 720 × 520',
    });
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

// The web processes of the desktop's program, by process id.
function webProcesses(d) {
  const fields = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    const end = stat.lastIndexOf(')');
    return { name: stat.slice(stat.indexOf('(') + 1, end), parent: stat.slice(end + 2).split(' ')[1] };
  };
  const pids = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const ours = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`QUIREL_APP_ID=${d.appId}`) &&
        !fields(pid).name.startsWith('WebKit');
    } catch {
      return false;
    }
  };
  const program = pids.find(ours);
  return pids.filter((pid) => {
    try {
      const { name, parent } = fields(pid);
      return parent === program && name.startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });
}

// Asks the X window `id` to close as a window manager does: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS client message. Speaks the X
// protocol itself, so it needs neither the page nor a window manager.
async function askToClose(env, id) {
  const display = /:(\d+)/.exec(env.DISPLAY)[1];
  // The display's cookie in the authority file: family, address, number, name, data.
  const auth = readFileSync(env.XAUTHORITY);
  let cookie = Buffer.alloc(0);
  for (let at = 0; at < auth.length;) {
    const parts = [];
    at += 2;
    for (let i = 0; i < 4; i++) {
      const size = auth.readUInt16BE(at);
      parts.push(auth.subarray(at + 2, at + 2 + size));
      at += 2 + size;
    }
    if (parts[1].toString() === display && parts[2].toString() === 'MIT-MAGIC-COOKIE-1') cookie = parts[3];
  }
  const padded = (b) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)]);
  const socket = net.connect(`/tmp/.X11-unix/X${display}`);
  let input = Buffer.alloc(0);
  const waiters = [];
  socket.on('data', (chunk) => {
    input = Buffer.concat([input, chunk]);
    while (waiters.length && input.length >= waiters[0].size(input)) {
      const { size, done } = waiters.shift();
      const n = size(input);
      done(input.subarray(0, n));
      input = input.subarray(n);
    }
  });
  const read = (size) => new Promise((done, fail) => {
    waiters.push({ size, done });
    socket.once('error', fail);
    socket.emit('data', Buffer.alloc(0));
  });
  // Replies and errors are 32 bytes; the setup reply says its own length.
  const reply = () => read(() => 32).then((r) => {
    if (r[0] !== 1) throw new Error(`X error ${r[1]}`);
    return r;
  });
  try {
    const name = Buffer.from('MIT-MAGIC-COOKIE-1');
    const setup = Buffer.alloc(12);
    setup.write('l', 0);
    setup.writeUInt16LE(11, 2);
    setup.writeUInt16LE(name.length, 6);
    setup.writeUInt16LE(cookie.length, 8);
    socket.write(Buffer.concat([setup, padded(name), padded(cookie)]));
    const accepted = await read((b) => (b.length < 8 ? 8 : 8 + 4 * b.readUInt16LE(6)));
    if (accepted[0] !== 1) throw new Error('the X server refused the connection');

    const atom = async (text) => {
      const bytes = padded(Buffer.from(text));
      const head = Buffer.alloc(8);
      head[0] = 16; // InternAtom
      head.writeUInt16LE(2 + bytes.length / 4, 2);
      head.writeUInt16LE(text.length, 4);
      socket.write(Buffer.concat([head, bytes]));
      return (await reply()).readUInt32LE(8);
    };
    const protocols = await atom('WM_PROTOCOLS');
    const deleteWindow = await atom('WM_DELETE_WINDOW');
    const send = Buffer.alloc(44);
    send[0] = 25; // SendEvent, to the window's own client
    send.writeUInt16LE(11, 2);
    send.writeUInt32LE(id, 4);
    send[12] = 33; // ClientMessage, 32-bit data
    send[13] = 32;
    send.writeUInt32LE(id, 16);
    send.writeUInt32LE(protocols, 20);
    send.writeUInt32LE(deleteWindow, 24);
    socket.write(send);
    // A round trip: once answered, the message has been delivered.
    socket.write(Buffer.from([43, 0, 1, 0])); // GetInputFocus
    await reply();
  } finally {
    socket.destroy();
  }
}

async function writerWindowIds(d) {
  const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: d.env });
  return [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "Quirel"/gm)].map((m) => Number(m[1]));
}

test('a page whose web process dies comes back and no longer holds the close request', { timeout: 60000 }, () =>
  withDesktop({ program: programs.withTestCommands }, async (d) => {
    // A document that does not watch again when it is loaded anew.
    await d.showBlank();
    assert.equal((await d.request('/shell/watch', { body: { event: 'close-requested', on: true } })).status, 200);
    await d.recordEvents({ forward: false });
    const [id] = await writerWindowIds(d);
    await askToClose(d.env, id);
    await waitFor(async () => (await d.events()).some(([name]) => name === 'close-requested'), {
      what: 'the page to be told of the close request',
    });
    assert.equal(await d.writerWindows(), 1);

    const before = webProcesses(d);
    assert.ok(before.length > 0);
    // The page dies with its web process before it can hear the answer. The
    // driver ends its session when a page it drives dies; from here on the
    // program is watched from outside.
    // The script's own answer may die with the page before it is read.
    await d.execute(`fetch('/ipc/test_kill_web_processes', { method: 'POST', body: '{}' }).catch(() => {});
      return true;`).catch(() => {});
    await waitFor(() => {
      const now = webProcesses(d);
      return now.length > 0 && now.every((pid) => !before.includes(pid));
    }, { what: 'a new web process for the page' });
    // The window manager's close goes through again (asked until the dead
    // page is noticed).
    await waitFor(async () => {
      for (const each of await writerWindowIds(d)) await askToClose(d.env, each).catch(() => {});
      return !(await d.running());
    }, { what: 'the window to close' });
  }));
