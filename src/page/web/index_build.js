// ---------------------------------------------------------------------------
// Character-pair index: building it in slices between searches
// ---------------------------------------------------------------------------

// A substring search passes over every entry's text, some hundreds of megabytes at a million
// entries, whatever the query. So the index notes, for each pair of adjacent characters, which
// names, which snippets and which folders hold it: helpers note it range by range while the
// rows load (see sendRanges), or, with no helper, the worker in slices once all are in. A term is
// then found by merging the lists of its pairs: a two-character term, the common case in
// Chinese, is one list. Each list is a run of gaps between ascending document numbers, seven
// bits a byte. A pair held by one document in eight or more is a bitmap instead: no larger, and
// the lists of a term's pairs are intersected a word of 32 documents at a time. Beside each list
// lie the places of the pair in each of its documents, so that a longer term is found where its
// pairs follow one another, without reading a single text: the texts of a million entries lie
// all over memory, and reading tens of thousands of them costs more than the whole search.
const PAIR_SLICE_MS = 20;         // one slice of index building: the longest a search waits for it

// docs: how many documents the index numbers; bitmaps: whether a pair held by many documents
// becomes a bitmap (see rangeIndex for why not).
function newPairIndex(docs, bitmaps = true) {
  const cap = 1 << 16;
  return { docs, bitmaps, mask: cap - 1, shift: 16, count: 0, codes: new Int32Array(cap), slots: new Int32Array(cap).fill(-1),
    sizes: new Uint32Array(cap), held: new Uint32Array(cap), last: new Int32Array(cap).fill(-1),
    placeSizes: new Uint32Array(cap), lastPlace: new Int32Array(cap),
    starts: null, data: null, wordStart: null, words: null, placeStarts: null, places: null, batch: null };
}

function wordsPerList(ix) { return (ix.docs + 31) >>> 5; }

function growPairIndex(ix) {
  const cap = (ix.mask + 1) * 2, shift = ix.shift - 1;
  const codes = new Int32Array(cap), slots = new Int32Array(cap).fill(-1);
  for (let h = 0; h <= ix.mask; h++) {
    if (ix.slots[h] < 0) continue;
    let g = Math.imul(ix.codes[h], 0x9e3779b1) >>> shift;
    while (slots[g] >= 0) g = (g + 1) & (cap - 1);
    codes[g] = ix.codes[h];
    slots[g] = ix.slots[h];
  }
  const grown = { mask: cap - 1, shift, codes, slots };
  for (const name of ["sizes", "held", "last", "placeSizes", "lastPlace"]) {
    grown[name] = new ix[name].constructor(cap).fill(name === "last" ? -1 : 0);
    grown[name].set(ix[name]);
  }
  Object.assign(ix, grown);
}

// The list number of a pair, or -1; `add` makes a new list for a pair not seen yet.
function pairSlot(ix, code, add) {
  // The high bits of the product: its low bits would depend on the second character alone.
  let h = Math.imul(code, 0x9e3779b1) >>> ix.shift;
  for (;;) {
    const s = ix.slots[h];
    if (s < 0) break;
    if (ix.codes[h] === code) return s;
    h = (h + 1) & ix.mask;
  }
  if (!add) return -1;
  if (ix.count * 2 >= ix.mask) {
    growPairIndex(ix);
    return pairSlot(ix, code, true);
  }
  ix.codes[h] = code;
  ix.slots[h] = ix.count;
  return ix.count++;
}

function varintBytes(v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : v < 0x10000000 ? 4 : 5; }

// Writes v, seven bits a byte, low bits first; returns where the next value goes.
function putVarint(bytes, at, v) {
  while (v >= 0x80) {
    bytes[at++] = (v & 0x7f) | 0x80;
    v >>>= 7;
  }
  bytes[at++] = v;
  return at;
}

