// How the page reads a query: the example table, the edge cases around it, and the reading box.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { buildPage, launch, newContext, openPage, query, texts, ts, HOST } from "./harness.mjs";

let browser, ctx, page;

before(async () => {
  const built = buildPage({ machines: [{ name: HOST, records: [
    { p: "D:\\教务\\2025\\科创培训方案.docx", n: "科创培训方案.docx", e: "docx", s: 2048, m: ts("2025-09-01 10:00:00"), t: "科创 培训 方案" },
  ] }] });
  browser = await launch();
  ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
});

after(async () => { await browser?.close(); });

const parse = (q) => page.evaluate((s) => parseQuery(s), q);
const range = (a, b) => [ts(a), ts(b)];
const list = (s) => (s ? s.split(", ") : []);

// query | main | synonyms added | exts | exclude | time (both ends inclusive, local time)
const TABLE = [
  ["去年下半年科创培训的方案", "科创, 培训, 方案", "科技, 创新, 创客, 机器人, 实验, 研修, 集训, 讲座, 计划, 规划, 实施方案, 工作方案", "", "", ["2025-07-01 00:00:00", "2025-12-31 23:59:59"]],
  ["去年科创培训方案", "培训方案, 科创", "科技, 创新, 创客, 机器人, 实验", "", "", ["2025-01-01 00:00:00", "2025-12-31 23:59:59"]],
  ["禾氏 族谱", "禾氏, 族谱", "家谱, 宗谱, 谱牒, 世系, 宗祠", "", "", null],
  ["2026年 师德 证明", "师德, 证明", "师风, 师德考核", "", "", ["2026-01-01 00:00:00", "2026-12-31 23:59:59"]],
  ["学时学分 名单 表格", "学时, 学分, 名单", "继教, 继续教育, 研修, 名册, 花名册, 表格", "xlsx, xls, xlsm, xltx, xlt, et, ett, csv", "", null],
  ["成人教育 总结 不要旧版", "成人教育, 总结", "成教, 成人, 自考, 函授, 汇报, 小结, 情况汇报", "", "旧版", null],
  ["我要找合同", "合同", "协议, 协议书", "", "", null],
  // The words after the dictionary's are kept: 制度 and 汇编 were dropped once; 请 and 帮我查 both go.
  ["请帮我查 档案管理制度汇编", "档案管理, 制度, 汇编", "", "", "", null],
  // A type word means every format of its kind, each once.
  ["Word文档 2025年3月 通知", "通知", "公告, 告示, 通告", "docx, doc, docm, dotx, dot, dotm, wps, wpt, rtf", "", ["2025-03-01 00:00:00", "2025-03-31 23:59:59"]],
  ["第三季度 PDF 报告", "报告", "", "pdf", "", ["2026-07-01 00:00:00", "2026-09-30 23:59:59"]],
  ["报告 不要PDF", "报告", "", "", "PDF", null],
  ["去年 2025", "2025", "", "", "", ["2025-01-01 00:00:00", "2025-12-31 23:59:59"]],
  ["上半年 3月 通知", "3月, 通知", "公告, 告示, 通告", "", "", ["2026-01-01 00:00:00", "2026-06-30 23:59:59"]],
  ["2026年度总结", "度总结", "", "", "", ["2026-01-01 00:00:00", "2026-12-31 23:59:59"]],
  // 论文 was dropped once, as a run after the dictionary's word.
  ["教育科研论文", "教育科研, 论文", "科研, 课题, 教研, 结题, 开题", "", "", null],
];

test("every example query reads as the table says", async () => {
  for (const [q, main, syn, exts, exclude, time] of TABLE) {
    const p = await parse(q);
    assert.deepEqual(p.main, list(main), `main of ${q}`);
    assert.deepEqual(p.terms, [...list(main), ...list(syn)], `terms of ${q}`);
    assert.deepEqual(p.exts, list(exts), `exts of ${q}`);
    assert.deepEqual(p.exclude, list(exclude), `exclude of ${q}`);
    assert.deepEqual(p.time, time && range(...time), `time of ${q}`);
    assert.equal(p.raw, q);
  }
});

