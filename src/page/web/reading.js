// ---------------------------------------------------------------------------
// The reading of a query as data, for a server that searches by the page's own rules
// ---------------------------------------------------------------------------

// A server holding too many entries for one page is sent what the page made of a query instead
// of the query, so that a query is read in one place only. The reading holds everything the
// matching and ranking rules need, in plain JSON (the pinyin expressions as the syllables they
// were made of); the server lower-cases the words itself, as it lower-cases the entries.
//
//   v        READING_VERSION
//   groups   one list per main term, longest term first: the term, then its synonyms
//   spelt    per group, null or how its term spells a name in pinyin: { ways: ["jiao shi", ...]
//            (the cuts into whole syllables), initials: true when its letters are read as
//            initials too }
//   exclude  words whose entries drop out when their name or folder holds one
//   time     [first, last] second, or null: from the query's words, else the year dropdown's
//   types    extensions asked for, from the type dropdown, else from the query's type words;
//            the payload's word for "no extension" stands for files without one
//   kinds    the type words' kinds, as the reading box names them
const READING_VERSION = 1;
// Bytes of the reading's JSON text that a server takes at most: with the rest of a GET address,
// percent-encoded, well inside what it reads of a request's head.
const READING_MAX_BYTES = 4096;

// p: parseQuery's result; year and ext: the values of the year and type dropdowns, turned into a
// time range and extensions here, in the browser's time zone, as search() turns them.
function readingOf(p, year, ext) {
  return {
    v: READING_VERSION,
    groups: p.groups.map((g) => g.filter((w) => typeof w === "string")),
    spelt: p.groups.map((g, k) => {
      const spelt = g.some((w) => typeof w !== "string") ? pinyinSpellings(p.main[k].toLowerCase()) : null;
      return spelt && { ways: spelt.ways.map((parts) => parts.join(" ")), initials: spelt.initials };
    }),
    exclude: p.exclude,
    time: p.time || (year ? yearRange(year) : null),
    types: ext ? dropdownTypes(ext) : p.exts,
    kinds: p.kinds,
  };
}

// The reading as the text a search request carries, or null when it is longer than a server
// takes: the query is to be shortened then.
function readingText(reading) {
  const text = JSON.stringify(reading);
  return new TextEncoder().encode(text).length <= READING_MAX_BYTES ? text : null;
}