// First pass: the bytes each list and its places will take. A document is noted once per pair;
// each place of the pair in it is noted as twice its distance from the last, or, for its first
// place, as twice the place plus one: an odd value starts a document's places.
function countPairs(ix, doc, text) {
  for (let k = 1; k < text.length; k++) {
    const s = pairSlot(ix, (text.charCodeAt(k - 1) << 16) | text.charCodeAt(k), true);
    // Read after the lookup, which may have grown them.
    const { last, lastPlace } = ix;
    const first = last[s] !== doc;
    ix.placeSizes[s] += varintBytes(first ? 2 * (k - 1) + 1 : 2 * (k - 1 - lastPlace[s]));
    lastPlace[s] = k - 1;
    if (first) {
      ix.sizes[s] += varintBytes(doc - last[s]);
      ix.held[s]++;
      last[s] = doc;
    }
  }
}

// Second pass: the same values, written. Writing each pair as met writes all over some 200 MB,
// nearly every write to memory out of the cache; so the pairs met are noted in a batch, and a
// full batch is written out sorted by list, a few neighbouring lists at a time. At a million
// entries the whole index then takes 10 s where it took 12.
const PAIR_BATCH = 1 << 18;   // pairs noted before they are written
const BATCH_SHIFT = 6;        // 64 neighbouring lists are written together

function batchPairs(ix, doc, text) {
  const batch = ix.batch;
  for (let k = 1; k < text.length; k++) {
    if (batch.used === PAIR_BATCH) writeBatch(ix);
    batch.list[batch.used] = pairSlot(ix, (text.charCodeAt(k - 1) << 16) | text.charCodeAt(k), false);
    batch.doc[batch.used] = doc;
    batch.at[batch.used++] = k - 1;
  }
}

function writeBatch(ix) {
  const { list, doc, at, used } = ix.batch, sorted = ix.batch.sorted;
  // A stable counting sort: each list keeps its pairs in the order met.
  const starts = new Int32Array((ix.count >>> BATCH_SHIFT) + 2);
  for (let j = 0; j < used; j++) starts[(list[j] >>> BATCH_SHIFT) + 1]++;
  for (let g = 1; g < starts.length; g++) starts[g] += starts[g - 1];
  for (let j = 0; j < used; j++) {
    const o = starts[list[j] >>> BATCH_SHIFT]++;
    sorted.list[o] = list[j];
    sorted.doc[o] = doc[j];
    sorted.at[o] = at[j];
  }
  const { last, lastPlace, places, placeSizes, data, sizes, words, wordStart } = ix;
  for (let o = 0; o < used; o++) {
    const s = sorted.list[o], d = sorted.doc[o], k = sorted.at[o];
    const first = last[s] !== d;
    placeSizes[s] = putVarint(places, placeSizes[s], first ? 2 * k + 1 : 2 * (k - lastPlace[s]));
    lastPlace[s] = k;
    if (!first) continue;
    if (wordStart[s] >= 0) words[wordStart[s] + (d >>> 5)] |= 1 << (d & 31);
    else sizes[s] = putVarint(data, sizes[s], d - last[s]);
    last[s] = d;
  }
  ix.batch.used = 0;
}

// Between the passes: each list becomes a bitmap or gets its bytes; `sizes` and `placeSizes`
// become write positions, `starts` and `placeStarts` keep where each list begins.
function allocatePairs(ix) {
  const per = wordsPerList(ix);
  ix.wordStart = new Int32Array(ix.count).fill(-1);
  let dense = 0;
  for (let s = 0; s < ix.count; s++) {
    if (!ix.bitmaps || ix.held[s] * 8 < ix.docs) continue;
    ix.wordStart[s] = dense++ * per;
    ix.sizes[s] = 0;
  }
  ix.words = new Int32Array(dense * per);
  ix.starts = startsOf(ix.sizes, ix.count);
  ix.data = new Uint8Array(ix.starts[ix.count]);
  ix.sizes.set(ix.starts.subarray(0, ix.count));
  ix.placeStarts = startsOf(ix.placeSizes, ix.count);
  ix.places = new Uint8Array(ix.placeStarts[ix.count]);
  ix.placeSizes.set(ix.placeStarts.subarray(0, ix.count));
  ix.last.fill(-1);
  const batch = () => ({ list: new Int32Array(PAIR_BATCH), doc: new Int32Array(PAIR_BATCH), at: new Int32Array(PAIR_BATCH) });
  ix.batch = { used: 0, ...batch(), sorted: batch() };
}

