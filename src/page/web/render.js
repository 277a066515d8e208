// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

function esc(s) {
  return String(s == null ? "" : s)
    .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u0022/g, "&quot;");
}

// Shown text, where a control or direction character could hide or reverse what follows (a
// file "报告\u202Efdp.exe" would read as "报告exe.pdf"), shows a visible mark in its place, one
// character for one so that highlight positions hold. Copied paths and links keep the real text.
const HIDDEN_CHARS = /[\u0000-\u001F\u007F-\u009F\u061C\u200E\u200F\u2028-\u202E\u2066-\u2069]/g;
function visible(s) {
  return String(s == null ? "" : s).replace(HIDDEN_CHARS, "\uFFFD");
}
function escShown(s) {
  return esc(visible(s));
}

// Marks are placed on the visible text and only then escaped, so a term never matches inside
// a character reference or a tag. A later term may nest inside an earlier mark but never
// straddles one of its edges.
// A page of results highlights every term in three texts of each of its hundred entries: the
// expression of each term is made once.
function termRe(term) {
  if (!TERM_RES.has(term)) {
    if (TERM_RES.size >= 1000) TERM_RES.clear();
    TERM_RES.set(term, new RegExp(escapeRe(term), "gi"));
  }
  return TERM_RES.get(term);
}

function hl(s, terms) {
  s = String(s == null ? "" : s);
  const marks = [];
  const edges = new Set([0, s.length]);
  for (const term of terms || []) {
    if (!term || term.length < 2) continue;
    const re = termRe(term);
    const cuts = Array.from(edges).sort((a, b) => a - b);
    const found = [];
    for (let i = 0; i + 1 < cuts.length; i++) {
      const seg = s.slice(cuts[i], cuts[i + 1]);
      re.lastIndex = 0;
      let m;
      while ((m = re.exec(seg))) found.push([cuts[i] + m.index, cuts[i] + m.index + m[0].length]);
    }
    for (const [a, b] of found) { marks.push([a, b]); edges.add(a); edges.add(b); }
  }
  if (!marks.length) return escShown(s);
  // Opening tags go outermost first (earlier marks enclose later ones), closing tags innermost first.
  const opens = new Map(), closes = new Map();
  marks.forEach(([a, b]) => {
    opens.set(a, (opens.get(a) || 0) + 1);
    closes.set(b, (closes.get(b) || 0) + 1);
  });
  const cuts = Array.from(edges).sort((a, b) => a - b);
  let out = "";
  for (let i = 0; i < cuts.length; i++) {
    const at = cuts[i];
    out += "</mark>".repeat(closes.get(at) || 0) + "<mark>".repeat(opens.get(at) || 0);
    if (i + 1 < cuts.length) out += escShown(s.slice(at, cuts[i + 1]));
  }
  return out;
}

function category(f) {
  const text = f.n + " " + f.p + " " + f.t;
  for (const [name, words] of CATS) {
    if ((words || []).some((w) => w && text.includes(w))) return name;
  }
  return "其他";
}

function roundTo(x, digits) {
  const k = Math.pow(10, digits);
  return Math.round(x * k) / k;
}

function sizeF(b) {
  b = Number(b) || 0;
  if (b >= 1073741824) return roundTo(b / 1073741824, 1).toFixed(1) + " GB";
  if (b >= 1048576) return roundTo(b / 1048576, 1).toFixed(1) + " MB";
  if (b >= 1024) return Math.round(b / 1024) + " KB";
  return b + " B";
}

function pad2(n) { return (n < 10 ? "0" : "") + n; }

function dateF(ts) {
  if (!ts) return "";
  const d = new Date(ts * 1000);
  if (isNaN(d.getTime())) return "";
  return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
}

function toFileUrl(p) {
  if (!IS_FILE) return "";
  const s = String(p == null ? "" : p).replace(/\\/g, "/");
  if (!/^[A-Za-z]:/.test(s)) return "";
  const parts = s.split("/");
  try {
    return "file:///" + [parts[0]].concat(parts.slice(1).map(encodeURIComponent)).join("/");
  } catch (err) {
    return "";  // a lone surrogate cannot be encoded; such a name gets no link
  }
}

