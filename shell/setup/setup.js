// The setup window's page: what will be installed, the choices, the work in
// progress and how it ended; from an app's folder, its removal. Every word
// that comes from the look goes in as text, never as markup.

import { stopBeingAWebPage } from '../kit/native.js';
import { windowButtons } from '../kit/window-buttons.js';
import { mark } from '../kit/mark.js';
import { el, errorText } from '../kit/dom.js';
import { previewBackend } from './setup-preview.js';
import * as w from './setup-words.js';

const params = new URLSearchParams(globalThis.location?.search ?? '');
/** Inside the setup window (or a harness asking for the same with `?live`). */
export const live = globalThis.location?.protocol === 'quirel:' || params.has('live');

const bridge = () => import('../../core/backend/bridge.js');

// An install's or a removal's refusal arrives as the JSON text of its trouble.
function troubleOf(e) {
  if (e && typeof e === 'object' && 'said' in e) return e;
  const text = errorText(e);
  if (text.startsWith('{')) {
    try {
      const t = JSON.parse(text);
      if (t && typeof t.said === 'string') return t;
    } catch {
      // Plain text after all.
    }
  }
  return { kind: 'failed', app: '', said: text };
}

function nativeBackend() {
  const call = async (name, args) => (await bridge()).invoke(name, args);
  const shell = async (op, args) => (await bridge()).shell(op, args);
  return {
    look: () => call('setup_look', {}),
    install: (ids, desktop, startMenu, folder) => call('setup_install', { apps: ids, desktop, startMenu, folder }),
    remove: () => call('setup_remove', {}),
    open: (id) => call('setup_open', { app: id }),
    checkFolder: (folder) => call('setup_check_folder', { folder }),
    pickFolder: (from) => shell('folder-dialog', { title: 'Choose where to install', defaultPath: from }),
    onProgress: async (fn) => (await bridge()).listen('setup-progress', fn),
    show: () => shell('show'),
    taskbar: (state, percent) => shell('taskbar-progress', { state, percent }),
    close: () => shell('close'),
  };
}

const backend = live ? nativeBackend() : previewBackend(params.get('look'));

const root = () => document.getElementById('setup');
const sheet = () => document.querySelector('.su-sheet');
const head = () => document.querySelector('.su-head');
const markBox = () => document.querySelector('.su-mark');

let closeButton = null;
let progress = () => {};
let lastTaskbar = 'none';
let look = null;
let choice = null;
let log = null;

// ---- the window ------------------------------------------------------------

function taskbar(state, percent = 0) {
  const wanted = state === 'normal' ? `normal:${percent}` : state;
  if (!live || wanted === lastTaskbar) return;
  lastTaskbar = wanted;
  backend.taskbar(state, state === 'error' ? 100 : percent).catch(() => {});
}

function closeWindow() {
  if (live) backend.close().catch(() => {});
}

function working(on) {
  if (closeButton) closeButton.hidden = on;
  root().classList.toggle('su-working', on);
}

// ---- drawing ---------------------------------------------------------------

function blankIcon(name) {
  const b = el('span', 'su-icon su-blank', (name || '?').trim().charAt(0) || '?');
  b.setAttribute('aria-hidden', 'true');
  return b;
}

function iconOf(app) {
  if (typeof app.icon === 'string' && app.icon.startsWith('data:image/png;base64,')) {
    const img = el('img', 'su-icon');
    img.src = app.icon;
    img.alt = '';
    return img;
  }
  return blankIcon(app.name);
}

function drawHead(apps, title, sub) {
  const icons = el('div', 'su-icons');
  for (const a of apps) icons.append(a.blank ? blankIcon(a.name) : iconOf(a));
  const words = el('div', 'su-titles');
  words.append(el('h1', 'su-title', title));
  if (sub) words.append(el('p', 'su-sub', sub));
  head().replaceChildren(icons, words);
  markBox().replaceChildren();
  if (apps.some((a) => a.id === 'quirel')) markBox().append(mark(230));
}

function btn(kind, label, act, disabled = false) {
  const b = el('button', `su-btn su-${kind}`, label);
  b.type = 'button';
  b.disabled = disabled;
  b.addEventListener('click', act);
  return b;
}

function screen(body, buttons, name) {
  const foot = el('div', 'su-foot');
  for (const [i, b] of buttons.entries()) {
    if (i === 0 && b.classList.contains('su-quiet')) b.classList.add('su-left');
    foot.append(b);
  }
  const page = el('div', 'su-body');
  page.append(...body);
  sheet().replaceChildren(page, foot);
  sheet().dataset.screen = name;
  const primary = buttons.find((b) => b.classList.contains('su-primary') && !b.disabled);
  (primary ?? buttons[buttons.length - 1])?.focus();
}

