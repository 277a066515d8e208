// ---------------------------------------------------------------------------
// Character-pair index: looking terms up
// ---------------------------------------------------------------------------

const TEXT_READ_COST = 40;        // reading one entry's text takes as long as stepping over this many places

// The list of each pair of `w` in one index, in order, or null if one pair is in no text.
function pairLists(ix, w) {
  const lists = [];
  for (let k = 1; k < w.length; k++) {
    const s = pairSlot(ix, (w.charCodeAt(k - 1) << 16) | w.charCodeAt(k), false);
    if (s < 0) return null;
    lists.push(s);
  }
  return lists;
}

// The documents of one index held by every list, ascending. The byte lists are decoded and
// merged, rarest first, and what is left is tested against the bitmaps; with bitmaps alone,
// their words are intersected.
function pairDocs(ix, lists) {
  lists = new Set(lists);
  const per = wordsPerList(ix);
  const dense = [...lists].filter((s) => ix.wordStart[s] >= 0).map((s) => ix.words.subarray(ix.wordStart[s], ix.wordStart[s] + per));
  const sparse = [...lists].filter((s) => ix.wordStart[s] < 0).sort((a, b) => ix.held[a] - ix.held[b]);
  if (!sparse.length) {
    const both = tempInts(per);
    both.set(dense[0]);
    for (const bits of dense.slice(1)) for (let k = 0; k < per; k++) both[k] &= bits[k];
    let count = 0;
    for (let k = 0; k < per; k++) count += bitCount(both[k]);
    const docs = tempInts(count);
    let found = 0;
    eachBit(both, 0, per, (doc) => { docs[found++] = doc; });
    return docs;
  }
  let docs = decodePairs(ix, sparse[0]);
  for (const s of sparse.slice(1)) {
    if (!docs.length) break;
    docs = intersectPairs(docs, decodePairs(ix, s));
  }
  let kept = 0;
  next: for (const doc of docs) {
    for (const bits of dense) if (!hasBit(bits, doc)) continue next;
    docs[kept++] = doc;
  }
  return docs.subarray(0, kept);
}

function bitCount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return (Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24);
}

// Calls visit(doc) for each bit set in words[from, to), doc 0 being the lowest bit of words[from].
function eachBit(words, from, to, visit) {
  for (let k = from; k < to; k++) {
    for (let x = words[k]; x !== 0; x &= x - 1) visit(((k - from) << 5) + 31 - Math.clz32(x & -x));
  }
}

// Arrays that live while one term is looked up, cut from one buffer kept from term to term: a
// fresh array of megabytes costs the browser more time than filling it. They hold whatever was
// there before until written.
function tempInts(n) {
  if (TEMP.used + n > TEMP.ints.length) {
    // Arrays cut before keep the old buffer alive until the term is done.
    TEMP.ints = new Int32Array(Math.max(n, TEMP.ints.length * 2));
    TEMP.used = 0;
  }
  TEMP.used += n;
  return TEMP.ints.subarray(TEMP.used - n, TEMP.used);
}

