// The closed classes of English: the grammatical words a language almost
// never adds to (determiners and quantifiers, numbers, pronouns,
// prepositions, conjunctions, auxiliaries and modals, the common adverbs of
// time, place and degree, and a few interjections), compiled for this
// program from the standard grammatical word classes. Capitalised at a
// sentence's start, any of them would otherwise name whichever entry holds
// it in its name. "will" and "may" are left out on purpose: they are also
// a given name and a month, and writers name people Will.

const CLASSES = {
  determiners:
    'a an the this that these those my your his her its our their whose which what whatever whichever ' +
    'each every either neither some any no none all both half several many much more most few fewer fewest ' +
    'little less least enough such other another own same certain various',
  numbers:
    'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen ' +
    'seventeen eighteen nineteen twenty thirty forty fifty sixty seventy eighty ninety hundred thousand ' +
    'million billion dozen zero first second third fourth fifth sixth seventh eighth ninth tenth ' +
    'eleventh twelfth thirteenth fourteenth fifteenth sixteenth seventeenth eighteenth nineteenth ' +
    'twentieth thirtieth fortieth fiftieth sixtieth seventieth eightieth ninetieth hundredth thousandth ' +
    'millionth billionth last next once twice thrice',
  pronouns:
    'i me mine myself you yours yourself yourselves he him himself she hers herself it itself we us ours ' +
    'ourselves they them theirs themselves thee thou thy thine ye who whom whoever whomever ' +
    'someone somebody something anyone anybody anything everyone everybody everything noone nobody nothing ' +
    'oneself whatsoever aught naught',
  prepositions:
    'about above across after against along alongside amid amidst among amongst around as at atop before ' +
    'behind below beneath beside besides between beyond but by concerning considering despite down during ' +
    'except excepting excluding for from in inside into like minus near notwithstanding of off on onto ' +
    'opposite out outside over past per plus regarding round save since than through throughout till to ' +
    'toward towards under underneath unlike until unto up upon versus via with within without ' +
    'aboard abreast anti betwixt circa ere lest midst nigh o\'er thru whilst including',
  conjunctions:
    'and or nor so yet because although though even if unless whether while whereas since until ' +
    'once lest provided providing supposing whenever wherever however whereby wherein whereupon ' +
    'therefore thus hence moreover furthermore nevertheless nonetheless otherwise meanwhile instead ' +
    'also besides still then accordingly consequently likewise namely albeit',
  auxiliaries:
    'be am is are was were been being have has had having do does did done doing ' +
    'can could shall should would must might ought need dare ' +
    'cannot ain\'t isn\'t aren\'t wasn\'t weren\'t hasn\'t haven\'t hadn\'t don\'t doesn\'t didn\'t ' +
    'can\'t couldn\'t shan\'t shouldn\'t won\'t wouldn\'t mustn\'t mightn\'t needn\'t oughtn\'t ' +
    'i\'m you\'re we\'re they\'re he\'s she\'s it\'s that\'s there\'s here\'s what\'s who\'s where\'s let\'s ' +
    'i\'ve you\'ve we\'ve they\'ve i\'ll you\'ll he\'ll she\'ll it\'ll we\'ll they\'ll ' +
    'i\'d you\'d he\'d she\'d we\'d they\'d',
  time:
    'now then when whenever soon already still yet ever never always often sometimes seldom rarely ' +
    'usually again ago before after afterwards afterward later early earlier today tonight tomorrow ' +
    'yesterday meanwhile recently lately presently immediately eventually finally formerly henceforth ' +
    'forever sometime anytime nowadays thereafter hitherto since until till while whilst',
  place:
    'here there where wherever everywhere somewhere anywhere nowhere elsewhere away back ahead apart ' +
    'aside abroad around about above below beneath behind beyond far near nearby inside outside within ' +
    'without upstairs downstairs indoors outdoors overhead underneath hither thither whither hence thence ' +
    'whence herein therein thereby forth onward onwards backward backwards forward forwards homeward ' +
    'yon yonder',
  degree:
    'very quite rather too so much more most less least almost nearly just only even also enough fairly ' +
    'really somewhat barely hardly scarcely entirely fully completely totally utterly partly mostly ' +
    'merely simply exactly precisely perhaps maybe indeed not no yes how why thus well anyway anyhow',
  interjections: 'oh ah aye nay yea alas hush lo okay hey hello goodbye farewell please',
};

/** Every word of the closed classes, lower-cased. */
export const CLOSED_CLASS = new Set(Object.values(CLASSES).flatMap((words) => words.split(' ')).filter(Boolean));

/** Whether a word (any case, either apostrophe) is one of the language's grammatical words. */
export const isClosedClass = (word) => CLOSED_CLASS.has(String(word).toLowerCase().replace(/\u2019/g, "'"));
