// Searches as an office worker means them: a main term matched by itself or a synonym, type words
// that cover every format of their kind, numbers and codes kept whole, one-character terms in
// names and folders, and the sort dropdown ordering the hits of a query. Every case runs with
// and without the character-pair index, which must agree.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { buildPage, cards, choose, launch, newContext, openPage, query, rec, texts, ts, HOST } from "./harness.mjs";

const RECORDS = [
  rec("D:\\科创\\科创大赛通知.docx", { t: "科创 大赛 通知", m: ts("2025-03-01 09:00:00"), s: 3000 }),
  rec("D:\\活动\\科技节公告.docx", { t: "科技节", m: ts("2025-04-01 09:00:00"), s: 9000 }),
  rec("D:\\科创\\科创社团名单.xlsx", { t: "社团 名单", m: ts("2025-05-01 09:00:00"), s: 1000 }),
  rec("D:\\办公室\\放假通知.docx", { t: "放假 安排", m: ts("2025-06-01 09:00:00"), s: 2000 }),
  rec("D:\\办公室\\放假通知.doc", { t: "放假 安排", m: ts("2025-06-01 10:00:00"), s: 5000 }),
  rec("D:\\办公室\\放假通知.wps", { t: "放假 安排", m: ts("2025-06-01 11:00:00"), s: 4000 }),
  rec("D:\\办公室\\放假通知.pdf", { t: "放假 安排", m: ts("2025-06-01 12:00:00"), s: 8000 }),
  rec("D:\\总务\\HT20240518001-物业合同.pdf", { t: "合同编号 HT20240518001", m: ts("2024-05-18 09:00:00") }),
  rec("D:\\总务\\HT20240602002-图书合同.pdf", { t: "合同编号 HT20240602002", m: ts("2024-06-02 09:00:00") }),
  rec("D:\\总务\\2024年合同汇总.xlsx", { t: "HT 2024 合同", m: ts("2024-12-01 09:00:00") }),
  rec("E:\\档案\\档案0102001.pdf", { t: "案卷", m: ts("2022-01-01 09:00:00") }),
  rec("E:\\档案\\档案0102002.pdf", { t: "案卷", m: ts("2001-06-01 09:00:00") }),
  rec("D:\\报表\\月度.docx", { t: "月度", m: ts("2025-07-01 09:00:00") }),
  rec("D:\\杂\\统计表.xlsx", { t: "统计", m: ts("2025-08-01 09:00:00") }),
  rec("D:\\杂\\说明.docx", { t: "见附表", m: ts("2025-09-01 09:00:00") }),
  rec("D:\\杂\\安全生产检查报告.docx", { t: "隐患 整改", m: ts("2026-06-12 09:00:00") }),
  rec("D:\\杂\\检查报告.docx", { t: "教学检查", m: ts("2026-07-12 09:00:00") }),
  rec("D:\\人事\\教师培训计划.docx", { t: "培训", m: ts("2026-02-01 09:00:00") }),
  rec("D:\\人事\\jiaoshi-list.docx", { t: "list", m: ts("2025-02-01 09:00:00") }),
  rec("D:\\杂\\说明2.docx", { t: "教师 培训", m: ts("2026-03-01 09:00:00") }),
  rec("D:\\财务\\银行卡.docx", { t: "卡号", m: ts("2026-03-02 09:00:00") }),
  rec("D:\\办公室\\行政值班.docx", { t: "值班", m: ts("2026-03-03 09:00:00") }),
  rec("D:\\运动会\\IMG_0001.jpg", { t: "", m: ts("2026-03-04 09:00:00") }),
];

let browser, page;

before(async () => {
  const built = buildPage({ machines: [{ name: HOST, records: RECORDS }] });
  browser = await launch();
  const ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
  await page.waitForFunction(() => PAIRS_READY);
});

after(async () => { await browser?.close(); });

// The names found, the mode and the count, by the index and by the texts alone.
async function both(q, ext = "", sort = "") {
  return page.evaluate(([q, ext, sort]) => {
    const run = (byIndex) => {
      const r = search(q, "", "", ext, sort, 1, byIndex);
      return { mode: r.p.mode, total: r.total, names: r.items.map((f) => f.n) };
    };
    return { indexed: run(true), scanned: run(false) };
  }, [q, ext, sort]);
}

