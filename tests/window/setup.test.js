// The real setup program in a real window: the bare program's empty screen,
// a packed setup installing through the stand-in installer, the close held
// while it works, the second start, and a removal that deletes the remover
// when its window closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';
import { UNREACHABLE } from './support/reach.js';

const run = promisify(execFile);
const build = dirname(programs.quirel);
const setup = join(build, 'quirel_setup');

// A machine of its own under a temporary root, for every program started
// after this (the desktop passes the environment on).
function machine() {
  const root = mkdtempSync(join(tmpdir(), 'quirel-setup-window-'));
  process.env.QUIREL_SETUP_ROOT = root;
  process.env.QUIREL_FAKE_PLAN = join(root, 'plan.json');
  process.env.QUIREL_FAKE_LOG = join(root, 'log.jsonl');
  return root;
}

async function packDemo(root) {
  const dir = join(root, 'pkg');
  mkdirSync(dir, { recursive: true });
  copyFileSync(join(build, 'quirel_setup_fake'), join(dir, 'installer'));
  const files = [{ path: 'demo', size: 2000 }, { path: 'data/words.txt', size: 500 }];
  const app = {
    id: 'demo', name: 'Demo', product: 'Demo', exe: `demo-${process.pid}`, version: '1.0', icon: '',
    about: 'Write.', keeps: 'Your notes stay.', files, installer: 'installer',
  };
  writeFileSync(join(dir, 'package.json'), JSON.stringify({ package: { id: 'demo', name: 'Demo' }, apps: [app] }));
  writeFileSync(process.env.QUIREL_FAKE_PLAN, JSON.stringify({
    install: { demo: { product: 'Demo', version: '1.0', files, delay_ms: 1500 } },
    uninstall: { delete: ['demo', 'data/words.txt'] },
  }));
  await run(join(build, 'quirel_setup_pack'), [setup, join(dir, 'package.json'), join(dir, 'demo-setup')]);
  return join(dir, 'demo-setup');
}

const shown = (d, name) =>
  waitFor(() => d.execute('return document.querySelector(".su-sheet")?.dataset.screen === arguments[0]', name), {
    what: `the ${name} screen`,
  });
// Presses a button of the screen `on`; done once pressed or once the screen
// has moved on, so a retried call never presses twice.
const press = (d, text, on) =>
  waitFor(
    () => d.execute(`const [text, on] = arguments;
      if (document.querySelector('.su-sheet')?.dataset.screen !== on) return true;
      const b = [...document.querySelectorAll('.su-foot button')].find((x) => x.textContent === text);
      if (!b) return false;
      b.click();
      return true;`, text, on),
    { what: `the button ${text}` },
  );
const leadIs = (d, text) =>
  waitFor(() => d.execute('return document.querySelector(".su-lead")?.textContent === arguments[0]', text), {
    what: `the lead ${text}`,
  });

async function geometry(d, title) {
  const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: d.env });
  const line = stdout.split('\n').find((l) => l.includes(`"${title}":`));
  return line?.match(/(\d+)x(\d+)\+/)?.slice(1, 3).map(Number);
}

test('the bare program shows the empty screen at 640 × 500', { timeout: 90000 }, async () => {
  const root = machine();
  const d = await startDesktop({ program: setup });
  try {
    await shown(d, 'empty');
    await waitFor(() => d.execute('return document.querySelector(".su-title")?.textContent === "Quirel Setup"'), {
      what: 'the title',
    });
    await waitFor(async () => (await geometry(d, 'Quirel Setup'))?.[0] === 640, { what: 'the window' });
    assert.deepEqual(await geometry(d, 'Quirel Setup'), [640, 500]);
    await d.shotOnceDrawn('setup-empty');
    assert.deepEqual(await d.execute(UNREACHABLE), []);
  } finally {
    await d.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a packed setup installs, holds its close while working, and its remover removes', { timeout: 180000 }, async () => {
  const root = machine();
  const packed = await packDemo(root);
  const d = await startDesktop({ program: packed });
  // Run as root the setup serves all users, in places that stay the same
  // from one desktop to the next; this user's places follow each desktop's
  // own home.
  const folder = join(root, process.getuid() === 0 ? 'opt' : `${d.home}/.local/opt`, 'Demo');
  try {
    await shown(d, 'plain');
    await leadIs(d, 'Demo 1.0 is ready to install.');
    // A second start brings this window forward and ends at once.
    assert.equal(await d.startAgain([]), 0);
    await d.shotOnceDrawn('setup-plain');
    assert.deepEqual(await d.execute(UNREACHABLE), [], 'the plain screen');
    await press(d, 'Custom setup', 'plain');
    await shown(d, 'custom');
    // For every user there is no shared desktop: only the menu is offered.
    const everyone = process.getuid() === 0;
    const ticks = await d.execute('return [...document.querySelectorAll(".su-check")].map((x) => x.textContent)');
    assert.deepEqual(ticks, everyone ? ['Applications menu shortcut'] : ['Desktop shortcut', 'Applications menu shortcut']);
    await d.shotOnceDrawn('setup-custom');
    assert.deepEqual(await d.execute(UNREACHABLE), [], 'the custom screen');
    await press(d, 'Install', 'custom');
    await shown(d, 'working');
    await d.shotOnceDrawn('setup-working');
    const asked = await d.request('/shell/close');
    assert.equal(asked.status, 200);
    assert.ok((await d.windowTitles()).includes('Demo Setup'), 'the close is refused while working');
    await shown(d, 'done');
    await leadIs(d, 'Demo is ready.');
    const quiet = await d.execute('return document.querySelector(".su-quiet-line")?.textContent');
    assert.equal(quiet, `You will find it in the applications menu${everyone ? '' : ' and on the desktop'}.`);
    // Root with nobody named to start it for offers no Open.
    const buttons = await d.execute('return [...document.querySelectorAll(".su-foot button")].map((x) => x.textContent)');
    assert.deepEqual(buttons, everyone && !process.env.SUDO_UID ? ['Close'] : ['Close', 'Open Demo']);
    await d.shotOnceDrawn('setup-done');
    assert.deepEqual(await d.execute(UNREACHABLE), [], 'the done screen');
    assert.ok(!existsSync(join(root, everyone ? 'opt' : `${d.home}/.local/opt`, 'Quirel Setup Files')));
    assert.ok(existsSync(join(folder, 'setup')));
  } finally {
    await d.stop();
  }
  if (process.getuid() !== 0) {
    rmSync(root, { recursive: true, force: true });
    return;
  }

  const r = await startDesktop({ program: join(folder, 'setup'), args: ['--remove'] });
  try {
    await shown(r, 'remove');
    await r.shotOnceDrawn('setup-remove');
    await press(r, 'Remove', 'remove');
    await shown(r, 'removed');
    await r.shotOnceDrawn('setup-removed');
    assert.ok(existsSync(join(folder, 'setup')), 'the remover stays until its window closes');
    // The window goes with the press, and the driver's answer may go with it.
    await r
      .execute(`[...document.querySelectorAll('.su-foot button')].find((x) => x.textContent === 'Close').click();`)
      .catch(() => {});
    await waitFor(() => !existsSync(folder), { what: 'the remover and its folder to go', timeout: 30000 });
  } finally {
    await r.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
