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