function startsOf(sizes, count) {
  const starts = new Uint32Array(count + 1);
  for (let s = 0; s < count; s++) starts[s + 1] = starts[s] + sizes[s];
  return starts;
}

// One index over every text, built at once: the folders, and a range of entries in a helper.
function pairsOf(texts, bitmaps) {
  const ix = newPairIndex(texts.length, bitmaps);
  for (let i = 0; i < texts.length; i++) countPairs(ix, i, texts[i]);
  allocatePairs(ix);
  for (let i = 0; i < texts.length; i++) batchPairs(ix, i, texts[i]);
  writeBatch(ix);
  ix.batch = null;
  return ix;
}

function* pairIndexSteps() {
  const n = D.length;
  const { lowDirs } = LOAD.tables;
  let names, snippets;
  while (RANGES.pending && !RANGES.broken) yield RANGES_PENDING;
  if (RANGES.sent === n && n > 0 && !RANGES.broken) {
    stopHelpers();
    ({ names, snippets } = RANGES.joined);
    RANGES.joined = null;
  } else {
    stopHelpers();
    names = newPairIndex(n);
    snippets = newPairIndex(n);
    for (const note of [countPairs, batchPairs]) {
      if (note === batchPairs) [names, snippets].forEach(allocatePairs);
      for (let i = 0; i < n; i++) {
        const f = D[i];
        note(names, i, f._n);
        note(snippets, i, f._t);
        if ((i & 1023) === 1023) yield;
      }
    }
    for (const ix of [names, snippets]) {
      writeBatch(ix);
      ix.batch = null;
    }
  }
  const dirs = pairsOf(lowDirs, true);
  yield;
  // The entries of each folder, grouped, so that a folder that holds a term gives its entries.
  const dirStart = new Int32Array(lowDirs.length + 2);
  for (let i = 0; i < n; i++) if (D[i]._d >= 0) dirStart[D[i]._d + 2]++;
  for (let d = 0; d < lowDirs.length; d++) dirStart[d + 2] += dirStart[d + 1];
  const dirEntries = new Int32Array(n);
  for (let i = 0; i < n; i++) if (D[i]._d >= 0) dirEntries[dirStart[D[i]._d + 1]++] = i;
  const times = Float64Array.from(D, (f) => f.m);
  const [exts, extNames] = numbered((i) => D[i].e, n);
  const [machines, machineNames] = numbered((i) => D[i].mc, n);
  Object.assign(PAIRS, { names, snippets, dirs, dirStart, dirEntries, times, exts, extNames, machines, machineNames });
  newestRank();
  // Searches go by the index from here on. The sort orders come before the warm-up, which only
  // makes the first searches faster, where a missing order makes a sort wait for it.
  PAIRS_READY = true;
  yield;
  if (IN_WORKER) {
    for (const sort of ["size", "time_asc", "name"]) {
      orderRank(sort);
      yield;
    }
    self.postMessage({ sorted: true });
  }
  yield* warmSearches();
}

// ---------------------------------------------------------------------------
// Ranges of entries indexed in helpers while the rest still loads
// ---------------------------------------------------------------------------

// Building the index takes longer than loading the rows, on one thread. So the worker hands each
// range of RANGE_ROWS entries, as soon as it holds them, to a helper: another worker running this
// script, which indexes that range alone while the rows after it are still read, and the worker
// joins the ranges' lists once every row is in. A range's lists are runs of gaps only: whether a
// pair's list becomes a bitmap depends on how many of all the entries hold it.
const RANGE_ROWS = 1 << 14;
const RANGE_HELPERS = 3;          // at most: the page and the worker want a core each too
const RANGES_PENDING = Symbol("ranges pending");

