// Which drawing and colour an entry wears: its picked drawing when its type is
// offered it, else one guessed from its kind or name; a character wears its
// race, in the female form where the race has one. Only a "#rrggbb" colour and
// a key of our own lists are ever taken from a world file; every path is
// built from our own strings.

const w = (s) => s.split(' ').filter(Boolean);

const set = (key, folder, label, drawings, words = {}) => ({ key, folder, label, drawings: w(drawings), words });

/** The drawing sets, in order. */
export const SETS = Object.freeze([
  set('race', 'races', 'Races', 'arachnid dwarf elf fen giant goblin halfling human ogrebear', {
    arachnid: 'spider spiderfolk arachne',
    dwarf: 'dwarves dwarven duergar',
    elf: 'elves elven elvish eladrin',
    fen: 'fenfolk',
    giant: 'giants titan titans',
    goblin: 'goblins hobgoblin',
    halfling: 'halflings hobbit hobbits',
    human: 'humans men man mankind humanity people',
    ogrebear: 'ogre ogres',
  }),
  set(
    'location',
    'locations',
    'Places',
    'battlesite beastlair bridge camp castle cave city corruptland crossroad dangerzone forest gate huntingground lake flag magicsource mountains obelisk plains plague portal portdock range region river road ruins shard sharddestruction temple threat village web',
    {
      battlesite: 'battlefield battleground',
      beastlair: 'lair den nest',
      camp: 'encampment outpost',
      castle: 'fortress fort keep citadel stronghold palace',
      cave: 'dungeon cavern mine tunnel grotto',
      city: 'capital metropolis',
      corruptland: 'wasteland blight badlands',
      crossroad: 'crossroads junction',
      dangerzone: 'hazard',
      forest: 'wood woods jungle grove',
      gate: 'gates',
      lake: 'sea ocean pond bay lagoon',
      flag: 'flags banner banners claim claimed',
      magicsource: 'wellspring nexus',
      mountains: 'mountain peak volcano',
      obelisk: 'tower monument landmark',
      plains: 'plain grassland grasslands meadow meadows prairie steppe steppes savanna savannah field fields moor moors moorland heath',
      plague: 'quarantine',
      portal: 'gateway rift',
      portdock: 'port harbour harbor dock docks',
      range: 'ranges mountainrange mountainranges sierra ridge ridges highlands',
      region: 'regions province territory realm kingdom duchy county domain dominion',
      river: 'stream canal',
      road: 'highway path',
      ruins: 'ruin',
      temple: 'shrine church monastery cathedral sanctum',
      village: 'town hamlet settlement farm homestead',
    },
  ),
  set('faction', 'factions', 'Banners', 'clawed flame ironhand moons shard stag stone sun sword unity web', {
    clawed: 'claw claws',
    flame: 'fire flames',
    ironhand: 'iron',
    shard: 'shards',
    stag: 'stags deer',
    stone: 'stones rock',
    sun: 'solar dawn',
    sword: 'swords blade blades',
    unity: 'union alliance',
    web: 'spiders',
  }),
  set('crest', 'crests', 'Crests', 'cross eagle fleur kraken lion moon stag star sun tree', {
    eagle: 'eagles hawk',
    fleur: 'lily',
    kraken: 'krakens',
    lion: 'lions',
    moon: 'moons',
    star: 'stars',
    tree: 'trees oak',
  }),
  set(
    'item',
    'items',
    'Items',
    'armor-boots armor-bracers armor-breastplate armor-gloves armor-greaves armor-helmet armor-shield armor-tied-bracer artifact-map artifact-scroll clothing-boots consumable-elixir consumable-health-potion consumable-poison other-jug other-key other-scroll relic-pendant relic-ring relic-tome weapon-arrow weapon-bow weapon-dagger weapon-mace weapon-magicstaff weapon-oneheadaxe weapon-scimitar weapon-spear weapon-sword weapon-twoheadaxe',
    {
      'armor-boots': 'boots',
      'armor-bracers': 'bracers vambraces',
      'armor-breastplate': 'breastplate armour armor mail cuirass',
      'armor-gloves': 'gloves gauntlets',
      'armor-greaves': 'greaves',
      'armor-helmet': 'helmet helm crown',
      'armor-shield': 'shield buckler',
      'armor-tied-bracer': 'bracer wristguard',
      'artifact-map': 'map chart atlas',
      'artifact-scroll': 'scroll',
      'clothing-boots': 'shoes',
      'consumable-elixir': 'elixir tonic draught',
      'consumable-health-potion': 'potion',
      'consumable-poison': 'poison venom toxin',
      'other-jug': 'jug flask bottle',
      'other-key': 'key keys',
      'other-scroll': 'letter parchment',
      'relic-pendant': 'pendant amulet necklace talisman',
      'relic-ring': 'ring',
      'relic-tome': 'tome book grimoire codex',
      'weapon-arrow': 'arrow arrows',
      'weapon-bow': 'bow longbow crossbow',
      'weapon-dagger': 'dagger knife',
      'weapon-mace': 'mace club hammer',
      'weapon-magicstaff': 'staff wand',
      'weapon-oneheadaxe': 'axe hatchet',
      'weapon-scimitar': 'scimitar sabre saber',
      'weapon-spear': 'spear lance pike trident',
      'weapon-sword': 'sword blade longsword greatsword rapier',
      'weapon-twoheadaxe': 'battleaxe greataxe',
    },
  ),
  set('creature', 'creatures', 'Fantastical', 'aquatic arachnoid beast celestial construct demon dragon elemental fey giant humanoid plant reptilian undead unknown vermin', {
    aquatic: 'fish shark whale leviathan',
    arachnoid: 'spider spiders scorpion',
    beast: 'wolf bear animal hound',
    celestial: 'angel seraph',
    construct: 'golem automaton',
    demon: 'devil fiend imp',
    dragon: 'wyrm wyvern drake',
    fey: 'fairy faerie sprite pixie',
    giant: 'troll ogre',
    plant: 'treant',
    reptilian: 'lizard snake serpent basilisk',
    undead: 'zombie skeleton ghost ghoul vampire lich wraith',
    vermin: 'rat rats insect swarm',
  }),
  set(
    'animal',
    'animals',
    'Animals',
    'bear beaver butterfly cat cow deer dog duck elephant fish frog goat goose hen horse lizard moose pig pigeon rabbit rhino rooster sheep snake squirrel tortoise turkey whale',
    {
      butterfly: 'moth',
      cat: 'kitten',
      cow: 'cattle bull ox oxen calf bison buffalo yak',
      deer: 'stag doe hart elk reindeer fawn',
      dog: 'hound puppy mastiff',
      duck: 'duckling mallard',
      elephant: 'mammoth mastodon',
      fish: 'trout salmon carp',
      frog: 'toad',
      goat: 'kid',
      goose: 'geese gander',
      hen: 'chicken poultry fowl',
      horse: 'pony mare stallion steed colt foal mustang',
      lizard: 'gecko iguana salamander newt',
      pig: 'hog boar swine sow piglet',
      pigeon: 'dove',
      rabbit: 'hare bunny',
      rhino: 'rhinoceros',
      rooster: 'cockerel cock',
      sheep: 'ram lamb ewe',
      snake: 'viper adder python cobra',
      squirrel: 'chipmunk',
      tortoise: 'turtle',
      whale: 'orca',
    },
  ),
  set(
    'vegetable',
    'vegetables',
    'Vegetables',
    'artichoke asparagus aubergine beet broccoli cabbage carrot corn courgette cucumber garlic lettuce mushroom onion pepper potato pumpkin radish spinach tomato',
    {
      aubergine: 'eggplant brinjal',
      beet: 'beetroot',
      broccoli: 'cauliflower',
      cabbage: 'kale',
      carrot: 'parsnip',
      corn: 'maize sweetcorn',
      courgette: 'zucchini marrow',
      cucumber: 'gherkin',
      lettuce: 'salad',
      onion: 'shallot leek',
      pepper: 'capsicum chilli chili',
      potato: 'spud yam',
      pumpkin: 'squash gourd',
      radish: 'turnip',
      spinach: 'chard',
    },
  ),
  set(
    'fruit',
    'fruits',
    'Fruits',
    'apple apricot banana blueberry cherry cranberry fig grapes kiwi lemon mango orange peach pear pineapple plum pomegranate raspberry strawberry watermelon',
    {
      apple: 'crabapple',
      banana: 'plantain',
      blueberry: 'bilberry',
      cranberry: 'lingonberry',
      grapes: 'grape raisin',
      kiwi: 'kiwifruit',
      lemon: 'lime citron',
      orange: 'tangerine mandarin clementine',
      peach: 'nectarine',
      pineapple: 'ananas',
      plum: 'damson prune sloe',
      raspberry: 'blackberry bramble',
      watermelon: 'melon',
    },
  ),
  set('flora', 'flora', 'Plants', 'aquatic carnivorous crop flower fungus grass herb moss shrub spore tree vine', {
    aquatic: 'seaweed kelp algae',
    carnivorous: 'flytrap',
    crop: 'wheat grain corn barley rice',
    flower: 'rose lily bloom blossom',
    fungus: 'mushroom toadstool',
    grass: 'reed reeds',
    herb: 'herbs',
    moss: 'lichen',
    shrub: 'bush hedge',
    spore: 'spores',
    tree: 'oak pine willow ash',
    vine: 'ivy creeper',
  }),
  set('magic', 'magic', 'Magic', 'aether blood earth fire gravity ice life light lightning magma metal mind order space time water wind', {
    aether: 'arcane',
    blood: 'hemomancy',
    earth: 'stone geomancy',
    fire: 'flame pyromancy',
    ice: 'frost cryomancy',
    life: 'healing nature',
    light: 'holy radiant',
    lightning: 'storm thunder',
    magma: 'lava',
    metal: 'iron',
    mind: 'psychic psionic',
    order: 'law',
    space: 'void',
    time: 'chronomancy',
    water: 'hydromancy',
    wind: 'air',
  }),
  set('concept', 'concepts', 'Concepts', 'culture mythology philosophy religion', {
    culture: 'tradition custom',
    mythology: 'myth myths legend',
    religion: 'faith church belief',
  }),
  set('god', 'gods', 'Domains', 'eye watcher serpent sun moon storm void sea fire forge harvest hunt war death love time trickery justice', {
    eye: 'sight seeing seer vision knowledge wisdom secrets oracle prophecy truth',
    watcher: 'watching watchers',
    serpent: 'serpents snake snakes',
    sun: 'solar dawn day daylight radiance light',
    moon: 'moons lunar night stars dusk dreams',
    storm: 'storms thunder lightning sky skies rain tempest wind winds',
    void: 'chaos abyss nothing nothingness darkness shadow shadows madness',
    sea: 'seas ocean oceans waves tides deep water waters rivers',
    fire: 'fires flame flames burning hearth embers',
    forge: 'smith smiths smithing craft crafts metal stone earth',
    harvest: 'grain fields fertility plenty farms farming agriculture bounty',
    hunt: 'hunting hunter hunters wild wilds beasts forest forests stag',
    war: 'battle battles conquest valour valor strife slaughter',
    death: 'dead dying underworld grave graves tomb souls reaper',
    love: 'beauty desire spring flowers bloom lovers',
    time: 'fate destiny ages hours years endings',
    trickery: 'trickster tricks lies lie deceit mischief thieves luck masks',
    justice: 'law laws order judgement judgment balance oaths',
  }),
]);

