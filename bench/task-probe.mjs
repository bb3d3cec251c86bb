// A probe of the page's longest task: a message posted to itself again and
// again, each let in between the page's own tasks, so the gap between two of
// them is the task that ran between. Run PROBE in the page to start it and
// STOP to end it and read {gap, over50, over100, long}: the longest gap, the
// gaps over 50 and over 100 ms, and each gap over 50 ms as [at, ms] from the
// start (`globalThis.__probe.t0`).

export const PROBE = `
  const B = (globalThis.__probe = { gap: 0, on: true, last: performance.now(), t0: performance.now(), over50: 0, over100: 0, long: [] });
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - B.last;
    if (gap > 50) {
      B.over50 += 1;
      B.long.push([Math.round(B.last - B.t0), Math.round(gap)]);
    }
    if (gap > 100) B.over100 += 1;
    B.gap = Math.max(B.gap, gap);
    B.last = now;
    if (B.on) ch.port2.postMessage(null);
  };
  ch.port2.postMessage(null);
  return true;`;

export const STOP = 'const B = globalThis.__probe; B.on = false; return { gap: B.gap, over50: B.over50, over100: B.over100, long: B.long };';
