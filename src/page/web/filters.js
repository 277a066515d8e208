// ---------------------------------------------------------------------------
// Sort orders and filters
// ---------------------------------------------------------------------------

// A million entries sorted with a comparator take seconds; a native sort of plain numbers takes
// a fraction of that. Each key packs the rank of the sort value with the entry's position, so
// the keys are distinct and entries with equal values keep payload order.
function orderBy(value, desc) {
  const n = D.length;
  const vals = new Float64Array(n);
  for (let i = 0; i < n; i++) vals[i] = value(D[i]);
  const sorted = vals.slice().sort();
  let k = 0;
  for (let i = 0; i < n; i++) if (k === 0 || sorted[i] !== sorted[k - 1]) sorted[k++] = sorted[i];
  const keys = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    let lo = 0, hi = k - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] < vals[i]) lo = mid + 1; else hi = mid;
    }
    keys[i] = (desc ? k - 1 - lo : lo) * n + i;
  }
  keys.sort();
  const order = new Array(n);
  for (let j = 0; j < n; j++) order[j] = keys[j] % n;
  return order;
}

// Entry positions in the code-unit order of their lowered names, equal names in payload order: a
// radix sort, one UTF-16 code unit a round, each round a native sort of numbers over the runs of
// entries that still tie. Comparing strings in a callback took seconds at a million names.
function nameOrder() {
  const n = D.length;
  const order = new Int32Array(n), keys = new Float64Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  // [from, to, depth]: positions of entries whose names agree in their first `depth` units.
  const runs = [[0, n, 0]];
  while (runs.length) {
    const [from, to, depth] = runs.pop();
    // A name that has ended sorts first (0), and ties with another ended one: they are equal.
    for (let k = from; k < to; k++) {
      const i = order[k], w = D[i]._n;
      keys[k] = (depth < w.length ? w.charCodeAt(depth) + 1 : 0) * n + i;
    }
    keys.subarray(from, to).sort();
    let start = from;
    for (let k = from; k <= to; k++) {
      const unit = k < to ? Math.floor(keys[k] / n) : -1;
      if (k < to) order[k] = keys[k] % n;
      if (k > from && unit !== Math.floor(keys[k - 1] / n)) {
        if (k - start > 1 && Math.floor(keys[k - 1] / n) > 0) runs.push([start, k, depth + 1]);
        start = k;
      }
    }
  }
  return Array.from(order);
}

// Entry positions in FILTER order for one sort value, made on first use.
function filterOrder(sort) {
  if (!ORDERS.has(sort)) {
    let order;
    if (sort === "name") {
      order = nameOrder();
    } else if (sort === "size") {
      order = orderBy((f) => f.s, true);
    } else if (sort === "time_asc") {
      order = orderBy((f) => f.m, false);
    } else {
      order = orderBy((f) => f.m, true);
    }
    ORDERS.set(sort, order);
  }
  return ORDERS.get(sort);
}

// Position of every entry in the newest-first order: the tie-break of ranked results.
function newestRank() {
  if (!NEWEST_RANK) NEWEST_RANK = orderRank("");
  return NEWEST_RANK;
}

// Position of every entry in the order of a sort value, made on first use and kept beside the
// orders, so that whatever drops the orders drops these too.
function orderRank(sort) {
  const key = sort + " rank";
  if (!ORDERS.has(key)) {
    const order = filterOrder(sort);
    const rank = new Int32Array(order.length);
    order.forEach((i, r) => { rank[i] = r; });
    ORDERS.set(key, rank);
  }
  return ORDERS.get(key);
}

function yearRange(year) {
  const y = parseInt(year, 10);
  return Number.isFinite(y) ? monthRange(y, 1, 12) : null;
}

// The filters of one search as a test of an entry's number, or null when nothing is filtered.
// `columns`, the same test but the excluded words from the index's columns when it is in, spares
// reading the entries that the machine, time or type turn away.
// The extensions a value of the type dropdown stands for: a kind's, or the extension itself.
function dropdownTypes(ext) {
  const kind = KIND_BY_KEY.get(ext);
  return kind ? kind.exts : [ext];
}

function makeFilter(p, machine, ext, columns) {
  const time = p.time;
  const types = ext ? dropdownTypes(ext) : p.exts;
  const excl = lower(p.exclude);
  const chosen = !machine && !time && !types.length ? null : columns || ((i) => {
    const f = D[i];
    return (!machine || f.mc === machine) && (!time || (f.m >= time[0] && f.m <= time[1])) &&
      (!types.length || typeChosen(types, f.e));
  });
  if (!excl.length) return chosen;
  return (i) => (!chosen || chosen(i)) && !excl.some((w) => pathHolds(D[i], w));
}

function typeChosen(types, e) {
  return types.includes(e) || (e === "" && types.includes(NO_EXT));
}

// The same filters but the excluded words, as a test of an entry's number through columns the
// index keeps: a search then never reads the entries it turns away.
function columnFilter(p, machine, ext) {
  const time = p.time;
  const types = ext ? dropdownTypes(ext) : p.exts;
  if (!machine && !time && !types.length) return null;
  const { times, exts, extNames, machines, machineNames } = PAIRS;
  const extOk = Uint8Array.from(extNames, (e) => !types.length || typeChosen(types, e));
  const machineOk = Uint8Array.from(machineNames, (m) => !machine || m === machine);
  return (i) => machineOk[machines[i]] === 1 && extOk[exts[i]] === 1 &&
    (!time || (times[i] >= time[0] && times[i] <= time[1]));
}

// The entries the filters let through, as a bitmap in `out`, or null when nothing is filtered.
// A hit then costs one word test where it cost a call; and a time range, being a run of the
// newest-first order, is found by bisection, so only the entries inside it are tested.
function filterBits(p, machine, ext, out) {
  const others = columnFilter({ ...p, time: null }, machine, ext);
  if (!p.time) {
    if (!others) return null;
    for (let i = 0; i < D.length; i++) if (others(i)) out[i >>> 5] |= 1 << (i & 31);
    return out;
  }
  const order = filterOrder(""), { times } = PAIRS, [from, to] = p.time;
  // Times fall along the order: the range starts at the first entry no later than its end.
  let lo = 0, hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (times[order[mid]] <= to) hi = mid; else lo = mid + 1;
  }
  for (let r = lo; r < order.length && times[order[r]] >= from; r++) {
    const i = order[r];
    if (!others || others(i)) out[i >>> 5] |= 1 << (i & 31);
  }
  return out;
}

