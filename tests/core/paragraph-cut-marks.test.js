// A marked and linked paragraph cut whole from its chapter and pasted into
// another, as the page hands the two chapters to the session: the cut is
// taken, and the mark and the link stand on their words in the chapter the
// paragraph stands in now.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { harness, pageOf } from './session-helpers.js';

const DOOR = 'She looked at the door. Nobody answered.';
const STILL = 'Nobody moved.';
const RAIN = 'The rain fell on the roofs of the sheds.';

test('a marked, linked paragraph cut whole and pasted into another chapter keeps its mark and link on its words', () => {
  const { session: s } = harness();
  const one = s.addChapter({ title: 'One' });
  const still = s.addParagraph({ sceneId: one.scenes[0].id, text: STILL });
  const door = s.addParagraph({ sceneId: one.scenes[0].id, text: DOOR });
  const two = s.addChapter({ title: 'Two' });
  const rain = s.addParagraph({ sceneId: two.scenes[0].id, text: RAIN });
  s.flush();
  const at = DOOR.indexOf('door');
  const mark = s.markWhileReading(door.id, 'gate', { from: at, to: at + 4 });
  const link = { id: 'l1', paragraphId: door.id, entryId: 'e', how: 'added', from: at, to: at + 4, quote: 'door', before: mark.before, after: mark.after };
  s.placeLinks([link]);

  // The cut, then a blank line made in Two and the paragraph pasted onto it.
  s.syncChapter(one.id, [{ id: still.id, text: STILL }]);
  assert.equal(s.isLive(door.id), false, 'the cut taken');
  s.syncChapter(two.id, [...pageOf(two), { id: door.id, text: DOOR }]);

  const placed = s.placedMarks().find((m) => m.id === mark.id);
  const [l] = s.placeLinks([link]);
  for (const [what, item] of [['the mark', placed], ['the link', l]]) {
    assert.equal(item.paragraphId, door.id, what);
    assert.equal(s.text(item.paragraphId).slice(item.from, item.to), 'door', what);
    assert.notEqual(item.changed, true, what);
  }
  assert.deepEqual(two.scenes[0].paragraphs.map((p) => p.id), [rain.id, door.id]);
});