// A link of the program registered on this machine; its handler opens only files that this
// machine's manifest holds.
function openLink(prefix, p) {
  try {
    return prefix + encodeURIComponent(String(p == null ? "" : p));
  } catch (err) {
    return "";  // a lone surrogate cannot be encoded; such a name gets no link
  }
}

// The control shows its own text again afterwards: "复制路径", or a copy chip's format.
function confirmCopy(el) {
  if (!el.hasAttribute("data-label")) el.setAttribute("data-label", el.textContent);
  el.textContent = "已复制";
  setTimeout(() => { el.textContent = el.getAttribute("data-label"); }, 1200);
}

function copyFallback(text, el) {
  const ta = document.createElement("textarea");
  ta.value = text;
  ta.setAttribute("readonly", "");
  ta.style.position = "fixed";
  ta.style.top = "0";
  ta.style.left = "0";
  ta.style.opacity = "0";
  document.body.appendChild(ta);
  let ok = false;
  try {
    ta.select();
    ok = document.execCommand("copy");
  } catch (err) {
    ok = false;
  }
  ta.remove();
  if (ok) confirmCopy(el);
  else alert("复制失败，请手动选中路径");
}

function copyPath(el) {
  const text = el.getAttribute("data-p") || "";
  if (navigator.clipboard && navigator.clipboard.writeText && window.isSecureContext) {
    navigator.clipboard.writeText(text).then(() => confirmCopy(el), () => copyFallback(text, el));
  } else {
    copyFallback(text, el);
  }
}

function readingBox(p) {
  const bold = (s) => "<b>" + escShown(s) + "</b>";
  let h = "我理解成：关键词 " + p.terms.map(bold).join(" / ");
  if (p.time) h += " ｜ 时间 " + bold(dateF(p.time[0]) + " ~ " + dateF(p.time[1]));
  if (p.kinds.length) h += " ｜ 类型 " + bold(p.kinds.join("、"));
  if (p.exclude.length) h += " ｜ 排除 " + bold(p.exclude.join("、"));
  if (p.mode === "OR") h += " ｜ " + bold('没有全部命中的，已放宽为"命中任意一个"');
  return h;
}

// Copies of one document saved in several formats, found together on a page: the same machine,
// the same folder, the same name but for its extension, and snippets that start alike. The first
// of them in result order stands for all; the others follow it, in result order.
const COPY_SNIPPET_START = 24;   // characters of the snippets that must agree

function copyKey(f) {
  const dot = f._n.lastIndexOf(".");
  const stem = dot > 0 ? f._n.slice(0, dot) : f._n;
  return [f.mc, f._ld, stem, f._t.slice(0, COPY_SNIPPET_START)].join("\u0000");
}

// The items of a page as groups of copies, each group where its first member stands.
function copyGroups(items) {
  const groups = [], byKey = new Map();
  for (const f of items) {
    const key = copyKey(f);
    if (byKey.has(key)) byKey.get(key).push(f);
    else {
      const group = [f];
      byKey.set(key, group);
      groups.push(group);
    }
  }
  return groups;
}

// One chip per copy: it opens its own file where the page can, and copies its path elsewhere.
function copyChips(copies) {
  const chips = copies.map((c) => {
    const local = !c.mc || c.mc === LOCAL_NAME;
    const open = local && OPEN_LINKS ? openLink(OPEN_LINKS.open, c.p) : "";
    const url = local && !open ? toFileUrl(c.p) : "";
    const label = esc(c.e || "未知");
    if (open) return '<a class="fmt" href="' + esc(open) + '" title="' + escShown(c.p) + '">' + label + "</a>";
    return url
      ? '<a class="fmt" href="' + esc(url) + '" target="_blank" rel="noopener noreferrer" title="' + escShown(c.p) + '">' + label + "</a>"
      : '<button type="button" class="fmt" data-p="' + esc(c.p) + '" title="复制路径：' + escShown(c.p) + '" onclick="copyPath(this)">' + label + "</button>";
  });
  return '<div class="fmts">同一文件的 ' + copies.length + " 种格式：" + chips.join("") + "</div>";
}