/** The sets by key. */
export const SET = Object.freeze(Object.fromEntries(SETS.map((s) => [s.key, s])));

/** The words each drawing answers to, by key "<set>/<name>". */
export const WORDS = Object.freeze(
  Object.fromEntries(
    SETS.flatMap((s) =>
      s.drawings.map((name) => {
        const words = [name.replaceAll('-', '')];
        const cut = name.indexOf('-');
        if (cut >= 0) words.push(name.slice(cut + 1).replaceAll('-', ''));
        words.push(...w(s.words[name] ?? ''));
        return [`${s.key}/${name}`, Object.freeze([...new Set(words)])];
      }),
    ),
  ),
);

// Per set: word → the first drawing that lists it.
const LOOKUP = new Map(
  SETS.map((s) => {
    const m = new Map();
    for (const name of s.drawings) for (const word of WORDS[`${s.key}/${name}`]) if (!m.has(word)) m.set(word, `${s.key}/${name}`);
    return [s.key, m];
  }),
);

const slice = (setKey, names) => ({ set: setKey, only: w(names) });

/** What each entry type may wear, in order; a slice offers only the drawings it names. */
export const OFFERS = Object.freeze({
  race: [{ set: 'race' }],
  location: [{ set: 'location' }],
  faction: [{ set: 'faction' }, { set: 'crest' }],
  family: [{ set: 'crest' }, { set: 'faction' }],
  item: [{ set: 'item' }],
  creature: [{ set: 'animal' }, { set: 'creature' }],
  flora: [{ set: 'vegetable' }, { set: 'fruit' }, { set: 'flora' }],
  magic: [{ set: 'magic' }],
  concept: [{ set: 'concept' }],
  god: [{ set: 'god' }],
  codex: [slice('item', 'relic-tome artifact-scroll other-scroll artifact-map')],
  event: [slice('location', 'battlesite plague corruptland threat dangerzone shard sharddestruction portal magicsource')],
});

