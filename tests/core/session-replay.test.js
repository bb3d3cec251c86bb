// The property that catches most identity and ordering faults: whatever the
// writer does, replaying the committed log gives the live book once it has
// settled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { materialise, paragraphs } from '../../core/model/book.js';
import { harness, seeded, pageOf, settledView } from './session-helpers.js';

const SEEDS = process.env.SEEDS ? Array.from({ length: Number(process.env.SEEDS) }, (_, i) => i + 1) : [1, 2, 3, 7, 42, 1234, 99991];
const WORDS = ['the', 'quiet', 'harbour', 'lamp', 'of', 'night', 'she', 'said', '\u{1F30A}', 'é'];

function script(seed, steps) {
  const rnd = seeded(seed);
  const { session: s, log, now } = harness();
  const everRemoved = new Set();
  const trail = [];

  const chapters = () => s.book.chapters;
  const allScenes = () => chapters().flatMap((c) => c.scenes);
  const allParas = () => paragraphs(s.book);
  const somePara = () => (allParas().length ? rnd.pick(allParas()) : null);
  const someScene = () => (allScenes().length ? rnd.pick(allScenes()) : null);
  const someChapter = () => (chapters().length ? rnd.pick(chapters()) : null);
  const words = () => Array.from({ length: 1 + rnd.int(4) }, () => rnd.pick(WORDS)).join(' ');
  const someMarks = (text) => {
    if (!text.length || rnd.chance(0.6)) return null;
    const from = rnd.int(text.length);
    return [{ from, to: from + 1 + rnd.int(text.length - from), type: rnd.pick(['em', 'strong']) }];
  };
  const newText = (old) => {
    switch (rnd.int(4)) {
      case 0:
        return `${old} ${words()}`.trim();
      case 1:
        return old.slice(0, rnd.int(old.length + 1));
      case 2:
        return '';
      default:
        return words();
    }
  };

  function checkSettled(when) {
    const replay = materialise(log, { id: s.book.id, title: s.book.title });
    assert.deepEqual(replay, settledView(s.book), `seed ${seed}, ${when}\n${trail.slice(-12).join('\n')}`);
    // An entry says what a paragraph follows among paragraphs that really existed.
    for (const e of log.entries()) {
      if ((e.kind === 'paragraph.created' || e.kind === 'paragraph.moved') && e.after !== null) {
        assert.ok(log.knows(e.after), `seq ${e.seq} follows ${e.after}, which was never recorded`);
      }
    }
    for (const p of allParas()) {
      assert.equal(p.pending, false, `${p.id} still pending after a flush`);
      for (const parent of p.parents) assert.ok(log.knows(parent), `parent ${parent} of ${p.id} was never recorded`);
    }
  }

  function rearrange(ch) {
    const rows = pageOf(ch);
    const ids = () => new Set(rows.filter((r) => r.id).map((r) => r.id));
    const rowAt = () => rnd.int(rows.length + 1);
    const n = 1 + rnd.int(3);
    for (let k = 0; k < n; k++) {
      const paraRows = rows.map((r, i) => [r, i]).filter(([r]) => !r.boundary);
      switch (rnd.int(11)) {
        case 0: {
          if (!rows.length) break;
          const [r] = rows.splice(rnd.int(rows.length), 1);
          rows.splice(rowAt(), 0, r);
          break;
        }
        case 1:
          if (paraRows.length) rows.splice(rnd.pick(paraRows)[1], 1);
          break;
        case 2: {
          const b = rows.map((r, i) => [r, i]).filter(([r]) => r.boundary);
          if (b.length) rows.splice(rnd.pick(b)[1], 1);
          break;
        }
        case 3:
          rows.splice(rowAt(), 0, { boundary: true, sceneId: null });
          break;
        case 4: {
          const other = someScene();
          if (other) rows.splice(rowAt(), 0, { boundary: true, sceneId: other.id });
          break;
        }
        case 5: {
          const back = [...everRemoved].filter((id) => !s.isLive(id) && !ids().has(id));
          if (back.length) rows.splice(rowAt(), 0, { id: rnd.pick(back), text: words() });
          break;
        }
        case 6:
          rows.splice(rowAt(), 0, { id: null, text: '' });
          break;
        case 7: {
          const text = words();
          rows.splice(rowAt(), 0, { id: s.mintId(), text, marks: someMarks(text) });
          break;
        }
        case 8: {
          const src = somePara();
          if (src) rows.splice(rowAt(), 0, { id: s.mintCopy(src.id), text: src.text });
          break;
        }
        case 9: {
          if (!paraRows.length) break;
          const [r] = rnd.pick(paraRows);
          r.text = newText(r.text);
          r.marks = someMarks(r.text);
          break;
        }
        default: {
          // Typing over a selection that spans two paragraphs.
          const i = rnd.int(Math.max(rows.length - 1, 1));
          // The surface syncs after every change, so what it types over is in the book.
          if (rows[i] && rows[i + 1] && s.isLive(rows[i].id) && s.isLive(rows[i + 1].id)) {
            const heir = s.mintHeir([rows[i].id, rows[i + 1].id]);
            rows.splice(i, 2, { id: heir, text: `${rows[i].text}${words()}` });
          }
        }
      }
    }
    // A paragraph from another chapter dragged in.
    if (rnd.chance(0.1)) {
      const elsewhere = allParas().filter((p) => !ids().has(p.id));
      if (elsewhere.length) {
        const p = rnd.pick(elsewhere);
        rows.splice(rowAt(), 0, { id: p.id, text: p.text });
      }
    }
    return rows;
  }

  s.addChapter({ title: 'One' });
  for (let step = 0; step < steps; step++) {
    const op = rnd.int(30);
    const p = somePara();
    const sc = someScene();
    const ch = someChapter();
    trail.push(`${step}: op ${op}`);
    switch (op) {
      case 0:
      case 1:
      case 2:
        if (p) {
          const text = newText(p.text);
          s.edit(p.id, text, someMarks(text));
        }
        break;
      case 3:
      case 4:
        if (p) s.caretTo(p.id);
        break;
      case 5:
      case 6:
        if (p) s.splitAt(p.id, rnd.int(p.text.length + 2) - 1);
        break;
      case 7:
        if (p) s.joinWithPrevious(p.id);
        break;
      case 8: {
        if (!p) break;
        const at = s.book.chapters.flatMap((c) => c.scenes).find((x) => x.paragraphs.includes(p));
        const i = at.paragraphs.indexOf(p);
        if (i + 1 < at.paragraphs.length) s.join(p.id, at.paragraphs[i + 1].id);
        break;
      }
      case 9:
        if (p && sc) s.move(p.id, { toSceneId: sc.id, index: rnd.int(sc.paragraphs.length + 1) });
        break;
      case 10:
        if (p) s.copyTo(p.id, { index: rnd.chance(0.5) ? null : rnd.int(4) });
        break;
      case 11:
        if (sc) s.pasteFromOutside([words(), words()].slice(0, 1 + rnd.int(2)), { sceneId: sc.id, index: rnd.chance(0.5) ? null : rnd.int(3) });
        break;
      case 12:
      case 13:
        if (p) {
          everRemoved.add(p.id);
          s.remove(p.id);
        }
        break;
      case 14:
        if (sc) s.addParagraph({ sceneId: sc.id, text: rnd.chance(0.5) ? words() : '', index: rnd.chance(0.5) ? null : rnd.int(3) });
        break;
      case 15:
        if (ch) s.startScene({ chapterId: ch.id, title: rnd.chance(0.3) ? 'Named' : '' });
        break;
      case 16:
        if (rnd.chance(0.4)) s.addChapter({ title: rnd.chance(0.5) ? 'Chapter' : '', index: rnd.chance(0.5) ? null : rnd.int(3) });
        break;
      case 17:
        if (ch) (rnd.chance(0.5) ? s.renameChapter : s.nameChapter)(ch.id, rnd.pick(['', 'A', 'B', 'Long title']));
        break;
      case 18:
        if (sc) s.renameScene(sc.id, rnd.pick(['', ' Dawn ', 'Dusk']));
        break;
      case 19: {
        const before = rnd.chance(0.5) ? someScene() : null;
        if (sc) s.moveScene(sc.id, before ? { before: before.id } : { toChapterId: someChapter().id });
        break;
      }
      case 20: {
        const before = someChapter();
        if (ch) s.moveChapter(ch.id, { before: rnd.chance(0.3) ? null : before.id });
        break;
      }
      case 21:
        if (sc) {
          for (const x of sc.paragraphs) everRemoved.add(x.id);
          s.cutScene(sc.id);
        }
        break;
      case 22:
        if (sc) s.removeScene(sc.id);
        if (ch) s.removeChapter(ch.id);
        break;
      case 23:
        if (sc && rnd.chance(0.3)) s.promoteScene(sc.id, { before: rnd.chance(0.5) ? someChapter().id : null });
        break;
      case 24: {
        const into = someChapter();
        if (ch && rnd.chance(0.3)) s.demoteChapter(ch.id, { intoChapterId: into.id });
        break;
      }
      case 25:
      case 26:
      case 27: {
        if (!ch) break;
        for (const r of pageOf(ch)) if (r.id) everRemoved.add(r.id);
        const rows = rearrange(ch);
        s.syncChapter(ch.id, rows);
        // The page and the chapter agree afterwards: every paragraph shown is in it, in order.
        const shown = rows.filter((r) => !r.boundary && r.id).map((r) => r.id);
        const held = ch.scenes.flatMap((x) => x.paragraphs.map((q) => q.id));
        assert.deepEqual(held, shown, `seed ${seed} step ${step}: page and chapter disagree`);
        assert.equal(ch.scenes.length, rows.filter((r) => r.boundary).length + 1);
        break;
      }
      case 28:
        now.advance(rnd.pick([500, 2_000, 20_000, 45_000, 200_000, 320_000, 700_000]));
        s.tick();
        break;
      default:
        s.flush();
        checkSettled(`flush at step ${step}`);
    }
    now.advance(rnd.int(3_000));
    // Ids stay unique across the whole book.
    const pids = allParas().map((x) => x.id);
    assert.equal(new Set(pids).size, pids.length, `seed ${seed} step ${step}: a paragraph id is held twice`);
    const sids = allScenes().map((x) => x.id);
    assert.equal(new Set(sids).size, sids.length, `seed ${seed} step ${step}: a scene id is held twice`);
  }
  s.flush();
  checkSettled('the last flush');
  return log;
}

test('replaying the committed log gives the live book after every flush', () => {
  for (const seed of SEEDS) {
    const log = script(seed, 400);
    assert.ok(log.lastSeq > 50, `seed ${seed} wrote a real history (${log.lastSeq} entries)`);
  }
});
