// ---------------------------------------------------------------------------
// Scoring: the one rule both search paths rank by
// ---------------------------------------------------------------------------

// Points a main term earns where it stands; synonyms only count as hits.
const SCORE = { name: 10, path: 3, snippet: 3, longName: 15, longLen: 4 };
// Above any score: at most 10 main terms of 31 points each.
const MAX_SCORE = 1024;

// The points of main term w for an entry that holds it in its name, its path and its snippet as
// told. A name is part of its path, so a term in the name earns the path's points too. The scan
// and the index both score here, so that the two rank every entry alike.
function termPoints(w, inName, inPath, inSnippet) {
  let points = 0;
  if (inName) points += SCORE.name + (w.length >= SCORE.longLen ? SCORE.longName : 0);
  if (inName || inPath) points += SCORE.path;
  if (inSnippet) points += SCORE.snippet;
  return points;
}

// The score of an entry read from its own texts. A main term that the entry holds only as the
// pinyin of its name or folder (the expression in its group of `groups`) earns less than the term
// itself would.
function scoreOf(f, main, groups) {
  let score = 0;
  main.forEach((w, k) => {
    const inName = f._n.includes(w);
    const points = termPoints(w, inName, inName || pathHolds(f, w), w.length >= 2 && f._t.includes(w));
    const spelt = points === 0 && groups ? groups[k].find((x) => typeof x !== "string") : null;
    if (!spelt) score += points;
    else if (spelt.test(f._n)) score += PINYIN_SCORE.name;
    else if (f._ld !== "" && spelt.test(f._ld)) score += PINYIN_SCORE.path;
  });
  return score;
}

// A hit as one number for a native sort: best score first, then its place in the order asked
// for (`place`; the newest-first order for relevance, which keeps payload order among equals).
// `n` is the number of entries. A list ordered by time, name or size gives every hit score 0.
function hitKey(score, place, n) { return (MAX_SCORE - score) * n + place; }

// The place in the order of the hit of `key`.
function hitPlace(key, n) { return key % n; }
