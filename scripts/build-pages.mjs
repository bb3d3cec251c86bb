// Bundles the pages into one folder: the entry modules of shell/ with
// everything they import, code-split so that rarely used parts (the archive
// writer of the exports) load only when asked for, plus the HTML pages and
// their style sheets as they stand.
import * as esbuild from 'esbuild';
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'build', 'pages'));

const entries = ['shell/shell.js', 'shell/setup.js']
  .map((p) => join(root, p))
  .filter((p) => existsSync(p));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await esbuild.build({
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
});

// Pages and sheets are served as written; esbuild only handles the modules.
for (const name of readdirSync(join(root, 'shell'))) {
  if (name.endsWith('.html') || name.endsWith('.css')) cpSync(join(root, 'shell', name), join(out, name));
}