const lead = (text) => el('p', 'su-lead', text);
const quiet = (text) => el('p', 'su-quiet-line', text);
const troubleLine = (text) => el('p', 'su-trouble', text);

function appRow(app, { tick, ticked, disabled, greyed }) {
  const row = el(tick ? 'label' : 'div', 'su-row');
  if (greyed) row.classList.add('su-greyed');
  if (tick) {
    const box = el('input', 'su-tick');
    box.type = 'checkbox';
    box.checked = ticked;
    box.disabled = disabled;
    box.addEventListener('change', () => tick(box.checked));
    row.append(box);
  }
  const words = el('div', 'su-row-words');
  words.append(el('span', 'su-row-name', app.name), el('span', 'su-row-about', app.about));
  row.append(iconOf(app), words, el('span', 'su-row-note', w.rowNote(app)));
  return row;
}

// ---- choosing --------------------------------------------------------------

function startChoice() {
  return { ids: new Set(w.firstChoice(look.apps)), desktop: hasDesktop(), startMenu: true, folder: look.folder };
}

// An install for every user has no desktop to put a shortcut on, and a setup
// run as root for nobody it knows cannot start the app: neither is offered.
const hasDesktop = () => look.desktop !== false;
const canOpen = () => look.opens !== false;

const chosenApps = () => look.apps.filter((a) => choice.ids.has(a.id));
const neededBytes = () => chosenApps().reduce((s, a) => s + (a.bytes || 0), 0);

function plainScreen() {
  const apps = look.apps;
  const one = apps.length === 1;
  drawHead(apps, look.package.name, one ? `Version ${apps[0].version}` : `${apps.length} apps in one setup`);
  if (!apps.some(w.canChoose)) {
    const body = [
      lead(one ? w.leadForOne(apps[0]) : 'Everything in this setup is already installed, at a newer version.'),
      quiet(
        one
          ? `This computer has ${apps[0].installed}. This setup carries ${apps[0].version}, so there is nothing to do.`
          : 'Nothing older is ever put over something newer.',
      ),
    ];
    const buttons = [btn('quiet', 'Close', closeWindow)];
    if (one && canOpen()) buttons.push(btn('primary', `Open ${apps[0].name}`, openApp(apps[0])));
    screen(body, buttons, 'plain');
    return;
  }
  const body = [];
  if (one) {
    body.push(lead(w.leadForOne(apps[0])), quiet(`Into ${w.whereFor(apps[0], choice.folder, true)}`));
  } else {
    const rows = el('div', 'su-rows');
    for (const a of apps) rows.append(appRow(a, { greyed: !choice.ids.has(a.id) }));
    body.push(rows);
  }
  body.push(quiet(`Needs ${w.size(neededBytes())} of space.`));
  screen(
    body,
    [btn('quiet', 'Custom setup', customScreen), btn('primary', w.actionFor(chosenApps()), install)],
    'plain',
  );
}

function customScreen() {
  const apps = look.apps;
  const one = apps.length === 1;
  const body = [];
  if (!one) {
    const rows = el('div', 'su-rows');
    for (const a of apps) {
      rows.append(
        appRow(a, {
          tick: (on) => {
            if (on) choice.ids.add(a.id);
            else choice.ids.delete(a.id);
            refresh();
          },
          ticked: choice.ids.has(a.id),
          disabled: !w.canChoose(a),
          greyed: !w.canChoose(a),
        }),
      );
    }
    body.push(rows);
  }
  const field = el('div', 'su-field');
  const path = el('span', 'su-path');
  const change = btn('small', 'Change…', pick);
  field.append(el('span', 'su-label', 'Folder'), path, change);
  const note = el('p', 'su-note');
  const ticks = el('div', 'su-ticks');
  const offered = [
    ['desktop', 'Desktop shortcut'],
    ['startMenu', 'Applications menu shortcut'],
  ].filter(([key]) => key !== 'desktop' || hasDesktop());
  for (const [key, label] of offered) {
    const row = el('label', 'su-check');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = choice[key];
    box.addEventListener('change', () => {
      choice[key] = box.checked;
    });
    row.append(box, el('span', '', label));
    ticks.append(row);
  }
  const room = quiet('');
  body.push(field, note, ticks, room);
  const go = btn('primary', '', install);
  screen(body, [btn('quiet', 'Back', plainScreen), go], 'custom');

  function refresh(refusal) {
    const chosen = chosenApps();
    const where = one ? w.whereFor(apps[0], choice.folder, true) : choice.folder;
    path.textContent = where;
    path.title = where;
    change.disabled = !w.canMove(chosen);
    note.classList.toggle('su-trouble', !!refusal);
    if (refusal) note.textContent = refusal;
    else if (!w.canMove(chosen) && chosen.length > 0) {
      note.textContent =
        chosen.length === 1
          ? `${chosen[0].name} is already installed here, so it stays where it is.`
          : 'These are already installed, so they stay where they are.';
    } else if (w.outsideProgramFiles(choice.folder, look.folder)) {
      note.textContent = `Outside ${look.folder}, other programs on this computer can change the app’s files.`;
    } else if (!one && chosen.some((a) => a.installed)) {
      note.textContent = 'Apps already installed stay where they are.';
    } else note.textContent = '';
    ticks.hidden = !w.asksAboutShortcuts(chosen);
    room.textContent = chosen.length > 0 ? `Needs ${w.size(neededBytes())} of space.` : '';
    go.textContent = w.actionFor(chosen);
    go.disabled = chosen.length === 0;
  }

  async function pick() {
    let picked;
    try {
      picked = await backend.pickFolder(choice.folder);
    } catch (e) {
      refresh(errorText(e));
      return;
    }
    if (picked === null || picked === undefined) return;
    try {
      choice.folder = await backend.checkFolder(picked);
      refresh();
    } catch (e) {
      refresh(errorText(e));
    }
  }

  refresh();
}

