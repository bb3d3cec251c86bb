// The benchmarks' made-up world: a seeded generator (the same book and world
// every run) and names as a world has them, distinct, of two to four
// syllables.
const SYL = 'ka el mor va dri sen tho ra lin gar ost wyn bel cor na ith ul pe zar qen fo hal dru mi sk or ben tai vek lo'.split(' ');

/** {rand (n → 0…n-1), word (→ a fresh capitalised name)} from seed 7. */
export function madeUpNames() {
  let seed = 7;
  // Whole 32-bit products (a float product loses its low bits, and the
  // sequence then falls into a cycle of about 10,000 steps, too short for
  // a few thousand fresh names), and the high bits, as the low bits of a
  // power-of-two generator repeat with a short period.
  const rand = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
    return Math.floor((seed / 0x80000000) * n);
  };
  const used = new Set();
  const word = () => {
    for (;;) {
      let w = '';
      for (let i = 0, n = 2 + rand(3); i < n; i++) w += SYL[rand(SYL.length)];
      w = w[0].toUpperCase() + w.slice(1);
      if (!used.has(w)) {
        used.add(w);
        return w;
      }
    }
  };
  return { rand, word };
}

const TYPES = ['character', 'location', 'faction', 'item', 'creature', 'concept'];
/** The everyday words the made-up prose is written in. */
export const COMMON = 'the a and of to in she he was had over under stones tide waited river light long night'.split(' ');

/**
 * A made-up world of `count` entries, every type in turn, a third of them
 * named in two words, half with an alias, half the characters with a
 * surname; and `prose(n)`, n words of it naming an entry about once in 40.
 * Answers {rand, word, entries, details, prose}, all from the one generator.
 */
export function madeUpWorld(count) {
  const { rand, word } = madeUpNames();
  const entries = [];
  const details = [];
  for (let i = 0; i < count; i++) {
    const type = TYPES[i % TYPES.length];
    entries.push({ id: `e${i}`, type, name: rand(3) === 0 ? `${word()} ${word()}` : word(), aliases: rand(2) ? [`the ${word()} ${word()}`] : [] });
    if (type === 'character' && rand(2)) details.push({ id: `d${i}`, entryId: `e${i}`, key: 'surname', value: word() });
  }
  const prose = (n) => {
    const out = [];
    for (let i = 0; i < n; i++) out.push(rand(40) === 0 ? entries[rand(entries.length)].name : COMMON[rand(COMMON.length)]);
    return `${out.join(' ')}.`;
  };
  return { rand, word, entries, details, prose };
}
