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

function segmentLong(s, max) {
  if (!max) max = SEGMENTS;
  const pieces = [];
  let pos = 0;
  while (s.length - pos >= 2 && pieces.length < max) {
    const w = DICT_BY_LEN.find((d) => s.startsWith(d, pos));
    if (w) { pieces.push(w); pos += w.length; } else pos += 1;
  }
  return pieces.length ? pieces : [s.slice(0, 4)];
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
  return { terms: [], main: [], exclude: [], time: null, exts: [], raw };
}

function readTime(q, Y) {
  let year = null, m1 = null, m2 = null;
  const yw = YEAR_WORDS.find(([w]) => q.includes(w));
  if (yw) {
    year = Y + yw[1];
    q = q.replace(yw[0], " ");
  } else {
    const m = /20[0-9][0-9]\s*年?/.exec(q);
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

function stripParticles(tok) {
  const lead = LEAD_PARTICLES.find((w) => tok.startsWith(w));
  if (lead) tok = tok.slice(lead.length);
  const trail = TRAIL_PARTICLES.find((w) => tok.endsWith(w));
  if (trail) tok = tok.slice(0, tok.length - trail.length);
  return tok;
}

function tokenTerms(tok) {
  if (tok.length < 2) return [];
  if (tok.length <= 3) return [tok];
  if (tok.length === 4) {
    if (DICT_SET.has(tok)) return [tok];
    const pieces = segmentLong(tok, SEGMENTS);
    return pieces.length > 1 && pieces.join("") === tok ? pieces : [tok];
  }
  return segmentLong(tok, SEGMENTS);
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

  const exts = [];
  for (const [word, ext] of EXT_WORDS) {
    if (q.toLowerCase().includes(word)) {
      exts.push(ext);
      q = q.replace(new RegExp(escapeRe(word), "gi"), " ");
    }
  }

  const t = readTime(q, Y);
  q = t.q;

  let spaced = "";
  for (const ch of q) spaced += PUNCT.includes(ch) ? " " : ch;
  const tokens = spaced.split(/\s+/).filter(Boolean);

  let terms = [];
  for (const tok of tokens) {
    if (STOP.has(tok)) continue;
    terms = terms.concat(tokenTerms(stripParticles(tok)));
  }
  const main = uniq(terms.filter((w) => w.length >= 2))
    .sort((a, b) => b.length - a.length)
    .slice(0, MAX_MAIN);

  const all = main.slice();
  for (const w of main.slice(0, SYN_FOR)) {
    for (const s of SYN.get(w) || []) if (s !== w) all.push(s);
  }
  return { terms: uniq(all), main, exclude, time: t.time, exts, raw };
}

function lower(list) { return list.map((w) => String(w).toLowerCase()); }

