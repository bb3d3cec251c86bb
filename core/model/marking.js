// The store of a book's reading marks. Every mark is held in memory and every
// answer comes from there at once; each change is written through to the file
// in the background, and a write that fails is reported, never hidden and never
// undone in memory. Marks are not writing: nothing here touches the history
// log, and a mark can be changed and really deleted.
//
// A book's store remembers the marks it has done with: one carried out or
// taken off stays a row marked done, answered by nothing but `has`, so that a
// reader's copy brought in again cannot bring it back. A copy's store forgets
// them: its marks are the reader's to take back.
//
// A mark carried out is done only with the words that do it: it leaves the
// held marks at once, but its row is owed, not written, until the saver has
// written those words (`takeOwed`, `writeOwed`), and an undo of the words
// stands it again (`standAgain`). Written ahead of its words, a kill in
// between would leave the file with the words unchanged and the mark gone
// for good. A mark moved by such an edit (`move`) is owed the same way: its
// place is measured on the words the edit leaves, and written ahead of them
// it would point a reopened book at the wrong words. So is a new mark made on
// words not yet written (`mark` with `owed`): until its row is written, a note
// or words retyped or taking it off add to what is owed, since the file has no
// place of it to write them with.
//
// A book's store also owes every write the file refused (`whenRefused`): a
// mark made, noted, retyped or taken off while the disk is full is written
// with the book's next save, as it stands then, like the words.

import { newId as randomId } from './ids.js';
import { trimWhite } from './proof.js';

const str = (v) => (v == null ? '' : String(v));
const offset = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const iso = (ms) => new Date(ms).toISOString();

// The fifteen keys, in the order the file keeps them.
// A mark in the order of its keys. Everything but its id, paragraph and time
// is read from what it is given the same way for a new mark and a brought one.
function record(id, paragraphId, at, given) {
  return {
    id,
    paragraphId,
    note: trimWhite(given.note),
    by: str(given.by),
    pass: str(given.pass),
    done: false,
    at,
    atSeq: offset(given.atSeq) ?? 0,
    kind: given.kind ? String(given.kind) : 'note',
    from: offset(given.from),
    to: offset(given.to),
    quote: str(given.quote),
    text: str(given.text),
    before: str(given.before),
    after: str(given.after),
  };
}

/** The ids a set owes, taken for one save: it owes them no more. */
export function takeOwedFrom(owed) {
  const ids = [...owed];
  owed.clear();
  return ids;
}

/** Ids owed again after a save that failed, before any owed meanwhile. */
export function oweAgainIn(owed, ids) {
  const later = [...owed];
  owed.clear();
  for (const id of [...ids, ...later]) owed.add(id);
}

const copy = (m) => ({ ...m });
// Where a mark stands in its paragraph's words.
const placeOf = (m) => ({ paragraphId: m.paragraphId, from: m.from, to: m.to, before: m.before, after: m.after });

/**
 * `onTrouble` (error) hears of every write that failed; `onWritten` () of a
 * write that reached the file and was sent after the last one that failed,
 * so whoever said the trouble knows when it is over. `remember` keeps the
 * marks done with as done rows instead of deleting them.
 */
