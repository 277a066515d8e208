// ---------------------------------------------------------------------------
// Start-up and controls
// ---------------------------------------------------------------------------

function $(id) { return document.getElementById(id); }

// Thousands set apart by commas, as Chinese text writes them. The browser's own formatting says
// the same, but its first use loads locale data: some 70 ms of the page's start.
function fmtInt(n) { return String(Math.trunc(Number(n) || 0)).replace(/\B(?=(\d{3})+$)/g, ","); }

function statText(db, rows) {
  const machines = db.machines || [];
  const size = Number(db.size) || 0;
  const gb = size / 1073741824;
  const sizeText = gb >= 1 ? roundTo(gb, 1).toFixed(1) + " GB" : Math.round(size / 1048576) + " MB";
  return (machines.length > 1 ? machines.length + " 台电脑 · " : "") +
    fmtInt(rows) + " 个文件 · " + sizeText + " · 数据 " + (db.built_at || "");
}

// While rows are still coming, searches see only those already loaded, and the page says so.
function progressText(rows) {
  const total = Number(DB.total) || rows;
  const pct = Math.min(99, Math.floor((100 * rows) / Math.max(1, total)));
  return "已载入 " + pct + "%（" + fmtInt(rows) + " / " + fmtInt(total) + " 个文件），先查已载入的部分 …";
}

function showProgress(rows) {
  if (DB && !LOADED) $("stat").textContent = progressText(rows);
}

// Every row is in where the searches run: the statistics and the type dropdown count them all,
// and what was shown, made of part of the data, is searched again.
function allLoaded(rows, exts) {
  if (!DB) {
    // The worker read a small payload before this thread read its first rows.
    ENGINE.early = [rows, exts];
    return;
  }
  // The server's page has no rows of its own to count.
  if (DB.served) return;
  LOADED = true;
  $("stat").textContent = statText(DB, rows);
  fillTypes(exts);
  go(PAGE);
}

function addOptions(sel, pairs) {
  for (const [value, text] of pairs) sel.add(new Option(text, value));
}

// The type dropdown from the number of files of each extension: every kind present once, in the
// order of the kinds, then each extension of no kind, most files first. The choice stays.
function fillTypes(counts) {
  const chosen = E.ft.value;
  const byKind = new Map(), others = [];
  for (const [ext, count] of counts) {
    const kind = KIND_OF_EXT.get(ext);
    if (kind) byKind.set(kind, (byKind.get(kind) || 0) + count);
    else others.push([ext, count]);
  }
  others.sort((a, b) => b[1] - a[1]);
  while (E.ft.options.length > 1) E.ft.remove(1);
  addOptions(E.ft, KINDS.filter((k) => byKind.has(k)).map((k) => [k.key, k.label + "（" + fmtInt(byKind.get(k)) + "）"])
    .concat(others.map(([ext, count]) => [ext, visible(String(ext).toUpperCase()) + "（" + fmtInt(count) + "）"])));
  setSelect(E.ft, chosen);
}

// A value that no option carries reads as the empty value.
function setSelect(sel, v) {
  sel.value = Array.from(sel.options).some((o) => o.value === v) ? v : "";
}

function restoreFromAddress() {
  const u = new URLSearchParams(location.search);
  E.q.value = u.get("q") || "";
  setSelect(E.fm, u.get("mc") || "");
  setSelect(E.fy, u.get("year") || "");
  // An address written when the dropdown offered single extensions names the kind that has it.
  const ext = u.get("ext") || "";
  setSelect(E.ft, KIND_OF_EXT.has(ext) ? KIND_OF_EXT.get(ext).key : ext);
  setSelect(E.fs, u.get("sort") || "");
  return parseInt(u.get("page") || "", 10) || 1;
}

function writeAddress(q, mc, year, ext, sort, page) {
  const u = new URLSearchParams();
  u.set("q", q); u.set("mc", mc); u.set("year", year);
  u.set("ext", ext); u.set("sort", sort); u.set("page", String(page));
  try {
    history.replaceState(null, "", location.pathname + "?" + u.toString());
  } catch (err) {
    // Some browsers refuse to rewrite file: addresses; the results stay as drawn.
  }
}

