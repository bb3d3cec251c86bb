// The page half of the bridge to the native side. Commands are same-origin
// POSTs to /ipc/<name>; window operations are POSTs to /shell/<op>, handled by
// the window shell itself rather than the command router; events arrive
// through one global function that the native side calls on this window only.
//
// Only the file backend reaches this module, by a dynamic import on first use,
// so a page running outside the program's window never loads it.

import { errorText } from '../model/error-text.js';

// A refusal is a JSON string holding the error's text; anything else that
// comes back on a failed reply is passed on as the text it is.
function refusal(body, status) {
  if (body !== '') {
    try {
      const said = JSON.parse(body);
      if (typeof said === 'string') return said;
    } catch {
      // Not JSON: the body is the text.
    }
    return body;
  }
  return `The program refused the request (status ${status}).`;
}

// The reply of a POST that succeeded; a failed one rejects with its text.
async function send(url, init) {
  let reply;
  try {
    reply = await fetch(url, { method: 'POST', ...init });
  } catch (e) {
    throw errorText(e);
  }
  if (!reply.ok) throw refusal(await reply.text(), reply.status);
  return reply;
}

async function post(url, init) {
  const body = await (await send(url, init)).text();
  if (body === '') return null;
  try {
    return JSON.parse(body);
  } catch (e) {
    throw errorText(e);
  }
}

const asJson = (args, headers) => ({
  body: JSON.stringify(args ?? {}),
  headers: { 'Content-Type': 'application/json', ...(headers || {}) },
});

/**
 * Call a native command. `args` is sent as the JSON body; with `body` given,
 * those bytes are sent as they are, with `headers` (the one command that takes
 * a raw body also takes its target in a header). Resolves with the command's
 * JSON answer; rejects with the error's text, a plain string.
 */
export function invoke(name, args, { body, headers } = {}) {
  const url = `/ipc/${encodeURIComponent(name)}`;
  if (body !== undefined) {
    return post(url, { body, headers: { 'Content-Type': 'application/octet-stream', ...(headers || {}) } });
  }
  return post(url, asJson(args, headers));
}

/**
 * Call a native command whose answer may be big: resolves with the answer's
 * bytes as they arrived, a list of Uint8Array chunks, neither decoded nor
 * parsed, so that no one task of the page takes the whole of it; rejects as
 * `invoke` does.
 */
export async function invokeBytes(name, args) {
  const reply = await send(`/ipc/${encodeURIComponent(name)}`, asJson(args));
  if (!reply.body) return [new Uint8Array(await reply.arrayBuffer())];
  const chunks = [];
  const reader = reply.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

const listeners = new Map();

function deliver(name, payload) {
  // A copy: a handler may stop listening while it runs.
  for (const handler of [...(listeners.get(name) || [])]) {
    try {
      handler(payload);
    } catch (e) {
      // One failing handler must not keep the event from the others.
      if (typeof globalThis.reportError === 'function') globalThis.reportError(e);
    }
  }
  return true;
}

/**
 * Listen for a native event addressed to this window. Answers a promise of a
 * function that stops listening.
 */
export async function listen(event, handler) {
  if (globalThis.__quirel_event !== deliver) globalThis.__quirel_event = deliver;
  let list = listeners.get(event);
  if (!list) listeners.set(event, (list = []));
  list.push(handler);
  return () => {
    const i = list.indexOf(handler);
    if (i >= 0) list.splice(i, 1);
  };
}

/** A window operation: `op` and a JSON object of arguments, answered like a command. */
export function shell(op, args) {
  return post(`/shell/${encodeURIComponent(op)}`, asJson(args));
}

export const closeWindow = () => shell('close');
export const destroyWindow = () => shell('destroy');
export const minimise = () => shell('minimise');
export const toggleMaximise = () => shell('toggle-maximise');
export const isMaximised = () => shell('is-maximised');
export const setFullScreen = (on) => shell('full-screen', { on: !!on });
export const startDragging = () => shell('start-dragging');
export const reload = () => shell('reload');

/**
 * The native open dialog. `options`: {title, defaultPath, multiple, filters:
 * [{name, extensions}]}. Answers the chosen path (a list when `multiple`), or
 * null when the writer cancels.
 */
export const openDialog = (options) => shell('open-dialog', options);

/** The native save dialog: {title, defaultPath, filters}; the chosen path or null. */
export const saveDialog = (options) => shell('save-dialog', options);

// While the page listens for the close request the window is destroyed only
// when the page lets it go (destroyWindow), so the shell must be told.
async function watched(event, handler) {
  const stop = await listen(event, handler);
  await shell('watch', { event, on: true });
  return async () => {
    stop();
    await shell('watch', { event, on: false });
  };
}

/** Listen for the window's close request; answers a promise of a function that stops. */
export const onCloseRequested = (handler) => watched('close-requested', handler);

/** Listen for the window being resized; the payload carries `maximised`. */
export const onResized = (handler) => watched('resized', handler);