export function createMarking({ load, put, drop, newId = randomId, now = Date.now, onTrouble, onWritten, remember = false } = {}) {
  let held = [];
  let done = new Set(); // ids of the marks carried out or taken off
  // Marks carried out by words, by id: {mark, index} where they stood, so an
  // undo of those words can stand them again. A mark taken off is not here.
  let carried = new Map();
  // Marks taken off before their rows were first written, by id: their done
  // rows are owed in place of them.
  let takenOff = new Map();
  // Ids whose done state or place follows words not yet written, in the
  // order owed.
  const owed = new Set();
  // Each standing mark's place as the file has it, by id: a note changed
  // while a move is owed is written with it, never with the place ahead.
  let filed = new Map();
  let sent = 0;
  let failed = 0; // the number of the latest write that failed
  // Told of each refused write once it is owed; without it a refusal is only
  // reported, as in a reading copy's store.
  let refusedTo = null;
  // Writes sent and not yet answered.
  const flying = new Set();
  // While an act the file may refuse runs (`keepPlaces`): the place each
  // mark had before the act first moved it, and whether it was owed then;
  // and what else came to be owed meanwhile, which a refusal leaves owed.
  let keeping = null;
  function owe(id) {
    owed.add(id);
    if (keeping) keeping.owedElse.add(id);
  }

  function trouble(n, error) {
    failed = Math.max(failed, n);
    console.error('a mark did not reach the file', error);
    if (onTrouble) onTrouble(error);
  }

  // Started at once and not awaited: marks are small and rare, and the native
  // side runs the writes in the order they were sent. A refused one is kept
  // (`keep`) when the book's saves owe it.
  function write(fn, arg, keep) {
    if (!fn) return;
    const n = ++sent;
    const written = () => {
      if (n > failed && onWritten) onWritten();
    };
    const refused = (e) => {
      if (refusedTo) keep();
      trouble(n, e);
      if (refusedTo) refusedTo(e);
    };
    let answered;
    try {
      answered = Promise.resolve(fn(arg)).then(written, refused);
    } catch (e) {
      refused(e);
      return;
    }
    flying.add(answered);
    const over = () => flying.delete(answered);
    answered.then(over, over);
  }

  const find = (id) => held.find((m) => m.id === id) ?? null;
  const asFiled = (m) => ({ ...m, ...filed.get(str(m.id)) });
  // A refused write of a standing mark is owed as the mark is when written.
  const oweRow = (id) => () => owe(str(id));
  // A standing mark changed in what is not its place: written with the place
  // the file has, or, made on words not written yet, owed with its row.
  function rewrite(m) {
    if (filed.has(str(m.id))) write(put, asFiled(m), oweRow(m.id));
    else owe(str(m.id));
  }
  function putNew(m) {
    filed.set(str(m.id), placeOf(m));
    write(put, copy(m), oweRow(m.id));
  }
  // Whether the mark was ever held here: standing, carried out or taken off.
  const has = (id) => done.has(str(id)) || held.some((m) => str(m.id) === str(id));

  // Work that must be done before the store answers or changes anything: a
  // follower's carrying of marks through keys it let wait.
  let due = null;

  const store = {
    async open() {
      done = new Set();
      carried = new Map();
      takenOff = new Map();
      filed = new Map();
      owed.clear();
      if (!load) {
        held = [];
        return;
      }
      const got = await load();
      held = [];
      for (const m of Array.isArray(got) ? got : []) {
        if (m?.done === true) done.add(str(m.id));
        else {
          held.push(copy(m));
          filed.set(str(m.id), placeOf(m));
        }
      }
    },

    has,

    all() {
      return held.map(copy);
    },

    on(paragraphId) {
      return held.filter((m) => m.paragraphId === paragraphId).map(copy);
    },

    /** A new mark; `owed` when the words it is measured on are not written yet. */
    mark(fields = {}, { owed: later = false } = {}) {
      const m = record(newId(), fields.paragraphId, iso(now()), fields);
      held.push(m);
      if (later) owe(str(m.id));
      else putNew(m);
      return copy(m);
    },

    bring(given) {
      const id = str(given?.id);
      // Keeping the reader's id is what makes bringing one copy twice add
      // nothing, also once its marks have been carried out or taken off.
      if (id === '' || has(id)) return false;
      const at = given.at == null || given.at === '' ? iso(now()) : String(given.at);
      const m = record(id, str(given.paragraphId), at, given);
      held.push(m);
      putNew(m);
      return true;
    },

    note(id, words) {
      const m = find(id);
      const said = trimWhite(words);
      if (!m || m.note === said) return false;
      m.note = said;
      rewrite(m);
      return true;
    },

    retype(id, words) {
      const m = find(id);
      const said = trimWhite(words);
      // The range, quote and surroundings never change: a mark pointing
      // elsewhere is a different mark.
      if (!m || said === '' || said === m.text) return false;
      m.text = said;
      rewrite(m);
      return true;
    },

    /**
     * Carries a mark to where its words are after an edit of them, or back
     * with that edit's undo: {from, to, before, after}, and {paragraphId}
     * when a split or a join took them to another paragraph. Its row is owed until
     * those words are written, as a mark carried out is.
     */
    move(id, to) {
      const m = find(id);
      if (!m || !to) return false;
      const at = { from: offset(to.from), to: offset(to.to), before: str(to.before), after: str(to.after) };
      // A mark on a whole paragraph has no offsets to carry, only the
      // paragraph that holds it.
      const whole = m.from === null && m.to === null;
      if (!whole && (at.from === null || at.to === null)) return false;
      if (whole) Object.assign(at, { from: null, to: null, before: m.before, after: m.after });
      if (to.paragraphId != null && to.paragraphId !== '') at.paragraphId = str(to.paragraphId);
      if (Object.keys(at).every((k) => m[k] === at[k])) return false;
      if (keeping && !keeping.places.has(str(id))) keeping.places.set(str(id), { at: placeOf(m), owed: owed.has(str(id)) });
      Object.assign(m, at);
      owed.add(str(id));
      return true;
    },

    /**
     * From now on each mark's place is kept as it stands before anything
     * moves it; the answer puts every mark moved since back there, owing
     * the file nothing for the moves: an act the file refused never moved
     * them, here as there.
     */
    keepPlaces() {
      const mine = { places: new Map(), owedElse: new Set() };
      keeping = mine;
      return () => {
        if (keeping === mine) keeping = null;
        for (const [id, { at, owed: wasOwed }] of mine.places) {
          const m = held.find((x) => str(x.id) === id);
          if (m) Object.assign(m, at);
          if (!wasOwed && !mine.owedElse.has(id)) owed.delete(id);
        }
      };
    },

    /**
     * Takes a mark off as carried out by an edit of the words: gone from the
     * held marks now, its done row owed until those words are written.
     */
    carryOut(id) {
      const i = held.findIndex((m) => str(m.id) === str(id));
      if (i < 0) return false;
      const [gone] = held.splice(i, 1);
      carried.set(str(id), { mark: gone, index: i });
      done.add(str(id));
      owe(str(id));
      return true;
    },

    /** The words that carried a mark out were undone: it stands again where it stood. */
    standAgain(id) {
      const was = carried.get(str(id));
      if (!was) return false;
      carried.delete(str(id));
      done.delete(str(id));
      held.splice(Math.min(was.index, held.length), 0, was.mark);
      owe(str(id));
      return true;
    },

    /** Whether a done state waits for its words to be written, or a refused write for a save. */
    owes: () => owed.size > 0,

    /**
     * From now on a write the file refuses is owed, and `listener` (error) is
     * told once it is: the book's saves write it again.
     */
    whenRefused(listener) {
      refusedTo = listener;
    },

    /** Completes once every write sent so far has been answered. */
    async answered() {
      while (flying.size > 0) await Promise.all([...flying]);
    },

    /** The ids owed, taken for one save; they are owed no more. */
    takeOwed: () => takeOwedFrom(owed),

    /** Owed again after a save that failed, before any owed meanwhile. */
    oweAgain: (ids) => oweAgainIn(owed, ids),

    /**
     * Writes each mark's state and place as they are now, once the words they
     * follow are written; awaited one by one, rejecting with the first failure.
     */
    async writeOwed(ids) {
      if (!put) return;
      for (const id of ids) {
        const standing = held.find((m) => str(m.id) === id);
        const gone = carried.get(id)?.mark ?? takenOff.get(id);
        // Taken off meanwhile: that was written when it happened.
        if (standing || (gone && remember)) {
          const row = standing ? copy(standing) : { ...gone, done: true };
          await put(row);
          // Taken off while its standing row was on the way: the done row is
          // still owed.
          if (!standing) takenOff.delete(id);
          filed.set(id, placeOf(row));
        } else if (gone && drop) {
          await drop(id);
          takenOff.delete(id);
        }
      }
    },

    clear(id) {
      const i = held.findIndex((m) => m.id === id);
      if (i < 0) return false;
      const [gone] = held.splice(i, 1);
      // Taken off, it stays off: no undo of other words stands it again.
      carried.delete(str(id));
      owed.delete(str(id));
      // Refused, the taking off is owed as it would have been written.
      const oweTaking = (row) => () => {
        takenOff.set(str(id), row);
        owe(str(id));
      };
      if (!remember) {
        write(drop, id, oweTaking(gone));
        return true;
      }
      done.add(str(id));
      // Its done row keeps the place the file has; a mark whose row waits for
      // its words has no place there yet, and its done row waits the same way.
      if (filed.has(str(id))) write(put, { ...asFiled(gone), done: true }, oweTaking(asFiled(gone)));
      else {
        takenOff.set(str(id), gone);
        owe(str(id));
      }
      return true;
    },

    passes() {
      const groups = new Map();
      for (const m of held) {
        const pass = str(m.pass);
        let g = groups.get(pass);
        if (!g) {
          g = { id: pass, by: str(m.by), at: m.at, count: 0, left: 0 };
          groups.set(pass, g);
        } else {
          if (g.by === '' && str(m.by) !== '') g.by = str(m.by);
          if (str(m.at) < str(g.at)) g.at = m.at;
        }
        // Every mark that exists is still to do.
        g.count += 1;
        g.left += 1;
      }
      return [...groups.values()].sort((a, b) => (str(a.at) < str(b.at) ? 1 : str(a.at) > str(b.at) ? -1 : 0));
    },
  };
  for (const [name, fn] of Object.entries(store)) {
    store[name] = (...args) => {
      if (due) due();
      return fn(...args);
    };
  }
  /** `fn` runs before each thing the store is asked from now on. */
  store.catchUpWith = (fn) => {
    due = typeof fn === 'function' ? fn : null;
  };
  return store;
}
