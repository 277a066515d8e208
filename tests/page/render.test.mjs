// Drawing results: cards, tags, links, highlighting, the small formatters and copying paths.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  buildPage, cards, launch, newContext, openPage, query, rec, serveFile, texts, ts, HOST, NOW,
} from "./harness.mjs";

const OTHER = "ZHANG-PC";
let browser, ctx, page, built;

const LOCAL = [
  rec("D:\\资料\\a b.docx", { t: "周报", m: ts("2026-03-07 00:30:00"), s: 1536 }),
  rec("\\\\server\\share\\关于实施方案的通知.docx", { t: "下发", m: ts("2026-03-06 00:00:00"), s: 1048576 }),
  rec("D:\\资料\\家长会通知.docx", { t: "家长", m: ts("2026-03-05 00:00:00"), s: 1073741824 }),
  rec("D:\\资料\\English.txt", { t: "words", m: ts("2026-03-04 00:00:00"), s: 0 }),
  rec("D:\\资料\\english-2.txt", { t: "words", m: ts("2026-03-03 00:00:00"), s: 1023 }),
  rec("D:\\资料\\Report-2025.PDF", { t: "annual REPORT, report", m: 0, s: 1048575 }),
  rec("D:\\资料\\无后缀", { t: "x", m: ts("2026-03-01 00:00:00"), s: 10 }),
  rec("裸文件.txt", { t: "y", m: ts("2026-02-28 00:00:00"), s: 10 }),
];
const REMOTE = [rec("D:\\资料\\同名.docx", { t: "照片合影", m: ts("2026-02-01 00:00:00"), s: 2048 })];

before(async () => {
  built = buildPage({
    machines: [{ name: HOST, records: LOCAL }, { name: OTHER, records: REMOTE }],
    cats: { 家长工作: "家长会|家访", 外语: "English" },
  });
  browser = await launch();
  ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
});

after(async () => { await browser?.close(); });

test("cards: name, copy control, path, tags and snippet", async () => {
  const byName = Object.fromEntries((await cards(page)).map((c) => [c.name, c]));
  const cases = [
    // name, href, tags, snippet
    ["a b.docx", "file:///D:/%E8%B5%84%E6%96%99/a%20b.docx",
      ["tag o:其他", "tag:docx", "tag:2 KB", "tag:修改于 2026-03-07"], "…周报…"],
    // A network path gets no link; 通知 (公文报告) comes before 方案 (方案计划) in the table.
    ["关于实施方案的通知.docx", null, ["tag c:公文报告", "tag:docx", "tag:1.0 MB", "tag:修改于 2026-03-06"], "…下发…"],
    // A custom category stands before the defaults and wins over 通知.
    ["家长会通知.docx", "file:///D:/%E8%B5%84%E6%96%99/%E5%AE%B6%E9%95%BF%E4%BC%9A%E9%80%9A%E7%9F%A5.docx",
      ["tag c:家长工作", "tag:docx", "tag:1.0 GB", "tag:修改于 2026-03-05"], "…家长…"],
    // Category words keep their letter case.
    ["English.txt", "file:///D:/%E8%B5%84%E6%96%99/English.txt", ["tag c:外语", "tag:txt", "tag:0 B", "tag:修改于 2026-03-04"], "…words…"],
    ["english-2.txt", "file:///D:/%E8%B5%84%E6%96%99/english-2.txt", ["tag o:其他", "tag:txt", "tag:1023 B", "tag:修改于 2026-03-03"], "…words…"],
    ["Report-2025.PDF", "file:///D:/%E8%B5%84%E6%96%99/Report-2025.PDF", ["tag o:其他", "tag:pdf", "tag:1024 KB", "tag:修改于 "], "…annual REPORT, report…"],
    ["无后缀", "file:///D:/%E8%B5%84%E6%96%99/%E6%97%A0%E5%90%8E%E7%BC%80", ["tag o:其他", "tag:未知", "tag:10 B", "tag:修改于 2026-03-01"], "…x…"],
    // A path without any folder is the bare name, and without a drive it is no link.
    ["裸文件.txt", null, ["tag o:其他", "tag:txt", "tag:10 B", "tag:修改于 2026-02-28"], "…y…"],
    // Another machine's file: its machine tag, and no link although the path looks local.
    ["同名.docx", null, [`tag m:${OTHER}`, "tag c:照片影像", "tag:docx", "tag:2 KB", "tag:修改于 2026-02-01"], "…照片合影…"],
  ];
  for (const [name, href, tags, snip] of cases) {
    const c = byName[name];
    assert.ok(c, name);
    assert.equal(c.href, href, name);
    assert.deepEqual(c.tags, tags, name);
    assert.equal(c.snip, snip, name);
  }
  assert.equal(byName["关于实施方案的通知.docx"].path, "\\\\server\\share\\关于实施方案的通知.docx");
  assert.equal(byName["裸文件.txt"].path, "裸文件.txt");
  const link = await page.$eval("a.nm-a", (a) => [a.target, a.rel, a.title]);
  assert.deepEqual(link, ["_blank", "noopener noreferrer", "在浏览器里打开：PDF、图片和文本直接显示，Word、Excel 等会下载一份副本"]);
  assert.equal(await page.$$eval("#list .item a.copy", (as) => as.length), 0);
  const copies = await page.$$eval(".copy", (cs) => cs.map((c) => [c.textContent, c.getAttribute("data-p")]));
  assert.deepEqual(copies[1], ["复制路径", "\\\\server\\share\\关于实施方案的通知.docx"]);
});

