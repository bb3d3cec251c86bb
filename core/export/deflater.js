// The deflater the pages' zip library compresses with, in place of pako's own
// `Deflate`: the same calls (`new Deflate({raw, level})`, `onData`,
// `push(data, last)`) over one deflate state kept from entry to entry. A fresh
// pako `Deflate` allocates about 256 KB of zeroed buffers, and WebKit
// allocates and collects those many times slower than V8: a 2,000-chapter
// ebook spent seconds on it in the window. The library compresses its entries
// one after another, so one state, reset between them, serves them all; a
// second stream started while it is busy gets a state of its own.
//
// The output is pako's to the byte: the state is handed back only as a fresh
// one would stand (see `giveBack`).

import zlib from 'pako/lib/zlib/deflate.js';
import ZStream from 'pako/lib/zlib/zstream.js';
import strings from 'pako/lib/utils/strings.js';
import messages from 'pako/lib/zlib/messages.js';
import inflate from 'pako/lib/inflate.js';

// Reading archives is rare and needs nothing of this.
export const Inflate = inflate.Inflate;

const Z_OK = 0;
const Z_STREAM_END = 1;
const Z_NO_FLUSH = 0;
const Z_FINISH = 4;
const Z_DEFLATED = 8;
const CHUNK = 16384;

// Idle streams by their settings, kept for the page's life (about 300 KB).
const idle = new Map();

function takeStream(key, o) {
  const kept = idle.get(key);
  if (kept) {
    idle.delete(key);
    return kept;
  }
  const strm = new ZStream();
  const status = zlib.deflateInit2(strm, o.level, Z_DEFLATED, o.windowBits, o.memLevel, o.strategy);
  if (status !== Z_OK) throw new Error(messages[status]);
  strm.output = new Uint8Array(CHUNK);
  return strm;
}

// A match search may read past the end of the data, into the window and the
// hash chains; a fresh state has zeros there, so a reused one must too, or
// the last entry's leftovers could choose a different match. Everything the
// finished stream wrote there came from its input, so zeroing as far as it
// read is enough; the reset clears the hash heads.
function giveBack(key, strm) {
  const { window, prev } = strm.state;
  window.fill(0, 0, Math.min(window.length, strm.total_in));
  prev.fill(0, 0, Math.min(prev.length, strm.total_in));
  zlib.deflateReset(strm);
  strm.avail_out = 0;
  idle.set(key, strm);
}

export class Deflate {
  constructor(options = {}) {
    const o = { level: -1, windowBits: 15, memLevel: 8, strategy: 0, ...options };
    if (o.raw && o.windowBits > 0) o.windowBits = -o.windowBits;
    this.settings = o;
    this.key = `${o.level} ${o.windowBits} ${o.memLevel} ${o.strategy}`;
    this.strm = null;
    this.ended = false;
    this.err = Z_OK;
    this.msg = '';
  }

  /** Takes each chunk of compressed output; the zip library sets its own. */
  onData() {}

  /** Compresses `data` (bytes, or text as UTF-8); `last` ends the stream. False once it has ended or failed. */
  push(data, last) {
    if (this.ended) return false;
    const flush = last === true || last === Z_FINISH ? Z_FINISH : Z_NO_FLUSH;
    this.strm ??= takeStream(this.key, this.settings);
    const strm = this.strm;
    if (typeof data === 'string') strm.input = strings.string2buf(data);
    else if (data instanceof ArrayBuffer) strm.input = new Uint8Array(data);
    else strm.input = data;
    strm.next_in = 0;
    strm.avail_in = strm.input.length;
    let status;
    do {
      if (strm.avail_out === 0) {
        strm.next_out = 0;
        strm.avail_out = strm.output.length;
      }
      status = zlib.deflate(strm, flush);
      if (status !== Z_OK && status !== Z_STREAM_END) {
        // A failed state is not trusted again: it is left for the collector.
        this.err = status;
        this.msg = strm.msg || messages[status];
        this.ended = true;
        this.strm = null;
        return false;
      }
      // The output buffer is used again, so every chunk handed on is a copy.
      if (strm.avail_out === 0 || (strm.avail_in === 0 && flush === Z_FINISH)) this.onData(strm.output.slice(0, strm.next_out));
    } while ((strm.avail_in > 0 || strm.avail_out === 0) && status !== Z_STREAM_END);
    strm.input = null;
    if (flush === Z_FINISH) {
      this.ended = true;
      this.strm = null;
      if (status === Z_STREAM_END) giveBack(this.key, strm);
    }
    return true;
  }
}