// ---- working ---------------------------------------------------------------

function progressView(apps, removing) {
  const words = el('p', 'su-lead', `${removing ? 'Removing ' : 'Installing '}${apps[0]?.name ?? ''}…`);
  const bar = el('div', 'su-progress');
  const fill = el('div', 'su-fill');
  bar.append(fill);
  const count = el('span', 'su-count', '0%');
  const meter = el('div', 'su-meter');
  meter.append(bar, count);
  log = el('div', 'su-log');
  log.setAttribute('aria-live', 'polite');
  const sections = new Map();
  const show = (p) => {
    fill.style.width = `${p}%`;
    count.textContent = `${p}%`;
    taskbar('normal', p);
  };
  const handle = (event) => {
    const finished = event.app === '' && event.step === 'done';
    show(w.percent(event.done, event.total, finished));
    if (!event.app) return;
    const app = look?.apps?.find((a) => a.id === event.app) ?? (look?.app?.id === event.app ? look.app : null);
    if (event.step !== 'done') words.textContent = `${removing ? 'Removing ' : 'Installing '}${app?.name ?? event.app}…`;
    let s = sections.get(event.app);
    if (!s) {
      const box = el('section', 'su-section');
      const title = el('p', 'su-section-title', app ? `${app.name} ${app.version}` : event.app);
      const step = el('p', 'su-step');
      box.append(title, step);
      log.append(box);
      s = { box, step, files: new Map() };
      sections.set(event.app, s);
    }
    s.step.textContent = w.stepWords(event.step, removing);
    if (event.step === 'done') s.box.classList.add('su-done');
    for (const f of event.files ?? []) {
      let line = s.files.get(f.path);
      if (!line) {
        line = { row: el('div', 'su-file'), markEl: el('span', 'su-file-mark'), sizeEl: el('span', 'su-file-size') };
        line.row.append(line.markEl, el('span', 'su-file-path', f.path), line.sizeEl);
        s.box.append(line.row);
        s.files.set(f.path, line);
      }
      const m = w.fileMark(f);
      line.markEl.textContent = m;
      line.sizeEl.textContent = w.size(f.bytes);
      line.row.classList.toggle('su-done', m === '✓');
    }
    log.scrollTop = log.scrollHeight;
  };
  screen([words, meter, log], [], 'working');
  return { handle, full: () => show(100) };
}

async function install() {
  const chosen = chosenApps();
  if (chosen.length === 0) return;
  const view = progressView(chosen, false);
  working(true);
  progress = view.handle;
  const ids = chosen.map((a) => a.id);
  const folder = choice.folder === look.folder ? null : choice.folder;
  try {
    await backend.install(ids, choice.desktop, choice.startMenu, folder);
    view.full();
    working(false);
    taskbar('none');
    doneScreen(chosen);
  } catch (e) {
    working(false);
    taskbar('error');
    troubleScreen(chosen, troubleOf(e));
  } finally {
    progress = () => {};
  }
}

function openApp(app) {
  return async () => {
    try {
      await backend.open(app.id);
      closeWindow();
    } catch (e) {
      sheet().querySelector('.su-body')?.append(troubleLine(`${app.name} could not be opened: ${errorText(e)}`));
    }
  };
}