// The index of one range, documents numbered from 0, as plain arrays to send back.
function rangeIndex(texts) {
  const ix = pairsOf(texts, false);
  const codes = new Int32Array(ix.count);
  for (let h = 0; h <= ix.mask; h++) if (ix.slots[h] >= 0) codes[ix.slots[h]] = ix.codes[h];
  return { count: ix.count, codes, held: ix.held.slice(0, ix.count), last: ix.last.slice(0, ix.count),
    starts: ix.starts, data: ix.data, placeStarts: ix.placeStarts, places: ix.places };
}

function rangeBuffers(r) { return ["codes", "held", "last", "starts", "data", "placeStarts", "places"].map((k) => r[k].buffer); }

// In a helper: a range asked for, indexed and sent on without copying its arrays, to the first
// helper, which joins them all. The worker gets only the joined index: arrays the worker had
// received and dropped would stay in memory till its next collection of garbage, which may come
// long after (at a million entries the tab held 350 MB more).
function indexRange(m, port) {
  if (m.done) {
    self.close();
    return;
  }
  if (m.join) {
    Object.assign(HELPING, { worker: port, ranges: m.ranges, docs: m.docs });
    joinIfAll();
    return;
  }
  const names = rangeIndex(m.names), snippets = rangeIndex(m.snippets);
  const r = { ranged: m.k, first: m.first, names, snippets };
  if (HELPING.joiner) HELPING.joiner.postMessage(r, [...rangeBuffers(names), ...rangeBuffers(snippets)]);
  else keepRange(r);
}

// Ranges are joined in order as they come, so that only the copying of the lists is left
// once the last is in.
function keepRange(r) {
  if (!HELPING.joins) HELPING.joins = { names: newJoin(), snippets: newJoin() };
  HELPING.parts[r.ranged] = r;
  for (let p; (p = HELPING.parts[HELPING.next]); HELPING.parts[HELPING.next++] = null) {
    for (const kind of ["names", "snippets"]) joinRange(HELPING.joins[kind], { first: p.first, index: p[kind] });
  }
  joinIfAll();
}

function joinIfAll() {
  if (HELPING.next !== HELPING.ranges) return;
  const joined = {};
  for (const kind of ["names", "snippets"]) {
    const steps = joinedLists(HELPING.joins[kind], HELPING.docs);
    let step;
    while (!(step = steps.next()).done);
    joined[kind] = step.value;
  }
  HELPING.joins = null;
  const buffers = Object.values(joined).flatMap((ix) => Object.values(ix).filter(ArrayBuffer.isView).map((a) => a.buffer));
  HELPING.worker.postMessage({ joined }, buffers);
}

// On the page: the helpers, each joined to the worker by a channel of its own, and the others
// to the first. The page starts them, not the worker: a worker's own would load their script
// only when its thread is free, which while it reads the rows is seconds late, and from a page
// opened as a file the script's address is closed to the worker.
function startHelpers(url) {
  const cores = navigator.hardwareConcurrency || 2;
  for (let k = Math.max(1, Math.min(RANGE_HELPERS, cores - 2)); k > 0; k--) {
    let helper;
    try {
      helper = new Worker(url);
    } catch (err) {
      return;
    }
    const channel = new MessageChannel();
    helper.postMessage({ helps: channel.port1 }, [channel.port1]);
    if (ENGINE.helpers.length) {
      const join = new MessageChannel();
      helper.postMessage({ joiner: join.port1 }, [join.port1]);
      ENGINE.helpers[0].postMessage({ joins: join.port2 }, [join.port2]);
    }
    ENGINE.helpers.push(helper);
    ENGINE.worker.postMessage({ helper: channel.port2 }, [channel.port2]);
    // The worker then builds the whole index itself.
    helper.onerror = () => ENGINE.worker.postMessage({ helperFailed: true });
  }
}

// In the worker: a helper's channel, or word that one failed.
function helperSaid(m) {
  if (m.helper) {
    m.helper.onmessage = (ev) => joinedIndex(ev.data);
    RANGES.helpers.push(m.helper);
    return;
  }
  RANGES.broken = true;
  rangesDone();
}

