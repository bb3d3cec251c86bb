// A reading mark carried out by an edit of the words rides in that edit as a
// step of its own, which changes no word. The undo history keeps it with the
// words, so an undo takes the mark back with them (its inverse stands the
// mark again) and a redo carries it out again: the mark's state can never
// part from the words that did it, whichever way the history runs.

import { Step, StepMap, StepResult } from 'prosemirror-transform';

// A step about a mark, riding in an edit of the words: it changes no word.
class MarkStep extends Step {
  constructor(markId) {
    super();
    this.markId = String(markId);
  }

  apply(doc) {
    return StepResult.ok(doc);
  }

  getMap() {
    return StepMap.empty;
  }

  // Never where the words are: nothing a change does elsewhere moves it.
  map() {
    return this;
  }
}

export class CarriedStep extends MarkStep {
  constructor(markId, done) {
    super(markId);
    this.done = !!done;
  }

  invert() {
    return new CarriedStep(this.markId, !this.done);
  }

  toJSON() {
    return { stepType: 'quirelCarried', markId: this.markId, done: this.done };
  }

  static fromJSON(_schema, json) {
    return new CarriedStep(json.markId, json.done);
  }
}

Step.jsonID('quirelCarried', CarriedStep);

// Another mark of the paragraph moved by the same edit rides in it too: its
// place is measured on the words the edit leaves, so the undo puts back the
// place it had on the words the undo brings back, and a redo moves it again.
export class PlacedStep extends MarkStep {
  constructor(markId, was, now) {
    super(markId);
    this.was = { ...was };
    this.now = { ...now };
  }

  invert() {
    return new PlacedStep(this.markId, this.now, this.was);
  }

  toJSON() {
    return { stepType: 'quirelPlaced', markId: this.markId, was: this.was, now: this.now };
  }

  static fromJSON(_schema, json) {
    return new PlacedStep(json.markId, json.was, json.now);
  }
}

Step.jsonID('quirelPlaced', PlacedStep);

/**
 * The change `tr` with the mark carried out by it, and the paragraph's other
 * marks it moves, as [{markId, was, now}] places ({from, to, before, after}).
 */
export function carryingOut(tr, markId, moves = []) {
  for (const { markId: id, was, now } of moves || []) tr.step(new PlacedStep(id, was, now));
  return markId == null ? tr : tr.step(new CarriedStep(markId, true));
}

/**
 * The marks a change carried out or stood again, as {markId, done}, and
 * moved, as {markId, at}, in order.
 */
export function carriedIn(tr) {
  const out = [];
  for (const step of tr.steps) {
    if (step instanceof CarriedStep) out.push({ markId: step.markId, done: step.done });
    else if (step instanceof PlacedStep) out.push({ markId: step.markId, at: { ...step.now } });
  }
  return out;
}