function findLine(chosen) {
  const fresh = chosen.some((a) => a.status === 'new' || a.status === 'same');
  const desktop = choice.desktop && hasDesktop();
  if (!fresh || (!choice.startMenu && !desktop)) return '';
  let line = `You will find ${chosen.length === 1 ? 'it' : 'them'}`;
  if (choice.startMenu) {
    line += ' in the applications menu';
    if (desktop) line += ' and on the desktop';
  } else line += ' on the desktop';
  return `${line}.`;
}

function doneScreen(chosen) {
  const body = [
    lead(chosen.length === 1 ? `${chosen[0].name} is ready.` : `${w.names(chosen)} are ready.`),
    quiet(findLine(chosen)),
    log,
  ];
  const buttons = chosen.length === 1 || !canOpen() ? [btn('quiet', 'Close', closeWindow)] : [];
  for (const [i, app] of canOpen() ? chosen.entries() : []) {
    buttons.push(btn(i === 0 ? 'primary' : 'secondary', `Open ${app.name}`, openApp(app)));
  }
  screen(body, buttons, 'done');
}

function troubleScreen(chosen, trouble) {
  const app = chosen.find((a) => a.id === trouble.app) ?? chosen[0];
  if (trouble.kind === 'running') {
    screen(
      [lead(`${app.name} is open.`), quiet('Close it first, so nothing you have just written is lost. Then press Try again.')],
      [btn('quiet', 'Close', closeWindow), btn('primary', 'Try again', install)],
      'trouble',
    );
    return;
  }
  screen(
    [lead(`${app.name} could not be installed.`), troubleLine(trouble.said), log].filter(Boolean),
    [btn('quiet', 'Close', closeWindow), btn('primary', 'Start again', begin)],
    'trouble',
  );
}

// ---- removing --------------------------------------------------------------

function removeScreen() {
  const app = look.app;
  drawHead([app], app.name, `Version ${app.version}`);
  screen(
    [lead(`Remove ${app.name} from this computer?`), quiet(app.keeps)],
    [btn('quiet', `Keep ${app.name}`, closeWindow), btn('primary', 'Remove', remove)],
    'remove',
  );
}

async function remove() {
  const app = look.app;
  const view = progressView([app], true);
  working(true);
  progress = view.handle;
  try {
    await backend.remove();
    working(false);
    taskbar('none');
    screen([lead(`${app.name} is removed.`), quiet(app.keeps), log], [btn('primary', 'Close', closeWindow)], 'removed');
  } catch (e) {
    working(false);
    taskbar('error');
    const trouble = troubleOf(e);
    if (trouble.kind === 'running') {
      screen(
        [lead(`${app.name} is open.`), quiet('Close it first, so nothing you have just written is lost. Then press Try again.')],
        [btn('quiet', 'Close', closeWindow), btn('primary', 'Try again', remove)],
        'trouble',
      );
    } else {
      screen(
        [lead(`${app.name} could not be removed.`), troubleLine(trouble.said), log],
        [btn('primary', 'Close', closeWindow)],
        'trouble',
      );
    }
  } finally {
    progress = () => {};
  }
}

// ---- start -----------------------------------------------------------------

function plainHeadScreen(name, body) {
  drawHead([{ name: 'Quirel', blank: true }], 'Quirel Setup');
  screen(body, [btn('primary', 'Close', closeWindow)], name);
}

async function begin() {
  taskbar('none');
  try {
    look = await backend.look();
  } catch (e) {
    look = { mode: 'broken', said: errorText(e) };
  }
  if (look?.mode === 'install') {
    choice = startChoice();
    plainScreen();
  } else if (look?.mode === 'remove') {
    removeScreen();
  } else if (look?.mode === 'broken') {
    plainHeadScreen('broken', [lead('This setup file is damaged.'), quiet(look.said || 'Download it again.')]);
  } else {
    plainHeadScreen('empty', [
      lead('Nothing is packed into this setup.'),
      quiet('A packed setup file is made from this program with quirel_setup_pack.'),
    ]);
  }
}

async function start() {
  stopBeingAWebPage({ live });
  const bar = document.querySelector('.su-bar');
  windowButtons(bar, { maximise: false });
  closeButton = bar.querySelector('.wb-close');
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && closeButton && !closeButton.hidden) closeWindow();
  });
  if (live) {
    const band = document.querySelector('.su-ink');
    band.addEventListener('mousedown', async (e) => {
      if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
      e.preventDefault();
      try {
        await (await bridge()).startDragging();
      } catch {
        // The window stays where it is.
      }
    });
  }
  try {
    await backend.onProgress((p) => progress(p));
  } catch {
    // Without events the work still ends with its answer.
  }
  await begin();
  backend.show().catch(() => {});
}

start();
