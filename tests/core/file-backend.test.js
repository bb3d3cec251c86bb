import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import * as fb from '../../core/backend/file-backend.js';

// A fake bridge that records every command call and window request.
function fakeBridge({ answer = null, dialog = '/out/chosen' } = {}) {
  const calls = [];
  const dialogs = [];
  const listening = new Map();
  return {
    calls,
    dialogs,
    listening,
    async invoke(name, args, raw) {
      calls.push(raw ? { name, args, raw } : { name, args });
      return typeof answer === 'function' ? answer(name, args) : answer;
    },
    // A big answer's bytes, cut small so that the read takes them in parts.
    async invokeBytes(name, args) {
      const bytes = new TextEncoder().encode(JSON.stringify(await this.invoke(name, args)));
      return Array.from({ length: Math.ceil(bytes.length / 4) }, (_, i) => bytes.slice(4 * i, 4 * i + 4));
    },
    async saveDialog(options) {
      dialogs.push(options);
      return dialog;
    },
    async listen(event, handler) {
      listening.set(event, handler);
      return () => listening.delete(event);
    },
  };
}

afterEach(() => fb.useBridge(null));

const mark = { id: 'm1' };
const wrappers = [
  ['lastBookPath', [], 'book_last', undefined],
  ['openBookFile', ['/b.quirel'], 'book_open', { path: '/b.quirel' }],
  ['createBookFile', ['/b.quirel', 'B'], 'book_create', { path: '/b.quirel', title: 'B' }],
  ['checkBookFile', ['/b.quirel'], 'book_check', { path: '/b.quirel' }],
  ['recentBooks', [], 'book_recent', undefined],
  ['bookPath', [], 'book_path', undefined],
  ['closeBookFile', [], 'book_close', undefined],
  ['bookFacts', [], 'book_facts', undefined],
  ['bookDetails', [], 'book_details', undefined],
  ['saveBookDetails', [{ byline: 'X' }], 'set_book_details', { details: { byline: 'X' } }],
  ['copyBookFile', ['/copy.quirel'], 'copy_book', { to: '/copy.quirel' }],
  ['revealBookFile', [], 'reveal_book', undefined],
  ['readingMarks', [], 'reading_marks', undefined],
  ['saveReadingMark', [mark], 'save_reading_mark', { mark }],
  ['clearReadingMark', ['m1'], 'clear_reading_mark', { id: 'm1' }],
  ['about', [], 'about', undefined],
  ['aboutOpen', ['site'], 'about_open', { which: 'site' }],
  ['launchedWith', [], 'launched_with', undefined],
  ['wantedScene', [], 'wanted_scene', undefined],
  ['proofMarks', ['/a.proof'], 'proof_marks', { path: '/a.proof' }],
  ['copyRead', ['/a.proof'], 'copy_read', { path: '/a.proof' }],
  ['copyMarkPut', [mark], 'copy_mark_put', { mark }],
  ['copyMarkDrop', ['m1'], 'copy_mark_drop', { id: 'm1' }],
  ['bookFromCopy', [{ book: 1 }, '/n.quirel'], 'book_from_copy', { copy: { book: 1 }, path: '/n.quirel' }],
  ['openExportFile', [], 'open_export', undefined],
  ['spellCheck', [[{ id: 'p', text: 't' }]], 'spell_check', { batch: [{ id: 'p', text: 't' }] }],
  ['spellOrdinary', [['a', 'b']], 'spell_ordinary', { words: ['a', 'b'] }],
  ['spellSuggest', ['teh'], 'spell_suggest', { word: 'teh' }],
  ['spellAdd', ['Quirel'], 'spell_add', { word: 'Quirel' }],
  ['spellIgnore', ['zzz'], 'spell_ignore', { word: 'zzz' }],
  ['worldState', [], 'world_state', undefined],
  ['worldConnect', ['/w.sagery'], 'world_connect', { path: '/w.sagery' }],
  ['worldRead', [], 'world_read', undefined],
  ['worldShow', ['e1'], 'world_show', { entryId: 'e1' }],
  ['worldForget', [undefined], 'world_forget', { clearLinks: false }],
  ['worldForget', [1], 'world_forget', { clearLinks: true }],
  ['worldScenes', [], 'world_scenes', undefined],
  ['worldSceneSet', [{ sceneId: 's' }], 'world_scene_set', { scene: { sceneId: 's' } }],
  ['worldLinks', [], 'world_links', undefined],
  ['worldLinkPut', [{ id: 'l' }], 'world_link_put', { link: { id: 'l' } }],
  ['worldLinkDrop', ['l'], 'world_link_drop', { id: 'l' }],
  ['worldAdd', ['Ann', 'e1'], 'world_add', { name: 'Ann', entryId: 'e1' }],
  ['worldAlias', ['Annie', 'e1'], 'world_alias', { word: 'Annie', entryId: 'e1' }],
  ['worldFact', [{ entryId: 'e1', since: 's', source: 'p' }], 'world_fact', { fact: { entryId: 'e1', since: 's', source: 'p' } }],
  ['worldMoveFacts', [[{ a: 1 }]], 'world_move_facts', { moves: [{ a: 1 }] }],
];

