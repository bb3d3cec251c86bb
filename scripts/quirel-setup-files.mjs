// The files the build makes for Quirel's packed setup.
//   icon OUT.svg                       the program's icon, from the mark
//   package OUT.json VERSION INSTALLER ICON.png PATH=FILE...
//                                      the package the setup packer reads:
//                                      Quirel alone, its installer, the icon
//                                      as a data URL and the files it installs
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { relative, dirname } from 'node:path';
import { markIconSvg } from '../shell/kit/mark.js';

const [mode, out, ...rest] = process.argv.slice(2);

if (mode === 'icon') {
  writeFileSync(out, markIconSvg());
} else if (mode === 'package') {
  const [version, installer, png, ...files] = rest;
  const app = {
    id: 'quirel',
    name: 'Quirel',
    product: 'Quirel',
    exe: 'quirel',
    version,
    icon: `data:image/png;base64,${readFileSync(png).toString('base64')}`,
    about: 'Write the book.',
    keeps: 'Your books stay where you saved them. Only the program is removed.',
    files: files.map((pair) => {
      const at = pair.indexOf('=');
      return { path: pair.slice(0, at), size: statSync(pair.slice(at + 1)).size };
    }),
    installer: relative(dirname(out), installer),
  };
  writeFileSync(out, `${JSON.stringify({ package: { id: 'quirel', name: 'Quirel' }, apps: [app] }, null, 2)}\n`);
} else {
  console.error('usage: quirel-setup-files.mjs icon OUT.svg | package OUT.json VERSION INSTALLER ICON.png PATH=FILE...');
  process.exit(1);
}
