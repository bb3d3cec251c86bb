// The fifteen kinds of world entry, in the order the world program lists
// them, with the words for their two dates.

const type = (key, label, plural, colour, first, second, noEnd = 'still going') =>
  Object.freeze({ key, label, plural, colour, first, second, noEnd });

/** The entry types in order. */
export const TYPES = Object.freeze([
  type('world', 'World', 'Worlds', '#2C7A8C', 'Formed', 'Gone'),
  type('character', 'Character', 'Characters', '#C8933A', 'Born', 'Died'),
  type('race', 'Race', 'Races', '#4F85C0', 'First known', 'Gone'),
  type('faction', 'Faction', 'Factions', '#C05858', 'Founded', 'Ended'),
  type('family', 'Family', 'Families', '#9C3D54', 'Founded', 'Ended'),
  type('location', 'Location', 'Locations', '#4A9B7F', 'Founded', 'Gone'),
  type('moon', 'Moon', 'Moons', '#5E7099', 'First seen', 'Gone'),
  type('creature', 'Creature', 'Creatures', '#6E8C35', 'First known', 'Died out'),
  type('flora', 'Flora', 'Flora', '#4E9B45', 'First known', 'Died out'),
  type('item', 'Item', 'Items', '#C07840', 'Made', 'Destroyed'),
  type('concept', 'Concept', 'Concepts', '#8A7A6A', 'First known', 'Forgotten'),
  type('event', 'Event', 'Events', '#2D35A8', 'Began', 'Ended', 'over within its moment'),
  type('codex', 'Codex', 'Codex', '#967550', 'Written', 'Lost'),
  type('god', 'God', 'Gods', '#9B6B9B', 'First worshipped', 'Forgotten'),
  type('magic', 'Magic', 'Magic', '#7840C0', 'First known', 'Lost'),
]);

/** The entry types by key. */
export const TYPE = Object.freeze(Object.fromEntries(TYPES.map((t) => [t.key, t])));

/** Each type's medallion, by the name of its file under lore/art. */
export const MEDALLIONS = Object.freeze({
  world: 'worlds',
  character: 'characters',
  race: 'races',
  faction: 'factions',
  family: 'family',
  location: 'locations',
  moon: 'moons',
  creature: 'creatures',
  flora: 'flora',
  item: 'items',
  concept: 'concepts',
  event: 'events',
  codex: 'codex',
  god: 'gods',
  magic: 'magic',
});

/** The types that sit in the one tree of places. */
export const PLACES = Object.freeze(['world', 'location']);

export function isPlace(type) {
  return PLACES.includes(type);
}
