// The spine, the left column: the book's chapters, the scenes of the chapter
// on the page, word targets, today's words and the switch for removed
// paragraphs. Nothing in it is stored of its own: every draw reads the book
// afresh, and moving a row moves the writing through the session, so the list
// and the prose can never disagree. Chapters and scenes are the same
// material, so one drag moves them between levels. The rules its rows follow
// and the drawings they carry are in spine-parts.js.

import { SPINE_MIME } from '../../core/editor/carry.js';
import { scenes as scenesOf, locateScene, wordTarget } from '../../core/model/book.js';
import { countWords } from '../../core/model/proof.js';
import { button, el, wordButton } from '../kit/dom.js';
import { PENCIL, SCISSORS, TARGET, grouped, paintRing, parseTarget, ring, sceneLabel, sceneWords, small } from './spine-parts.js';

export const TODAY = ':today';

// ---- the column

/**
 * Builds the spine in `root` and draws it at once. `handlers`: chapterId,
 * onOpenChapter, onGoTo, onStructureChanged, onChapterRenamed, onCutScene,
 * onTargetChanged, words, today, setTodayTarget. `cuts`: {count, showing, toggle}.
 * Answers {draw, refresh, lit, startRenaming}.
 */
export function createSpine(root, session, handlers, cuts = {}) {
  const h = handlers;
  let carrying = null;
  let editingTarget = null;
  let list = null;

  // A field being typed in ({field, done, …}), taken before its row is thrown
  // away: what it holds, so that its successor on a new row takes it up as
  // the writer left it. The old field, leaving the page, keeps nothing.
  function takenOff(open) {
    if (!open || open.done) return null;
    open.done = true;
    const f = open.field;
    return { ...open, value: f.value, start: f.selectionStart, end: f.selectionEnd, focused: document.activeElement === f };
  }
  function takeUp(field, held) {
    field.value = held.value;
    if (!held.focused) return;
    field.focus();
    field.setSelectionRange(held.start, held.end);
  }

  // Anything on a row that is not the row itself: using it neither opens
  // nor drags the row.
  const ownEvents = (node) => {
    for (const type of ['click', 'dblclick', 'keydown']) node.addEventListener(type, (e) => e.stopPropagation());
    return node;
  };
  const iconButton = (className, label, shapes, act) => {
    const b = ownEvents(button(`spine-tool ${className}`, label, label));
    b.append(small(shapes));
    b.addEventListener('click', act);
    return b;
  };

  // One structural change: the shell puts the right chapter on the page again.
  function act(change) {
    const answer = change();
    session.flush();
    h.onStructureChanged?.(typeof answer === 'string' ? answer : null);
  }

  // ---- dragging

  function dropTarget(node, accepts, onDrop) {
    node.addEventListener('dragover', (e) => {
      if (!carrying || !accepts(carrying)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
      node.classList.add('is-lit');
    });
    node.addEventListener('dragleave', () => node.classList.remove('is-lit'));
    node.addEventListener('drop', (e) => {
      node.classList.remove('is-lit');
      if (!carrying || !accepts(carrying)) return;
      e.preventDefault();
      const what = carrying;
      onDrop(what);
    });
  }

  function draggable(row, kind, id) {
    row.draggable = true;
    // A drag that starts on a tool of the row is no drag of the row.
    let onTool = false;
    row.addEventListener('mousedown', (e) => (onTool = e.target instanceof Element && !!e.target.closest('button, input')), true);
    row.addEventListener('dragstart', (e) => {
      if (onTool) {
        e.preventDefault();
        return;
      }
      carrying = { kind, id };
      row.classList.add('is-carried');
      root.classList.add('is-carrying');
      if (e.dataTransfer) {
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData(SPINE_MIME, id);
      }
    });
    row.addEventListener('dragend', () => {
      carrying = null;
      draw();
    });
  }

  // Before `beforeId` (a chapter, or null for last), at chapter level.
  function chapterLine(beforeId) {
    const line = el('div', 'drop-line is-chapter-level');
    line.setAttribute('aria-hidden', 'true');
    dropTarget(
      line,
      () => true,
      (what) => {
        if (what.kind === 'chapter') act(() => void session.moveChapter(what.id, { before: beforeId }));
        else act(() => session.promoteScene(what.id, { before: beforeId })?.id ?? null);
      },
    );
    return line;
  }

  // Before `beforeId` (a scene of the open chapter, or null for its end).
  function sceneLine(openId, beforeId) {
    const line = el('div', 'drop-line is-scene-level');
    line.setAttribute('aria-hidden', 'true');
    const where = beforeId ? { before: beforeId } : { toChapterId: openId };
    dropTarget(
      line,
      () => true,
      (what) => {
        if (what.kind === 'scene') act(() => void session.moveScene(what.id, where));
        else {
          const into = beforeId ? { before: beforeId } : { intoChapterId: openId };
          // A refused demotion follows nothing: the open chapter goes back on the page.
          act(() => (session.demoteChapter(what.id, into) ? openId : null));
        }
      },
    );
    return line;
  }

  // ---- renaming in place

  // The rename under way, if any. The spine is drawn again whenever the book
  // moves on (a settle, the word count after a pause), and the field goes
  // with the old rows: it comes back on the new row as the writer left it.
  let renaming = null; // {kind, id, field, done}

  function rename(row, nameNode, { kind, id, title, placeholder, keep }, carried = null) {
    const field = el('input', 'spine-rename');
    field.type = 'text';
    field.value = title;
    field.placeholder = placeholder;
    field.spellcheck = false;
    ownEvents(field);
    const self = { kind, id, field, done: false };
    renaming = self;
    const finish = (keeping) => {
      if (self.done) return;
      self.done = true;
      renaming = null;
      if (keeping) {
        const typed = field.value.trim();
        if (typed !== title.trim()) {
          keep(typed);
          session.flush();
        }
      }
      draw();
    };
    field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        finish(true);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        finish(false);
      }
    });
    field.addEventListener('blur', () => finish(true));
    row.draggable = false;
    row.classList.add('is-renaming');
    nameNode.replaceWith(field);
    if (carried) takeUp(field, carried);
    else {
      field.focus();
      field.select();
    }
  }

  function carryRename() {
    const held = takenOff(renaming);
    renaming = null;
    return held;
  }

  function resumeRename(c) {
    const rows = list.querySelectorAll(c.kind === 'chapter' ? '.spine-chapter' : '.spine-scene');
    const row = [...rows].find((r) => r.dataset.id === c.id);
    const name = row?.querySelector('.spine-name');
    if (!name) return;
    if (c.kind === 'chapter') {
      const ch = session.book.chapters.find((x) => x.id === c.id);
      if (ch) renameChapter(row, name, ch, c);
    } else {
      const sc = scenesOf(locateScene(session.book, c.id)?.chapter).find((s) => s.id === c.id);
      if (sc) renameScene(row, name, sc, c);
    }
  }

  function renameChapter(row, nameNode, ch, carried = null) {
    rename(row, nameNode, {
      kind: 'chapter',
      id: ch.id,
      title: ch.title,
      placeholder: 'Untitled chapter',
      keep: (typed) => {
        session.renameChapter(ch.id, typed);
        // The page holds its own copy of the open chapter's title.
        h.onChapterRenamed?.(ch.id, typed);
      },
    }, carried);
  }

  function renameScene(row, nameNode, sc, carried = null) {
    rename(row, nameNode, {
      kind: 'scene',
      id: sc.id,
      title: sc.title,
      placeholder: sc.opening ? sceneLabel(sc.opening) : 'Scene name',
      keep: (typed) => session.renameScene(sc.id, typed),
    }, carried);
  }

  // ---- rows

  // A redraw between a row's press and its release replaces the row, and the
  // click then reaches no row at all: the press keeps what its row does, and
  // a release over the column gives the click to it.
  let pressed = null; // {row, open}
  let clicked = false;
  root.addEventListener('pointerup', (e) => {
    const was = pressed;
    pressed = null;
    if (!was || was.row.isConnected || e.button !== 0) return;
    clicked = true;
    setTimeout(() => (clicked = false));
    was.open();
  });

  function keysOpen(row, open) {
    row.tabIndex = 0;
    row.addEventListener('pointerdown', (e) => {
      const onTool = e.target instanceof Element && e.target.closest('button, input') !== null;
      pressed = e.button === 0 && !onTool ? { row, open } : null;
    });
    row.addEventListener('click', () => {
      if (!clicked) open();
    });
    row.addEventListener('keydown', (e) => {
      if (e.target !== row || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      open();
    });
  }

  // A name runs the way its first letter is written, so one too long for
  // the row is cut at its end: an Arabic scene shows its opening words.
  function nameOf(text) {
    const name = el('span', 'spine-name', text);
    name.dir = 'auto';
    return name;
  }

  function chapterRow(ch, open) {
    const row = el('div', `spine-chapter${open ? ' is-open' : ''}`);
    row.dataset.id = ch.id;
    row.setAttribute('role', 'button');
    const name = nameOf(ch.title || 'Untitled chapter');
    if (!ch.title) name.classList.add('is-untitled');
    row.append(name);
    const tools = el('span', 'spine-tools');
    const target = wordTarget(ch.wordTarget);
    if (target > 0) {
      row.classList.add('has-target');
      const r = ring();
      const numbers = ownEvents(button('spine-numbers', '', 'Change chapter word target'));
      numbers.addEventListener('click', () => editTarget(ch.id));
      tools.append(r, numbers);
      paintChapter(row, ch, r, numbers);
    } else {
      const n = ch.scenes.length;
      const figure = el('span', 'spine-figure', String(n));
      figure.title = n === 1 ? '1 scene' : `${grouped(n)} scenes`;
      tools.append(
        figure,
        iconButton('spine-set-target', 'Set chapter word target', TARGET, () => editTarget(ch.id)),
      );
    }
    tools.append(iconButton('spine-pencil', 'Rename chapter', PENCIL, () => renameChapter(row, name, ch)));
    row.append(tools);
    keysOpen(row, () => h.onOpenChapter?.(ch.id));
    row.addEventListener('dblclick', () => renameChapter(row, name, ch));
    draggable(row, 'chapter', ch.id);
    dropTarget(
      row,
      (what) => what.kind === 'scene' || what.id !== ch.id,
      (what) => {
        if (what.kind === 'scene') act(() => void session.moveScene(what.id, { toChapterId: ch.id }));
        else act(() => (session.demoteChapter(what.id, { intoChapterId: ch.id }) ? ch.id : null));
      },
    );
    return row;
  }

  function paintChapter(row, ch, r = row.querySelector('.ring'), numbers = row.querySelector('.spine-numbers')) {
    const target = wordTarget(ch.wordTarget);
    if (!r || !numbers || target <= 0) return;
    const words = h.words?.(ch.id) ?? 0;
    const met = words >= target;
    row.classList.toggle('is-met', met);
    paintRing(r, words / target);
    numbers.textContent = `${grouped(words)} / ${grouped(target)}`;
    numbers.setAttribute('aria-label', `${grouped(words)} of ${grouped(target)} words. Change the target`);
  }

  function armScissors(b, words) {
    b.classList.add('is-armed');
    b.replaceChildren(`Cut ${grouped(words)}?`);
    const tip =
      words === 1
        ? 'Click again to cut. 1 word goes to “Show removed paragraphs”.'
        : `Click again to cut. ${grouped(words)} words go to “Show removed paragraphs”.`;
    b.title = tip;
  }

  function disarmScissors(b) {
    if (!b.classList.contains('is-armed')) return;
    b.classList.remove('is-armed');
    b.replaceChildren(small(SCISSORS));
    b.title = 'Cut scene';
  }

  function sceneRow(sc, many) {
    const row = el('div', `spine-scene${sc.title ? ' is-named' : ''}`);
    row.dataset.id = sc.id;
    row.setAttribute('role', 'button');
    const name = nameOf('');
    row.append(name);
    const tools = el('span', 'spine-tools');
    tools.append(iconButton('spine-pencil', 'Rename scene', PENCIL, () => renameScene(row, name, sc)));
    const scissors = iconButton('spine-scissors', 'Cut scene', SCISSORS, () => {
      // Counted at the press: the row may have been drawn before the last words.
      const now = sceneWords(sc);
      if (now === 0 || scissors.classList.contains('is-armed')) {
        h.onCutScene?.(sc.id);
        return;
      }
      armScissors(scissors, now);
    });
    scissors.addEventListener('pointerleave', () => disarmScissors(scissors));
    scissors.addEventListener('blur', () => disarmScissors(scissors));
    row.addEventListener('pointerleave', () => disarmScissors(scissors));
    tools.append(scissors);
    row.append(tools);
    paintScene(row, sc, many);
    keysOpen(row, () => {
      const first = sc.paragraphs[0];
      if (first) h.onGoTo?.(first.id);
    });
    row.addEventListener('dblclick', () => renameScene(row, name, sc));
    draggable(row, 'scene', sc.id);
    return row;
  }

  // Each paragraph's words as last counted, with the text they were counted
  // in: at each count only the paragraphs written in are counted again.
  const counted = new WeakMap();
  function wordsIn(sc) {
    let n = 0;
    for (const p of sc.paragraphs) {
      let seen = counted.get(p);
      if (seen?.text !== p.text) counted.set(p, (seen = { text: p.text, words: countWords(p.text) }));
      n += seen.words;
    }
    return n;
  }

  // What a scene row says of its words: its name or opening line, and its
  // count when the chapter has more than one scene. A rename under way keeps
  // its field.
  function paintScene(row, sc, many) {
    const name = row.querySelector(':scope > .spine-name');
    if (name) {
      const label = sceneLabel(sc.name);
      const shown = label || 'Empty scene';
      if (name.textContent !== shown) name.textContent = shown;
      name.classList.toggle('is-empty', !label);
    }
    const tools = row.querySelector(':scope > .spine-tools');
    const words = many ? wordsIn(sc) : 0;
    let figure = tools.querySelector(':scope > .spine-figure');
    if (words > 0) {
      if (!figure) tools.append((figure = el('span', 'spine-figure')));
      const shown = grouped(words);
      if (figure.textContent !== shown) figure.textContent = shown;
    } else figure?.remove();
  }

  // ---- word targets

  function editTarget(who) {
    editingTarget = who;
    draw();
  }

  // The target field open, if any: like a rename, it outlives the spine
  // being drawn again (a spelling answer, a settle, the removed count), which
  // throws its old field away. The browser blurs a field taken off the page,
  // and a blur keeps what is typed: the old field is done before it goes.
  let typingTarget = null; // {who, field, done}

  function carryTarget() {
    const held = takenOff(typingTarget);
    typingTarget = null;
    return held;
  }

  function targetField(who, current) {
    const box = el('div', 'spine-target');
    const field = el('input', 'spine-target-field');
    field.type = 'text';
    field.inputMode = 'numeric';
    field.placeholder = '3,000';
    field.value = current > 0 ? grouped(current) : '';
    field.setAttribute('aria-label', who === TODAY ? 'Daily target' : 'Target');
    ownEvents(field);
    const self = { who, field, done: false };
    typingTarget = self;
    const keep = (words) => {
      if (self.done) return;
      self.done = true;
      typingTarget = null;
      editingTarget = null;
      if (words !== null) {
        if (who === TODAY) h.setTodayTarget?.(words);
        else {
          session.setWordTarget(who, words);
          session.flush();
          h.onTargetChanged?.(who);
        }
      }
      draw();
    };
    field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        keep(parseTarget(field.value));
      } else if (e.key === 'Escape') {
        e.preventDefault();
        keep(null);
      }
    });
    field.addEventListener('blur', () => keep(parseTarget(field.value)));
    box.append(el('span', 'spine-target-label', who === TODAY ? 'Daily target' : 'Target'), field, el('span', 'spine-target-unit', 'words'));
    if (current > 0) {
      const remove = ownEvents(button('spine-target-remove', 'Remove', ''));
      remove.textContent = 'Remove';
      // Pressed without first letting the field's blur keep the typed number.
      remove.addEventListener('mousedown', (e) => e.preventDefault());
      remove.addEventListener('click', () => keep(0));
      box.append(remove);
    }
    return { box, field };
  }

  // ---- the foot

  function todayButton() {
    const b = button('spine-today', '', '');
    const r = ring();
    const line = el('span', 'spine-today-words');
    const sub = el('span', 'spine-today-sub');
    const text = el('span', 'spine-today-text');
    text.append(line, sub);
    b.append(r, text);
    b.addEventListener('click', () => editTarget(TODAY));
    paintToday(b);
    return b;
  }

  function paintToday(b = root.querySelector('.spine-today')) {
    if (!b) return;
    const said = h.today?.() ?? { words: null, target: 0 };
    const words = said.words;
    const target = wordTarget(said.target);
    const shown = words === null || words === undefined ? '—' : grouped(words);
    const line = b.querySelector('.spine-today-words');
    const sub = b.querySelector('.spine-today-sub');
    const r = b.querySelector('.ring');
    const met = target > 0 && typeof words === 'number' && words >= target;
    if (target > 0) line.textContent = `${shown} of ${grouped(target)}`;
    else line.textContent = `${shown}${words === 1 ? ' word today' : ' words today'}`;
    sub.textContent = target <= 0 ? 'Set a daily target' : met ? 'target met' : 'today';
    b.classList.toggle('is-met', met);
    r.style.display = target > 0 ? '' : 'none';
    if (target > 0) paintRing(r, (words ?? 0) / target);
    b.title = target > 0 ? 'Change daily target' : 'Set daily target';
  }

  function cutsSwitch() {
    const count = Number(cuts.count?.() ?? 0) || 0;
    const showing = !!cuts.showing?.();
    const b = button('spine-cuts', '', '');
    b.append(
      el('span', 'spine-cuts-label', `${showing ? 'Hide' : 'Show'} removed paragraphs`),
      el('span', 'spine-figure', grouped(count)),
    );
    b.disabled = count === 0;
    b.addEventListener('click', async () => {
      try {
        await cuts.toggle?.();
      } catch {
        // The label is read again below, whatever happened.
      }
      draw();
    });
    return b;
  }

  // ---- drawing

  function draw() {
    const book = session.book;
    const openId = h.chapterId?.() ?? null;
    const keptScroll = list?.scrollTop ?? 0;
    const carried = carryRename();
    const typed = carryTarget();
    root.replaceChildren();
    root.classList.add('spine');
    root.classList.toggle('is-carrying', !!carrying);

    const head = el('div', 'spine-head');
    const add = button('spine-add', 'New chapter', 'New chapter');
    add.textContent = '+';
    add.addEventListener('click', newChapter);
    head.append(el('span', 'spine-title', 'Chapters'), add);

    list = el('div', 'spine-list');
    let targetOpen = null;
    for (const ch of book.chapters) {
      list.append(chapterLine(ch.id));
      const open = ch.id === openId;
      const row = chapterRow(ch, open);
      if (carrying?.id === ch.id) row.classList.add('is-carried');
      list.append(row);
      if (editingTarget === ch.id) {
        targetOpen = targetField(ch.id, wordTarget(ch.wordTarget));
        list.append(targetOpen.box);
      }
      if (!open) continue;
      const scenes = scenesOf(ch);
      for (const sc of scenes) {
        list.append(sceneLine(ch.id, sc.id));
        const row2 = sceneRow(sc, scenes.length > 1);
        if (carrying?.id === sc.id) row2.classList.add('is-carried');
        list.append(row2);
      }
      list.append(sceneLine(ch.id, null));
      const more = wordButton('spine-new-scene', '+ New scene');
      more.addEventListener('click', () => newScene(ch.id));
      list.append(more);
    }
    list.append(chapterLine(null));
    if (book.chapters.length === 0) {
      // A book with nowhere to type yet: the way to somewhere.
      const first = wordButton('spine-new-chapter', '+ New chapter');
      first.addEventListener('click', newChapter);
      list.append(first);
    }

    const foot = el('div', 'spine-foot');
    if (editingTarget === TODAY) {
      targetOpen = targetField(TODAY, wordTarget(h.today?.()?.target));
      foot.append(targetOpen.box);
    } else {
      foot.append(todayButton());
    }
    foot.append(cutsSwitch());

    root.append(head, list, foot);
    // A new list starts at the top; asking for that anyway would make the
    // view lay the whole window out there and then.
    if (keptScroll) list.scrollTop = keptScroll;
    if (carried) resumeRename(carried);
    if (targetOpen && typed?.who === editingTarget) takeUp(targetOpen.field, typed);
    else if (targetOpen) {
      targetOpen.field.focus();
      targetOpen.field.select();
    } else {
      // Its chapter went with the redraw (a move, an undo): nothing to type into.
      editingTarget = null;
    }
  }

  function newChapter() {
    const ch = session.addChapter({ title: '' });
    session.flush();
    h.onOpenChapter?.(ch.id);
  }

  function newScene(chapterId) {
    const p = session.startScene({ chapterId });
    session.flush();
    h.onStructureChanged?.(null);
    if (p) h.onGoTo?.(p.id);
  }

  // After each count. The open chapter's scene rows follow the words typed
  // since the last draw: the log, whose growth draws the column, grows only
  // once the caret leaves the paragraphs being worked in.
  function refresh() {
    if (!list) return;
    for (const row of list.querySelectorAll('.spine-chapter.has-target')) {
      const ch = session.book.chapters.find((c) => c.id === row.dataset.id);
      if (ch) paintChapter(row, ch);
    }
    const openId = h.chapterId?.() ?? null;
    const scenes = scenesOf(session.book.chapters.find((c) => c.id === openId));
    const byId = new Map(scenes.map((sc) => [sc.id, sc]));
    for (const row of list.querySelectorAll('.spine-scene')) {
      const sc = byId.get(row.dataset.id);
      if (sc) paintScene(row, sc, scenes.length > 1);
    }
    paintToday();
  }

  function lit(ids) {
    const want = new Set(ids ?? []);
    for (const row of list?.querySelectorAll('.spine-chapter') ?? []) row.classList.toggle('is-lit-dot', want.has(row.dataset.id));
  }

  function startRenaming(sceneId) {
    draw();
    const row = [...list.querySelectorAll('.spine-scene')].find((r) => r.dataset.id === sceneId);
    const sc = scenesOf(locateScene(session.book, sceneId)?.chapter).find((s) => s.id === sceneId);
    if (row && sc) renameScene(row, row.querySelector('.spine-name'), sc);
  }

  draw();
  return { draw, refresh, lit, startRenaming };
}