function itemHtml(f, terms, copies) {
  const local = !f.mc || f.mc === LOCAL_NAME;
  const open = local && OPEN_LINKS ? openLink(OPEN_LINKS.open, f.p) : "";
  const folder = open ? openLink(OPEN_LINKS.folder, f.p) : "";
  const url = local && !open ? toFileUrl(f.p) : "";
  const name = hl(f.n, terms);
  // Focusable from the keyboard's arrows (see resultKeys), not one more stop for Tab.
  let h = '<div class="item" tabindex="-1"><div class="nm">';
  if (open) {
    h += '<a class="nm-a" href="' + esc(open) + '" title="点击用本机程序打开">' + name + "</a>";
  } else if (url) {
    // A browser shows PDFs, pictures and text itself, and only downloads a copy of the rest.
    h += '<a class="nm-a" href="' + esc(url) + '" target="_blank" rel="noopener noreferrer"'
      + ' title="在浏览器里打开：PDF、图片和文本直接显示，Word、Excel 等会下载一份副本">' + name + "</a>";
  } else {
    h += name;
  }
  h += '<button type="button" class="copy" data-p="' + esc(f.p) + '" onclick="copyPath(this)">复制路径</button>';
  if (folder) h += '<a class="copy" href="' + esc(folder) + '">打开所在文件夹</a>';
  h += "</div>";
  h += '<div class="pth">' + hl(f.p, terms) + "</div>";
  h += '<div class="tagrow">';
  if (f.mc && f.mc !== LOCAL_NAME) h += '<span class="tag m">' + escShown(f.mc) + "</span>";
  const cat = category(f);
  h += '<span class="tag ' + (cat === "其他" ? "o" : "c") + '">' + esc(cat) + "</span>";
  h += '<span class="tag">' + esc(f.e || "未知") + "</span>";
  h += '<span class="tag">' + sizeF(f.s) + "</span>";
  h += '<span class="tag">修改于 ' + dateF(f.m) + "</span></div>";
  if (f.t) h += '<div class="snip">…' + hl(f.t, terms) + "…</div>";
  if (copies && copies.length > 1) h += copyChips(copies);
  return h + "</div>";
}

function pagerHtml(page, pages) {
  const btn = (text, to, off) =>
    '<button type="button" onclick="go(' + to + ')"' + (off ? " disabled" : "") + ">" + text + "</button>";
  return btn("首页", 1, page <= 1) +
    btn("上一页", page - 1, page <= 1) +
    '<span class="pg">第 ' + page + " / " + pages + " 页</span>" +
    btn("下一页", page + 1, page >= pages) +
    btn("末页", pages, page >= pages) +
    '<span class="pg">跳到</span>' +
    '<input type="number" id="jump" min="1" max="' + pages + '" placeholder="' + page + '">' +
    '<button type="button" onclick="jumpTo(' + pages + ')">GO</button>';
}

function render(r, q) {
  const p = r.p;
  const box = $("parsed");
  if (p.terms.length) {
    box.innerHTML = readingBox(p);
    box.style.display = "block";
  } else {
    box.innerHTML = "";
    box.style.display = "none";
  }

  $("meta").textContent = r.total > 0
    ? "共 " + fmtInt(r.total) + " 个文件" +
      (r.pages > 1 ? "，第 " + r.page + "/" + r.pages + " 页，每页 " + PER + " 条" : "")
    : "";
  $("meta2").textContent = (r.total > 0 && r.pages === 1 ? "（全部结果已在一页内）" : "") +
    (IS_FILE && r.items.length ? " · 点文件名直接打开（仅限本机文件）" : "");

  const list = $("list");
  const pager = $("pager");
  if (!r.items.length) {
    list.innerHTML = '<div class="empty">' +
      (q ? "没有找到。试试去掉一些词、换个说法，或只输入最关键的一个词。" : "数据里没有文件记录。") + "</div>";
    pager.innerHTML = "";
    return;
  }
  list.innerHTML = copyGroups(r.items).map((g) => itemHtml(g[0], p.terms, g)).join("");

  if (r.pages > 1) {
    pager.innerHTML = pagerHtml(r.page, r.pages);
    $("jump").addEventListener("keydown", (ev) => {
      if (ev.key === "Enter") jumpTo(r.pages);
    });
  } else {
    pager.innerHTML = "";
  }
}