/** Every drawing key an entry type is offered, in order. */
export function offered(type) {
  const out = [];
  for (const o of OFFERS[type] ?? []) {
    const names = o.only ?? SET[o.set].drawings;
    for (const name of names) out.push(`${o.set}/${name}`);
  }
  return out;
}

const forms = (word) => {
  const out = [word];
  if (word.endsWith('ves')) out.push(`${word.slice(0, -3)}f`);
  if (word.endsWith('ies')) out.push(`${word.slice(0, -3)}y`);
  if (word.endsWith('es')) out.push(word.slice(0, -2));
  out.push(word.endsWith('s') ? word.slice(0, -1) : `${word}s`);
  return out;
};

/** The first drawing a text names in the given sets (keys), kept only when `keep` allows it; null for none. */
export function guessFrom(text, sets, keep = () => true) {
  const words = String(text ?? '').toLowerCase().match(/[a-z]+/g) ?? [];
  if (words.length === 0) return null;
  const look = (word) => {
    for (const s of sets) {
      const key = LOOKUP.get(s)?.get(word);
      if (key && keep(key)) return key;
    }
    return null;
  };
  const together = look(words.join(''));
  if (together) return together;
  for (let i = words.length - 1; i >= 0; i--) {
    for (const form of forms(words[i])) {
      const key = look(form);
      if (key) return key;
    }
  }
  return null;
}

