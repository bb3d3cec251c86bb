// The page turn on a spread: a picture laid over the real pages, which are
// already the new ones, so ending it at any moment leaves the right pages on
// screen. A leaf is cut into strips hinged one inside the next, so each
// strip's turn adds to its neighbour's and the paper bends as one sheet. It is
// driven a frame at a time because leaves are re-timed in mid-air.

import { el } from '../kit/dom.js';
import { IN_AIR, RIFFLE_MS, RIFFLE_STRIPS, STRIPS, TURN_MS, leafPose } from './reading-rules.js';

const SAFETY_MS = 600;
const clamp = (x) => Math.min(1, Math.max(0, x));

// A whole copy of a page, placed so that `offset` px of it lie left of the face.
function copyOf(page, width, height, offset) {
  const c = page.cloneNode(true);
  c.removeAttribute('id');
  c.classList.add('is-copy');
  Object.assign(c.style, {
    position: 'absolute',
    top: '0',
    left: `${-offset}px`,
    width: `${width}px`,
    height: `${height}px`,
    maxWidth: 'none',
  });
  return c;
}

/**
 * The turn's layer over `spread`: `flipOver(leaving, arriving, forward, fast)`
 * with the two pages that were on screen and the two now drawn; `end()` at
 * any moment; `flying()` while a layer is up.
 */
export function pageTurner(spread) {
  let flight = null;

  function end() {
    if (!flight) return;
    clearTimeout(flight.timer);
    if (flight.frame) cancelAnimationFrame(flight.frame);
    flight.layer.remove();
    flight = null;
  }

  function begin(leaving, forward, width, height) {
    const layer = el('div', `rd-flight ${forward ? 'is-forward' : 'is-back'}`);
    layer.setAttribute('aria-hidden', 'true');
    // The still page is the one that does not move, taken into the layer as it was.
    const still = leaving[forward ? 0 : 1];
    still.classList.add('rd-still');
    Object.assign(still.style, { width: `${width}px`, height: `${height}px`, maxWidth: 'none' });
    const near = el('div', 'rd-cast is-near');
    const far = el('div', 'rd-cast is-far');
    const stage = el('div', 'rd-stage');
    layer.append(still, far, near, stage);
    spread.append(layer);
    return { layer, still, near, far, stage, forward, leaves: [], frame: 0, timer: 0, width, height };
  }

  function makeLeaf(front, backPage, count, duration) {
    const { forward, width, height } = flight;
    const w = width / count;
    const root = el('div', 'rd-leaf');
    const strips = [];
    let holder = root;
    for (let i = 0; i < count; i++) {
      const strip = el('div', 'rd-strip');
      Object.assign(strip.style, {
        width: `${w}px`,
        height: `${height}px`,
        left: i === 0 ? (forward ? '0' : `${width - w}px`) : `${forward ? w : -w}px`,
        transformOrigin: forward ? 'left center' : 'right center',
      });
      // Right-hand pages are sliced from their left edge, left-hand ones from their right.
      const fromRight = (page, k) => (page === 'left' ? width - (k + 1) * w : k * w);
      const faceOf = (page, side) => {
        const face = el('div', `rd-face is-${side}`);
        face.style.width = `${w}px`;
        face.style.height = `${height}px`;
        const frontSide = forward ? 'right' : 'left';
        const pageSide = side === 'front' ? frontSide : forward ? 'left' : 'right';
        face.append(copyOf(page, width, height, fromRight(pageSide, i)), el('div', 'rd-face-shade'));
        return face;
      };
      const f = faceOf(front, 'front');
      const b = faceOf(backPage, 'back');
      strip.append(f, b);
      holder.append(strip);
      holder = strip;
      strips.push({ strip, front: f, back: b });
    }
    return { root, strips, backPage, count, duration, start: performance.now() };
  }

  function pose(leaf, p) {
    const { forward } = flight;
    leafPose(p, leaf.count, forward).forEach((s, i) => {
      const { strip, front, back } = leaf.strips[i];
      strip.style.transform = `rotateY(${s.angle}deg)`;
      // Each face sees the inner end on its own side: the front going forward
      // has it on the left; the back and a backward turn swap it.
      const innerLeft = forward;
      const shade = (left, right) => `linear-gradient(to right, rgba(0,0,0,${left.toFixed(3)}), rgba(0,0,0,${right.toFixed(3)}))`;
      front.lastChild.style.background = innerLeft ? shade(s.inner, s.outer) : shade(s.outer, s.inner);
      back.lastChild.style.background = innerLeft ? shade(s.outer, s.inner) : shade(s.inner, s.outer);
    });
  }

  // Where two leaves lie flat in one plane, the older one is on top on the
  // side they leave and underneath on the side they land.
  function restack() {
    flight.leaves.forEach((leaf, k) => {
      for (const { front, back } of leaf.strips) {
        front.style.transform = `translateZ(${(-0.6 * k).toFixed(1)}px)`;
        back.style.transform = `rotateY(180deg) translateZ(${(0.6 * k).toFixed(1)}px)`;
      }
    });
  }

  function land(leaf) {
    leaf.root.remove();
    flight.leaves.splice(flight.leaves.indexOf(leaf), 1);
    if (!flight.leaves.length) {
      end();
      return;
    }
    const { width, height } = flight;
    const still = copyOf(leaf.backPage, width, height, 0);
    still.classList.add('rd-still');
    flight.still.replaceWith(still);
    flight.still = still;
    restack();
  }

  function frame(now) {
    if (!flight) return;
    flight.frame = 0;
    let near = 0;
    let far = 0;
    for (const leaf of [...flight.leaves]) {
      const p = clamp((now - leaf.start) / leaf.duration);
      if (p >= 1) {
        land(leaf);
        if (!flight) return;
        continue;
      }
      pose(leaf, p);
      near = Math.max(near, 1 - p / 0.6);
      far = Math.max(far, (p - 0.4) / 0.6);
    }
    flight.near.style.opacity = String(clamp(near));
    flight.far.style.opacity = String(clamp(far));
    flight.frame = requestAnimationFrame(frame);
  }

  function flipOver(leaving, arriving, forward, fast) {
    if (flight && flight.forward !== forward) end();
    const width = arriving[0].offsetWidth;
    const height = arriving[0].offsetHeight;
    if (!flight) flight = begin(leaving, forward, width, height);
    else {
      // A run: every leaf in the air moves on the run's clock, as far over as it was.
      const now = performance.now();
      for (const leaf of flight.leaves) {
        const p = clamp((now - leaf.start) / leaf.duration);
        leaf.duration = Math.min(leaf.duration, RIFFLE_MS);
        leaf.start = now - p * leaf.duration;
      }
    }
    const front = leaving[forward ? 1 : 0];
    const backPage = arriving[forward ? 0 : 1];
    const leaf = makeLeaf(front, backPage, fast ? RIFFLE_STRIPS : STRIPS, fast ? RIFFLE_MS : TURN_MS);
    flight.stage.append(leaf.root);
    flight.leaves.push(leaf);
    pose(leaf, 0);
    while (flight.leaves.length > IN_AIR) land(flight.leaves[0]);
    restack();
    clearTimeout(flight.timer);
    // A window that draws no frames never keeps the layer.
    flight.timer = setTimeout(end, leaf.duration + SAFETY_MS);
    if (!flight.frame) flight.frame = requestAnimationFrame(frame);
  }

  return { flipOver, end, flying: () => !!flight, leaves: () => (flight ? flight.leaves.length : 0) };
}