test("edge cases of reading a query", async () => {
  const cases = [
    // query, field, expected
    ["", "terms", []],
    ["  \u3000 ", "terms", []],
    ["  \u3000 ", "time", null],
    ["去年", "time", range("2025-01-01 00:00:00", "2025-12-31 23:59:59")],
    ["去年", "terms", []],
    ["前年 明年", "time", range("2024-01-01 00:00:00", "2024-12-31 23:59:59")],
    ["不要", "main", ["不要"]],
    ["不要", "exclude", []],
    ["请帮我查", "main", []],
    ["麻烦帮我找一下合同", "main", ["合同"]],
    ["0月 通知", "time", range("2026-01-01 00:00:00", "2026-01-31 23:59:59")],
    ["13月 通知", "time", range("2026-12-01 00:00:00", "2026-12-31 23:59:59")],
    ["123月", "time", range("2026-12-01 00:00:00", "2026-12-31 23:59:59")],
    ["科创培训", "main", ["科创", "培训"]],
    ["档案管理", "main", ["档案管理"]],
    ["科研课题结题报告汇编材料", "main", ["科研", "课题", "结题", "报告", "汇编", "材料"]],
    ["abcdefg", "main", ["abcdefg"]],
    ["压缩包 视频", "kinds", ["压缩包", "视频"]],
    ["压缩包 视频", "exts", ["zip", "rar", "7z", "tar", "gz", "mp4", "avi", "mov", "wmv", "mkv", "flv", "mpg", "mpeg"]],
    ["的 文件 资料 一下", "main", []],
    ["合同吧 一下吧", "main", ["合同", "一下"]],
    ["看一下", "main", ["看"]],
    ["年底 预算", "time", range("2026-10-01 00:00:00", "2026-12-31 23:59:59")],
    ["2024 2025年 总结", "time", range("2024-01-01 00:00:00", "2024-12-31 23:59:59")],
    ["2024 2025年 总结", "main", ["2025", "总结"]],
    ["不含草稿，排除 旧版、通知", "exclude", ["草稿", "旧版"]],
    ["研修", "terms", ["研修", "培训", "集训", "讲座"]],
    ["“合同”？协议！", "main", ["合同", "协议"]],
    ["‘合同", "main", ["‘合同"]],
  ];
  for (const [q, field, want] of cases) {
    assert.deepEqual((await parse(q))[field], want, `${field} of ${JSON.stringify(q)}`);
  }
});

test("only the ten longest terms stay and only the first three get synonyms", async () => {
  const p = await parse("通知 合同 科创 档案 总结 名单 预算 考核 族谱 学时 继续教育 花名册");
  assert.deepEqual(p.main, ["继续教育", "花名册", "通知", "合同", "科创", "档案", "总结", "名单", "预算", "考核"]);
  assert.deepEqual(p.terms.slice(10), ["学时", "学分", "继教", "研修", "名册", "表格", "公告", "告示", "通告"]);
});

test("cutRun keeps the dictionary's words and every run of two or more characters between them", async () => {
  const cases = [
    ["科研课题结题报告汇编材料", ["科研", "课题", "结题", "报告", "汇编", "材料"]],
    ["档案管理制度汇编", ["档案管理", "制度", "汇编"]],
    ["xx工作方案yy总结", ["xx", "工作方案", "yy", "总结"]],
    ["abcdefg", ["abcdefg"]],
    ["ab", ["ab"]],
    ["教职工花名册", ["教职工", "花名册"]],
    ["征求意见稿", ["征求意见稿"]],
    // Stop words cut and go: 关于 and 的; a single character left between words goes too.
    ["关于开展征求意见的通知", ["开展", "征求意见", "通知"]],
    ["x通知y", ["通知"]],
    // 工作 between words is dropped; inside a word of the dictionary it stays.
    ["安全教育工作计划", ["安全教育", "计划"]],
    // 查 is a stop word alone, not a place to cut inside a word.
    ["督查结果通知", ["督查结果", "通知"]],
  ];
  for (const [run, want] of cases) {
    assert.deepEqual(await page.evaluate((s) => cutRun(s), run), want, run);
  }
});

