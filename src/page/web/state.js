// ---------------------------------------------------------------------------
// Data and state
// ---------------------------------------------------------------------------

// Every value of the page that changes after start-up is declared here, so that what a part of
// the page reads of another's state is seen in one place; the other parts only use them.

const PER = 100;                 // results per page
const TYPING_PAUSE = 150;        // ms without a keystroke before the results follow the box
const PROGRESS_EVERY = 100;      // ms between the worker's reports of the rows it holds
let DB = null;                   // the payload without its rows, null until the page is usable
let D = [];                      // one entry per payload row loaded so far
let LOADED = false;              // every row of the payload is in D
// The payload as it arrives: Base64 pieces into one decompressor, the text back in whole lines.
// `skipped`: a piece went to the worker alone; `whole`: every row of the payload reached this
// thread; `told`: when the worker last told the page how many rows it holds.
const LOAD = { writer: null, head: null, tables: null, failed: false, skipped: false, whole: false, told: 0 };
let PAGE = 1;
let SYN = new Map();             // word -> its synonyms; a Map so that words like "constructor" are plain keys
let STOP = new Set();            // stop words of the payload
let STOP_BY_LEN = [];             // the stop words that cut a run of characters, longest first
let CATS = [];                   // [name, [words]] in payload order: the first match wins
let LOCAL_NAME = "";             // the machine this page was built on
let OPEN_LINKS = null;           // {open, folder}: link prefixes by which that machine opens its files
let TYPING_TIMER = 0;            // the pending search of the words being typed
let COMPOSING = false;           // an input method holds unfinished text in the box
let LAST_SEARCH = null;          // the query and filters of the last search started
let TURN = 0;                    // the number of the last search started: only its answer is drawn
const IS_FILE = location.protocol === "file:";
// This script runs twice: on the page, which draws, and in a worker made from its own text, which
// holds every entry and answers the searches, so that no search, sort or index ever stops the page.
const IN_WORKER = typeof document === "undefined";
const E = {};                    // the query box and the four dropdowns

// The worker as the page sees it: the searches asked and not yet answered, by number, what it
// last said of its rows and how far it has come; `early`, its end of loading when that came
// before the page's own first rows; `helpers`, the workers that index ranges of rows for it.
// `worker` stays null where the browser cannot start one; the page then does the worker's work
// itself.
const ENGINE = {
  worker: null, helpers: [], asked: 0, waiting: new Map(), rows: 0, early: null,
  indexed: false, sorted: false, idle: false,
};
// In the worker: the searches asked for before it held as many rows as the page had then, which
// an answer must not fall short of.
const EARLY_ASKS = [];

// FILTER-mode orders of D as entry positions, one per sort value, made on first use. A stable
// sort of a filtered subset equals the sorted whole filtered afterwards, so one sort per opening
// serves every filter.
const ORDERS = new Map();
let NEWEST_RANK = null;          // each entry's place in the newest-first order

// The character-pair index and the filter columns it keeps, filled once every row is in.
const PAIRS = {
  names: null, snippets: null, dirs: null,   // the three indexes
  dirStart: null, dirEntries: null,          // the entries of each folder, grouped
  times: null, exts: null, extNames: null, machines: null, machineNames: null,  // filter columns
};
let PAIRS_READY = false;         // the index answers searches
// In the worker: the channels to the helpers that index ranges of the entries as they load (see
// sendRanges), the entries handed to them so far and in how many ranges, whether their joined
// index is still to come, the index once it is, and what resumes the index build then.
// `broken`: no helper can be had or one failed, and the worker indexes every entry itself.
const RANGES = { helpers: [], sent: 0, count: 0, pending: 0, joined: null, resume: null, broken: false };
// In a helper: where its ranges go (the first helper, or none for the first itself); in the
// first, the ranges come before their turn to be joined, the number of the next to join, the
// joins of names and of snippets, how many ranges there will be, over how many entries, and
// the channel to the worker that the joined index goes back by.
const HELPING = { joiner: null, parts: [], next: 0, joins: null, ranges: -1, docs: 0, worker: null };

// The buffer that tempInts cuts the arrays of one term's lookup from, kept from term to term.
const TEMP = { ints: new Int32Array(1 << 16), used: 0 };

// The arrays of one entry each that scratch() hands every search, kept from one to the next.
const SCRATCH = { n: -1, bitmaps: [], used: 0 };

// The pinyin tables, read from the generated one on first use, and the character class of each
// syllable and initial made so far.
const PINYIN = { syllables: null, initials: null, classes: new Map() };

// The expression of each highlighted term, made once (see termRe).
const TERM_RES = new Map();
