// Sagery and a world file for the real window: a script standing in for
// the world program, found through a temporary setup root, and a world file
// as it would save one.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A temporary folder holding Sagery (a script standing in for it, found
// through a setup root, that writes down its arguments) and a world file
// named Erde holding `entries`, each a row of values after its id, type and
// name; the rest of a row is NULL.
const ENTRY_COLUMNS = ['id', 'type', 'name', 'kind', 'aliases', 'summary', 'body', 'home_id', 'reach', 'start_world', 'start_at',
  'start_precision', 'end_world', 'end_at', 'end_precision', 'clock', 'clock_start', 'created', 'edited', 'removed'];
export function sageryWith(entries) {
  const t = realpathSync(mkdtempSync(join(tmpdir(), 'quirel-lore-')));
  const root = join(t, 'root');
  const uninstall = join(root, 'var/lib/quirel-setup/uninstall');
  mkdirSync(uninstall, { recursive: true });
  mkdirSync(join(t, 'sagery'));
  const stub = join(t, 'sagery', 'sagery');
  const args = join(t, 'args');
  writeFileSync(stub, `#!/bin/sh\nprintf '%s\\0' "$@" > "${args}.part"\nmv "${args}.part" "${args}"\n`);
  chmodSync(stub, 0o755);
  writeFileSync(join(uninstall, 'Sagery.json'), JSON.stringify({ InstallLocation: join(t, 'sagery'), MainBinaryName: 'sagery' }));
  const world = join(t, 'Erde.sagery');
  execFileSync('sqlite3', [world, `CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);
    CREATE TABLE entries (${ENTRY_COLUMNS.map((c) => `${c} ${/_at$|_start$/.test(c) ? 'INTEGER' : 'TEXT'}`).join(', ')});
    CREATE TABLE details (id TEXT, entry_id TEXT, key TEXT, value TEXT, link_id TEXT, position INTEGER,
      since_world TEXT, since_at INTEGER, since_precision TEXT);
    CREATE TABLE connections (id TEXT, a TEXT, b TEXT, label TEXT, back TEXT, position INTEGER, since_world TEXT,
      since_at INTEGER, since_precision TEXT, until_world TEXT, until_at INTEGER, until_precision TEXT);
    INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), ('name', 'Erde');`]);
  for (const e of entries) addEntry(world, e);
  return { t, root, args, world };
}
// One entry more in the world file, as Sagery would save it: {id, type, name, ...columns}.
export function addEntry(world, e) {
  const value = (c) => (e[c] === undefined ? 'NULL' : `'${String(e[c]).replaceAll("'", "''")}'`);
  execFileSync('sqlite3', [world, `INSERT INTO entries VALUES (${ENTRY_COLUMNS.map(value).join(', ')});`]);
}