// Runs before the data elements: unpacking starts with the first of them.
function boot() {
  E.q = $("q"); E.fm = $("fm"); E.fy = $("fy"); E.ft = $("ft"); E.fs = $("fs");
  startWorker(document.currentScript.textContent);
  document.addEventListener("DOMContentLoaded", endOfPieces);
}

// The worker runs this very script, made into a file of its own; a page that cannot start one
// does the work itself.
function startWorker(source) {
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  try {
    ENGINE.worker = new Worker(url);
  } catch (err) {
    ENGINE.worker = null;
    return;
  }
  startHelpers(url);
  ENGINE.worker.onmessage = (ev) => workerSaid(ev.data);
  ENGINE.worker.onerror = (ev) => loadFailed(new Error(ev.message || "后台线程出错"));
}

function workerSaid(m) {
  if (m.failed !== undefined) {
    loadFailed(new Error(m.failed));
  } else if (m.rows !== undefined) {
    ENGINE.rows = m.rows;
    showProgress(m.rows);
  } else if (m.loaded !== undefined) {
    ENGINE.rows = m.loaded;
    allLoaded(m.loaded, new Map(m.exts));
  } else if (m.indexed) {
    ENGINE.indexed = true;
  } else if (m.sorted) {
    ENGINE.sorted = true;
  } else if (m.idle) {
    ENGINE.idle = true;
  } else if (m.answer !== undefined) {
    const done = ENGINE.waiting.get(m.answer);
    ENGINE.waiting.delete(m.answer);
    if (done) done(m.result);
  }
}

// The tables of the payload's head that reading a query needs, on both threads.
function readTables() {
  buildSynMap();
  STOP = new Set(Array.isArray(DB.stop) ? DB.stop : []);
  STOP_BY_LEN = uniq([...STOP].filter((w) => w.length >= 2).concat(RUN_BREAKS)).sort((a, b) => b.length - a.length);
  CATS = Array.isArray(DB.cats) ? DB.cats : [];
  const machines = DB.machines || [];
  // The offline page is opened on the machine of the first manifest; the server's on none,
  // and it is the network edition's page, not an offline copy.
  LOCAL_NAME = !DB.no_local && machines.length && machines[0] && machines[0].name != null
    ? String(machines[0].name) : "";
  const links = DB.open_links;
  OPEN_LINKS = LOCAL_NAME && links && typeof links.open === "string" && typeof links.folder === "string"
    ? { open: links.open, folder: links.folder } : null;
}

// The page becomes usable with the first batch of rows.
function startControls() {
  const machines = DB.machines || [];
  if (DB.no_local) {
    document.title = document.title.replace("离线版", "网络版");
    const badge = document.querySelector(".badge.off");
    if (badge) badge.textContent = "网络版 · 浏览器里搜索";
  }

  if (!DB.served) {
    addOptions(E.fm, machines.map((m) => [m.name, visible(m.name) + "（" + fmtInt(m.total) + "）"]));
    addOptions(E.fy, (DB.years || []).map(([y, c]) => [y, y + " 年（" + c + "）"]));
    // The commonest extensions until every row is in and all are counted.
    fillTypes((DB.top_exts || []).map(([x, c]) => [String(x), Number(c) || 0]));
  }

  E.q.disabled = false;
  $("btnGo").disabled = false;
  E.q.addEventListener("keydown", (ev) => {
    // Enter that confirms an input-method candidate is not a search.
    if (ev.key === "Enter" && !ev.isComposing) go(1);
  });
  // Results follow the box after a pause in typing. The pinyin of an unfinished input-method
  // word is no query, so nothing is searched until the word is chosen.
  E.q.addEventListener("compositionstart", () => { COMPOSING = true; clearTimeout(TYPING_TIMER); });
  E.q.addEventListener("compositionend", () => { COMPOSING = false; followTyping(); });
  E.q.addEventListener("input", (ev) => {
    if (ev.isComposing || COMPOSING) return;
    followTyping();
  });
  for (const sel of [E.fm, E.fy, E.ft, E.fs]) sel.addEventListener("change", () => go(1));
  // The example chips answer Enter and Space as buttons do.
  for (const chip of document.querySelectorAll(".hint code")) {
    chip.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" && ev.key !== " ") return;
      ev.preventDefault();
      chip.click();
    });
  }
  document.addEventListener("keydown", resultKeys);

  if (DB.served) {
    E.q.focus();
    startServed();
    return;
  }
  // Focus lays the page out: after the first listing it does so once, with the listing.
  go(restoreFromAddress(), true);
  E.q.focus();
  if (ENGINE.early) allLoaded(...ENGINE.early);
}