function stopHelpers() {
  for (const port of RANGES.helpers) port.postMessage({ done: true });
  RANGES.helpers = [];
}

// Hands over each whole range of the rows held; `all`: the rows are all in, the last range
// too, and the first helper is told how many there are to join.
function sendRanges(all) {
  if (!RANGES.helpers.length) RANGES.broken = true;
  while (!RANGES.broken && (D.length - RANGES.sent >= RANGE_ROWS || (all && D.length > RANGES.sent))) {
    const first = RANGES.sent, part = D.slice(first, first + RANGE_ROWS), k = RANGES.count++;
    RANGES.helpers[k % RANGES.helpers.length].postMessage({ range: true, k, first,
      names: part.map((f) => f._n), snippets: part.map((f) => f._t) });
    RANGES.sent = first + part.length;
    RANGES.pending = 1;
  }
  if (all && !RANGES.broken && RANGES.count) RANGES.helpers[0].postMessage({ join: true, ranges: RANGES.count, docs: D.length });
}

function joinedIndex(m) {
  RANGES.joined = m.joined;
  RANGES.pending = 0;
  rangesDone();
}

function rangesDone() {
  if ((RANGES.pending && !RANGES.broken) || !RANGES.resume) return;
  const resume = RANGES.resume;
  RANGES.resume = null;
  resume();
}

