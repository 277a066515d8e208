// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// Each data element after this script holds a piece of the Base64 text of the gzip member, and
// the small script right after it hands the piece here as the browser reaches it, so unpacking
// runs while the rest of the page is still read. The pieces are plain text, not script source:
// the browser keeps a script's source, and copies of it, long after the script has run (at a
// million entries the tab held 300 MB more), where a text element is freed once removed.
function unpackPiece() {
  const call = document.currentScript, data = call && call.previousElementSibling;
  if (call) call.remove();
  if (!data || data.type !== "text/plain") return;
  const text = data.textContent;
  data.remove();
  if (LOAD.failed) return;
  try {
    // The worker reads every piece; the page itself, unless it has no worker, only those that
    // come before its first rows, for its first listing: the payload's head may fill several.
    if (ENGINE.worker) ENGINE.worker.postMessage({ piece: text });
    if (!ENGINE.worker || !DB) takePiece(text);
    else LOAD.skipped = true;
  } catch (err) {
    loadFailed(err);
  }
}

function takePiece(text) {
  if (!LOAD.writer) startUnpack();
  // A broken member is reported once, by the reader.
  LOAD.writer.write(base64Bytes(text)).catch(() => {});
}

function startUnpack() {
  if (typeof DecompressionStream === "undefined") {
    throw new Error("浏览器太旧，不支持解压。请用 Chrome / Edge / 360 极速模式打开。");
  }
  const stream = new DecompressionStream("gzip");
  LOAD.writer = stream.writable.getWriter();
  readPayload(stream.readable.pipeThrough(new TextDecoderStream()).getReader()).catch(loadFailed);
}

// The last data element has run once the document is parsed. A page that handed later pieces to
// the worker alone holds the first rows only, and its own reading of them never ends.
function endOfPieces() {
  if (LOAD.failed) return;
  if (!LOAD.writer) {
    loadFailed(new Error("页面里没有数据"));
    return;
  }
  if (ENGINE.worker) ENGINE.worker.postMessage({ end: true });
  if (LOAD.skipped) return;
  LOAD.writer.close().catch(() => {});
}

// The payload is its head on the first line, one row a line, and "]}" on the last line.
async function readPayload(reader) {
  let carry = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    // Only the new text is searched: the head alone can run to megabytes without a line break.
    const cut = value.lastIndexOf("\n");
    if (cut < 0) {
      carry += value;
      continue;
    }
    takeLines(carry + value.slice(0, cut));
    carry = value.slice(cut + 1);
  }
  // A payload without rows is whole too: its page says so and stays usable.
  if (!DB && LOAD.head && carry === "]}") takeRows([]);
  if (!DB || carry !== "]}") throw new Error("数据不完整");
  loadEnded();
}

// Whole lines of the payload. The rows of a batch, each but the last followed by a comma, are
// read with one JSON.parse: far quicker than one per row.
function takeLines(text) {
  if (!LOAD.head) {
    const nl = text.indexOf("\n");
    LOAD.head = JSON.parse((nl < 0 ? text : text.slice(0, nl)) + "]}");
    LOAD.tables = rowTables(LOAD.head);
    text = nl < 0 ? "" : text.slice(nl + 1);
  }
  if (text.endsWith(",")) text = text.slice(0, -1);
  if (text) takeRows(JSON.parse("[" + text + "]"));
}

function takeRows(rows) {
  for (const entry of expandRows(LOAD.tables, rows)) D.push(entry);
  // Orders made of fewer entries would leave the new ones out.
  ORDERS.clear();
  NEWEST_RANK = null;
  if (!DB) {
    DB = LOAD.head;
    readTables();
    if (!IN_WORKER) startControls();
  }
  if (!IN_WORKER) {
    showProgress(Math.max(D.length, ENGINE.rows));
    return;
  }
  sendRanges(false);
  if (performance.now() - LOAD.told >= PROGRESS_EVERY) {
    LOAD.told = performance.now();
    self.postMessage({ rows: D.length });
  }
  answerAsks();
}

function loadEnded() {
  LOAD.whole = true;
  ORDERS.clear();
  NEWEST_RANK = null;
  if (IN_WORKER) {
    LOADED = true;
    sendRanges(true);
    self.postMessage({ loaded: D.length, exts: Array.from(extCounts()) });
    answerAsks();
  } else if (!ENGINE.worker) {
    allLoaded(D.length, extCounts());
  }
  // The page's own index, beside a worker, serves only what calls this thread's search itself.
  buildPairIndex();
}

function loadFailed(err) {
  if (LOAD.failed) return;
  LOAD.failed = true;
  DB = null;
  const msg = err && err.message ? err.message : String(err);
  if (IN_WORKER) {
    stopHelpers();
    self.postMessage({ failed: msg });
    return;
  }
  if (ENGINE.worker) ENGINE.worker.terminate();
  for (const helper of ENGINE.helpers) helper.terminate();
  if (E.q) E.q.disabled = true;
  $("btnGo").disabled = true;
  $("list").innerHTML = '<div class="empty">数据加载失败：' + esc(msg) +
    "<br>请用 Chrome / Edge / 360 浏览器极速模式打开。</div>";
  $("pager").innerHTML = "";
}

// Files per extension over every entry, files without one under the payload's word for them.
function extCounts() {
  const counts = new Map();
  for (const f of D) {
    const e = f.e || NO_EXT;
    counts.set(e, (counts.get(e) || 0) + 1);
  }
  return counts;
}

// Newer browsers decode Base64 straight into bytes, several times faster than atob and a loop.
function base64Bytes(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// Most Chinese names and snippets have nothing to lower; keeping the original string then lets
// the copy go, which matters with a million entries in memory.
function lowerOf(s) {
  const l = s.toLowerCase();
  return l === s ? s : l;
}

// An entry of the page. Its path is joined when asked for: kept, the paths of a million entries
// would take some 60 MB that only the hundred drawn at a time need.
class Entry {
  get p() { return this._dir ? this._dir + "\\" + this.n : this.n; }
}

// Rows become entries here, and their lower-cased search strings are made once, so that a
// search is one pass of plain substring tests. Each folder is lowered once for all its files
// and shared by them; a folder and a name joined by a backslash lower the same apart as
// together.
function expandRows(tables, rows) {
  const { dirs, lowDirs, names } = tables;
  const out = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    const n = r[COL_NAME] == null ? "" : String(r[COL_NAME]);
    const dir = dirs[r[COL_DIR]];
    const t = r[COL_SNIPPET] == null ? "" : String(r[COL_SNIPPET]);
    const f = new Entry();
    f.n = n;
    f.e = r[COL_EXT] == null ? "" : String(r[COL_EXT]);
    f.s = Number(r[COL_SIZE]) || 0;
    f.m = Number(r[COL_MTIME]) || 0;
    f.t = t;
    f.mc = names[r[COL_MACHINE]] || "";
    f._dir = dir || "";
    f._n = lowerOf(n);
    f._ld = dir ? lowDirs[r[COL_DIR]] : "";
    f._t = lowerOf(t);
    f._d = dir ? r[COL_DIR] : -1;  // the folder's number
    out[i] = f;
  }
  return out;
}

// What the rows refer to by number, from the payload's head.
function rowTables(head) {
  const dirs = (head.dirs || []).map((d) => (d == null ? "" : String(d)));
  return {
    dirs,
    lowDirs: dirs.map(lowerOf),
    names: (head.machines || []).map((m) => (m && m.name != null ? String(m.name) : "")),
  };
}

