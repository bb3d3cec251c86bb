// The setup page's pretend native side, used outside the setup window: six
// looks picked by the address's `look` parameter, and pretend progress.

const ROOT = '/opt';

const QUIREL = {
  id: 'quirel',
  name: 'Quirel',
  product: 'Quirel',
  version: '0.7.15',
  bytes: 10_440_000,
  icon: '',
  about: 'Write the book.',
  installed: null,
  status: 'new',
  folder: `${ROOT}/Quirel`,
};

const SAGERY = {
  id: 'sagery',
  name: 'Sagery',
  product: 'Sagery',
  version: '0.10.10',
  bytes: 14_200_000,
  icon: '',
  about: 'Keep the world behind the book.',
  installed: null,
  status: 'new',
  folder: `${ROOT}/Sagery`,
};

const KEEPS = 'Your books stay where you saved them. Only the program is removed.';

function install(apps, name = 'Quirel') {
  return {
    mode: 'install',
    package: { id: apps.length > 1 ? 'bundle' : 'quirel', name },
    apps,
    folder: ROOT,
    desktop: true,
    opens: true,
  };
}

const LOOKS = {
  single: () => install([{ ...QUIREL }]),
  busy: () => install([{ ...QUIREL }]),
  update: () => install([{ ...QUIREL, installed: '0.7.12', status: 'update' }]),
  newer: () => install([{ ...QUIREL, installed: '0.8.0', status: 'newer' }]),
  bundle: () =>
    install([{ ...QUIREL, installed: '0.7.15', status: 'same' }, { ...SAGERY }], 'Quirel and Sagery'),
  remove: () => ({
    mode: 'remove',
    app: {
      id: 'quirel',
      name: 'Quirel',
      product: 'Quirel',
      exe: 'quirel',
      version: '0.7.15',
      icon: '',
      keeps: KEEPS,
    },
  }),
};

const FILES = {
  quirel: [
    ['quirel', 8_000_000],
    ['pages/setup.js', 240_000],
    ['fonts/newsreader-roman-latin.woff2', 2_200_000],
  ],
  sagery: [
    ['sagery', 12_000_000],
    ['maps/default.map', 2_200_000],
  ],
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The pretend backend for `lookName` ("single" when unknown). */
export function previewBackend(lookName) {
  const name = Object.hasOwn(LOOKS, lookName) ? lookName : 'single';
  let listener = () => {};
  let failOnce = name === 'busy';
  const send = (p) => listener(p);

  async function run(ids, removing) {
    const look = LOOKS[name]();
    const apps = removing ? [look.app] : look.apps.filter((a) => ids.includes(a.id));
    const lists = apps.map((a) => FILES[a.id] ?? FILES.quirel);
    const total = lists.flat().reduce((s, [, b]) => s + b, 0);
    let before = 0;
    for (const [i, app] of apps.entries()) {
      const list = lists[i];
      const expected = list.reduce((s, [, b]) => s + b, 0);
      const files = (part) =>
        list.map(([path, bytes]) => ({ path, bytes, done: Math.min(bytes, Math.floor(bytes * part)) }));
      send({ app: app.id, step: removing ? 'files' : 'unpack', done: before, total, files: files(0) });
      await sleep(350);
      for (let k = 1; k <= 9; k++) {
        send({ app: app.id, step: 'files', done: before + Math.floor((expected * k) / 9), total, files: files(k / 9) });
        await sleep(80);
      }
      send({ app: app.id, step: 'windows', done: before + expected, total, files: files(1) });
      await sleep(700);
      send({ app: app.id, step: 'finish', done: before + expected, total, files: files(1) });
      await sleep(400);
      before += expected;
      send({ app: app.id, step: 'done', done: before, total, files: files(1) });
    }
    if (!removing) send({ app: '', step: 'done', done: total, total, files: [] });
    return null;
  }

  return {
    look: async () => LOOKS[name](),
    install: async (ids) => {
      if (failOnce) {
        failOnce = false;
        throw { kind: 'running', app: 'quirel', said: 'Quirel is open.' };
      }
      return run(ids, false);
    },
    remove: async () => run([], true),
    open: async () => null,
    checkFolder: async (folder) => String(folder).replace(/[\\/]+$/, ''),
    pickFolder: async () => '/srv/Apps',
    onProgress: (fn) => {
      listener = fn;
    },
    show: async () => null,
    taskbar: async () => null,
    close: async () => null,
  };
}
