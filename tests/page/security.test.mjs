// Names, paths, snippets and machine names come from other people's disks. Whatever markup or
// script they hold is shown as text, runs nothing, loads nothing, and is copied exactly.

import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";
import { buildPage, cards, launch, newContext, query, HOST } from "./harness.mjs";

const EVIL_MACHINE = `"><img src=x onerror="window.__pwn='machine'"><script>window.__pwn='m2'</script>`;
const EVIL = [
  { p: "D:\\evil\\<img src=x onerror=window.__pwn='name'>.docx", t: "<img src=x onerror=\"window.__pwn='snippet'\">" },
  { p: "D:\\\"><script>window.__pwn='path'</script>\\a'b\"c.docx", t: "javascript:window.__pwn='js'" },
  { p: "javascript:window.__pwn='link'", t: "</div><a href=\"javascript:window.__pwn='a'\">点我</a>" },
  { p: "D:\\x\\&lt;amp&amp;&#39;.txt", t: "&lt;b&gt; stays &amp; as typed" },
].map((r, i) => {
  const n = r.p.slice(r.p.lastIndexOf("\\") + 1);
  return { ...r, n, e: "docx", s: 100, m: 1767225600 - i };
});
const REMOTE = [{ p: "E:\\共享\\x.docx", n: "x.docx", e: "docx", s: 1, m: 1700000000, t: "远程" }];

let browser, ctx, page, requests, dialogs, scripts;

before(async () => {
  const built = buildPage({
    machines: [{ name: HOST, records: EVIL }, { name: EVIL_MACHINE, file: "evil", records: REMOTE }],
    cats: { "<i>坏</i>": "evil" },
  });
  // The page script alone: the data elements remove themselves once read, and the data is
  // Base64, so none of its markup is there.
  const text = fs.readFileSync(built.file, "utf8");
  scripts = text.split("<script>").length - text.split("<script>unpackPiece()</script>").length;
  browser = await launch();
  ctx = await newContext(browser);
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  page = await ctx.newPage();
  requests = [];
  dialogs = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("dialog", (d) => { dialogs.push(d.message()); d.dismiss(); });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(built.url + "?q=" + encodeURIComponent("<img src=x onerror=window.__pwn='q'> evil"));
  await page.waitForFunction(() => DB && /page=/.test(location.search));
});

after(async () => { await browser?.close(); });

async function nothingRan() {
  assert.equal(await page.evaluate(() => window.__pwn), undefined);
  assert.equal(await page.$$eval("img, iframe, object, embed", (x) => x.length), 0);
  assert.equal(await page.$$eval("script", (x) => x.length), scripts);
  assert.deepEqual(await page.$$eval("#list a", (as) => as.map((a) => a.protocol).filter((p) => p !== "file:")), []);
  assert.deepEqual(requests.filter((u) => u !== page.url().split("?")[0] && !u.startsWith(page.url().split("?")[0] + "?")), []);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(ctx.outside, []);
  assert.deepEqual(page.errors, []);
}

test("markup in the data and in the query is shown as text", async () => {
  assert.equal(await page.inputValue("#q"), "<img src=x onerror=window.__pwn='q'> evil");
  // The words between the markup characters are the terms, shown as typed; a short token with
  // markup in it stays whole and is shown as text.
  assert.deepEqual(await page.$$eval("#parsed b", (bs) => bs.map((b) => b.textContent)).then((b) => b.slice(0, 5)),
    ["onerror", "window", "evil", "img", "src"]);

  await page.click("text=清空条件");
  await page.waitForFunction(() => location.search.startsWith("?q=&"));
  const shown = await cards(page);
  const byPath = Object.fromEntries(shown.map((c) => [c.path, c]));
  for (const r of [...EVIL, ...REMOTE]) {
    const c = byPath[r.p];
    assert.ok(c, r.p);
    assert.equal(c.name, r.n);
    assert.equal(c.snip, "…" + r.t + "…");
  }
  // Only the D: paths of this machine are links, and they point where the path says (a slash
  // inside a name is a separator there, as it is for Windows).
  assert.deepEqual(shown.map((c) => c.href).filter(Boolean).sort(), [
    "file:///D:/%22%3E%3Cscript%3Ewindow.__pwn%3D'path'%3C/script%3E/a'b%22c.docx",
    "file:///D:/evil/%3Cimg%20src%3Dx%20onerror%3Dwindow.__pwn%3D'name'%3E.docx",
    "file:///D:/x/%26lt%3Bamp%26amp%3B%26%2339%3B.txt",
  ]);
  assert.equal(byPath["E:\\共享\\x.docx"].tags[0], "tag m:" + EVIL_MACHINE);
  assert.deepEqual(await page.$$eval("#fm option", (os) => os.map((o) => o.value)), ["", HOST, EVIL_MACHINE]);
  assert.equal(await page.$eval("#fm option:nth-child(3)", (o) => o.textContent), EVIL_MACHINE + "（1）");
  assert.ok(shown.some((c) => c.tags.includes("tag c:<i>坏</i>")));
  await nothingRan();
});

test("highlighting markup-like terms marks text, not markup", async () => {
  await query(page, "err amp");
  const marks = await page.$$eval("#list mark", (ms) => ms.map((m) => m.textContent));
  assert.ok(marks.length >= 3);
  assert.ok(marks.every((m) => /^(err|amp)$/i.test(m)), marks.join());
  // "amp" occurs in the name as typed (&lt;amp&amp;), not in the page's own character references.
  const x = (await cards(page)).find((c) => c.path === "D:\\x\\&lt;amp&amp;&#39;.txt");
  assert.equal(x.name, "&lt;amp&amp;&#39;.txt");
  await nothingRan();
});

test("hovering and clicking through the cards runs nothing and copies the exact path", async () => {
  await page.click("text=清空条件");
  await page.waitForFunction(() => location.search.startsWith("?q=&"));
  for (const item of await page.$$("#list .item")) {
    await item.hover();
    await (await item.$(".snip")).click();
    await (await item.$(".pth")).click();
  }
  for (const r of EVIL) {
    const at = (await page.$$eval(".copy", (cs) => cs.map((c) => c.getAttribute("data-p")))).indexOf(r.p);
    assert.ok(at >= 0, r.p);
    const control = page.locator(".copy").nth(at);
    await control.click();
    await page.waitForFunction((el) => el.textContent === "已复制", await control.elementHandle());
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), r.p);
  }
  await nothingRan();
});
