// The page shell: statistics, dropdowns, the address, paging, the chips and the failure box.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import {
  buildPage, cards, choose, launch, newContext, openPage, query, rec, settled, texts, tmpDir, ts,
  HOST, TEMPLATE,
} from "./harness.mjs";
import { MACHINES, OTHER } from "./corpus.mjs";

let browser, ctx, two, big;

// 250 text files of 18,000,000 bytes (4.5e9 bytes, 4.2 GB in all) and 1,000 empty logs.
const BIG = [
  ...Array.from({ length: 250 }, (_, i) =>
    rec(`D:\\批量\\t${String(i).padStart(3, "0")}.txt`, { s: 18000000, m: ts("2025-01-01 00:00:00") + i })),
  ...Array.from({ length: 1000 }, (_, i) => rec(`D:\\笔记\\n${i}.log`, { s: 0, m: ts("2024-01-01 00:00:00") })),
];

before(async () => {
  two = buildPage({ machines: MACHINES });
  big = buildPage({ machines: [{ name: HOST, records: BIG }] });
  browser = await launch();
  ctx = await newContext(browser);
});

after(async () => { await browser?.close(); });

const options = (page, id) => page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));

test("statistics line and dropdowns of a page from two machines", async () => {
  const page = await openPage(ctx, two.url);
  // A 2 MiB PDF and 29,100 bytes more: whole megabytes below 1 GB.
  assert.equal(MACHINES.flatMap((m) => m.records).reduce((a, r) => a + r.s, 0), 2097152 + 29100);
  assert.match((await texts(page)).stat,
    /^2 台电脑 · 15 个文件 · 2 MB · 数据 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.deepEqual(await options(page, "fm"), [["", "全部电脑"], [HOST, `${HOST}（11）`], [OTHER, `${OTHER}（4）`]]);
  assert.deepEqual(await options(page, "fy"),
    [["", "全部"], ["2026", "2026 年（2）"], ["2025", "2025 年（9）"], ["2024", "2024 年（3）"], ["2023", "2023 年（1）"]]);
  assert.deepEqual(await options(page, "ft"),
    [["", "全部"], ["word", "Word 文档（10）"], ["excel", "Excel 表格（3）"], ["pdf", "PDF（1）"], ["无", "无（1）"]]);
  assert.deepEqual(await options(page, "fs"),
    [["", "最相关"], ["time", "最近修改优先"], ["time_asc", "最早修改优先"], ["name", "按文件名"], ["size", "按大小"]]);
  // An empty address lists every file, newest first.
  const t = await texts(page);
  assert.equal(t.meta, "共 15 个文件");
  assert.equal(t.meta2, "（全部结果已在一页内） · 点文件名直接打开（仅限本机文件）");
  assert.equal(t.parsedShown, false);
  assert.equal(t.search, "?q=&mc=&year=&ext=&sort=&page=1");
  assert.deepEqual((await cards(page)).slice(0, 2).map((c) => c.name), ["乙.pdf", "A计划.docx"]);
  assert.deepEqual(await page.evaluate(() => document.title), "青鸾书匣 · 离线版");
  assert.deepEqual(await page.textContent("h1"), "青鸾书匣");
  assert.deepEqual(page.errors, []);
  assert.deepEqual(ctx.outside, []);
});

test("one machine: no machine count, grouped file count, size in GB", async () => {
  const page = await openPage(ctx, big.url);
  assert.match((await texts(page)).stat, /^1,250 个文件 · 4\.2 GB · 数据 /);
  assert.deepEqual(await options(page, "fm"), [["", "全部电脑"], [HOST, `${HOST}（1,250）`]]);
  assert.deepEqual(await options(page, "fy"), [["", "全部"], ["2025", "2025 年（250）"], ["2024", "2024 年（1000）"]]);
  assert.equal((await texts(page)).meta, "共 1,250 个文件，第 1/13 页，每页 100 条");
});

test("the type dropdown lists every kind present once, then the extensions of no kind", async () => {
  const page = await openPage(ctx, two.url);
  const got = await page.evaluate(() => {
    fillTypes([["docx", 3], ["odt", 2], ["doc", 2], ["csv", 1], ["wps", 1], ["xls", 4], ["pptx", 1],
      ["dps", 1], ["constructor", 1], ["无", 1], ["jpg", 5], ["png", 1], ["ofd", 1]]);
    return Array.from(E.ft.options, (o) => [o.value, o.textContent]);
  });
  assert.deepEqual(got, [
    ["", "全部"], ["word", "Word 文档（6）"], ["excel", "Excel 表格（5）"], ["ppt", "PPT 演示（2）"],
    ["ofd", "OFD 版式（1）"], ["image", "图片（6）"],
    ["odt", "ODT（2）"], ["constructor", "CONSTRUCTOR（1）"], ["无", "无（1）"],
  ]);
  // Every kind's formats are one choice: the Word kind lists the .doc and .wps copies too.
  const kinds = await page.evaluate(() => Object.fromEntries(KINDS.map((k) => [k.key, k.exts])));
  for (const [key, exts] of Object.entries({ word: ["doc", "docx", "wps", "rtf"], excel: ["xls", "xlsx", "et", "csv"],
    ppt: ["ppt", "pptx", "dps", "pps", "ppsx"], pdf: ["pdf"], ofd: ["ofd"] })) {
    for (const e of exts) assert.ok(kinds[key].includes(e), `${key} ${e}`);
  }
  const labels = await page.evaluate(() => KINDS.map((k) => k.label));
  assert.equal(new Set(labels).size, labels.length);
});

test("paging: buttons, jump box, clamping, meta texts", async () => {
  const page = await openPage(ctx, big.url);
  await choose(page, "ft", "text");
  let t = await texts(page);
  assert.equal(t.meta, "共 250 个文件，第 1/3 页，每页 100 条");
  assert.equal(t.meta2, " · 点文件名直接打开（仅限本机文件）");
  assert.equal(t.pager, "首页上一页第 1 / 3 页下一页末页跳到GO");
  const disabled = () => page.$$eval("#pager button", (bs) => bs.map((b) => b.textContent + (b.disabled ? "-" : "+")));
  assert.deepEqual(await disabled(), ["首页-", "上一页-", "下一页+", "末页+", "GO+"]);
  assert.deepEqual(await page.$eval("#jump", (j) => [j.min, j.max, j.placeholder, j.value]), ["1", "3", "1", ""]);

  await page.click("text=末页");
  await settled(page);
  t = await texts(page);
  assert.equal(t.meta, "共 250 个文件，第 3/3 页，每页 100 条");
  assert.equal((await cards(page)).length, 50);
  assert.equal((await cards(page))[49].name, "t000.txt");
  assert.deepEqual(await disabled(), ["首页+", "上一页+", "下一页-", "末页-", "GO+"]);
  assert.match(t.search, /&page=3$/);

  await page.click("text=上一页");
  await settled(page);
  assert.equal((await texts(page)).meta, "共 250 个文件，第 2/3 页，每页 100 条");

  // typed, clicked-or-entered → page shown
  const jumps = [["9", "Enter", 3], ["", "GO", 1], ["2", "GO", 2], ["-4", "Enter", 1], ["2.9", "Enter", 2]];
  for (const [typed, how, want] of jumps) {
    await page.fill("#jump", typed);
    if (how === "Enter") await page.press("#jump", "Enter");
    else await page.click("#pager button:text('GO')");
    await settled(page);
    assert.equal(await page.evaluate(() => PAGE), want, `jump ${typed}`);
    assert.match((await texts(page)).meta, new RegExp(`第 ${want}/3 页`));
  }

  // 250 results on page 1 of 3 contain the newest first.
  await page.click("text=首页");
  await settled(page);
  assert.equal((await cards(page))[0].name, "t249.txt");
});

test("the address is read on opening and rewritten after every search", async () => {
  const url = two.url;
  const cases = [
    // address, query box, dropdowns [fm, fy, ft, fs], address written back
    // An extension from an older address chooses its kind.
    ["?q=%E8%B0%83%E7%A0%94%E6%8A%A5%E5%91%8A&mc=ZHANG-PC&year=2025&ext=docx&sort=size&page=1#x",
      "调研报告", [OTHER, "2025", "word", "size"],
      "?q=%E8%B0%83%E7%A0%94%E6%8A%A5%E5%91%8A&mc=ZHANG-PC&year=2025&ext=word&sort=size&page=1"],
    ["?q=+%E5%90%88%E5%90%8C+&sort=bogus&mc=nobody&year=1999&ext=exe&page=abc",
      " 合同 ", ["", "", "", ""], "?q=%E5%90%88%E5%90%8C&mc=&year=&ext=&sort=&page=1"],
    ["?page=7", "", ["", "", "", ""], "?q=&mc=&year=&ext=&sort=&page=1"],
    ["?page=0", "", ["", "", "", ""], "?q=&mc=&year=&ext=&sort=&page=1"],
    ["?mc=ZHANG-PC&sort=name&page=3x", "", [OTHER, "", "", "name"], "?q=&mc=ZHANG-PC&year=&ext=&sort=name&page=1"],
  ];
  for (const [search, box, dd, written] of cases) {
    const page = await openPage(ctx, url + search);
    assert.equal(await page.inputValue("#q"), box, search);
    assert.deepEqual(await page.evaluate(() => [E.fm.value, E.fy.value, E.ft.value, E.fs.value]), dd, search);
    assert.equal(await page.evaluate(() => location.search + location.hash), written, search);
    await page.close();
  }

  // Round trip: what one page writes, a fresh opening restores to the same results.
  const page = await openPage(ctx, url);
  await page.selectOption("#fy", "2025");
  await query(page, "调研报告 不要附件");
  const before = { cards: await cards(page), texts: await texts(page) };
  assert.equal(before.texts.search, "?q=%E8%B0%83%E7%A0%94%E6%8A%A5%E5%91%8A+%E4%B8%8D%E8%A6%81%E9%99%84%E4%BB%B6&mc=&year=2025&ext=&sort=&page=1");
  const again = await openPage(ctx, page.url());
  assert.deepEqual({ cards: await cards(again), texts: await texts(again) }, before);

  // A page beyond the last shows the last and says so in the address.
  const bigPage = await openPage(ctx, big.url + "?ext=txt&page=5");
  assert.equal((await texts(bigPage)).meta, "共 250 个文件，第 3/3 页，每页 100 条");
  assert.match(bigPage.url(), /\?q=&mc=&year=&ext=text&sort=&page=3$/);
});

test("chips fill the query, clearAll empties everything, an empty selection says so", async () => {
  const page = await openPage(ctx, two.url);
  const chips = await page.$$eval(".hint code", (cs) => cs.map((c) => c.textContent));
  assert.deepEqual(chips, ["去年科创培训方案", "禾氏族谱", "2026年 师德 证明", "学时学分 名单 表格", "成人教育 总结 不要旧版"]);
  await page.click(".hint code:nth-of-type(2)");
  await settled(page);
  assert.equal(await page.inputValue("#q"), "禾氏 族谱");
  assert.match((await texts(page)).search, /^\?q=%E7%A6%BE%E6%B0%8F\+%E6%97%8F%E8%B0%B1&/);

  await page.selectOption("#fm", OTHER);
  await choose(page, "fy", "2023");
  await page.click("text=清空条件");
  await settled(page);
  assert.equal(await page.inputValue("#q"), "");
  assert.deepEqual(await page.evaluate(() => [E.fm.value, E.fy.value, E.ft.value, E.fs.value]), ["", "", "", ""]);
  assert.equal((await texts(page)).meta, "共 15 个文件");

  // Filters that leave nothing, with an empty query.
  await page.selectOption("#fm", OTHER);
  await choose(page, "fy", "2023");
  const t = await texts(page);
  assert.equal(t.list, "数据里没有文件记录。");
  assert.equal(t.meta + t.meta2 + t.pager, "");
});

test("failure box: placeholder payload, broken payload, no decompression stream", async () => {
  const dir = tmpDir("ql-pt-broken-");
  const raw = path.join(dir, "template.html");
  fs.copyFileSync(TEMPLATE, raw);
  const broken = path.join(dir, "broken.html");
  fs.writeFileSync(broken, fs.readFileSync(two.file, "utf8").replace(/(<script type="text\/plain">)[^<]*/, "$1H4sIAAAAAAAAA0tMSgYAAAAAAAAA"));
  const HINT = "请用 Chrome / Edge / 360 浏览器极速模式打开。";

  for (const [url, init, message] of [
    [pathToFileURL(raw).href, null, null],
    [pathToFileURL(broken).href, null, null],
    [two.url, () => { delete window.DecompressionStream; }, "浏览器太旧，不支持解压。请用 Chrome / Edge / 360 极速模式打开。"],
  ]) {
    const page = await ctx.newPage();
    if (init) await page.addInitScript(init);
    await page.goto(url);
    await page.waitForSelector("#list .empty");
    const t = await texts(page);
    assert.ok(t.list.startsWith("数据加载失败："), t.list);
    assert.ok(t.list.endsWith(HINT), t.list);
    const said = t.list.slice("数据加载失败：".length, -HINT.length);
    if (message) assert.equal(said, message);
    else assert.ok(said.length > 0);
    assert.equal(t.stat, "正在加载数据 …");
    assert.equal(await page.isDisabled("#q"), true);
    assert.equal(await page.isDisabled("#btnGo"), true);
    // go() does nothing before the data is there.
    await page.evaluate(() => go(1));
    assert.equal((await texts(page)).meta, "");
    await page.close();
  }
});

test("the page loads in browsers without native Base64 decoding of bytes too", async () => {
  const page = await ctx.newPage();
  await page.addInitScript(() => { delete Uint8Array.fromBase64; });
  await page.goto(two.url);
  await settled(page);
  assert.equal(await page.evaluate(() => typeof Uint8Array.fromBase64), "undefined");
  assert.equal((await texts(page)).meta, "共 15 个文件");
  await page.close();
});

test("the template before filling shows the loading state", async () => {
  const html = fs.readFileSync(TEMPLATE, "utf8").replace(/<script>[\s\S]*<\/script>/, "");
  const page = await ctx.newPage();
  await page.setContent(html);
  const t = await texts(page);
  assert.equal(t.stat, "正在加载数据 …");
  assert.equal(t.list, "正在解压数据 …首次打开约需 1-3 秒，之后查询是瞬时的");
  assert.equal(await page.getAttribute("#q", "placeholder"), "用一句话说明要找什么，例如：去年下半年科创培训的方案");
  assert.equal(await page.textContent(".badge.off"), "离线版 · 单文件");
  // The places the script and the style sheet rely on.
  for (const sel of [".wrap > .head > h1", ".head > .stat#stat", ".searchbox > .row > input#q[autofocus]",
    ".row > button.btn#btnGo", ".filters select#fm", ".filters select#fy", ".filters select#ft",
    ".filters select#fs", ".filters > button.btn.ghost", ".hint > code", ".parsed#parsed:empty",
    ".meta > span#meta + span#meta2", "#list > .loading > .spin", ".pager#pager:empty"]) {
    assert.equal(await page.$$eval(sel, (x) => x.length) > 0, true, sel);
  }
  const palette = await page.evaluate(() => {
    const cs = getComputedStyle(document.documentElement);
    return ["--bg", "--card", "--ink", "--sub", "--line", "--blue", "--blue-bg", "--green"]
      .map((k) => cs.getPropertyValue(k).trim());
  });
  assert.deepEqual(palette, ["#f5f6f8", "#fff", "#1f2329", "#5f6673", "#e6e8eb", "#2563eb", "#eff4ff", "#166534"]);
  assert.equal(await page.$eval("#parsed", (e) => getComputedStyle(e).display), "none");
  await page.close();
});