test("no word is lost: Chinese beyond the dictionary, Latin words, numbers, codes and years", async () => {
  const cases = [
    // query, main, time (null: none)
    ["去年的教师培训通知", "教师, 培训, 通知", ["2025-01-01 00:00:00", "2025-12-31 23:59:59"]],
    ["教职工花名册", "教职工, 花名册", null],
    ["征求意见稿", "征求意见稿", null],
    ["training", "training", null],
    ["KC-01", "KC-01", null],
    ["v1.2.3_final", "v1.2.3_final", null],
    // A contract number, an exact file name, an ID and a phone number hold no year.
    ["HT20240518001", "HT20240518001", null],
    ["档案0102001", "0102001, 档案", null],
    ["110101199001011234", "110101199001011234", null],
    ["13912345678", "13912345678", null],
    ["2024-2025学年 总结", "2024-2025, 学年, 总结", null],
    // A year standing alone, with or without 年, before or after other words.
    ["2024年教师培训", "教师, 培训", ["2024-01-01 00:00:00", "2024-12-31 23:59:59"]],
    ["培训 2024", "培训", ["2024-01-01 00:00:00", "2024-12-31 23:59:59"]],
    ["培训2024年", "培训", ["2024-01-01 00:00:00", "2024-12-31 23:59:59"]],
    // A document number keeps its year inside it.
    ["青教〔2024〕13号", "青教〔2024〕13号", null],
    ["关于青教〔2024〕13号 通知", "青教〔2024〕13号, 通知", null],
    // A type word in Latin letters counts only standing alone.
    ["password 表", "password, 表", null],
  ];
  for (const [q, main, time] of cases) {
    const p = await parse(q);
    assert.deepEqual(p.main, list(main), `main of ${q}`);
    assert.deepEqual(p.time, time && range(...time), `time of ${q}`);
  }
  assert.deepEqual((await parse("password 表")).exts, []);
  assert.deepEqual((await parse("Word版 PPT")).kinds, ["Word 文档", "PPT 演示"]);
});

test("each main term and its synonyms make one group; only the first three have synonyms", async () => {
  const p = await parse("通知 合同 科创 档案");
  assert.deepEqual(p.groups, [
    ["通知", "公告", "告示", "通告"], ["合同", "协议", "协议书"],
    ["科创", "科技", "创新", "创客", "机器人", "实验"], ["档案"],
  ]);
  assert.deepEqual(p.terms, ["通知", "合同", "科创", "档案", "公告", "告示", "通告", "协议", "协议书",
    "科技", "创新", "创客", "机器人", "实验"]);
});

test("the reading box shows terms, time, types, exclusions and the widened search", async () => {
  await query(page, "去年 Word 科创 不要旧版");
  const t = await texts(page);
  assert.equal(t.parsedShown, true);
  // The one file holds 科创: every main term is matched, so nothing is widened.
  assert.equal(t.parsed,
    "我理解成：关键词 科创 / 科技 / 创新 / 创客 / 机器人 / 实验 ｜ 时间 2025-01-01 ~ 2025-12-31 ｜ 类型 Word 文档 ｜ 排除 旧版");
  const bold = await page.$$eval("#parsed b", (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(bold.slice(0, 3), ["科创", "科技", "创新"]);
  assert.deepEqual(bold.slice(-3), ["2025-01-01 ~ 2025-12-31", "Word 文档", "旧版"]);

  await query(page, "去年 Word 量子 不要旧版");
  assert.match((await texts(page)).parsed, /｜ 排除 旧版 ｜ 没有全部命中的，已放宽为"命中任意一个"$/);

  await query(page, "去年");
  assert.equal((await texts(page)).parsedShown, false);
});