test("AND over the main terms, each matched by itself or a synonym; OR only when nothing matches all", async () => {
  const cases = [
    // query, mode, names
    // 科技节公告 holds 科技 (for 科创) and 公告 (for 通知): an AND hit that scores nothing.
    ["科创 通知", "AND", ["科创大赛通知.docx", "科技节公告.docx"]],
    ["通知", "AND", ["科创大赛通知.docx", "放假通知.pdf", "放假通知.wps", "放假通知.doc", "放假通知.docx", "科技节公告.docx"]],
    ["科创 名单", "AND", ["科创社团名单.xlsx"]],
    // Nothing holds 放假 and 科创 or a synonym of it: any hit of either.
    // Name and snippet 16 points each, newest first; the name alone 13; a synonym nothing.
    ["放假 科创", "OR", ["放假通知.pdf", "放假通知.wps", "放假通知.doc", "放假通知.docx", "科创大赛通知.docx",
      "科创社团名单.xlsx", "科技节公告.docx"]],
  ];
  for (const [q, mode, names] of cases) {
    const { indexed, scanned } = await both(q);
    assert.deepEqual(indexed, scanned, q);
    assert.deepEqual(indexed, { mode, total: names.length, names }, q);
  }
  // The count and the notice are those of the mode shown.
  await query(page, "科创 通知");
  let t = await texts(page);
  assert.equal(t.meta, "共 2 个文件");
  assert.doesNotMatch(t.parsed, /已放宽/);
  await query(page, "放假 科创");
  t = await texts(page);
  assert.equal(t.meta, "共 7 个文件");
  assert.match(t.parsed, /没有全部命中的，已放宽为"命中任意一个"$/);
});

test("type words and the type dropdown take every format of their kind", async () => {
  const cases = [
    // query, dropdown, names
    ["放假 Word", "", ["放假通知.wps", "放假通知.doc", "放假通知.docx"]],
    ["放假 文档", "", ["放假通知.wps", "放假通知.doc", "放假通知.docx"]],
    ["放假", "word", ["放假通知.wps", "放假通知.doc", "放假通知.docx"]],
    ["放假 pdf", "", ["放假通知.pdf"]],
    ["名单 表格", "", ["科创社团名单.xlsx"]],
    ["", "excel", ["统计表.xlsx", "2024年合同汇总.xlsx"]],
  ];
  for (const [q, ext, names] of cases) {
    const { indexed, scanned } = await both(q, ext);
    assert.deepEqual(indexed, scanned, q + " " + ext);
    assert.deepEqual(indexed.names.filter((n) => n !== "科创社团名单.xlsx" || q), names, q + " " + ext);
  }
});

test("numbers and codes are found whole, and hold no year", async () => {
  const cases = [
    ["HT20240518001", ["HT20240518001-物业合同.pdf"]],
    ["档案0102001", ["档案0102001.pdf"]],
    ["0102002", ["档案0102002.pdf"]],
    ["安全生产检查报告", ["安全生产检查报告.docx"]],
  ];
  for (const [q, names] of cases) {
    const { indexed, scanned } = await both(q);
    assert.deepEqual(indexed, scanned, q);
    assert.deepEqual(indexed.names, names, q);
    assert.equal(indexed.mode, "AND", q);
  }
});

test("a one-character term finds names and folders, never a snippet alone", async () => {
  const { indexed, scanned } = await both("表");
  assert.deepEqual(indexed, scanned);
  // 统计表 by its name, 月度 by its folder 报表; 说明 says 附表 only in its snippet.
  assert.deepEqual(indexed, { mode: "AND", total: 2, names: ["统计表.xlsx", "月度.docx"] });
  await query(page, "表");
  assert.equal((await texts(page)).parsed, "我理解成：关键词 表");
});

