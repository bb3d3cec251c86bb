import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import * as bridge from '../../core/backend/bridge.js';

let requests;
let reply;
const realFetch = globalThis.fetch;

beforeEach(() => {
  requests = [];
  reply = () => new Response('null', { status: 200 });
  globalThis.fetch = async (url, init) => {
    requests.push({ url, method: init.method, body: init.body, headers: init.headers });
    return reply(url, init);
  };
});

afterEach(() => {
  globalThis.fetch = realFetch;
});

test('a command is a POST of its JSON arguments, answered with its JSON value', async () => {
  reply = () => new Response(JSON.stringify({ lastSeq: 3 }), { status: 200 });
  assert.deepEqual(await bridge.invoke('book_open', { path: '/a b.quirel' }), { lastSeq: 3 });
  assert.equal(requests[0].url, '/ipc/book_open');
  assert.equal(requests[0].method, 'POST');
  assert.equal(requests[0].body, '{"path":"/a b.quirel"}');
  assert.equal(requests[0].headers['Content-Type'], 'application/json');

  reply = () => new Response('', { status: 200 });
  assert.equal(await bridge.invoke('book_close'), null);
  assert.equal(requests[1].body, '{}');
});

test('a raw body goes as it is, with the given headers', async () => {
  const bytes = new Uint8Array([0, 255, 7]);
  await bridge.invoke('save_export', undefined, { body: bytes, headers: { to: '%2Fx.pdf' } });
  assert.equal(requests[0].url, '/ipc/save_export');
  assert.equal(requests[0].body, bytes);
  assert.equal(requests[0].headers.to, '%2Fx.pdf');
  assert.equal(requests[0].headers['Content-Type'], 'application/octet-stream');
});

test('a refusal rejects with the error text itself, a plain string', async () => {
  const cases = [
    ['JSON string', () => new Response(JSON.stringify('No book open.'), { status: 400 }), 'No book open.'],
    ['bare text', () => new Response('Command nope not found', { status: 404 }), 'Command nope not found'],
    ['empty body', () => new Response('', { status: 500 }), 'The program refused the request (status 500).'],
  ];
  for (const [name, make, want] of cases) {
    reply = make;
    await assert.rejects(bridge.invoke('save_text', {}), (e) => e === want, name);
  }
  globalThis.fetch = async () => {
    throw new TypeError('Failed to fetch');
  };
  await assert.rejects(bridge.invoke('about'), (e) => e === 'Failed to fetch');
});

test('events reach every listener of this window until it stops listening', async () => {
  const got = [];
  const stopA = await bridge.listen('go-to-scene', (p) => got.push(['a', p]));
  await bridge.listen('go-to-scene', () => {
    throw new Error('a broken handler');
  });
  await bridge.listen('go-to-scene', (p) => got.push(['c', p]));
  assert.equal(typeof globalThis.__quirel_event, 'function');
  assert.equal(globalThis.__quirel_event('go-to-scene', 's1'), true);
  assert.equal(globalThis.__quirel_event('launched-with', { path: '/x' }), true);
  stopA();
  globalThis.__quirel_event('go-to-scene', 's2');
  assert.deepEqual(got, [
    ['a', 's1'],
    ['c', 's1'],
    ['c', 's2'],
  ]);
});

test('window operations are requests under /shell/', async () => {
  reply = (url) => new Response(url.endsWith('save-dialog') ? JSON.stringify('/out/x.proof') : 'null', { status: 200 });
  await bridge.closeWindow();
  await bridge.destroyWindow();
  await bridge.minimise();
  await bridge.toggleMaximise();
  await bridge.setFullScreen(1);
  await bridge.startDragging();
  await bridge.reload();
  assert.equal(await bridge.saveDialog({ title: 'Export proof' }), '/out/x.proof');
  assert.deepEqual(
    requests.map((r) => [r.url, r.body]),
    [
      ['/shell/close', '{}'],
      ['/shell/destroy', '{}'],
      ['/shell/minimise', '{}'],
      ['/shell/toggle-maximise', '{}'],
      ['/shell/full-screen', '{"on":true}'],
      ['/shell/start-dragging', '{}'],
      ['/shell/reload', '{}'],
      ['/shell/save-dialog', '{"title":"Export proof"}'],
    ],
  );
});

test('listening for the close request tells the shell, and so does stopping', async () => {
  const got = [];
  const stop = await bridge.onCloseRequested(() => got.push('close'));
  globalThis.__quirel_event('close-requested', null);
  await stop();
  globalThis.__quirel_event('close-requested', null);
  assert.deepEqual(got, ['close']);
  assert.deepEqual(
    requests.map((r) => [r.url, r.body]),
    [
      ['/shell/watch', '{"event":"close-requested","on":true}'],
      ['/shell/watch', '{"event":"close-requested","on":false}'],
    ],
  );
});
