// The Lore tab: the book's world, read and never written. It shows the world
// entries named in the caret's paragraph and scene, carries out Add to lore
// and "Not this", keeps the book's lore links in memory and says which of
// them are worth underlining. Every change of the world itself is handed to
// the world program. Words from the world file go in as text, never markup.
//
// It is longer than a page module should be because its parts (the list,
// the index built in idle slices, watching the world file, connecting, Add
// to lore) all read and reset the same world, cast and drawing in turn;
// everything that does not draw (matching, the cast, clashes, a scene's
// lines) already stands apart in core/lore.

import { el, button, errorText, bareLabel } from '../kit/dom.js';
import { followPointer, stepFocus } from '../kit/menu-kit.js';
import { showFocus } from '../kit/hold-focus.js';
import { entryIcon } from './icons.js';
import { loreSteps } from '../../core/lore/world.js';
import { erasOfSteps } from '../../core/lore/eras.js';
import { namesOfSteps, namedIn, allowLowerCaseSteps, wordsToCheckSteps, entryNamed, prepareNamesSteps } from '../../core/lore/mentions.js';
import { createCast } from '../../core/lore/cast.js';
import { clashesAt, placed, yearSeconds } from '../../core/lore/clash.js';
import { TYPE } from '../../core/lore/types.js';
import { sceneLines } from '../../core/lore/scene.js';
import { byName } from '../../core/lore/by-name.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { createSceneCard } from './scene-card.js';
import { inSlices } from '../../core/model/slices.js';
import { whenIdle } from '../kit/idle.js';
import { act } from './act.js';
import { walkByKeys } from './lore-keys.js';
import { contextOf } from '../../core/model/proof.js';
import { newId } from '../../core/model/ids.js';
import { paragraphs as paragraphsOf } from '../../core/model/book.js';

const WATCH_MS = 2000;
const PAUSE_MS = 350;
// The part of an idle slice a drawing spends on the list's rows; the rows
// past it are drawn in slices of their own, so that a scene naming a
// hundred entries never holds the page for all of them at once.
const ROWS_MS = 5;
const MEMO_LIMIT = 64;
const GROUPS = ['character', 'location', 'world', 'race', 'faction', 'family', 'moon', 'creature', 'flora', 'item', 'concept', 'event', 'codex', 'god', 'magic', 'era'];
const MORE = 'quirel.lore.more';
const HARNESS = 'The world file is read by the app itself, so there is nothing to show in the browser harness.';

const DOWN = { installed: false, connected: false, found: false, path: '', worldId: '', name: '', changed: '', trouble: '' };

function quiet(text) {
  return el('p', 'lore-quiet', text);
}
function trouble(text) {
  return el('p', 'lore-trouble', text);
}

