// Search, ranking and filters, seen through the page as the user drives it.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { buildPage, cards, choose, launch, newContext, openPage, query, texts } from "./harness.mjs";
import { MACHINES, OTHER } from "./corpus.mjs";

let browser, ctx, page, built;

before(async () => {
  built = buildPage({ machines: MACHINES });
  browser = await launch();
  ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
});

after(async () => { await browser?.close(); });

beforeEach(async () => {
  await page.evaluate(() => clearAll());
  await page.waitForFunction(() => location.search.startsWith("?q=&mc=&"));
});

const names = async () => (await cards(page)).map((c) => c.name);
const mode = () => page.evaluate(() => search(E.q.value.trim(), E.fm.value, E.fy.value, E.ft.value, E.fs.value, 1).p.mode);

test("hits are ordered by score, then newest, then payload order", async () => {
  await query(page, "调研报告");
  // 终稿: name 10+15, path 3, snippet 3 = 31; the two names with the term earn 28 each, the
  // newer first, although the older one comes earlier in the payload; the rest earn 3 each,
  // from the snippet or the folder: newest first, and the two of 2025-06-01 in payload order.
  assert.deepEqual(await names(), [
    "调研报告（终稿）.docx", "调研报告汇总.docx", "调研报告.docx", "丙.docx", "附件一.docx", "甲.docx",
  ]);
  assert.equal(await mode(), "AND");
});

test("AND keeps only entries with every term; without one, OR lists any hit", async () => {
  const cases = [
    // query, mode, names
    ["验收 统计", "AND", ["统计表.xlsx"]],
    ["验收 比赛", "OR", ["验收单.xlsx", "统计表.xlsx"]],
    // 协议 brings 合同 and 协议书 along: a file holding any of them matches the one main term.
    // A synonym-only hit scores 0.
    ["协议", "AND", ["协议书.docx", "购销合同.docx"]],
    ["量子力学", "OR", []],
  ];
  for (const [q, m, want] of cases) {
    await query(page, q);
    assert.deepEqual(await names(), want, q);
    assert.equal(await mode(), m, q);
  }
  const t = await texts(page);
  assert.match(t.parsed, /没有全部命中的，已放宽为"命中任意一个"$/);
  assert.equal(t.list, "没有找到。试试去掉一些词、换个说法，或只输入最关键的一个词。");
  assert.equal(t.meta, "");
  assert.equal(t.meta2, "");
  assert.equal(t.pager, "");
});

test("filters: machine, year, type, time words and exclusions", async () => {
  const cases = [
    // query, dropdowns, names
    ["调研报告", { fm: OTHER }, ["调研报告汇总.docx"]],
    ["调研报告", { fy: "2024" }, ["调研报告（终稿）.docx"]],
    // A time in the query wins over the year dropdown.
    ["去年 调研报告", { fy: "2024" }, ["调研报告汇总.docx", "调研报告.docx", "丙.docx", "附件一.docx", "甲.docx"]],
    // The type dropdown replaces the query's type words.
    ["调研报告 pdf", {}, []],
    ["调研报告 pdf", { ft: "word", fm: OTHER }, ["调研报告汇总.docx"]],
    // Exclusion words look at name and path, never at the snippet (甲.docx says 正文).
    ["调研报告 不要终稿", { fm: "" }, ["调研报告汇总.docx", "调研报告.docx", "丙.docx", "附件一.docx", "甲.docx"]],
    ["调研报告 不要正文", {}, ["调研报告（终稿）.docx", "调研报告汇总.docx", "调研报告.docx", "丙.docx", "附件一.docx", "甲.docx"]],
    ["调研报告 不要共享", {}, ["调研报告（终稿）.docx", "调研报告.docx", "丙.docx", "附件一.docx", "甲.docx"]],
    ["", { ft: "无" }, ["README"]],
    ["", { ft: "pdf" }, ["乙.pdf"]],
    ["", { fm: OTHER, fy: "2024" }, ["b名单.xlsx", "a总结.docx"]],
  ];
  for (const [q, dd, want] of cases) {
    await page.evaluate(() => { for (const k of ["fm", "fy", "ft", "fs"]) E[k].value = ""; });
    for (const [id, v] of Object.entries(dd)) await page.selectOption("#" + id, v);
    await query(page, q);
    assert.deepEqual(await names(), want, `${q} ${JSON.stringify(dd)}`);
  }
});