/** The drawing guessed from an entry's kind, then its name, among those its type is offered. */
export function guess(entry) {
  const allowed = new Set(offered(entry?.type));
  if (allowed.size === 0) return null;
  const sets = [...new Set((OFFERS[entry.type] ?? []).map((o) => o.set))];
  const keep = (key) => allowed.has(key);
  return guessFrom(entry.kind, sets, keep) ?? guessFrom(entry.name, sets, keep);
}

/** The drawing key an entry wears, or null. */
export function artOf(entry) {
  if (!entry) return null;
  if (typeof entry.icon === 'string' && offered(entry.type).includes(entry.icon)) return entry.icon;
  return guess(entry);
}

const COLOUR = /^#[0-9a-f]{6}$/i;

/** A world file's colour when it is "#rrggbb", else null. */
export function colourOf(v) {
  return typeof v === 'string' && COLOUR.test(v) ? v : null;
}

const FEMALE_FORMS = new Set(['dwarf', 'elf', 'goblin', 'halfling', 'human']);

/** The file of a drawing below lore/art/. */
export function fileOf(key, form = '') {
  const [setKey, name] = key.split('/');
  if (setKey === 'race' && form && FEMALE_FORMS.has(name)) {
    return `races/female/race-${name}${form === 'both' ? '-both' : ''}.svg`;
  }
  return `${SET[setKey].folder}/${setKey}-${name}.svg`;
}