test("where the program opens this machine's files by link, names open and a second link shows the folder", async () => {
  const prefixes = { open: "qingluan:open?p=", folder: "qingluan:folder?p=" };
  await page.evaluate((links) => { OPEN_LINKS = links; }, prefixes);
  try {
    await query(page, "");
    const items = await page.$$eval("#list .item", (its) => its.map((it) => {
      const name = it.querySelector("a.nm-a");
      const folder = it.querySelector("a.copy");
      return [it.querySelector(".pth").textContent, name && name.getAttribute("href"), name && name.target,
        folder && folder.textContent, folder && folder.getAttribute("href")];
    }));
    const byPath = Object.fromEntries(items.map(([p, ...rest]) => [p, rest]));
    const enc = encodeURIComponent;
    const cases = [
      ["D:\\资料\\a b.docx"],
      ["\\\\server\\share\\关于实施方案的通知.docx"],  // a share opens too: the program decides
      ["裸文件.txt"],
    ];
    for (const [p] of cases) {
      assert.deepEqual(byPath[p], [prefixes.open + enc(p), "", "打开所在文件夹", prefixes.folder + enc(p)], p);
    }
    // The other machine's files are not on this one.
    assert.deepEqual(byPath["D:\\资料\\同名.docx"], [null, null, null, null]);
  } finally {
    await page.evaluate(() => { OPEN_LINKS = null; });
    await query(page, "");
  }
});

test("terms are marked in name, path and snippet, keeping the file's own letters", async () => {
  await query(page, "REP");
  const marks = await page.$$eval("#list .item mark", (ms) => ms.map((m) => m.closest("div").className + ":" + m.textContent));
  assert.deepEqual(marks, ["nm:Rep", "pth:Rep", "snip:REP", "snip:rep"]);
});

