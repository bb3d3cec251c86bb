// The machine's switches for what is drawn over the prose: spelling, reading
// marks and world-link underlines. Kept in local storage, never in a book;
// only "off" is off, so a switch that cannot be read is on.

import { readPref, writePref } from '../../core/model/prefs.js';

/** A switch over one local-storage key: {on(), set(on)}. */
export function machineSwitch(key) {
  return {
    on: () => readPref(key) !== 'off',
    set: (on) => {
      writePref(key, on ? 'on' : 'off');
    },
  };
}

/**
 * The spelling switch, which also answers the writing surface's spelling
 * hooks: inside the program's window `check` asks the spell checker; outside
 * it nothing is ever wrong.
 */
export function spellingSwitch({ live = false, check = null } = {}) {
  const sw = machineSwitch('quirel.spelling');
  return {
    ...sw,
    forEditor: () => ({
      on: () => sw.on(),
      check: (batch) =>
        live && check ? check(batch) : Promise.resolve((batch || []).map((item) => ({ id: item.id, wrong: [] }))),
    }),
  };
}