const drawing = (key, form) => ({ src: `lore/art/${fileOf(key, form)}`, image: key.startsWith('magic/') });

const firstWord = (v) => (String(v ?? '').match(/\p{L}+/u)?.[0] ?? '').toLowerCase();

/** Whether a Gender value says female, male, or neither (null). */
export function genderOf(value) {
  const word = firstWord(value);
  if (['f', 'female', 'woman', 'girl', 'she', 'lady'].includes(word) || word.startsWith('fem')) return 'female';
  if (['m', 'male', 'man', 'boy', 'he'].includes(word) || word.startsWith('masc')) return 'male';
  return null;
}

// The detail of a key that holds now: position order, then by date with the
// undated and unreadable first; the last one holds.
function holdingNow(model, entryId, key) {
  const rows = model
    .detailsOf(entryId)
    .filter((d) => typeof d.key === 'string' && d.key.trim().toLowerCase() === key)
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0))
    .map((d) => ({ d, t: d.since ? model.at(d.since) : null }));
  rows.sort((a, b) => (a.t === null ? (b.t === null ? 0 : -1) : b.t === null ? 1 : a.t < b.t ? -1 : a.t > b.t ? 1 : 0));
  return rows.length ? rows.at(-1).d : null;
}

function racesOf(model, detail) {
  if (!detail) return [];
  if (detail.linkId) {
    const race = model.entry(detail.linkId);
    const key = race && race.type === 'race' ? artOf(race) : null;
    return key ? [key] : [];
  }
  const races = model.entries().filter((e) => e.type === 'race');
  const out = [];
  for (const part of String(detail.value ?? '').split(/[/&,+;]|\band\b/i)) {
    const p = part.trim().toLowerCase();
    if (!p) continue;
    const named = races.find((r) => [r.name, ...(r.aliases ?? [])].some((n) => typeof n === 'string' && n.trim().toLowerCase() === p));
    const key = named ? artOf(named) : guessFrom(p, ['race']);
    if (key && !out.includes(key)) out.push(key);
    if (out.length === 2) break;
  }
  return out;
}

/** The look of an entry: {color, art: [{src, image}]}; two drawings make a split face, first on the left. */
export function lookOf(entry, model, fallback) {
  const color = colourOf(entry?.color) ?? fallback;
  if (!entry) return { color, art: [] };
  if (entry.type === 'character') {
    if (!model) return { color, art: [] };
    const gender = genderOf(holdingNow(model, entry.id, 'gender')?.value);
    const races = racesOf(model, holdingNow(model, entry.id, 'race'));
    if (races.length) return { color, art: races.map((k) => drawing(k, gender === 'female' ? 'female' : '')) };
    if (gender) return { color, art: [drawing('race/human', gender === 'female' ? 'female' : '')] };
    return { color, art: [] };
  }
  const key = artOf(entry);
  if (!key) return { color, art: [] };
  const both = entry.type === 'race' && FEMALE_FORMS.has(key.slice('race/'.length));
  return { color, art: [drawing(key, both ? 'both' : '')] };
}