test("hl, esc and the formatters", async () => {
  const hl = [
    // text, terms, markup
    ["a<b>&c", ["b>"], "a&lt;<mark>b&gt;</mark>&amp;c"],
    ["AT&T amp", ["amp"], "AT&amp;T <mark>amp</mark>"],
    ["<lt> &quot", ["lt", "quot"], "&lt;<mark>lt</mark>&gt; &amp;<mark>quot</mark>"],
    ["Report report", ["report"], "<mark>Report</mark> <mark>report</mark>"],
    ["培训方案", ["培训方案", "培训"], "<mark><mark>培训</mark>方案</mark>"],
    ["科创培训", ["创培", "科创"], "科<mark>创培</mark>训"],
    ["aaaa", ["aa"], "<mark>aa</mark><mark>aa</mark>"],
    ["a.b a+b", ["a+b", "."], "a.b <mark>a+b</mark>"],
    ['say "hi"', ['"hi'], "say <mark>&quot;hi</mark>&quot;"],
    ["it's", ["t'"], "i<mark>t'</mark>s"],
    ["(x)[y]", ["(x)[y]"], "<mark>(x)[y]</mark>"],
    // Controls and direction marks show as a visible mark, one for one, marks still in place.
    ["报告\u202Efdp.exe", ["报告", "fdp"], "<mark>报告</mark>\uFFFD<mark>fdp</mark>.exe"],
    ["a\u0085b\u009B2J\u2028c\u2066d\u200F", [], "a\uFFFDb\uFFFD2J\uFFFDc\uFFFDd\uFFFD"],
  ];
  for (const [s, terms, want] of hl) assert.equal(await page.evaluate(([a, b]) => hl(a, b), [s, terms]), want, s);

  assert.equal(await page.evaluate(() => esc(`<a href="x">'&'</a>`)), "&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;");
  // A card shows the marks in the name, path and machine, and copies the path as it is.
  const card = await page.evaluate(() => {
    const box = document.createElement("div");
    box.innerHTML = itemHtml({ n: "报告\u202Efdp.exe", p: "D:\\报告\u202Efdp.exe", mc: "机\u202E房", e: "exe",
      s: 1, m: 0, t: "" }, []);
    return { text: box.textContent, copied: box.querySelector(".copy").dataset.p };
  });
  assert.ok(!card.text.includes("\u202E"), card.text);
  assert.ok(card.text.includes("报告\uFFFDfdp.exe") && card.text.includes("机\uFFFD房"), card.text);
  assert.equal(card.copied, "D:\\报告\u202Efdp.exe");
  assert.equal(await page.evaluate(() => esc(null) + esc(12)), "12");

  const sizes = [[0, "0 B"], [1023, "1023 B"], [1024, "1 KB"], [1535, "1 KB"], [1536, "2 KB"], [1048575, "1024 KB"],
    [1048576, "1.0 MB"], [1572864, "1.5 MB"], [1073741823, "1024.0 MB"], [1073741824, "1.0 GB"], [4509715660, "4.2 GB"]];
  for (const [b, want] of sizes) assert.equal(await page.evaluate((x) => sizeF(x), b), want, String(b));

  const counts = [[0, "0"], [undefined, "0"], [999, "999"], [1000, "1,000"], [123456, "123,456"], [1234567, "1,234,567"]];
  for (const [n, want] of counts) assert.equal(await page.evaluate((x) => fmtInt(x), n), want, String(n));

  const dates = [[0, ""], [undefined, ""], [ts("2026-03-07 00:30:00"), "2026-03-07"], [ts("2025-12-31 23:59:59"), "2025-12-31"]];
  for (const [t, want] of dates) assert.equal(await page.evaluate((x) => dateF(x), t), want, String(t));

  const urls = [
    ["D:\\资料\\a b.docx", "file:///D:/%E8%B5%84%E6%96%99/a%20b.docx"],
    ["d:\\(x)!~*'_-.txt", "file:///d:/(x)!~*'_-.txt"],
    ["D:\\#%?&=.txt", "file:///D:/%23%25%3F%26%3D.txt"],
    ["C:", "file:///C:"],
    ["\\\\server\\share\\a.docx", ""],
    ["资料\\a.docx", ""],
    ["javascript:alert(1)", ""],
    ["1:\\a", ""],
  ];
  for (const [p, want] of urls) assert.equal(await page.evaluate((x) => toFileUrl(x), p), want, p);
});

