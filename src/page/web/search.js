// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

// The arrays of one entry each that every search needs, kept from one search to the next: a
// fresh array of megabytes costs the browser more time than a search by the index. `bits()`
// gives a cleared bitmap of all entries; those given out before are given again by the next
// search.
function scratch(n) {
  if (SCRATCH.n !== n) Object.assign(SCRATCH, { n, keys: new Float64Array(n), bitmaps: [] });
  SCRATCH.used = 0;
  SCRATCH.bits = () => {
    if (SCRATCH.used === SCRATCH.bitmaps.length) SCRATCH.bitmaps.push(new Int32Array((n + 31) >>> 5));
    return SCRATCH.bitmaps[SCRATCH.used++].fill(0);
  };
  return SCRATCH;
}

// Puts the `count` smallest keys first, in order; the rest stay behind them unordered. A page
// near the top needs only its own few hits sorted, not the hundreds of thousands behind them.
function sortFirst(keys, count) {
  if (count * 8 >= keys.length) return keys.sort();
  let lo = 0, hi = keys.length - 1;
  while (lo < hi) {
    // Partition around the median of three until the count-th smallest is in place.
    const a = keys[lo], b = keys[(lo + hi) >> 1], c = keys[hi];
    const pivot = a < b ? (b < c ? b : a < c ? c : a) : (a < c ? a : b < c ? c : b);
    let i = lo, j = hi;
    while (i <= j) {
      while (keys[i] < pivot) i++;
      while (keys[j] > pivot) j--;
      if (i <= j) {
        const x = keys[i]; keys[i] = keys[j]; keys[j] = x;
        i++; j--;
      }
    }
    if (count - 1 <= j) hi = j;
    else if (count - 1 >= i) lo = i;
    else break;
  }
  keys.subarray(0, count).sort();
  return keys;
}

// The page of a result, given the entry positions in order (or, for ranked hits, their keys).
function paginate(p, total, page, itemsAt) {
  const pages = Math.max(1, Math.ceil(total / PER));
  let pg = Math.trunc(Number(page)) || 1;
  if (pg > pages) pg = pages;
  if (pg < 1) pg = 1;
  return { p, total, pages, page: pg, items: itemsAt((pg - 1) * PER, Math.min(total, pg * PER)).map((i) => D[i]) };
}

// The order of D that a sort value asks for; any value but these is the newest-first order.
function sortOrderKey(sort) {
  return sort === "time_asc" || sort === "name" || sort === "size" ? sort : "";
}

// byIndex: the index may answer, which it can once it is in. With terms, the empty sort value
// (and any unknown one) ranks the hits by relevance; the others order them as they order all
// entries.
function search(q, machine, year, ext, sort, page, byIndex = PAIRS_READY) {
  const p = parseQuery(q);
  if (year && !p.time) p.time = yearRange(year);
  const terms = lower(p.terms);
  const key = sortOrderKey(sort);
  const order = filterOrder(key);
  if (!terms.length) {
    const passes = makeFilter(p, machine, ext, byIndex ? columnFilter(p, machine, ext) : null);
    p.mode = "FILTER";
    const result = passes ? order.filter(passes) : order;
    return paginate(p, result.length, page, (from, to) => result.slice(from, to));
  }
  // Pinyin, an expression, only the texts can answer.
  const groups = p.groups.map((g) => g.map((w) => (typeof w === "string" ? w.toLowerCase() : w)));
  const main = lower(p.main), exclude = lower(p.exclude);
  const rank = orderRank(key), byScore = key === "" && sort !== "time";
  const spelt = groups.some((g) => g.some((w) => typeof w !== "string"));
  const match = byIndex && !spelt && indexAnswers(terms.concat(exclude))
    ? matchByIndex(groups, main, exclude, (out) => filterBits(p, machine, ext, out), rank, byScore)
    : matchTerms(groups, main, makeFilter(p, machine, ext, byIndex ? columnFilter(p, machine, ext) : null), rank, byScore);
  p.mode = match.every ? "AND" : "OR";
  const n = D.length;
  return paginate(p, match.keys.length, page, (from, to) =>
    Array.from(sortFirst(match.keys, to).subarray(from, to), (k) => order[hitPlace(k, n)]));
}