// The result list from the keyboard: ↓ from the query box or a result moves to the next result,
// ↑ to the one before (from the first, back to the box); on a result, Enter opens its file and
// C copies its path.
function resultKeys(ev) {
  if (ev.isComposing || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const items = Array.from(document.querySelectorAll("#list .item"));
  const at = items.indexOf(document.activeElement);
  if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
    if (at < 0 && document.activeElement !== E.q) return;
    const to = at + (ev.key === "ArrowDown" ? 1 : -1);
    if (to < 0) E.q.focus();
    else if (to < items.length) items[to].focus();
    ev.preventDefault();
  } else if (at >= 0 && ev.key === "Enter") {
    const link = items[at].querySelector(".nm-a");
    if (link) link.click();
    ev.preventDefault();
  } else if (at >= 0 && (ev.key === "c" || ev.key === "C")) {
    copyPath(items[at].querySelector(".copy"));
    ev.preventDefault();
  }
}

function followTyping() {
  clearTimeout(TYPING_TIMER);
  TYPING_TIMER = setTimeout(() => {
    // A space typed between words, or a word typed and deleted again, changes no result.
    if (!DB || COMPOSING || sameSearch(LAST_SEARCH, currentSearch(1))) return;
    go(1);
  }, TYPING_PAUSE);
}

function currentSearch(page) {
  return [E.q.value.trim(), E.fm.value, E.fy.value, E.ft.value, E.fs.value, page];
}

function sameSearch(a, b) {
  return !!a && !!b && a.every((x, i) => x === b[i]);
}

// `now`: search and draw at once, for the first listing, made of the first rows alone: waiting
// for the browser's next turn would leave the list empty while it reads the rest of the page.
function go(page, now) {
  if (!DB) return;
  // Enter, a button or a filter ends the wait for a pause in typing.
  clearTimeout(TYPING_TIMER);
  PAGE = Math.trunc(Number(page)) || 1;
  const want = PAGE;
  LAST_SEARCH = currentSearch(want);
  const [q, mc, year, ext, sort] = LAST_SEARCH;
  const turn = ++TURN;
  const show = (r) => {
    // The data turned out broken meanwhile, or a later search was started.
    if (!DB || turn !== TURN) return;
    PAGE = r.page;
    render(r, q);
    if (DB.served) showServed(r);
    writeAddress(q, mc, year, ext, sort, r.page);
  };
  if (now) {
    show(search(q, mc, year, ext, sort, want));
    return;
  }
  $("meta").textContent = "查询中 …";
  runSearch(q, mc, year, ext, sort, want).then(show);
}

// One search, answered by the worker, or by this thread after the browser has painted the notice
// when there is no worker.
function runSearch(q, mc, year, ext, sort, page) {
  if (DB.served) return serverSearch(q, mc, year, ext, sort, page);
  if (!ENGINE.worker) return new Promise((ok) => setTimeout(() => ok(search(q, mc, year, ext, sort, page)), 0));
  const id = ++ENGINE.asked;
  ENGINE.worker.postMessage({ ask: id, args: [q, mc, year, ext, sort, page], rows: D.length });
  return new Promise((ok) => ENGINE.waiting.set(id, ok)).then((r) => {
    // Entries cross as plain records.
    r.items = r.items.map((f) => Object.assign(new Entry(), f));
    return r;
  });
}

function jumpTo(max) {
  const box = $("jump");
  let n = parseInt(box ? box.value : "", 10);
  if (!(n >= 1)) n = 1;
  if (n > max) n = max;
  go(n);
}

function fill(text) {
  if (!DB) return;
  E.q.value = text;
  go(1);
}

function clearAll() {
  if (!DB) return;
  E.q.value = "";
  E.fm.value = ""; E.fy.value = ""; E.ft.value = ""; E.fs.value = "";
  go(1);
}

if (IN_WORKER) workerBoot(); else boot();
