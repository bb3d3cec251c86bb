// Bundles the pages into one folder: the entry modules of shell/ with
// everything they import, code-split so that rarely used parts (the archive
// writer of the exports) load only when asked for, plus the HTML pages and
// their style sheets as they stand.
import * as esbuild from 'esbuild';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { jszipFromSource } from './jszip-bundling.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'build', 'pages'));

// The setup page's module lives with the rest of setup in shell/setup/, but the
// page asks for it at the top of the bundle, beside the writer's entry.
const entries = [
  { in: 'shell/shell.js', out: 'shell' },
  { in: 'shell/setup/setup.js', out: 'setup' },
]
  .map((e) => ({ in: join(root, e.in), out: e.out }))
  .filter((e) => existsSync(e.in));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const built = await esbuild.build({
  entryPoints: entries,
  bundle: true,
  format: 'esm',
  splitting: true,
  outdir: out,
  minify: true,
  target: ['es2021'],
  loader: { '.woff2': 'file', '.woff': 'file' },
  assetNames: 'assets/[name]-[hash]',
  chunkNames: 'chunks/[name]-[hash]',
  logLevel: 'warning',
  metafile: true,
  plugins: [jszipFromSource],
});

// Pages and sheets are served as written, at the same place under shell/ (the
// fonts' and the themes' sheets sit in folders of their own); esbuild only
// handles the modules.
function copySheets(from, to) {
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    if (entry.isDirectory()) copySheets(join(from, entry.name), join(to, entry.name));
    else if (entry.name.endsWith('.html') || entry.name.endsWith('.css')) {
      mkdirSync(to, { recursive: true });
      cpSync(join(from, entry.name), join(to, entry.name));
    }
  }
}
copySheets(join(root, 'shell'), out);

// A page learns of its entry's chunks only once the entry has arrived and been
// read; named in the page itself, they are fetched beside it instead. `alsoFor`
// names modules loaded on first use that every start uses at once.
function preloadChunks(page, entry, alsoFor = []) {
  const outputs = built.metafile.outputs;
  const key = Object.keys(outputs).find((k) => resolve(k) === join(out, entry));
  if (!key || !existsSync(join(out, page))) return;
  const wanted = new Set();
  const walk = (k) => {
    for (const i of outputs[k]?.imports ?? []) {
      if (i.kind !== 'import-statement' || wanted.has(i.path)) continue;
      wanted.add(i.path);
      walk(i.path);
    }
  };
  walk(key);
  for (const [k, o] of Object.entries(outputs)) {
    if (!alsoFor.includes(o.entryPoint)) continue;
    wanted.add(k);
    walk(k);
  }
  const links = [...wanted].map((k) => `<link rel="modulepreload" href="${relative(out, resolve(k))}">\n`).join('');
  const html = readFileSync(join(out, page), 'utf8');
  const script = `<script type="module" src="${entry}">`;
  if (links && html.includes(script)) writeFileSync(join(out, page), html.replace(script, links + script));
}
// The writer's window reaches the native side through the bridge before anything else.
preloadChunks('index.html', 'shell.js', ['core/backend/bridge.js']);
preloadChunks('setup.html', 'setup.js');

// The lore drawings and medallions (their SVG sources in art/src stay behind).
cpSync(join(root, 'shell', 'lore', 'art'), join(out, 'lore', 'art'), {
  recursive: true,
  filter: (from) => !from.split(/[\\/]/).includes('src'),
});

// The prose face, under the names its sheet (shell/fonts/newsreader.css) asks for.
// The upright faces are variable over their weights, so bold is the real face.
const faces = join(root, 'node_modules', '@fontsource', 'newsreader', 'files');
const variable = join(root, 'node_modules', '@fontsource-variable', 'newsreader', 'files');
const FONT_FILES = {
  'newsreader-roman-latin.woff2': join(variable, 'newsreader-latin-wght-normal.woff2'),
  'newsreader-roman-latin-ext.woff2': join(variable, 'newsreader-latin-ext-wght-normal.woff2'),
  'newsreader-italic-latin.woff2': join(faces, 'newsreader-latin-400-italic.woff2'),
  'newsreader-italic-latin-ext.woff2': join(faces, 'newsreader-latin-ext-400-italic.woff2'),
};
mkdirSync(join(out, 'fonts'), { recursive: true });
for (const [name, source] of Object.entries(FONT_FILES)) cpSync(source, join(out, 'fonts', name));

// The drop-cap face beside its sheet (shell/fonts/quirel-pro.css).
cpSync(join(root, 'shell', 'fonts', 'quirel-pro.ttf'), join(out, 'fonts', 'quirel-pro.ttf'));
