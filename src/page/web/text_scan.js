// ---------------------------------------------------------------------------
// Text scan: the search without the index
// ---------------------------------------------------------------------------

// Whether the lowered path of an entry holds w. The path is its folder, a backslash and its
// name, so a term without a backslash is in one of the two, and only one with a backslash needs
// them joined.
function pathHolds(f, w) {
  if (f._n.includes(w)) return true;
  if (!f._ld) return false;
  return f._ld.includes(w) || (w.includes("\\") && (f._ld + "\\" + f._n).includes(w));
}

// Whether an entry holds term w where it counts: a term of one character matches so many
// snippets that it is looked for in names and folders only.
// A term given as pinyin, an expression, is looked for in names and folders alone too.
function holdsTerm(f, w) {
  if (typeof w !== "string") return w.test(f._n) || (f._ld !== "" && w.test(f._ld));
  return pathHolds(f, w) || (w.length >= 2 && f._t.includes(w));
}

// Whether an entry holds, for every group, its main term or one of its synonyms; the first group
// missing settles it.
function holdsEvery(f, groups) {
  for (const g of groups) if (!g.some((w) => holdsTerm(f, w))) return false;
  return true;
}

// One pass over all entries: a sort key for each hit to list, in the order of `rank` (each
// entry's place in the order asked for), best score first when `byScore`, packed into one
// number for a native sort. Hits with every group are listed when there are any, so from the
// first of them on the others are neither kept nor scored.
function matchTerms(groups, main, passes, rank, byScore) {
  const n = D.length;
  const terms = uniq(groups.flat());
  const { keys } = scratch(n);
  // Most entries hold no term. One regular expression of all terms turns them away in one pass
  // over each text, where a test per term passes over it once per term; with one term the
  // plain test is quicker. A folder's answer is kept for all its files; only a term with a
  // backslash needs the folder and the name joined.
  const source = (w) => (typeof w === "string" ? escapeRe(w) : "(?:" + w.source + ")");
  const any = terms.length > 1 ? new RegExp(terms.map(source).join("|")) : null;
  const words = terms.filter((w) => typeof w === "string");
  const long = words.filter((w) => w.length >= 2);
  const snippetRe = any && long.length ? new RegExp(long.map(escapeRe).join("|")) : null;
  const joined = words.some((w) => w.includes("\\"));
  const folderHolds = new Int8Array(LOAD.tables ? LOAD.tables.lowDirs.length : 0).fill(-1);
  const inPath = (f) => {
    if (!f._ld) return false;
    if (joined) return any.test(f._ld + "\\" + f._n);
    if (folderHolds[f._d] < 0) folderHolds[f._d] = any.test(f._ld) ? 1 : 0;
    return folderHolds[f._d] === 1;
  };
  let found = 0, every = false;
  for (let i = 0; i < n; i++) {
    if (passes && !passes(i)) continue;
    const f = D[i];
    if (any && !any.test(f._n) && !(snippetRe && snippetRe.test(f._t)) && !inPath(f)) continue;
    if (!holdsEvery(f, groups)) {
      if (every || !any) continue;
    } else if (!every) {
      every = true;
      found = 0;
    }
    keys[found++] = hitKey(byScore ? scoreOf(f, main, groups) : 0, rank[i], n);
  }
  return { keys: keys.subarray(0, found), every };
}
