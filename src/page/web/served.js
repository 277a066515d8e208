// ---------------------------------------------------------------------------
// The page as the server serves it: its payload holds no rows, only the tables that read a
// query, and every search and dropdown is asked of the server, which follows the reading the
// page makes of the query by the page's own rules
// ---------------------------------------------------------------------------

// The endpoints beside the page: "api/x" from ".../so/", "so/api/x" from ".../so".
function serverUrl(what) {
  const path = location.pathname;
  return (path.endsWith("/") ? "" : path.slice(path.lastIndexOf("/") + 1) + "/") + "api/" + what;
}

// The answer's JSON, or an Error worded for the user. The browser sends the password the page
// was opened with, as it does for every address under the page's own.
async function askServer(what) {
  let reply;
  try {
    reply = await fetch(serverUrl(what), { credentials: "same-origin", cache: "no-store" });
  } catch (err) {
    throw new Error("连不上服务器，请检查网络后再试。");
  }
  let body = null;
  try {
    body = await reply.json();
  } catch (err) {
    body = null;  // a refusal of the password is a page of text, not JSON
  }
  if (reply.ok && body && body.ok) return body;
  if (reply.status === 401) throw new Error("搜索页密码不对或已更改：请刷新页面，重新输入密码。");
  if (body && typeof body.msg === "string" && body.msg) throw new Error(body.msg);
  throw new Error(reply.status >= 500 ? "服务器暂时答不了，请稍后再试。"
    : "服务器没有接受这次搜索（" + reply.status + "）。");
}

// An answer's item as the entries of the offline page are, for the same drawing.
function servedEntry(item) {
  const f = new Entry();
  f.n = item.n == null ? "" : String(item.n);
  f.e = item.e == null ? "" : String(item.e);
  f.s = Number(item.s) || 0;
  f.m = Number(item.m) || 0;
  f.t = item.t == null ? "" : String(item.t);
  f.mc = item.mc == null ? "" : String(item.mc);
  const p = item.p == null ? "" : String(item.p);
  const cut = p.endsWith("\\" + f.n) ? p.length - f.n.length - 1 : p.lastIndexOf("\\");
  f._dir = cut > 0 ? p.slice(0, cut) : "";
  f._n = lowerOf(f.n);
  f._ld = lowerOf(f._dir);
  f._t = lowerOf(f.t);
  f._d = -1;
  return f;
}

// One search, as search() answers it, with `partial` when the server stopped short and
// `error` when it gave no answer.
function serverSearch(q, mc, year, ext, sort, page) {
  const p = parseQuery(q);
  const text = readingText(readingOf(p, year, ext));
  if (year && !p.time) p.time = yearRange(year);
  const failed = (msg) => ({ p, total: 0, pages: 1, page: 1, items: [], error: msg });
  if (!text) return Promise.resolve(failed("查询太长，请删掉一些词再搜。"));
  const args = new URLSearchParams({ r: text, machine: mc, sort, page: String(page) });
  return askServer("search?" + args.toString()).then((body) => {
    p.mode = body.mode;
    return {
      p, total: Number(body.total) || 0, pages: Number(body.pages) || 1, page: Number(body.page) || 1,
      items: (Array.isArray(body.items) ? body.items : []).map(servedEntry), partial: !!body.partial,
    };
  }, (err) => failed(err.message));
}

// What render() cannot know: that the server stopped short, or gave no answer.
function showServed(r) {
  if (r.error) {
    $("meta").textContent = "搜索没有完成";
    $("meta2").textContent = "";
    $("list").innerHTML = '<div class="empty served-error">' + esc(r.error) + "</div>";
    $("pager").innerHTML = "";
  } else if (r.partial) {
    $("meta2").textContent += " · 服务器只查了一部分文件，结果可能不全";
  }
}

function uploadedF(ts) {
  const d = new Date(Number(ts) * 1000);
  if (!ts || isNaN(d.getTime())) return "未知";
  return dateF(Number(ts)) + " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes());
}

// The dropdowns and the statistics from the server's counts.
async function loadFacets() {
  const body = await askServer("facets");
  const machines = Array.isArray(body.machines) ? body.machines : [];
  addOptions(E.fm, machines.map((m) => [String(m.name), visible(String(m.name)) + "（" +
    fmtInt(m.records) + " 个文件 · 最后上传 " + uploadedF(m.uploaded_at) + "）"]));
  addOptions(E.fy, (Array.isArray(body.years) ? body.years : [])
    .map((y) => [String(y.value), y.value + " 年（" + fmtInt(y.count) + "）"]));
  fillTypes((Array.isArray(body.types) ? body.types : [])
    .map((t) => [t.value === "" || t.value == null ? NO_EXT : String(t.value), Number(t.count) || 0]));
  const total = machines.reduce((n, m) => n + (Number(m.records) || 0), 0);
  const last = Math.max(0, ...machines.map((m) => Number(m.uploaded_at) || 0));
  $("stat").textContent = (machines.length > 1 ? machines.length + " 台电脑 · " : "") +
    fmtInt(total) + " 个文件" + (last ? " · 最后上传 " + uploadedF(last) : "");
}

// The worker and its helpers hold no rows here: every search goes to the server. The first
// listing waits for the dropdowns, so that an address that names a machine or a type keeps it.
function startServed() {
  LOADED = true;
  if (ENGINE.worker) ENGINE.worker.terminate();
  for (const helper of ENGINE.helpers) helper.terminate();
  ENGINE.worker = null;
  ENGINE.helpers = [];
  document.title = String(DB.title || "");
  const badge = document.querySelector(".badge.off");
  if (badge) badge.textContent = "网络版 · 在服务器上搜索";
  $("stat").textContent = "正在向服务器读取电脑列表 …";
  loadFacets().catch((err) => { $("stat").textContent = err.message; })
    .then(() => go(restoreFromAddress()));
}
