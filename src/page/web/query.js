// ---------------------------------------------------------------------------
// Query understanding
// ---------------------------------------------------------------------------

function buildSynMap() {
  SYN = new Map();
  for (const group of (DB && Array.isArray(DB.syn) ? DB.syn : [])) {
    // A later group replaces an earlier entry: 研修 ends up with the words of its last group.
    for (const w of group) SYN.set(w, group.filter((o) => o !== w));
  }
}

function escapeRe(s) {
  return String(s).replace(/[.*+?^$|()[\]\\{}\-]/g, "\\$&");
}

// Cuts a run of characters into terms: the dictionary's words, and every stretch of two or more
// characters between them, which is as likely a name or a word the dictionary lacks as anything;
// stop words between them (的, 关于 ...) and single characters left over are dropped.
function cutRun(s) {
  const pieces = [];
  let pos = 0, rest = 0;
  const flush = (to) => {
    if (to - rest >= 2) pieces.push(s.slice(rest, to));
  };
  while (pos < s.length) {
    const w = DICT_BY_LEN.find((d) => s.startsWith(d, pos));
    const stop = w ? null : STOP_BY_LEN.find((d) => s.startsWith(d, pos));
    if (!w && !stop) {
      pos += 1;
      continue;
    }
    flush(pos);
    if (w) pieces.push(w);
    pos += (w || stop).length;
    rest = pos;
  }
  flush(pos);
  return pieces;
}

function localSeconds(y, month, day, h, mi, sec) {
  return Math.floor(new Date(y, month - 1, day, h, mi, sec).getTime() / 1000);
}

// [first second of the first month, last second of the last month], local time.
function monthRange(y, m1, m2) {
  // Day 0 of the month after m2 is the last day of m2.
  return [localSeconds(y, m1, 1, 0, 0, 0), localSeconds(y, m2 + 1, 0, 23, 59, 59)];
}

function emptyQuery(raw) {
  return { terms: [], main: [], groups: [], exclude: [], time: null, exts: [], kinds: [], raw };
}

function readTime(q, Y) {
  let year = null, m1 = null, m2 = null;
  const yw = YEAR_WORDS.find(([w]) => q.includes(w));
  if (yw) {
    year = Y + yw[1];
    q = q.replace(yw[0], " ");
  } else {
    // Never the digits of a longer number or of a code: 档案0102001 and HT20240518001 hold no year.
    const m = STANDALONE_YEAR.exec(q);
    if (m) {
      year = parseInt(m[0].slice(0, 4), 10);
      q = q.slice(0, m.index) + " " + q.slice(m.index + m[0].length);
    }
  }
  const per = PERIODS.find(([w]) => q.includes(w));
  if (per) {
    m1 = per[1]; m2 = per[2];
    q = q.replace(per[0], " ");
  } else {
    const m = /([0-9][0-9]?)\s*月/.exec(q);
    if (m) {
      m1 = m2 = Math.min(12, Math.max(1, parseInt(m[1], 10)));
      q = q.slice(0, m.index) + " " + q.slice(m.index + m[0].length);
    }
  }
  const found = year !== null || m1 !== null;
  const time = found ? monthRange(year !== null ? year : Y, m1 || 1, m2 || 12) : null;
  return { q, time };
}

// Politeness stacks up (请帮我查, 麻烦帮我找): every leading particle goes, the longest first each
// time, so none is left to be searched for.
function stripParticles(tok) {
  for (let lead; (lead = LEAD_PARTICLES.find((w) => tok.startsWith(w)));) tok = tok.slice(lead.length);
  const trail = TRAIL_PARTICLES.find((w) => tok.endsWith(w));
  if (trail) tok = tok.slice(0, tok.length - trail.length);
  return tok;
}

// The terms of one token. A Latin word, a number or a code (letters and digits, with - _ / . between
// them) is one term whatever its length; the runs of other characters around it are cut by the
// dictionary. A token of one character is a term too: it searches names and folders.
function tokenTerms(tok) {
  if (tok.length <= 1) return WORDLIKE.test(tok) ? [tok] : [];
  if (tok.length <= 3 || DICT_SET.has(tok)) return [tok];
  const terms = [];
  let at = 0;
  const other = (to) => {
    const run = tok.slice(at, to);
    if (run.length >= 2 && run.length <= 3) terms.push(run);
    else if (run.length >= 4) terms.push(...cutRun(run));
  };
  for (const m of tok.matchAll(CODE_RE)) {
    other(m.index);
    if (m[0].length >= 2) terms.push(m[0]);
    at = m.index + m[0].length;
  }
  other(tok.length);
  return terms;
}

function uniq(list) { return Array.from(new Set(list)); }

function parseQuery(raw) {
  const Y = new Date().getFullYear();
  raw = String(raw == null ? "" : raw).trim();
  if (!raw) return emptyQuery(raw);
  let q = raw;

  const exclude = [];
  for (const m of q.matchAll(EXCLUDE_RE)) exclude.push(m[2]);
  q = q.replace(EXCLUDE_RE, " ");

  const kinds = [];
  for (const [re, kind] of TYPE_WORDS) {
    re.lastIndex = 0;
    if (!re.test(q)) continue;
    if (!kinds.includes(kind)) kinds.push(kind);
    q = q.replace(re, " ");
  }
  const exts = uniq(kinds.flatMap((k) => k.exts));

  // A document number such as 青教〔2024〕13号 is one term: its year is part of the number.
  const numbers = [];
  q = q.replace(DOC_NUMBER_RE, (m) => {
    // The issuer is what stands before the brackets, less a leading 关于 and the like.
    const stop = STOP_BY_LEN.find((w) => m.startsWith(w));
    numbers.push(stop ? m.slice(stop.length) : m);
    return " ";
  });

  const t = readTime(q, Y);
  q = t.q;

  let spaced = "";
  for (const ch of q) spaced += PUNCT.includes(ch) ? " " : ch;
  const tokens = spaced.split(/\s+/).filter(Boolean);

  let terms = numbers;
  for (const tok of tokens) {
    if (STOP.has(tok)) continue;
    terms = terms.concat(tokenTerms(stripParticles(tok)));
  }
  const main = uniq(terms).sort((a, b) => b.length - a.length).slice(0, MAX_MAIN);

  // An entry matches a main term when it holds the term or one of its synonyms; the synonyms of
  // the first few main terms only, so that a long query does not widen without end.
  const groups = main.map((w, k) => uniq([w].concat(k < SYN_FOR ? SYN.get(w) || [] : [])));
  const all = uniq(main.concat(groups.flatMap((g) => g.slice(1))));
  // A word of Latin letters is tried as itself and as the pinyin of a name.
  groups.forEach((g, k) => {
    const spelt = pinyinPattern(main[k].toLowerCase());
    if (spelt) g.push(spelt);
  });
  return { terms: all, main, groups, exclude, time: t.time, exts, kinds: kinds.map((k) => k.label), raw };
}

function lower(list) { return list.map((w) => String(w).toLowerCase()); }

