// Every decision the setup page makes from a look, and most of its wording,
// as plain functions of plain values: no page element, no state.

const CHOSEN_AT_FIRST = new Set(['new', 'update']);

/** Whether an app is ticked at first: new or older apps (a repair is offered, never assumed). */
export function chosenAtFirst(app) {
  return CHOSEN_AT_FIRST.has(app.status);
}

/** Whether an app may be chosen at all: never an older version over a newer one. */
export function canChoose(app) {
  return app.status !== 'newer';
}

/** The ids ticked at first; a repair of everything when nothing needs doing. */
export function firstChoice(apps) {
  const choosable = apps.filter(canChoose);
  const first = choosable.filter(chosenAtFirst);
  return (first.length > 0 ? first : choosable).map((a) => a.id);
}

/** What a row says at its right. */
export function rowNote(app) {
  switch (app.status) {
    case 'new':
      return `Install ${app.version}`;
    case 'update':
      return `Update from ${app.installed}`;
    case 'same':
      return `${app.version} installed`;
    case 'newer':
      return `${app.installed} installed`;
    default:
      return '';
  }
}

/** The word on the button that starts the work. */
export function actionFor(chosen) {
  if (chosen.length === 0) return 'Install';
  if (chosen.every((a) => a.status === 'update')) return 'Update';
  if (chosen.every((a) => a.status === 'same')) return 'Repair';
  return 'Install';
}

/** Names joined as a sentence does: "A, B and C". Text items stand for themselves. */
export function names(items) {
  const list = items.map((i) => (typeof i === 'string' ? i : i.name));
  if (list.length === 0) return '';
  if (list.length === 1) return list[0];
  return `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`;
}

/** The lead line of a one-app setup. */
export function leadForOne(app) {
  switch (app.status) {
    case 'update':
      return `This updates ${app.name} from ${app.installed} to ${app.version}.`;
    case 'same':
      return `${app.name} ${app.version} is already installed. Installing it again repairs it.`;
    case 'newer':
      return `A newer ${app.name} is already installed.`;
    default:
      return `${app.name} ${app.version} is ready to install.`;
  }
}

/** Whether the shortcut ticks mean anything: an update leaves shortcuts as they are. */
export function asksAboutShortcuts(chosen) {
  return chosen.some((a) => a.status === 'new' || a.status === 'same');
}

/** Whether the folder can be chosen: only an app not yet on the machine can move. */
export function canMove(chosen) {
  return chosen.some((a) => a.status === 'new');
}

// Letters folded as the native side folds them: ASCII only, so a folder
// shown here is the folder installed into.
function asciiLower(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function trimSeparators(folder) {
  return folder.replace(/[\\/]+$/, '');
}

/** Where an app not yet installed goes in `folder` (the native side's own rule). */
export function targetFor(folder, product, alone) {
  const trimmed = trimSeparators(folder);
  const parts = trimmed.split(/[\\/]/);
  const last = parts[parts.length - 1];
  if (alone && asciiLower(last) === asciiLower(product)) return trimmed;
  return `${trimmed}/${product}`;
}

/** Where an app is or will be. */
export function whereFor(app, folder, alone) {
  if (app.installed) return app.folder;
  return targetFor(folder, app.product, alone);
}

/** Whether a folder lies outside the default root: said, never refused. */
export function outsideProgramFiles(folder, root) {
  const f = asciiLower(trimSeparators(folder));
  const r = asciiLower(trimSeparators(root));
  return !(f === r || f.startsWith(`${r}/`));
}

/** Room in decimal units: "10.4 MB", "28 KB", "999 bytes". */
export function size(bytes) {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  if (bytes >= 1_000) return `${Math.round(bytes / 1_000)} KB`;
  return `${bytes} bytes`;
}

const INSTALL_STEPS = {
  unpack: 'Unpacking',
  files: 'Copying its files',
  windows: 'Telling the system about it: file types, shortcuts, the list of installed apps',
  finish: 'Leaving a way to remove it later',
  done: 'Installed',
};

const REMOVE_STEPS = {
  files: 'Removing its files',
  windows: 'Taking it out of the system',
  finish: 'Tidying up',
  done: 'Removed',
};

/** What a step is called while installing or removing. */
export function stepWords(step, removing = false) {
  const table = removing ? REMOVE_STEPS : INSTALL_STEPS;
  return Object.hasOwn(table, step) ? table[step] : '';
}

/** A file's state in the log: "✓", a percentage, or "·". */
export function fileMark(file) {
  if (file.done >= file.bytes) return '✓';
  if (file.done > 0) return `${Math.floor((file.done / file.bytes) * 100)}%`;
  return '·';
}

/** The bar's percentage: 100 only once the work is really over. */
export function percent(done, total, finished = false) {
  if (finished) return 100;
  if (!total) return 0;
  return Math.min(99, Math.max(0, Math.floor((done / total) * 100)));
}