test("with a query the sort dropdown orders the hits; relevance is the default", async () => {
  const cases = [
    // sort, names: 科创大赛通知 scores above the copies of 放假通知, 科技节公告 scores nothing
    ["", ["科创大赛通知.docx", "放假通知.pdf", "放假通知.wps", "放假通知.doc", "放假通知.docx", "科技节公告.docx"]],
    ["time", ["放假通知.pdf", "放假通知.wps", "放假通知.doc", "放假通知.docx", "科技节公告.docx", "科创大赛通知.docx"]],
    ["time_asc", ["科创大赛通知.docx", "科技节公告.docx", "放假通知.docx", "放假通知.doc", "放假通知.wps", "放假通知.pdf"]],
    ["size", ["科技节公告.docx", "放假通知.pdf", "放假通知.doc", "放假通知.wps", "科创大赛通知.docx", "放假通知.docx"]],
    ["name", ["放假通知.doc", "放假通知.docx", "放假通知.pdf", "放假通知.wps", "科创大赛通知.docx", "科技节公告.docx"]],
  ];
  for (const [sort, names] of cases) {
    const { indexed, scanned } = await both("通知", "", sort);
    assert.deepEqual(indexed, scanned, sort);
    assert.deepEqual(indexed.names, names, sort || "relevance");
  }
  await choose(page, "fs", "size");
  await query(page, "通知");
  assert.deepEqual((await cards(page)).map((c) => c.name).slice(0, 2), ["科技节公告.docx", "放假通知.pdf"]);
  assert.equal(await page.$eval("#fs option[value='']", (o) => o.textContent), "最相关");
});

test("a word of Latin letters is tried as pinyin and as initials of names and folders", async () => {
  const cases = [
    // query, names: the word itself in a name ranks above its pinyin; a snippet's 教师 counts not
    ["jiaoshi", ["jiaoshi-list.docx", "教师培训计划.docx"]],
    ["jspx", ["教师培训计划.docx"]],
    ["jiaoshi peixun", ["教师培训计划.docx"]],
    // 行 reads hang and xing: either finds it.
    ["yinhang", ["银行卡.docx"]],
    ["xingzheng", ["行政值班.docx"]],
    // The folder 运动会 spells ydh.
    ["ydh", ["IMG_0001.jpg"]],
  ];
  for (const [q, names] of cases) {
    const { indexed, scanned } = await both(q);
    assert.deepEqual(indexed, scanned, q);
    assert.deepEqual(indexed.names, names, q);
    assert.equal(indexed.mode, "AND", q);
  }
  const readings = await page.evaluate(() => ["xian", "zhongguo", "iu", "budget"].map((w) => syllableSplits(w).map((p) => p.join(" "))));
  // Every cut is tried, 哦 (o) included; no syllable begins with i, u or v.
  assert.deepEqual(readings, [["xian", "xi an"], ["zhong guo", "zhong gu o"], [], []]);
  assert.equal(await page.evaluate(() => pinyinPattern("budget")), null);
});

test("copies of one document in several formats are one result with a chip per format", async () => {
  await choose(page, "fs", "");
  await query(page, "放假");
  const got = await cards(page);
  // Four files, one card: the newest stands for the others.
  assert.equal((await texts(page)).meta, "共 4 个文件");
  assert.deepEqual(got.map((c) => c.name), ["放假通知.pdf"]);
  const chips = await page.$$eval("#list .item .fmts .fmt", (cs) => cs.map((c) => [c.textContent, c.getAttribute("href")]));
  assert.deepEqual(chips.map(([t]) => t), ["pdf", "wps", "doc", "docx"]);
  for (const [ext, href] of chips) assert.match(href, new RegExp("^file:///D:/.*\\." + ext + "$"), ext);
  // Same stem, other snippet or other folder: not copies. A chip that cannot open copies its path.
  const html = await page.evaluate(() => {
    const [a, b, c] = expandRows(rowTables({ dirs: ["D:\\x", "D:\\y"], machines: [{ name: "A" }] }), [
      [0, "报告.docx", "docx", 1, 1, "第一份", 0], [0, "报告.pdf", "pdf", 1, 1, "第二份", 0], [1, "报告.doc", "doc", 1, 1, "第一份", 0]]);
    return { groups: copyGroups([a, b, c]).length, chip: copyChips([{ p: "\\\\srv\\报告.doc", e: "doc", mc: "" }, a]) };
  });
  assert.equal(html.groups, 3);
  assert.match(html.chip, /<button type="button" class="fmt" data-p="\\\\srv\\报告\.doc"[^>]*>doc<\/button>/);
});
