// ---------------------------------------------------------------------------
// Pinyin: a word of Latin letters read as the names it may spell
// ---------------------------------------------------------------------------

// Users type jiaoshi for 教师, or only the initials, jspx for 教师培训. Such a word becomes one
// regular expression of character classes, one class per syllable (the characters read so) or
// per initial (the characters whose reading begins with it), tried on names and folders. No
// entry needs its pinyin worked out beforehand, which at a million entries would cost seconds
// and hundreds of megabytes.
const PINYIN_WAYS = 8;           // ways of cutting a word into syllables tried at most
const PINYIN_INITIALS = 6;       // longest word also read as initials
// Points of a main term found only as pinyin, below those of the term itself.
const PINYIN_SCORE = { name: 6, path: 2 };

// The syllables with their characters, and each initial with the characters of its syllables,
// read from the generated table on first use.
function pinyinTables() {
  if (!PINYIN.syllables) {
    const syllables = new Map(), initials = new Map();
    for (const part of PINYIN_TABLE.split("|")) {
      const cut = part.search(/[^a-z]/);
      syllables.set(part.slice(0, cut), part.slice(cut));
      initials.set(part[0], (initials.get(part[0]) || "") + part.slice(cut));
    }
    PINYIN.syllables = syllables;
    PINYIN.initials = initials;
  }
  return PINYIN;
}

// A character class of the given characters; runs of consecutive code points become ranges,
// which keeps the class of an initial, thousands of characters, short.
function charClass(chars) {
  const codes = Array.from(new Set(chars), (c) => c.charCodeAt(0)).sort((a, b) => a - b);
  let out = "";
  for (let i = 0; i < codes.length;) {
    let j = i;
    while (j + 1 < codes.length && codes[j + 1] === codes[j] + 1) j++;
    out += String.fromCharCode(codes[i]) + (j > i ? "-" + String.fromCharCode(codes[j]) : "");
    i = j + 1;
  }
  return "[" + out + "]";
}

// Every way of cutting s into whole syllables, longest syllables first, at most PINYIN_WAYS.
function syllableSplits(s) {
  const { syllables } = pinyinTables();
  const ways = [], dead = new Set();
  const walk = (at, parts) => {
    if (at === s.length) {
      ways.push(parts);
      return true;
    }
    if (dead.has(at)) return false;
    let found = false;
    for (let len = Math.min(6, s.length - at); len >= 1 && ways.length < PINYIN_WAYS; len--) {
      const syl = s.slice(at, at + len);
      if (syllables.has(syl) && walk(at + len, parts.concat(syl))) found = true;
    }
    if (!found) dead.add(at);
    return found;
  };
  walk(0, []);
  return ways;
}

// The ways a lower-case word of Latin letters may spell a name: its cuts into whole syllables
// and, when short enough, its letters as initials; null when it can be neither. The server
// matches a word by these too, so they are the one reading of a word as pinyin.
function pinyinSpellings(word) {
  if (!/^[a-z]{2,}$/.test(word)) return null;
  const { initials } = pinyinTables();
  const ways = syllableSplits(word);
  const asInitials = word.length <= PINYIN_INITIALS && Array.from(word).every((c) => initials.has(c));
  return ways.length || asInitials ? { ways, initials: asInitials } : null;
}

// The expression that finds what a lower-case word of Latin letters spells as full pinyin or as
// initials, or null when it can be neither.
function pinyinPattern(word) {
  const spelt = pinyinSpellings(word);
  if (!spelt) return null;
  const { syllables, initials } = pinyinTables();
  // "a" is a syllable and an initial: their classes are kept apart.
  const classOf = (key, table, kind = "") => {
    if (!PINYIN.classes.has(kind + key)) PINYIN.classes.set(kind + key, charClass(table.get(key)));
    return PINYIN.classes.get(kind + key);
  };
  const ways = spelt.ways.map((parts) => parts.map((syl) => classOf(syl, syllables)).join(""));
  if (spelt.initials) ways.push(Array.from(word, (c) => classOf(c, initials, "initial ")).join(""));
  return new RegExp(ways.join("|"));
}