test("a page opened from a web address has no links and no note about them", async () => {
  const server = await serveFile(built.file);
  try {
    const web = await openPage(ctx, server.url);
    assert.equal(await web.evaluate(() => IS_FILE), false);
    assert.deepEqual((await cards(web)).map((c) => c.href).filter(Boolean), []);
    assert.equal((await texts(web)).meta2, "（全部结果已在一页内）");
    assert.equal(await web.evaluate(() => toFileUrl("D:\\a.docx")), "");
    await web.close();
  } finally {
    server.close();
  }
});

// How the copy goes: the asynchronous clipboard, or the copy command when there is none or it
// refuses. Each case says what the page offers and what should happen.
const COPY_CASES = [
  { name: "clipboard", clipboard: "ok", command: null, copied: "clipboard", shown: "已复制" },
  { name: "clipboard refuses, command copies", clipboard: "reject", command: true, copied: "command", shown: "已复制" },
  { name: "no clipboard, command copies", clipboard: "none", command: true, copied: "command", shown: "已复制" },
  { name: "no clipboard, command fails", clipboard: "none", command: false, copied: "command", shown: "复制路径", alert: "复制失败，请手动选中路径" },
  { name: "no clipboard, command throws", clipboard: "none", command: "throw", copied: null, shown: "复制路径", alert: "复制失败，请手动选中路径" },
];

for (const c of COPY_CASES) {
  test(`copying a path: ${c.name}`, async () => {
    const cctx = await newContext(browser, { fixedClock: false });
    if (c.clipboard === "ok") await cctx.grantPermissions(["clipboard-read", "clipboard-write"]);
    const p = await cctx.newPage();
    await p.clock.install({ time: NOW });
    await p.addInitScript(({ clipboard, command }) => {
      window.__copied = [];
      if (clipboard === "none") Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
      if (clipboard === "reject") {
        navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
      }
      if (command !== null) {
        document.execCommand = (name) => {
          const ta = document.activeElement;
          window.__copied.push([name, ta.value.slice(ta.selectionStart, ta.selectionEnd)]);
          if (command === "throw") throw new Error("no");
          return command;
        };
      }
    }, { clipboard: c.clipboard, command: c.command });
    const dialogs = [];
    p.on("dialog", (d) => { dialogs.push(d.message()); d.accept(); });
    await p.goto(built.url);
    await p.waitForFunction(() => DB && /page=/.test(location.search));
    await p.clock.pauseAt(new Date(NOW.getTime() + 3600e3));

    const path = "\\\\server\\share\\关于实施方案的通知.docx";
    const control = p.locator(`.copy[data-p="${path.replace(/\\/g, "\\\\")}"]`);
    const alerted = c.alert ? p.waitForEvent("dialog") : null;
    await control.click();
    if (alerted) await alerted;
    else await p.waitForFunction(() => document.querySelectorAll(".copy")[1].textContent === "已复制");
    assert.equal(await control.textContent(), c.shown);
    if (c.copied === "clipboard") assert.equal(await p.evaluate(() => navigator.clipboard.readText()), path);
    if (c.copied === "command") assert.deepEqual(await p.evaluate(() => window.__copied), [["copy", path]]);
    assert.deepEqual(dialogs, c.alert ? [c.alert] : []);
    assert.equal(await p.$$eval("textarea", (t) => t.length), 0);

    if (c.shown === "已复制") {
      // A second click before the first confirmation runs out; the text comes back all the same.
      await p.clock.runFor(600);
      await control.click();
      assert.equal(await control.textContent(), "已复制");
      await p.clock.runFor(599);
      assert.equal(await control.textContent(), "已复制");
      await p.clock.runFor(1300);
      assert.equal(await control.textContent(), "复制路径");
    }
    await cctx.close();
  });
}