test('each wrapper calls its command with its argument keys and answers unchanged', async () => {
  for (const [exported, args, command, sent] of wrappers) {
    const bridge = fakeBridge({ answer: { from: command } });
    fb.useBridge(bridge);
    const answer = await fb[exported](...args);
    assert.deepEqual(bridge.calls, [{ name: command, args: sent }], exported);
    if (exported !== 'createBookFile') assert.deepEqual(answer, { from: command }, exported);
  }
});

test('a refusal is the command error text, passed through without a retry', async () => {
  let tries = 0;
  const refuse = async () => {
    tries += 1;
    throw 'Book is already open in another window.';
  };
  fb.useBridge({ invoke: refuse, invokeBytes: refuse });
  await assert.rejects(fb.openBookFile('/b.quirel'), (e) => e === 'Book is already open in another window.');
  await assert.rejects(fb.worldRead(), (e) => e === 'Book is already open in another window.');
  assert.equal(tries, 2);
});

test('saveProof asks where, then sends the copy with its defaults', async () => {
  const bridge = fakeBridge({ answer: 'delivery-1', dialog: '/out/for-ann.proof' });
  fb.useBridge(bridge);
  const book = { id: 'b', title: 'T', chapters: [] };
  assert.equal(await fb.saveProof('T.proof', book), 'delivery-1');
  assert.deepEqual(bridge.dialogs, [
    { title: 'Export proof', defaultPath: 'T.proof', filters: [{ name: 'Quirel reading copy', extensions: ['proof'] }] },
  ]);
  assert.deepEqual(bridge.calls, [
    { name: 'save_proof', args: { to: '/out/for-ann.proof', book, reader: '', draft: '', byline: '', atSeq: 0 } },
  ]);
  await fb.saveProof('T.proof', book, { reader: 'Ann', draft: 'D', byline: 'By me', atSeq: 12 });
  assert.deepEqual(bridge.calls[1].args, { to: '/out/for-ann.proof', book, reader: 'Ann', draft: 'D', byline: 'By me', atSeq: 12 });
});

test('saveExport asks where, then sends the bytes raw with the target in a header', async () => {
  const bridge = fakeBridge({ dialog: '/out/My Book ü.epub' });
  fb.useBridge(bridge);
  const bytes = new Uint8Array([1, 2, 3]);
  assert.equal(await fb.saveExport('My Book.epub', bytes), '/out/My Book ü.epub');
  assert.deepEqual(bridge.dialogs, [{ title: 'Export', defaultPath: 'My Book.epub', filters: [{ name: 'EPUB', extensions: ['epub'] }] }]);
  assert.equal(bridge.calls.length, 1);
  const [sent] = bridge.calls;
  assert.equal(sent.name, 'save_export');
  assert.equal(sent.raw.body, bytes);
  assert.equal(decodeURIComponent(sent.raw.headers.to), '/out/My Book ü.epub');
  assert.equal(sent.raw.headers.to, '%2Fout%2FMy%20Book%20%C3%BC.epub');
  await fb.saveExport('b.pdf', [37, 80]);
  assert.deepEqual(bridge.calls[1].raw.body, new Uint8Array([37, 80]));
});

test('a cancelled save dialog answers null and sends nothing', async () => {
  const bridge = fakeBridge({ dialog: null });
  fb.useBridge(bridge);
  assert.equal(await fb.saveExport('x.pdf', new Uint8Array(1)), null);
  assert.equal(await fb.saveProof('x.proof', { chapters: [] }), null);
  assert.equal(bridge.dialogs.length, 2);
  assert.deepEqual(bridge.calls, []);
});

test('event wrappers listen on this window and hand over their payloads', async () => {
  const bridge = fakeBridge();
  fb.useBridge(bridge);
  const got = [];
  const stopLaunch = await fb.onLaunchedWith((p) => got.push(['launch', p]));
  const stopScene = await fb.onGoToScene((p) => got.push(['scene', p]));
  bridge.listening.get('launched-with')({ path: '/a.proof', kind: 'proof' });
  bridge.listening.get('go-to-scene')('s-1');
  bridge.listening.get('go-to-scene')(undefined);
  bridge.listening.get('go-to-scene')(null);
  assert.deepEqual(got, [
    ['launch', { path: '/a.proof', kind: 'proof' }],
    ['scene', 's-1'],
    ['scene', ''],
    ['scene', ''],
  ]);
  stopLaunch();
  stopScene();
  assert.equal(bridge.listening.size, 0);
});

test('without an injected bridge the real one is imported on first use', async () => {
  const saved = globalThis.fetch;
  const seen = [];
  globalThis.fetch = async (url, init) => {
    seen.push([url, init.body]);
    return new Response(JSON.stringify('/books/last.quirel'), { status: 200 });
  };
  try {
    const [a, b] = await Promise.all([fb.lastBookPath(), fb.checkBookFile('/x.quirel')]);
    assert.equal(a, '/books/last.quirel');
    assert.equal(b, '/books/last.quirel');
    assert.deepEqual(seen, [
      ['/ipc/book_last', '{}'],
      ['/ipc/book_check', '{"path":"/x.quirel"}'],
    ]);
  } finally {
    globalThis.fetch = saved;
  }
});