/** The Lore panel in `host`, over the writing session; options bind it to the window. */
export function createLorePanel(host, session, options = {}) {
  const o = options;
  const live = !!o.live;
  // A link carried with its words is written at its new place by the saver,
  // after those words: through the same command that keeps a new link.
  if (typeof o.putLink === 'function') session?.linkPlaces?.writeWith((link) => o.putLink(link));
  host.classList.add('lore-panel');

  let said = null;
  let world = null;
  let model = null;
  let eras = [];
  let eraById = new Map();
  // Each entry's badge, drawn once per world read and copied into its rows.
  let badges = new Map();
  // The caret paragraph's matches, kept for the text and names they came from.
  let matched = { text: null, names: null, matches: [] };
  let names = [];
  let links = [];
  // Bumped by every change of `links`: a reading of the book's rows begun
  // before one is older than the list it would replace.
  let linksVersion = 0;
  let linksRead = false;
  let settled = [];
  let scenes = new Map();
  let at = null;
  let saying = '';
  let sceneId = null;
  let note = '';
  let answeredAt = null;
  let hushed = false;
  let asked = false;
  let cast = null;
  let castReady = false;
  let castVersion = 0;
  let building = 0;
  let worldVersion = 0;
  let scenesVersion = 0;
  let memo = new Map();
  let drawnFor = null;
  let drawStarted = 0;
  // Bumped by every drawing: the rows left over from an older one stop.
  let drawing = 0;
  let pause = null;
  let menu = null;
  let dismissedMap = new Map();
  // The change stamp the world in memory was read at.
  let readStamp = '';
  // The last look found the world file held by another program.
  let busy = false;
  // A drawing from background work, waiting for the ⋯ menu to close.
  let heldDrawing = false;
  // The world read under way, joined by every fill until it is taken in;
  // `reads` counts the forgettings, so an answer for a forgotten world is dropped.
  let reading = null;
  let reads = 0;
  // Every detail of the world, read once per world read.
  let details = [];
  const showingMore = () => readPref(MORE) === 'on';

  const tell = (fn, ...args) => {
    try {
      fn?.(...args);
    } catch {
      // A listener of the window's never stops the panel.
    }
  };
  // The entry lit under the pointer, told to the window as it changes.
  let lit = null;
  const light = (entry) => {
    if (entry === lit) return;
    lit = entry;
    tell(o.onHover, entry);
  };
  // Whether the window's underlines were last drawn from a world: one that can
  // no longer be read takes its underlines with it.
  let underlined = false;
  const linksChanged = () => {
    underlined = !!world;
    tell(o.onLinks);
  };
  // A note said of the world as read (a scene that cannot be dated, say)
  // stands only while the world as last read still says it: a read that
  // brought what was missing takes it away.
  const always = () => true;
  let noteHolds = always;
  const sayNote = (text, holds = always) => {
    note = text;
    noteHolds = holds;
    answeredAt = at;
  };
  const dropNote = () => {
    note = '';
    noteHolds = always;
  };

  // --- the world in memory ------------------------------------------------
  function forget() {
    world = null;
    model = null;
    eras = [];
    eraById = new Map();
    badges = new Map();
    names = [];
    details = [];
    cast = null;
    castReady = false;
    building += 1;
    reads += 1;
  }
  const sameTable = () => (world && world.same && typeof world.same === 'object' ? world.same : {});
  function settle() {
    const placedLinks = typeof session?.placeLinks === 'function' ? session.placeLinks(links) : links.slice();
    const same = sameTable();
    settled = placedLinks.map((l) => (l && Object.hasOwn(same, l.entryId) ? { ...l, entryId: same[l.entryId] } : l));
  }
  function dismissals() {
    const map = new Map();
    for (const l of settled) {
      if (l?.how !== 'dismissed' || !l.paragraphId) continue;
      const found = namedIn(String(l.quote ?? ''), names).map((m) => m.entry.id);
      if (found.length === 0) continue;
      if (!map.has(l.paragraphId)) map.set(l.paragraphId, new Set());
      for (const id of found) map.get(l.paragraphId).add(id);
    }
    dismissedMap = map;
    return map;
  }
  const NONE = new Set();
  const dismissedIn = (pid) => dismissedMap.get(pid) ?? NONE;

  async function fill() {
    if (said?.connected && said.found && !said.busy && !world) {
      if (reading?.of !== reads) {
        reading = { of: reads, done: load(reads) };
        // Says "Loading…" meanwhile, not the state before the read.
        draw();
      }
      await reading.done;
    }
    if (!world && underlined) linksChanged();
    draw();
  }

  // Everything worked out once per world read, in slices: a big world's
  // model, eras, names and patterns held the page for up to a second.
  function* takeIn(answer) {
    const m = yield* loreSteps(answer, { write: null });
    const e = yield* erasOfSteps(m.entries());
    const n = yield* namesOfSteps([...m.entries(), ...e], Array.isArray(answer.details) ? answer.details : []);
    // With the names, not at the first drawing that matches a paragraph.
    yield* prepareNamesSteps(n);
    return { model: m, eras: e, names: n };
  }

  async function load(mine) {
    const current = () => mine === reads;
    try {
      const answer = await o.read();
      if (!current()) return;
      const read = answer && typeof answer === 'object' ? answer : { entries: [], details: [] };
      const taken = await inSlices(takeIn(read), current);
      if (!taken) return;
      // The rows as read are let go once taken in: a big world's model and
      // names are already as big again, and the page's collections of
      // garbage take longer the more it holds.
      world = { ...read, entries: null, details: null };
      readStamp = said.changed;
      worldVersion += 1;
      ({ model, eras, names } = taken);
      eraById = new Map(eras.map((e) => [e.id, e]));
      badges = new Map();
      details = model.details();
      await reloadScenes();
      const rows = await o.readLinks?.();
      if (!current()) return;
      links = Array.isArray(rows) ? rows.slice() : [];
      linksVersion += 1;
      linksRead = true;
      settle();
      linksChanged();
      reindex();
      lowerCase(world);
    } catch (e) {
      if (current()) said = { ...said, trouble: errorText(e) };
    } finally {
      if (reading?.of === mine) reading = null;
    }
  }

  async function reloadScenes() {
    const rows = await o.sceneLore?.();
    scenes = new Map((Array.isArray(rows) ? rows : []).filter((s) => s && s.sceneId).map((s) => [s.sceneId, s]));
    scenesVersion += 1;
  }

  // The lower-case rule refines names already drawn, so its slices wait for
  // the writer's hands to be still: for a big world they make and let go of
  // a list of every name, and the collections of that garbage held keys.
  async function lowerCase(asked) {
    if (typeof o.ordinary !== 'function') return;
    const still = () => world === asked;
    let lowered;
    try {
      const words = await inSlices(wordsToCheckSteps(names), still, null, whenIdle);
      if (!words) return;
      const ordinary = await o.ordinary(words);
      if (!still()) return;
      lowered = await inSlices(lowerNames(names, new Set(Array.isArray(ordinary) ? ordinary : [])), still, null, whenIdle);
    } catch {
      return;
    }
    if (!lowered) return;
    names = lowered;
    reindex();
    linksChanged();
    drawWhenFree();
  }
  function* lowerNames(old, ordinary) {
    return yield* prepareNamesSteps(yield* allowLowerCaseSteps(old, ordinary));
  }

  // --- the scene index, rebuilt in idle slices ----------------------------
  // Yielded before the drawing, which may take a slice's whole budget by
  // itself: it starts a slice of its own rather than running after others' work.
  const ALONE = Symbol('alone');
  function reindex() {
    if (!world || !session?.book) return;
    const mine = ++building;
    dismissals();
    const next = createCast(names, { dismissed: dismissedIn });
    const steps = finished(next);
    // A slice ends when a step as long as the recent longest would no longer
    // fit in it, not once it has run over. The estimate fades, so that one
    // slow step (code not yet compiled) does not shrink every slice after
    // it. A step the engine paused in (a collection of what the build keeps)
    // comes again every few slices, unannounced: room for one as long is
    // kept at each slice's end, fading slice by slice, not step by step.
    let longest = 0;
    let pause = 0;
    const slice = (budget) => {
      if (mine !== building) return;
      pause *= 0.8;
      const end = performance.now() + budget;
      for (;;) {
        const started = performance.now();
        const step = steps.next();
        if (step.done) return;
        const now = performance.now();
        longest = Math.max(now - started, longest * 0.95);
        pause = Math.max(pause, now - started);
        if (step.value === ALONE || now + Math.max(longest, pause) >= end) break;
      }
      whenIdle(slice);
    };
    whenIdle(slice);
  }
  // The build, then the work that follows it, each in a step of its own so
  // that no slice takes the index, the scene's lines and the drawing at once.
  function* finished(next) {
    // The caret's live text first, as the build starts: the book's copy may
    // be older. Not as the build is asked for: a paragraph just divided or
    // joined asks for it before the caret is told where it is now, and the
    // text it still holds then names what went down into the lower half.
    if (at && sceneId) next.set(at, sceneId, saying || textOf(at));
    yield* next.build(session.book);
    cast = next;
    castReady = true;
    castVersion += 1;
    memo = new Map();
    // A pointer already resting on a row was told nothing of where its entry
    // is named while the index was being built: it is told now.
    if (lit) tell(o.onHover, lit);
    yield;
    const inScene = sceneCast();
    yield;
    // The rows' badges ahead of the drawing, which then only copies them.
    for (const e of inScene) {
      badgeOf(e);
      yield;
    }
    peopleLines(inScene);
    yield ALONE;
    drawWhenFree();
  }
  function remember(key, work) {
    if (memo.has(key)) return memo.get(key);
    if (memo.size >= MEMO_LIMIT) memo = new Map();
    const v = work();
    memo.set(key, v);
    return v;
  }

  // The links are the book's own rows, read with the book whether or not its
  // world file can be read (a drive not plugged in, a renamed file): handed
  // to the session, they are carried through every edit and written where
  // their words went, as marks are, and stand right when the world is back.
  async function readBookLinks() {
    const since = linksVersion;
    let rows;
    try {
      rows = await o.readLinks?.();
    } catch {
      return;
    }
    if (since !== linksVersion) return;
    links = Array.isArray(rows) ? rows.slice() : [];
    linksVersion += 1;
    linksRead = true;
    settle();
    linksChanged();
  }

  // --- refreshing and watching --------------------------------------------
  async function refresh({ reread = false } = {}) {
    if (!live) {
      draw();
      return;
    }
    if (!linksRead) await readBookLinks();
    if (reread) forget();
    let answer;
    try {
      answer = { ...DOWN, ...(await o.state()) };
    } catch (e) {
      answer = { ...DOWN, trouble: errorText(e) };
    }
    // A world file its program holds locked (while saving, say) was not looked
    // into: what is known stays as it is, and the watch looks again at its
    // next tick, whether or not the tab is on screen.
    busy = !!answer.busy;
    if (busy && said) {
      draw();
      return;
    }
    said = answer;
    tell(o.onState, said);
    // Whenever the stamp differs from the one the world was read at, read it
    // again: a file that vanished and came back changed is no stale world.
    // A file that will not open as a world now is no world to go on showing.
    if (world && (said.changed !== readStamp || said.trouble)) forget();
    await fill();
  }
  const somethingOpen = () =>
    !!host.querySelector('.lore-pick') || !!document.querySelector('.dp-veil') || !!menu || !!o.menuOpen?.();
  const onScreen = () => host.getClientRects().length > 0;
  if (live) {
    setInterval(() => {
      if ((busy || onScreen()) && !somethingOpen()) refresh();
    }, WATCH_MS);
    globalThis.addEventListener?.('focus', () => {
      if (!somethingOpen()) refresh();
    });
  }

  // --- connecting and disconnecting ---------------------------------------
  async function connect() {
    let path;
    try {
      path = await o.pick();
    } catch (e) {
      return failConnect(e);
    }
    if (!path) return;
    try {
      said = { ...DOWN, ...(await o.connect(path)) };
    } catch (e) {
      return failConnect(e);
    }
    busy = !!said.busy;
    tell(o.onState, said);
    forget();
    hushed = false;
    await fill();
  }
  function failConnect(e) {
    drawnFor = null;
    host.replaceChildren(trouble(errorText(e)), act('Try another file', connect));
  }
  async function disconnect(clearLinks) {
    try {
      said = { ...DOWN, ...(await o.drop(clearLinks)) };
    } catch (e) {
      host.append(trouble(errorText(e)));
      return;
    }
    tell(o.onState, said);
    forget();
    card.forget();
    // Links kept stay the book's, carried with their words until it is
    // connected again.
    if (clearLinks) {
      links = [];
      linksVersion += 1;
    }
    settle();
    asked = false;
    hushed = false;
    linksChanged();
    draw();
  }

  // --- links --------------------------------------------------------------
  const linkOf = (paragraphId, from, to, text, entryId, how) => ({
    id: newId(),
    paragraphId,
    entryId,
    how,
    from,
    to,
    quote: text.slice(from, to),
    ...contextOf(text, from, to),
    at: new Date().toISOString(),
  });
  const textOf = (pid) => {
    if (pid === at && saying) return saying;
    return paragraphsOf(session?.book ?? { chapters: [] }).find((p) => p.id === pid)?.text ?? '';
  };
  async function keep(link) {
    await o.putLink(link);
    links.push(link);
    linksVersion += 1;
    settle();
  }
  async function notThis(match) {
    const text = textOf(at);
    try {
      await keep(linkOf(at, match.at, match.at + match.text.length, text, '', 'dismissed'));
      reindex();
      linksChanged();
    } catch (e) {
      sayNote(errorText(e));
    }
    draw();
  }
  async function bringBack(link) {
    try {
      await o.dropLink(link.id);
      links = links.filter((l) => l.id !== link.id);
      linksVersion += 1;
      settle();
      reindex();
      linksChanged();
    } catch (e) {
      sayNote(errorText(e));
    }
    draw();
  }
  async function add(words) {
    dropNote();
    answeredAt = at;
    if (!words) sayNote('Highlight a name or event in one paragraph first.');
    else if (!said?.connected) sayNote('Connect a world first.');
    else if (!said.found) sayNote('World file not found. Nothing added.');
    else {
      try {
        if (!world) await fill();
        const entry = entryNamed(words.quote, names);
        const entryId = entry ? entry.id : newId();
        const link = { id: newId(), paragraphId: words.paragraphId, entryId, how: 'added', from: words.from, to: words.to, quote: words.quote, before: words.before, after: words.after, at: new Date().toISOString() };
        await keep(link);
        linksChanged();
        if (entry) await o.openEntry(entry.id);
        else await o.addEntry(words.quote, entryId);
      } catch (e) {
        sayNote(errorText(e));
      }
    }
    drawnFor = null;
    draw();
  }

  // --- following the caret ------------------------------------------------
  function show(paragraphId, text = '', scene = null) {
    const same = paragraphId === at && scene === sceneId;
    const changed = text !== saying;
    at = paragraphId ?? null;
    saying = text ?? '';
    sceneId = scene ?? null;
    if (same && changed) {
      clearTimeout(pause);
      pause = setTimeout(() => {
        pause = null;
        draw();
      }, PAUSE_MS);
      return;
    }
    if (same && pause) return;
    clearTimeout(pause);
    pause = null;
    draw();
  }

  // --- drawing ------------------------------------------------------------
  const entryById = (id) => model?.entry(id) ?? eraById.get(id) ?? null;
  function badgeOf(entry) {
    let drawn = badges.get(entry.id);
    if (!drawn) badges.set(entry.id, (drawn = entryIcon(entry, model)));
    return drawn.cloneNode(true);
  }
  // The caret paragraph is matched again only when its words or the names changed.
  function matchesIn(text) {
    if (matched.text !== text || matched.names !== names) matched = { text, names, matches: namedIn(text, names) };
    return matched.matches;
  }
  const live_ = (e) => e && !e.removed;

  function keyNow() {
    const row = sceneId ? scenes.get(sceneId) : null;
    return JSON.stringify([
      at,
      saying,
      sceneId,
      said?.path,
      said?.found,
      said?.changed,
      said?.connected,
      said?.trouble,
      said?.busy,
      !!world,
      !!reading,
      scenes.size,
      row ? [row.date?.world, row.date?.at, row.date?.calendar, row.end?.at, row.end?.calendar, row.placeId] : null,
      hushed,
      asked,
      note,
      links.length,
      castVersion,
      worldVersion,
      showingMore(),
      card.key(),
    ]);
  }

  function draw() {
    card.left(sceneId);
    if (note && (answeredAt !== at || !noteHolds())) dropNote();
    const key = keyNow();
    if (key === drawnFor) return;
    drawnFor = key;
    drawStarted = performance.now();
    drawing += 1;
    // This drawing is the one a closed menu would have asked for.
    heldDrawing = false;
    closeMenu();
    // The lit row goes with this drawing.
    light(null);
    const out = [];
    if (!live) out.push(quiet(HARNESS));
    else if (!said) out.push(quiet('Loading…'));
    else if (!said.connected) {
      out.push(quiet(said.installed ? 'No world connected.' : 'Sagery isn’t installed. You can still connect a world file.'));
      if (said.trouble) out.push(trouble(said.trouble));
      out.push(act('Connect a world file…', connect));
      if (note) out.push(trouble(note));
    } else if (!said.found && hushed) {
      out.push(quiet('World file not found. Links are kept.'), act('Reconnect…', connect, { className: 'lore-do lore-quietly' }));
    } else if (!said.found) {
      out.push(el('p', 'lore-ask', 'World file not found. Reconnect?'));
      if (said.trouble) out.push(trouble(said.trouble));
      out.push(el('p', 'lore-path', said.path));
      const row = el('div', 'lore-row');
      row.append(
        act('Browse…', connect),
        act('Cancel', () => {
          hushed = true;
          draw();
        }, { className: 'lore-do lore-flat' }),
      );
      out.push(row, quiet('Links are kept either way.'));
      if (note) out.push(trouble(note));
    } else {
      out.push(head());
      const finder = card.finder();
      if (finder) out.push(finder);
      if (!world && (reading || said.busy)) out.push(quiet('Loading…'));
      else if (!world) {
        out.push(trouble(said.trouble || 'That world file could not be read.'));
        out.push(
          act('Try again', () => {
            forget();
            fill();
          }),
        );
      } else if (!at) out.push(quiet('Click in a paragraph to see its lore.'));
      else out.push(...paragraphView());
      if (asked) out.push(disconnectQuestion());
    }
    host.replaceChildren(...out);
  }

  function head() {
    const h = el('div', 'lore-head');
    h.append(el('span', 'lore-world', said.name || 'The world'));
    const more = button('lore-menu-button', 'More', 'More');
    more.textContent = '⋯';
    more.addEventListener('click', () => (menu ? closeMenu() : openMenu(more)));
    h.append(more);
    return h;
  }

  // Work that finishes in the background (the index, the lower-case rule)
  // draws once the writer's ⋯ menu is closed: a drawing replaces the menu's
  // button, and the menu went with it from under the writer's keys.
  function drawWhenFree() {
    if (menu) heldDrawing = true;
    else draw();
  }
  function closeMenu() {
    menu?.remove();
    menu = null;
    if (!heldDrawing) return;
    heldDrawing = false;
    // After the task that closed it: a chosen row's own drawing goes first.
    setTimeout(draw, 0);
  }
  function openMenu(anchor) {
    closeMenu();
    menu = el('div', 'lore-menu');
    menu.setAttribute('role', 'menu');
    const item = (label, run, enabled = true, ticked = null) => {
      const b = button('lore-menu-item', null, null);
      b.setAttribute('role', ticked === null ? 'menuitem' : 'menuitemcheckbox');
      if (ticked !== null) b.setAttribute('aria-checked', String(ticked));
      b.textContent = label;
      b.disabled = !enabled;
      followPointer(b, () => !b.disabled);
      b.addEventListener('click', async () => {
        closeMenu();
        try {
          await run();
        } catch (e) {
          sayNote(`${bareLabel(label)} failed: ${errorText(e)}`);
          drawnFor = null;
          draw();
        }
      });
      menu.append(b);
    };
    item('Open in Sagery', () => o.openEntry(''));
    menu.append(el('hr', 'lore-rule'));
    const scene = !!(sceneId && model && world);
    item('Change this scene’s date…', () => card.openDate(host.querySelector('.lore-when')), scene);
    item('Change this scene’s location…', () => card.togglePlaces(), scene);
    item('Something changes for someone…', () => card.toggleFinder(), scene && !!at);
    item(
      'Show more about the scene',
      () => {
        writePref(MORE, showingMore() ? 'off' : 'on');
        draw();
      },
      !!world,
      showingMore(),
    );
    menu.append(el('hr', 'lore-rule'));
    item('Disconnect from this world…', () => {
      asked = true;
      draw();
    });
    anchor.after(menu);
    // The keys walk its rows as in the window's menus; Escape gives the
    // focus back to the button that opened it.
    const rows = () => [...menu.querySelectorAll('.lore-menu-item:not(:disabled)')];
    menu.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        closeMenu();
        showFocus(anchor);
      } else if (!stepFocus(rows(), e)) return;
      e.preventDefault();
      e.stopPropagation();
    });
    rows()[0]?.focus();
  }

  function disconnectQuestion() {
    const box = el('div', 'lore-foot');
    box.append(el('p', 'lore-ask', 'Disconnect this book?'));
    const row = el('div', 'lore-row');
    row.append(
      act('Keep links', () => disconnect(false), { className: 'lore-do lore-first', title: 'Links return if you reconnect.' }),
      act('Clear links and dates', () => disconnect(true), { className: 'lore-do', title: 'Removes every link and scene date in this book. Can’t be undone.' }),
      act('Cancel', () => {
        asked = false;
        draw();
      }, { className: 'lore-do lore-flat' }),
    );
    box.append(row, quiet('Clearing can’t be undone.'));
    return box;
  }

  function paragraphView() {
    const out = [...card.card()];
    const text = saying || textOf(at);
    const no = dismissals().get(at) ?? NONE;
    const matches = matchesIn(text).filter((m) => !no.has(m.entry.id));
    const found = matches.map((m) => entryById(m.entry.id)).filter(live_);
    if (sceneId && cast) cast.set(at, sceneId, text, found.map((e) => e.id));
    const inScene = sceneCast();
    const redate = card.redate();
    if (redate) out.push(redate);
    if (showingMore()) out.push(card.more(found, inScene));
    const list = [...inScene];
    for (const e of found) if (!list.some((x) => x.id === e.id)) list.push(e);
    const here = new Set(found.map((e) => e.id));
    const mine = settled.filter((l) => l?.how === 'dismissed' && l.paragraphId === at);
    if (list.length === 0) {
      if (mine.length > 0) out.push(quiet('All names here were set aside.'));
      else if (sceneId && !castReady) out.push(quiet('Loading scene…'));
      else {
        const n = model.entries().length;
        out.push(quiet(`No names from the world in this scene. ${n} ${n === 1 ? 'entry' : 'entries'} checked.`));
      }
    } else out.push(listOf(list, here, matches));
    for (const l of mine) out.push(act(`Bring back “${l.quote}”`, () => bringBack(l), { className: 'lore-do lore-set-aside lore-quietly' }));
    for (const line of [...clashLines(found), ...peopleLines(inScene)]) out.push(el('p', 'lore-clash', line));
    if (note) out.push(trouble(note));
    return out;
  }

  // The entries the caret's scene names, by name, once the index is whole.
  function sceneCast() {
    if (!sceneId || !castReady) return [];
    const ids = [...cast.inScene(sceneId)].sort();
    return remember(`scene|${castVersion}|${worldVersion}|${sceneId}|${ids.join(',')}`, () =>
      ids
        .map(entryById)
        .filter(live_)
        .sort(byName),
    );
  }

  function clashLines(found) {
    const row = sceneId ? scenes.get(sceneId) : null;
    if (!row?.date || !model) return [];
    const scene = placed(model, row.date);
    if (!scene) return [];
    const people = found.map((e) => ({
      id: e.id,
      name: e.name,
      first: e.starts ? placed(model, e.starts) : null,
      second: e.ends ? placed(model, e.ends) : null,
    }));
    return clashesAt(scene, people, { yearSeconds: yearSeconds(model, row.date) }).map((c) => c.said);
  }

  // Two places at once, where the world program has somebody, one item in
  // two hands: only once the index is whole.
  function peopleLines(everyone) {
    if (!sceneId || !castReady) return [];
    const people = everyone.filter((e) => e.type === 'character');
    if (people.length === 0) return [];
    const key = `lines|${castVersion}|${worldVersion}|${scenesVersion}|${sceneId}|${people.map((p) => p.id).join(',')}`;
    return remember(key, () =>
      sceneLines(model, {
        cast,
        scenes,
        people,
        row: scenes.get(sceneId) ?? null,
        chapters: session?.book?.chapters ?? [],
        details,
        characters: model.idsOf('character'),
      }),
    );
  }

  function listOf(list, here, matches) {
    const box = el('div', 'lore-list');
    const groups = new Map();
    for (const e of list) {
      const k = GROUPS.includes(e.type) ? e.type : '~other';
      if (!groups.has(k)) groups.set(k, []);
      groups.get(k).push(e);
    }
    const order = [...GROUPS, '~other'].filter((k) => groups.has(k));
    const rows = [];
    for (const k of order) {
      const g = el('section', 'lore-group');
      g.append(el('h3', 'lore-title', k === 'era' ? 'Eras' : TYPE[k] ? TYPE[k].plural : 'Other'));
      for (const e of groups.get(k)) rows.push([g, e]);
      box.append(g);
    }
    let next = 0;
    const rowsUntil = (end) => {
      do {
        const [g, e] = rows[next++];
        g.append(rowOf(e, here.has(e.id), matches.find((m) => m.entry.id === e.id)));
      } while (next < rows.length && performance.now() < end);
    };
    rowsUntil(drawStarted + ROWS_MS);
    const mine = drawing;
    const more = (budget) => {
      if (mine !== drawing) return;
      // A slice of rows alone keeps to the rows' share too: the first rows
      // drawn are the slowest, and one more always goes in.
      rowsUntil(performance.now() + Math.min(budget, ROWS_MS));
      if (next < rows.length) whenIdle(more);
    };
    if (next < rows.length) whenIdle(more);
    box.addEventListener('pointerleave', () => light(null));
    return box;
  }

  function rowOf(entry, isHere, match) {
    const row = el('div', isHere ? 'lore-item' : 'lore-item is-away');
    const b = button('lore-entry', null, `Open ${entry.name} in Sagery`);
    b.append(badgeOf(entry), el('span', 'lore-name', entry.name));
    if (entry.kind) b.append(el('span', 'lore-kind', entry.kind));
    if (entry.summary) b.append(el('span', 'lore-summary', entry.summary));
    b.addEventListener('click', async () => {
      try {
        await o.openEntry(entry.id);
      } catch (e) {
        sayNote(errorText(e));
        draw();
      }
    });
    row.append(b);
    const acts = el('div', 'lore-acts');
    // A pointer's click counts only on an action the pointer moved onto: one
    // that showed up, or was drawn anew, under a pointer at rest was not
    // what the writer aimed at, and "Not this" writes to the book.
    let aimed = null;
    acts.addEventListener('pointermove', (e) => (aimed = e.target.closest('button')));
    row.addEventListener('pointerleave', () => (aimed = null));
    const onAim = (then) => (e) => {
      if (e.detail > 0 && aimed !== e.currentTarget) return;
      then();
    };
    if (entry.type === 'character' && at && sceneId) {
      acts.append(act('Changes here…', onAim(() => card.changesHere(entry.id)), { className: 'lore-act', title: `Record a change for ${entry.name} at this paragraph` }));
    }
    if (match) acts.append(act('Not this', onAim(() => notThis(match)), { className: 'lore-act lore-not', title: `These words are not ${entry.name}` }));
    if (acts.childElementCount) {
      row.append(acts);
      row.classList.add('has-acts');
    }
    row.addEventListener('pointerenter', () => light(entry));
    row.addEventListener('pointerleave', () => light(null));
    return row;
  }

  host.addEventListener('pointerleave', () => light(null));
  walkByKeys(host);
  // A row taken away under the pointer never says the pointer left it, nor
  // does the panel always: the light goes off wherever the pointer goes
  // next outside the panel.
  document.addEventListener('pointerover', (e) => {
    if (lit && !(e.target instanceof Node && host.contains(e.target))) light(null);
  });

  const card = createSceneCard({
    options: o,
    now: () => ({
      model,
      world,
      eras,
      scenes,
      sceneId,
      at,
      saying,
      details,
      session,
      textOf,
      cast,
      castReady,
      remember,
      versions: { cast: castVersion, world: worldVersion, scenes: scenesVersion },
    }),
    reloadScenes,
    sayNote,
    redraw: () => draw(),
  });

  // --- what the window asks -----------------------------------------------
  const liveIds = () => new Set([...(model?.entries() ?? []).map((e) => e.id), ...eras.map((e) => e.id)]);
  const panel = {
    show,
    refresh,
    add,
    // Answered from the scene index, which holds every paragraph's names:
    // a hover costs the paragraphs naming the entry, never a walk over the
    // book. Until the first index is whole it says nothing.
    whereIs(entry) {
      const id = entry?.id;
      if (!id || !castReady) return { chapters: [], paragraphs: [] };
      return cast.whereIs(id);
    },
    drawable() {
      if (!world) return [];
      const ids = liveIds();
      return settled.filter((l) => l?.how === 'added' && ids.has(l.entryId));
    },
    named() {
      if (!world || names.length === 0) return null;
      return { names, dismissed: dismissals() };
    },
    resettle() {
      settle();
      reindex();
    },
  };
  draw();
  return panel;
}
