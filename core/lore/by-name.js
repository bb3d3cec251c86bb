// Entries in name order, as the writer's language sorts them. One collator
// for every sort: `localeCompare` looks its collator up again at every
// comparison, which made sorting a scene's hundred names cost a slice.
const collator = new Intl.Collator();

export const byName = (a, b) => collator.compare(a.name, b.name);