// The documents of list s, ascending, read from its bits or its gaps.
function decodePairs(ix, s) {
  const out = tempInts(ix.held[s]);
  let k = 0;
  const at = ix.wordStart[s];
  if (at >= 0) {
    const { words } = ix, per = wordsPerList(ix);
    for (let w = 0; w < per; w++) {
      for (let x = words[at + w]; x !== 0; x &= x - 1) out[k++] = (w << 5) + 31 - Math.clz32(x & -x);
    }
    return out;
  }
  const { data } = ix;
  const end = ix.starts[s + 1];
  let doc = -1;
  for (let at = ix.starts[s]; at < end;) {
    let gap = 0, shift = 0, b;
    do {
      b = data[at++];
      gap |= (b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    out[k++] = doc += gap;
  }
  return out;
}

function intersectPairs(a, b) {
  const out = tempInts(Math.min(a.length, b.length));
  let i = 0, j = 0, k = 0;
  while (i < a.length && j < b.length) {
    if (a[i] < b[j]) i++;
    else if (a[i] > b[j]) j++;
    else { out[k++] = a[i]; i++; j++; }
  }
  return out.subarray(0, k);
}

// The index answers for terms of two characters or more that cross no boundary of the texts
// it noted: a space lies between name and path, a backslash between folder and name.
function indexAnswers(terms) {
  return terms.every((w) => w.length >= 2 && !w.includes(" ") && !w.includes("\\"));
}

// Sets in `out`, a bitmap of the index's documents, the bit of each document whose text holds
// `w`, or at least of each that `mayMatter` keeps; `holds` tests one document's text. A pair's
// bitmap is joined a word at a time, its byte list document by document.
function termBits(ix, w, mayMatter, holds, out) {
  TEMP.used = 0;
  const lists = pairLists(ix, w);
  if (!lists) return;
  const set = (doc) => { out[doc >>> 5] |= 1 << (doc & 31); };
  if (lists.length === 1) {
    const at = ix.wordStart[lists[0]];
    if (at < 0) for (const doc of decodePairs(ix, lists[0])) set(doc);
    else for (let k = 0; k < out.length; k++) out[k] |= ix.words[at + k];
    return;
  }
  let docs = pairDocs(ix, lists);
  if (mayMatter) {
    let kept = 0;
    for (const doc of docs) if (mayMatter(doc)) docs[kept++] = doc;
    docs = docs.subarray(0, kept);
  }
  if (!docs.length) return;
  // A document holds the term where the pairs at offsets 0, 2, 4 ... and at the last offset
  // follow one another: together they cover every character of it.
  const offsets = lists.map((s, k) => k).filter((k) => k % 2 === 0 || k === lists.length - 1);
  const distinct = [...new Set(offsets.map((k) => lists[k]))];
  // Reading the places costs what stepping through every place of those pairs costs; reading
  // the texts of the documents left, what fetching each text from memory costs.
  const placeWork = distinct.reduce((sum, s) => sum + ix.held[s] + ix.placeStarts[s + 1] - ix.placeStarts[s], 0);
  if (docs.length * TEXT_READ_COST < placeWork) {
    for (const doc of docs) if (holds(doc)) set(doc);
    return;
  }
  // The places of the pair with the fewest are read; each of the others then clears those
  // not followed, at its distance, by a place of its own.
  const anchor = offsets.reduce((a, k) => (placeBytes(ix, lists[k]) < placeBytes(ix, lists[a]) ? k : a), offsets[0]);
  const { from, places } = pairPlaces(ix, lists[anchor], docs, null);
  const open = tempInts(from[docs.length]).fill(1);
  for (const k of offsets) {
    if (k !== anchor) pairPlaces(ix, lists[k], docs, { from, places, distance: k - anchor, open });
  }
  for (let c = 0; c < docs.length; c++) {
    for (let a = from[c]; a < from[c + 1]; a++) {
      if (open[a]) {
        set(docs[c]);
        break;
      }
    }
  }
}

// The entries holding `w` in their names, their paths (which hold their names) and their
// snippets, as bitmaps of entries; path and snippet may be the very bitmap given as name, when
// where does not matter, and snippet may be null, when snippets do not.
function termWhere(w, mayMatter, name, path, snippet) {
  termBits(PAIRS.names, w, mayMatter, (i) => D[i]._n.includes(w), name);
  if (snippet) termBits(PAIRS.snippets, w, mayMatter, (i) => D[i]._t.includes(w), snippet);
  const { lowDirs } = LOAD.tables;
  const dirs = new Int32Array((lowDirs.length + 31) >>> 5);
  termBits(PAIRS.dirs, w, null, (d) => lowDirs[d].includes(w), dirs);
  eachBit(dirs, 0, dirs.length, (d) => {
    for (let k = PAIRS.dirStart[d]; k < PAIRS.dirStart[d + 1]; k++) {
      const i = PAIRS.dirEntries[k];
      path[i >>> 5] |= 1 << (i & 31);
    }
  });
  if (path !== name) for (let k = 0; k < path.length; k++) path[k] |= name[k];
}

function hasBit(bits, i) { return (bits[i >>> 5] >>> (i & 31)) & 1; }

function placeBytes(ix, s) { return ix.placeStarts[s + 1] - ix.placeStarts[s]; }

// Where the places of pair list s begin for each of `docs`, documents of the list, ascending.
// A document's places start at a value's first byte (one after a byte without the high bit)
// whose low bit is set. Noting where every document's places start, without a branch per
// byte, steps over the list at about a byte a nanosecond; stepping value by value to the
// documents wanted took several times that, the processor guessing wrong where each ends.
function placeGroups(ix, s, docs) {
  const bytes = ix.places, end = ix.placeStarts[s + 1];
  // The byte of each start is written where the next document's start will be, until it comes.
  const starts = tempInts(ix.held[s] + 1);
  let seen = 0, prev = 0;
  for (let byte = ix.placeStarts[s]; byte < end; byte++) {
    const b = bytes[byte];
    starts[seen] = byte;
    seen += b & ~(prev >>> 7) & 1;
    prev = b;
  }
  const groups = tempInts(docs.length);
  const at = ix.wordStart[s];
  if (at >= 0) {
    // A document's number in the list: the documents of the words before its own, then those
    // below it in its own.
    const { words } = ix, per = wordsPerList(ix), before = tempInts(per);
    for (let w = 0, count = 0; w < per; w++) {
      before[w] = count;
      count += bitCount(words[at + w]);
    }
    for (let c = 0; c < docs.length; c++) {
      const doc = docs[c], w = doc >>> 5;
      groups[c] = starts[before[w] + bitCount(words[at + w] & ((1 << (doc & 31)) - 1))];
    }
  } else {
    const listDocs = decodePairs(ix, s);
    for (let c = 0, j = 0; c < docs.length; c++) {
      while (listDocs[j] < docs[c]) j++;
      groups[c] = starts[j];
    }
  }
  return groups;
}

// The places of pair list s in each of `docs`, documents of the list, ascending. Without
// `against`, returns them: those of docs[c] are places[from[c]] to places[from[c + 1] - 1],
// ascending. With `against`, { from, places, distance, open } where from and places were read
// so for another pair, returns nothing and clears open[a] for each places[a] that this pair
// does not hold at places[a] + distance in the same document. One loop does both: reading is
// the hot part of a long term, and a reader shared by two loops, called once a document, cost
// a fifth more.
function pairPlaces(ix, s, docs, against) {
  const bytes = ix.places, end = ix.placeStarts[s + 1], groups = placeGroups(ix, s, docs);
  const from = against ? null : tempInts(docs.length + 1);
  let places = against ? against.places : tempInts(docs.length * 2), found = 0;
  if (from) from[0] = 0;
  for (let c = 0; c < docs.length; c++) {
    let at = groups[c], place = 0, a = 0, last = 0;
    if (against) {
      a = against.from[c];
      last = against.from[c + 1];
    }
    do {
      let v = 0, shift = 0, b;
      do {
        b = bytes[at++];
        v |= (b & 0x7f) << shift;
        shift += 7;
      } while (b & 0x80);
      place = v & 1 ? v >>> 1 : place + (v >>> 1);
      if (against) {
        // Both run ascending: the places before this one, shifted, are not held.
        while (a < last && places[a] + against.distance < place) against.open[a++] = 0;
        if (a < last && places[a] + against.distance === place) a++;
        if (a === last) break;
      } else {
        if (found === places.length) {
          const more = tempInts(found * 2);
          more.set(places);
          places = more;
        }
        places[found++] = place;
      }
    } while (at < end && !(bytes[at] & 1));
    if (against) while (a < last) against.open[a++] = 0;
    else from[c + 1] = found;
  }
  return against ? null : { from, places };
}

// The same hits and keys as matchTerms, from the index, as bitmaps of entries: for each main
// term those holding it, then those holding every group (a main term or one of its synonyms)
// and, only when there are none, those holding any term; `filterInto(bits)` sets the entries
// that the filters let through in a bitmap, or gives null when nothing is filtered. Entries
// holding a word of `exclude` in name or path drop out.
function matchByIndex(groups, main, exclude, filterInto, rank, byScore) {
  const n = D.length;
  const { keys, bits } = scratch(n);
  const allowed = filterInto(bits());
  const passes = allowed && ((i) => hasBit(allowed, i) === 1);
  const every = bits().fill(-1), any = bits(), scored = [], mainHeld = new Map();
  for (const w of uniq(main)) {
    const t = { w, name: bits(), path: bits(), snippet: bits() };
    termWhere(w, passes, t.name, t.path, t.snippet);
    scored.push(t);
    const held = bits();
    for (let k = 0; k < held.length; k++) {
      held[k] = t.path[k] | t.snippet[k];
      any[k] |= held[k];
    }
    mainHeld.set(w, held);
  }
  // Entries holding every group are looked for first. A synonym of two characters is one list
  // of the index, read whole; a longer one matters only for the entries that may hold every group
  // and do not hold its own yet, whose texts reading can beat reading the places of its pairs.
  // Those that may hold a group are those holding its main term, a short synonym, or the first
  // two characters of a longer one. What a synonym is found in is noted in `any` too: every such
  // entry is a hit.
  const synonyms = (g) => g.slice(1).sort((a, b) => a.length - b.length);
  const mine = new Map(), maybe = bits().fill(-1);
  const add = (to, from) => { for (let k = 0; k < to.length; k++) to[k] |= from[k]; };
  for (const g of groups) {
    const held = bits(), may = bits();
    held.set(mainHeld.get(g[0]));
    may.set(held);
    for (const w of synonyms(g)) {
      const more = bits();
      termWhere(w.length <= 2 ? w : w.slice(0, 2), passes, more, more, more);
      add(may, more);
      if (w.length > 2) continue;
      add(held, more);
      add(any, more);
    }
    mine.set(g, held);
    for (let k = 0; k < maybe.length; k++) maybe[k] &= may[k];
  }
  // A long synonym is looked up once for all the groups that hold it (研修 stands in two), where
  // one of them may still need it.
  const long = uniq(groups.flatMap((g) => g.slice(1).filter((w) => w.length > 2))).sort((a, b) => a.length - b.length);
  for (const w of long) {
    const helds = groups.filter((g) => g.indexOf(w) > 0).map((g) => mine.get(g));
    const more = bits();
    termWhere(w, (i) => hasBit(maybe, i) && helds.some((h) => !hasBit(h, i)) && (!passes || passes(i)), more, more, more);
    for (const h of helds) add(h, more);
    add(any, more);
  }
  for (const g of groups) {
    const held = mine.get(g);
    for (let k = 0; k < every.length; k++) every[k] &= held[k];
  }
  // Entries that lie outside the filters or hold an excluded word in name or path drop out.
  const dropOut = (hits) => {
    if (exclude.length) {
      const out = bits();
      for (const w of exclude) termWhere(w, (i) => hasBit(hits, i) === 1, out, out, null);
      for (let k = 0; k < out.length; k++) hits[k] &= ~out[k];
    }
    if (allowed) for (let k = 0; k < allowed.length; k++) hits[k] &= allowed[k];
  };
  dropOut(every);
  const isEvery = every.some((x) => x !== 0);
  // Without such an entry, every entry holding any term is a hit; the synonyms are then looked
  // for where no term was found yet.
  if (!isEvery) {
    for (const g of groups) {
      for (const w of synonyms(g)) {
        const more = bits();
        termWhere(w, (i) => !hasBit(any, i) && (!passes || passes(i)), more, more, more);
        for (let k = 0; k < any.length; k++) any[k] |= more[k];
      }
    }
    dropOut(any);
  }
  // Hundreds of thousands of hits are scored here: a word of 32 entries at a time, each entry
  // reading the same word of every bitmap.
  const collect = (hits) => {
    let found = 0;
    for (let w = 0; w < hits.length; w++) {
      for (let x = hits[w]; x !== 0; x &= x - 1) {
        const bit = x & -x, i = (w << 5) + 31 - Math.clz32(bit);
        let score = 0;
        if (byScore) {
          for (const t of scored) {
            score += termPoints(t.w, (t.name[w] & bit) !== 0, (t.path[w] & bit) !== 0, (t.snippet[w] & bit) !== 0);
          }
        }
        keys[found++] = hitKey(score, rank[i], n);
      }
    }
    return found;
  };
  const found = collect(isEvery ? every : any);
  return { keys: keys.subarray(0, found), every: isEvery };
}