// The value written by putVarint at `at`.
function varintAt(bytes, at) {
  let gap = 0, shift = 0, b;
  do {
    b = bytes[at++];
    gap |= (b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  return gap;
}

// Copies bytes [from, end) of one array to another at `to`; returns the end of the copy. Most
// runs are some bytes long, which a loop copies faster than a view made to copy them.
function copyBytes(into, to, bytes, from, end) {
  if (end - from > 64) {
    into.set(bytes.subarray(from, end), to);
    return to + end - from;
  }
  while (from < end) into[to++] = bytes[from++];
  return to;
}

// One index over docs documents from the indexes of its ranges ({first, index}, in order): the
// same lists, numbered the same, as one built over all of them. A range's list is its places as
// they are and its gaps but the first, which counted from the range's start, now counts from
// the pair's last document in the ranges before.
function* joinRanges(docs, ranges) {
  const join = newJoin();
  for (const range of ranges) {
    joinRange(join, range);
    yield;
  }
  return yield* joinedLists(join, docs);
}

// A join is fed its ranges in order as they come, and makes the joined lists once all are in.
function newJoin() { return { ix: newPairIndex(0), ranges: [], slotsOf: [] }; }

// A range's lists numbered as the whole index numbers them, and their bytes in it counted.
function joinRange(join, range) {
  const { ix } = join, { first, index: r } = range;
  const g = new Int32Array(r.count);
  for (let s = 0; s < r.count; s++) {
    // Read after the lookup, which may have grown them.
    g[s] = pairSlot(ix, r.codes[s], true);
    const { sizes, placeSizes, last } = ix, d = first + varintAt(r.data, r.starts[s]) - 1;
    ix.held[g[s]] += r.held[s];
    sizes[g[s]] += r.starts[s + 1] - r.starts[s] - varintBytes(d - first + 1) + varintBytes(d - last[g[s]]);
    placeSizes[g[s]] += r.placeStarts[s + 1] - r.placeStarts[s];
    last[g[s]] = first + r.last[s];
  }
  join.slotsOf.push(g);
  join.ranges.push(range);
}

function* joinedLists(join, docs) {
  const { ix, ranges, slotsOf } = join;
  ix.docs = docs;
  allocatePairs(ix);
  ix.batch = null;
  for (let k = 0; k < ranges.length; k++) {
    const { first, index: r } = ranges[k];
    for (let s = 0; s < r.count; s++) {
      const g = slotsOf[k][s];
      ix.placeSizes[g] = copyBytes(ix.places, ix.placeSizes[g], r.places, r.placeStarts[s], r.placeStarts[s + 1]);
      const end = r.starts[s + 1];
      let at = r.starts[s], d = first - 1;
      if (ix.wordStart[g] >= 0) {
        while (at < end) {
          d += varintAt(r.data, at);
          while (r.data[at++] & 0x80);
          ix.words[ix.wordStart[g] + (d >>> 5)] |= 1 << (d & 31);
        }
        continue;
      }
      d += varintAt(r.data, at);
      while (r.data[at++] & 0x80);
      ix.sizes[g] = putVarint(ix.data, ix.sizes[g], d - ix.last[g]);
      ix.sizes[g] = copyBytes(ix.data, ix.sizes[g], r.data, at, end);
      ix.last[g] = first + r.last[s];
    }
    ranges[k] = null;
    yield;
  }
  return ix;
}

// The first searches by the index would run cold code, several times slower than the searches
// after them: the browser makes code fast only once it has run it often. Searches made of the
// data's own words, and the drawing of their first pages, done between the user's searches, spare
// the user's first searches that. Their words are the commonest pairs, and longer terms cut
// from texts around those pairs, so that their places are read as a real term's would be; half
// of them lead with a word that has synonyms, some are within the year of the first entry,
// some exclude a pair. Nothing they find is kept or shown.
function* warmSearches() {
  const ix = PAIRS.snippets;
  const pairOf = new Map();
  for (let h = 0; h <= ix.mask; h++) if (ix.slots[h] >= 0) pairOf.set(ix.slots[h], ix.codes[h]);
  const common = Array.from(pairOf.keys()).sort((a, b) => ix.held[b] - ix.held[a])
    .map((s) => String.fromCharCode(pairOf.get(s) >>> 16, pairOf.get(s) & 0xffff))
    .filter((w) => !/[\s\\]/.test(w)).slice(0, 7);
  if (common.length < 7) return;
  // A term of 3 to 6 characters around the k-th common pair, from the first text holding it.
  const longTerm = (k) => {
    const pair = common[k % 6], f = D.find((e) => e._t.includes(pair));
    const from = Math.max(0, f._t.indexOf(pair) - 1);
    return f._t.slice(from, from + 3 + (k % 4)).replace(/[\s\\]/g, "");
  };
  const withSynonyms = SYN.keys().next().value || "";
  const year = String(new Date(PAIRS.times[0] * 1000).getFullYear());
  for (let k = 0; k < 16; k++) {
    const q = (k & 4 ? withSynonyms + " " : "") + longTerm(k) + " " + common.slice(0, 4).join(" ") +
      (k & 2 ? " 不要" + common[6] : "");
    const r = search(q, "", k & 1 ? year : "", "", "", 1, true);
    for (const f of r.items) itemHtml(f, r.p.terms);
    yield;
  }
}

// Each of n values as the number of its first appearance, and the values by number.
function numbered(value, n) {
  const ids = new Int32Array(n), seen = new Map();
  for (let i = 0; i < n; i++) {
    const v = value(i);
    if (!seen.has(v)) seen.set(v, seen.size);
    ids[i] = seen.get(v);
  }
  return [ids, Array.from(seen.keys())];
}

// Builds the index in slices short enough that typing and clicks still go through, and, in the
// worker, the sort orders after it, so that sorting the hits is a lookup when it is asked for.
function buildPairIndex() {
  const steps = pairIndexSteps();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (!LOAD.whole || LOAD.failed) return;
    const until = performance.now() + PAIR_SLICE_MS;
    while (performance.now() < until) {
      const step = steps.next();
      if (step.value === RANGES_PENDING) {
        // Resumed when the helpers are done; nothing to do till then.
        RANGES.resume = () => channel.port2.postMessage(0);
        return;
      }
      if (step.done) {
        if (IN_WORKER) self.postMessage({ idle: true });
        return;
      }
      if (PAIRS_READY && IN_WORKER && !ENGINE.indexed) {
        ENGINE.indexed = true;
        self.postMessage({ indexed: true });
      }
    }
    channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
}
