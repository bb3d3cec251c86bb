// Runs the real writer program on a desktop of its own: a virtual X display
// (Xvfb) and a private session bus, a temporary data folder and a unique
// application id, driven through WebKitWebDriver. Every wait here waits for a
// condition, never for a fixed time.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.QUIREL_BUILD_DIR ? resolve(process.env.QUIREL_BUILD_DIR) : join(root, 'build');

export const programs = {
  // The product as users run it.
  quirel: join(build, 'quirel'),
  // The same program with the commands only these tests call.
  withTestCommands: join(build, 'quirel-window-test'),
  headless: join(build, 'quirel-headless'),
};
export const artifacts = join(build, 'test-artifacts');

/** Polls `check` until it answers something truthy; fails after `timeout` ms. */
export async function waitFor(check, { timeout = 20000, what = 'a condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * The program's windows on the display, once it shows one: a window is
 * mapped some time after the program starts, later on a busy machine, and
 * the search finds nothing (and fails) until then.
 */
export function windowIds(env) {
  return waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Quirel$'], { env });
    const ids = stdout.trim().split('\n').filter(Boolean);
    return ids.length > 0 && ids;
  }, { what: 'the Quirel window on the display' });
}

function freePort() {
  return new Promise((done, fail) => {
    const server = net.createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once('exit', (code) => done(code)));
}

// The holder owns a display and a bus; they end when its input closes.
// xvfb-run takes the first display number no lock names; another run of
// these tests starting in the same moment may take it first, and then this
// Xvfb cannot start: a number not yet taken is chosen on another try.
async function startHolder(tries = 5) {
  for (let i = 1; ; i++) {
    const holder = spawn(
      'dbus-run-session',
      ['--', 'xvfb-run', '-a', '-s', '-screen 0 1400x1000x24', 'sh', '-c',
        'printf "%s\\n%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" "$DBUS_SESSION_BUS_ADDRESS"; exec cat'],
      { stdio: ['pipe', 'pipe', 'ignore'] },
    );
    const lines = await new Promise((done, fail) => {
      let text = '';
      const timer = setTimeout(() => fail(new Error('Timed out waiting for the virtual display')), 20000);
      holder.stdout.on('data', (chunk) => {
        text += chunk;
        const got = text.split('\n');
        if (got.length > 3) {
          clearTimeout(timer);
          done(got.slice(0, 3));
        }
      });
      holder.once('exit', () => {
        clearTimeout(timer);
        done(null);
      });
    });
    if (lines) return { holder, lines };
    if (i >= tries) throw new Error('The virtual display did not start');
  }
}

let runs = 0;

/**
 * A script for `execute`: puts the caret at the end of the element
 * `arguments[0]` finds (the writing's last paragraph when none) and types
 * `arguments[1]` there, as input events. Answers whether the words went in.
 */
export const TYPE_AT_END = `
  const writing = document.querySelector('#page .writing');
  writing.focus();
  const range = document.createRange();
  range.selectNodeContents(arguments[0] ? document.querySelector(arguments[0]) : writing.lastElementChild);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  document.dispatchEvent(new Event('selectionchange'));
  return document.execCommand('insertText', false, arguments[1]);`;

/** A script for `executeAsync`: answers once the faces are in and the view has drawn two frames since. */
export const PAINTED = `const done = arguments[0];
  document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

/** WebDriver's codes for keys that are not characters. */
export const KEYS = {
  control: '\uE009', enter: '\uE007', shift: '\uE008', escape: '\uE00C', tab: '\uE004',
  home: '\uE011', end: '\uE010', left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015',
  f10: '\uE03A', f11: '\uE03B', backspace: '\uE003', delete: '\uE017',
};

/**
 * A desktop with the program started on it by the driver (`--automation`).
 * `program`: one of `programs`; `args`: more arguments for the first start;
 * `env`: more of the program's environment.
 */
export async function startDesktop({
  program = programs.quirel, args = [], dialogAnswers, env: more = {}, launch = true, home: given,
} = {}) {
  const home = given ?? mkdtempSync(join(tmpdir(), 'quirel-window-'));
  const appId = `test.quirel.w${process.pid}n${++runs}`;
  const children = [];

  const { holder, lines } = await startHolder();
  const [display, xauthority, bus] = lines;

  const data = join(home, 'data');
  mkdirSync(data, { recursive: true });
  const env = {
    ...process.env,
    DISPLAY: display,
    XAUTHORITY: xauthority,
    DBUS_SESSION_BUS_ADDRESS: bus,
    HOME: home,
    XDG_DATA_HOME: data,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: home,
    QUIREL_APP_ID: appId,
    // The accessibility bus is of no use here and slows every start.
    NO_AT_BRIDGE: '1',
    ...more,
  };
  delete env.APPDATA;
  if (dialogAnswers !== undefined) {
    env.QUIREL_DIALOG_ANSWERS = join(home, 'dialog-answers.jsonl');
    writeFileSync(env.QUIREL_DIALOG_ANSWERS, dialogAnswers.map((a) => JSON.stringify(a)).join('\n'));
  }

  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  children.push(driver);
  const base = `http://127.0.0.1:${port}`;

  async function wd(method, path, body) {
    const reply = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = (await reply.json()).value;
    if (!reply.ok) throw new Error(`${method} ${path}: ${JSON.stringify(value).slice(0, 300)}`);
    return value;
  }
  await waitFor(async () => (await wd('GET', '/status')).ready, { what: 'WebKitWebDriver' });
  async function startProgram() {
    const created = await wd('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] } },
      },
    });
    return `/session/${created.sessionId}`;
  }
  let session = launch ? await startProgram() : null;

  const xdo = (...words) => run('xdotool', words.map(String), { env });
  // Where the page's CSS pixel (0, 0) lies on the screen, and how many screen
  // pixels a CSS pixel spans: read off the page's own pointer events at two
  // points, so window placement, decorations and the interface size all count.
  let pageOnScreen = null;
  let pointerAt = null;
  async function toScreen(x, y) {
    if (!pageOnScreen) {
      await desktop.execute(`window.__xProbe = null;
        addEventListener('mousemove', (e) => { window.__xProbe = [e.clientX, e.clientY]; }, { capture: true });
        return true;`);
      const ids = await windowIds(env);
      const shape = Object.fromEntries((await xdo('getwindowgeometry', '--shell', ids.at(-1))).stdout
        .trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
      // Each motion is waited for before the next is made, so the answer is
      // the page's own reading of the last one and never of the one before.
      const felt = async (sx, sy) => {
        await desktop.execute('window.__xProbe = null; return true;');
        await xdo('mousemove', '--sync', sx, sy);
        pointerAt = [sx, sy];
        return waitFor(() => desktop.execute('return window.__xProbe'), { what: 'the page to feel the pointer' });
      };
      const probe = async (sx, sy) => {
        await felt(sx - 1, sy - 1);
        return felt(sx, sy);
      };
      const ax = shape.X + Math.round(shape.WIDTH / 3);
      const ay = shape.Y + Math.round(shape.HEIGHT / 3);
      // A busy view may answer a probe with the motion before it: probed
      // again until the two points lie as far apart as screen pixels can.
      const sane = (s) => s > 0.25 && s < 8;
      for (let tries = 0; !pageOnScreen || !sane(pageOnScreen.scale) || !sane(pageOnScreen.scaleY); tries += 1) {
        if (tries === 5) throw new Error('The page did not follow the pointer');
        const [cx1, cy1] = await probe(ax, ay);
        const [cx2, cy2] = await probe(ax + 120, ay + 120);
        const scale = 120 / (cx2 - cx1 || 120);
        pageOnScreen = { left: ax - cx1 * scale, top: ay - cy1 * scale, scale, scaleY: 120 / (cy2 - cy1 || 120) };
      }
    }
    const { left, top, scale, scaleY } = pageOnScreen;
    return [Math.round(left + x * scale), Math.round(top + y * scaleY)];
  }

  const desktop = {
    appId,
    env,
    home,
    program,
    wd,
    /**
     * Types `text` into the element `selector` finds, as the driver's key
     * presses (WebDriver key codes such as KEYS.enter may stand in it).
     */
    async typeInto(selector, text) {
      const found = await wd('POST', `${session}/element`, { using: 'css selector', value: selector });
      await wd('POST', `${session}/element/${Object.values(found)[0]}/value`, { text });
    },

    /** Clicks the element `selector` finds with the driver's pointer, at its middle. */
    async click(selector) {
      // A panel may draw the element anew between its finding and the click:
      // the click goes to the one drawn then.
      await waitFor(async () => {
        const found = await wd('POST', `${session}/element`, { using: 'css selector', value: selector });
        try {
          await wd('POST', `${session}/element/${Object.values(found)[0]}/click`, {});
          return true;
        } catch (e) {
          if (/stale element reference/.test(e.message)) return false;
          throw e;
        }
      }, { what: `a click on ${selector}` });
    },

    /**
     * Presses keys together, as a writer would: held down in order, let go in
     * reverse. They arrive as key events through the web view's own key
     * handling, so its editing commands (cut, paste…) run as for a person.
     */
    async press(...keys) {
      const down = keys.map((value) => ({ type: 'keyDown', value }));
      const up = keys.toReversed().map((value) => ({ type: 'keyUp', value }));
      await wd('POST', `${session}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    },

    /** Where a point of the page (CSS pixels) stands on the screen: [x, y] and the screen pixels a CSS pixel spans. */
    async onScreen(x, y) {
      const at = await toScreen(x, y);
      return [...at, pageOnScreen.scale];
    },

    /** Moves the pointer to a point of the page (CSS pixels), as a mouse would. */
    async pointTo(x, y) {
      const move = { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration: 0 };
      await wd('POST', `${session}/actions`, {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move] }],
      });
    },

    /** Double-clicks at a point of the page (CSS pixels), as a mouse would. */
    async doubleClickAt(x, y) {
      const click = [
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ];
      const move = { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration: 0 };
      await wd('POST', `${session}/actions`, {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move, ...click, ...click] }],
      });
    },

    /** Asks for the current window's outer size. */
    setSize: (width, height) => {
      pageOnScreen = null;
      return wd('POST', `${session}/window/rect`, { width, height });
    },

    /** Runs `script` (a function body) in the current window's page. */
    execute: (script, ...scriptArgs) => wd('POST', `${session}/execute/sync`, { script, args: scriptArgs }),
    /** Runs `script` with a callback as its last argument and answers what it is called with. */
    executeAsync: (script, ...scriptArgs) => wd('POST', `${session}/execute/async`, { script, args: scriptArgs }),
    handles: () => wd('GET', `${session}/window/handles`),
    handle: () => wd('GET', `${session}/window`),
    switchTo: (handle) => wd('POST', `${session}/window`, { handle }),

    /** The current window shows the packed index page, loaded, and its page reaches the program. */
    async pageReady() {
      // A loaded machine can take a good while to bring a window's page up.
      await waitFor(
        () => desktop.execute(
          'return document.readyState === "complete" && location.href === "quirel://localhost/index.html"'),
        { timeout: 60000, what: 'the page to load' },
      );
      return waitFor(async () => (await desktop.request('/ipc/about')).body?.version === '1.0.2', {
        what: 'the page to reach the program',
      });
    },

    /** Once the page is up, presses the chooser's `new` or `open` button, as a writer would. */
    async choose(which) {
      await desktop.pageReady();
      const button = `.chooser-${which}`;
      await waitFor(() => desktop.execute('return !!document.querySelector(arguments[0])', button), { what: 'the chooser' });
      await desktop.execute('document.querySelector(arguments[0]).click()', button);
    },

    /** A new book from the chooser, its writing on the page. */
    async newBook() {
      await desktop.choose('new');
      await waitFor(() => desktop.execute('return !!document.querySelector("#page .writing")'), { what: 'the new book' });
    },

    /**
     * Shows a document of no page at all in the current window (the scheme's
     * answer for an unknown path), for tests of the shell alone.
     */
    async showBlank() {
      await wd('POST', `${session}/url`, { url: 'quirel://localhost/blank-for-tests' });
      await waitFor(() => desktop.execute('return document.readyState === "complete"'), { what: 'the blank page' });
    },

    /** Titles of the top-level windows on the display, made ones, mapped or not. */
    async windowTitles() {
      const { stdout } = await run('xwininfo', ['-root', '-tree'], { env });
      return [...stdout.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
    },

    /** How many writer windows exist. */
    async writerWindows() {
      return (await desktop.windowTitles()).filter((t) => t === 'Quirel').length;
    },

    /**
     * Records the events the native side sends to the current window's page,
     * in window.__events. With `forward` the page's own bridge still gets
     * them; without, the page never hears of them.
     */
    recordEvents({ forward = true } = {}) {
      return desktop.execute(`
        const forward = arguments[0];
        if (window.__events) return true;
        window.__events = [];
        let page = window.__quirel_event;
        Object.defineProperty(window, '__quirel_event', {
          configurable: true,
          get: () => (name, payload) => {
            window.__events.push([name, payload]);
            return forward && page ? page(name, payload) : true;
          },
          set: (f) => { page = f; },
        });
        return true;`, forward);
    },
    events: () => desktop.execute('return window.__events'),

    /** A request from the current window's page: status and parsed JSON body. */
    request(path, { body = {}, headers = { 'Content-Type': 'application/json' } } = {}) {
      return desktop.executeAsync(
        `const [path, body, headers, done] = arguments;
         fetch(path, { method: 'POST', headers, body: JSON.stringify(body) })
           .then(async (r) => done({ status: r.status, body: JSON.parse((await r.text()) || 'null') }))
           .catch((e) => done({ status: 0, body: String(e) }));`,
        path, body, headers);
    },

    /** Makes the current window the one labelled `label` (test build only). */
    async switchToLabel(label) {
      for (const h of await desktop.handles()) {
        await desktop.switchTo(h);
        const echo = await desktop.request('/ipc/test_echo_body');
        if (echo.body?.window === label) return h;
      }
      throw new Error(`No window labelled ${label}`);
    },

    /** Starts the program anew on this desktop, with the same data, once the last one has ended. */
    async restart() {
      await desktop.end();
      await desktop.launch();
      await desktop.pageReady();
    },

    /** Ends the driver's session and with it the program. */
    async end() {
      if (session) await wd('DELETE', session).catch(() => {});
      session = null;
      await waitFor(async () => (await desktop.processes()).length === 0, { what: 'the program to end' });
    },

    /** Starts the program through the driver; answers once the driver has its window. */
    async launch() {
      pageOnScreen = null;
      session = await startProgram();
    },

    /**
     * Kills the program outright, as a power cut or a crash would end it. Its
     * process is found by name as the kernel keeps names, cut to fifteen letters.
     */
    async killOutright() {
      const comm = basename(program).slice(0, 15);
      const main = desktop.processes().filter((pid) => readFileSync(`/proc/${pid}/comm`, 'latin1').trim() === comm);
      if (main.length !== 1) throw new Error(`expected one ${comm} process to kill, found ${main.length}`);
      process.kill(main[0], 'SIGKILL');
      await desktop.end();
    },

    /** The program's processes on this desktop (web view helpers too), as their ids. */
    processes() {
      const mine = [];
      for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
        try {
          const environ = readFileSync(`/proc/${pid}/environ`, 'latin1');
          const comm = readFileSync(`/proc/${pid}/comm`, 'latin1').trim();
          if (comm !== 'WebKitWebDriver' && `\0${environ}`.includes(`\0QUIREL_APP_ID=${appId}\0`)) mine.push(Number(pid));
        } catch {
          // Gone meanwhile, or not ours to read.
        }
      }
      return mine;
    },

    /** Whether a process holds the application id on the session bus. */
    async running() {
      const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
        '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', appId], { env });
      return stdout.includes('true');
    },

    /** Makes a new book file with the headless program, apart from this desktop's data. */
    async createBook(path, title = 'Test book') {
      const child = spawn(programs.headless, [], {
        env: { ...env, XDG_DATA_HOME: join(home, 'book-maker') },
        stdio: ['pipe', 'pipe', 'ignore'],
      });
      let out = '';
      child.stdout.on('data', (chunk) => { out += chunk; });
      child.stdin.end(`${JSON.stringify({ id: 1, command: 'book_create', args: { path, title } })}\n`);
      await exited(child);
      const answer = JSON.parse(out.trim().split('\n').pop() || '{}');
      if (!('ok' in answer)) throw new Error(`The book was not made: ${out}`);
    },

    /** Starts the program again, as a double-click would; answers its exit code. */
    async startAgain(againArgs, { cwd = home } = {}) {
      const child = spawn(program, againArgs, { env, cwd, stdio: 'ignore' });
      children.push(child);
      return exited(child);
    },

    /** Starts openbox: without a window manager, maximise, minimise and full screen do nothing. */
    async startWindowManager() {
      children.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
      await waitFor(async () => {
        const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
        return stdout.includes('window id');
      }, { what: 'the window manager' });
      // A manager that came after the window leaves it inactive, where the
      // page has no focus and draws none; a writer's window is the active one.
      if (!session) return;
      const ids = await windowIds(env);
      await xdo('windowactivate', '--sync', ids.at(-1));
      await waitFor(() => desktop.execute('return document.hasFocus()'), { what: 'the window active' });
    },

    /** A screenshot of the whole display, kept with the test artifacts. */
    async screenshot(name) {
      mkdirSync(artifacts, { recursive: true });
      const file = join(artifacts, `${name}.png`);
      await run('import', ['-window', 'root', file], { env });
      return file;
    },

    /**
     * A screenshot taken once the view has drawn what the page shows: a bare
     * or not yet composited window is a handful of colours, a drawn page
     * dozens.
     */
    async shotOnceDrawn(name, { colours = 30, what = name } = {}) {
      let file;
      await waitFor(
        async () => {
          await desktop.executeAsync(PAINTED);
          file = await desktop.screenshot(name);
          const { stdout } = await run('identify', ['-format', '%k', file]);
          return Number(stdout) > colours;
        },
        { what: `${what} to be drawn` },
      );
      return file;
    },

    /**
     * The real X pointer, through xdotool: its events reach the window as a
     * person's hand would send them, so the web view's own hit-testing,
     * selection and drag-and-drop run, not the driver's synthesised events.
     * Points are CSS pixels of the current page.
     */
    x: {
      /** Moves the pointer to a point of the page. */
      async move(x, y) {
        const [sx, sy] = await toScreen(x, y);
        // A synced move to where the pointer already is waits for a motion
        // that never comes.
        if (pointerAt?.[0] === sx && pointerAt?.[1] === sy) return;
        await xdo('mousemove', '--sync', sx, sy);
        pointerAt = [sx, sy];
      },
      /** Presses and lets go `count` times at a point (2: a double-click, 3: a triple-click). */
      async click(x, y, { count = 1, shift = false } = {}) {
        await desktop.x.move(x, y);
        if (shift) await xdo('keydown', 'shift');
        await xdo('click', '--repeat', count, '--delay', 60, 1);
        if (shift) await xdo('keyup', 'shift');
      },
      /**
       * Presses at `from`, moves through `steps` points to `to` and lets go
       * there, as a hand drags: the first steps are small, so the press
       * becomes a drag where the engine's threshold says so.
       */
      async drag(from, to, { steps = 12 } = {}) {
        await desktop.x.move(...from);
        await xdo('mousedown', 1);
        for (let i = 1; i <= steps; i += 1) {
          const t = i / steps;
          await desktop.x.move(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t);
        }
        // Lands once more where it ends: a drop target reads the last motion.
        await desktop.x.move(to[0], to[1] + 1);
        await desktop.x.move(...to);
        await xdo('mouseup', 1);
      },
    },

    async stop() {
      await wd('DELETE', session).catch(() => {});
      for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        await exited(child);
      }
      holder.stdin.end();
      await exited(holder);
      // The web view's helper processes may still be finishing their cache
      // writes when the program has gone; a folder left behind fails nothing.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10 });
      } catch {
        // Left for the system's temporary-file cleaning.
      }
    },
  };
  return desktop;
}
