// How the pages bundle JSZip: from its own sources rather than its prebuilt
// browser file (which carries its own pako inside), so that its deflating
// reaches core/export/deflater.js, one state kept from entry to entry, and
// not a pako `Deflate` made afresh for every entry of the archive. JSZip
// itself is bundled as it stands. Its one Node stream it can do without:
// only streaming an archive out to Node uses it, and the pages never do.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const need = createRequire(join(root, 'package.json'));
const jszipFolder = dirname(need.resolve('jszip/package.json'));
const insideJszip = (file) => file.startsWith(jszipFolder + '/');

/** The esbuild plugin that bundles JSZip so. */
export const jszipFromSource = {
  name: 'jszip-from-source',
  setup(build) {
    build.onResolve({ filter: /^jszip$/ }, () => ({ path: join(jszipFolder, 'lib', 'index.js') }));
    build.onResolve({ filter: /^pako$/ }, (args) =>
      insideJszip(args.importer) ? { path: join(root, 'core', 'export', 'deflater.js') } : undefined,
    );
    build.onResolve({ filter: /^stream$/ }, (args) =>
      insideJszip(args.importer) ? { path: 'stream', namespace: 'jszip-no-stream' } : undefined,
    );
    build.onLoad({ filter: /.*/, namespace: 'jszip-no-stream' }, () => ({ contents: 'module.exports = {};', loader: 'js' }));
  },
};