test("the year dropdown's range shows in the reading box when the query has terms", async () => {
  await choose(page, "fy", "2024");
  await query(page, "调研报告");
  assert.match((await texts(page)).parsed, /｜ 时间 2024-01-01 ~ 2024-12-31$/);
  await query(page, "调研报告 pdf");
  await choose(page, "ft", "word");
  assert.match((await texts(page)).parsed, /｜ 类型 PDF/);
});

test("without terms the sort dropdown orders; equal keys keep payload order", async () => {
  await choose(page, "fm", OTHER);
  const cases = [
    ["", ["A计划.docx", "调研报告汇总.docx", "b名单.xlsx", "a总结.docx"]],
    ["time_asc", ["b名单.xlsx", "a总结.docx", "调研报告汇总.docx", "A计划.docx"]],
    ["name", ["a总结.docx", "A计划.docx", "b名单.xlsx", "调研报告汇总.docx"]],
    ["size", ["b名单.xlsx", "调研报告汇总.docx", "A计划.docx", "a总结.docx"]],
  ];
  for (const [sort, want] of cases) {
    await choose(page, "fs", sort);
    assert.deepEqual(await names(), want, sort || "newest");
    assert.equal(await mode(), "FILTER");
  }
  // With terms, the sort orders the hits; relevance (the empty value) breaks the tie of their
  // equal scores by time, newest first.
  await query(page, "计划 总结");
  for (const [sort, want] of [
    ["size", ["A计划.docx", "a总结.docx"]],
    ["", ["A计划.docx", "a总结.docx"]],
    ["time_asc", ["a总结.docx", "A计划.docx"]],
    ["name", ["a总结.docx", "A计划.docx"]],
  ]) {
    await choose(page, "fs", sort);
    assert.deepEqual(await names(), want, "计划 总结 by " + (sort || "relevance"));
  }
});

test("points per main term, and entries made from odd rows", async () => {
  const got = await page.evaluate(() => {
    const es = expandRows(rowTables({
      dirs: ["D:\\调研报告", "", "E:\\AB"],
      machines: [{ name: "A", total: 2 }],
    }), [
      [0, "调研报告.docx", "docx", 1, 1, "调研报告", 0],
      [1, "x.txt", "txt", 1, 1, "", 7],
      [2, "Report.PDF", "pdf", 1, 1, "REPORT", 0],
    ]);
    const score = (i, main) => scoreOf(es[i], main);
    return {
      paths: es.map((e) => [e.p, e.mc, e._n, e._ld, e._t]),
      scores: [
        score(0, ["调研报告"]),     // name 10 + long name 15 + path 3 + snippet 3
        score(0, ["报告"]),         // name 10 + path 3 + snippet 3
        score(0, ["调研"]),
        score(0, ["d:\\调研报告"]), // path only
        score(0, ["docx"]),         // name and path, four letters: no snippet
        score(1, ["调研报告"]),
        score(2, ["report"]),       // lower-cased on both sides
        score(2, ["report", "pdf"]),
      ],
    };
  });
  assert.deepEqual(got.paths, [
    ["D:\\调研报告\\调研报告.docx", "A", "调研报告.docx", "d:\\调研报告", "调研报告"],
    ["x.txt", "", "x.txt", "", ""],
    ["E:\\AB\\Report.PDF", "A", "report.pdf", "e:\\ab", "report"],
  ]);
  assert.deepEqual(got.scores, [31, 16, 16, 3, 28, 0, 31, 44]);
});
