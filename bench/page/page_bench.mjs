// Offline page benchmark: pages of 100,000 and 1,000,000 entries built by the real executable,
// opened in headless Chromium. Reports, per size, the time from navigation to ready (data
// unpacked, entries expanded, the first listing drawn) and the median time of search + render
// over the example queries, each as a ratio to a baseline measured in the same page: for
// loading, Base64 + gunzip + JSON.parse of the payload alone; for searching, one bare pass of
// substring tests over every entry's name and path.
//
// Usage: QL_BINARY=/path/to/青鸾书匣 node bench/page/page_bench.mjs [sizes...]
// (playwright-core comes from tests/page: run `npm ci` there first.)

import fs from "node:fs";
import path from "node:path";
import { launch, newContext, runBuilder, tmpDir, HOST } from "../../tests/page/harness.mjs";

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
if (!SIZES.length) SIZES.push(100000, 1000000);
const RUNS = 5;            // timed runs per query; the median is kept

const QUERIES = [
  "去年下半年科创培训的方案", "去年科创培训方案", "禾氏 族谱", "2026年 师德 证明", "学时学分 名单 表格",
  "成人教育 总结 不要旧版", "我要找合同", "请帮我查 档案管理制度汇编", "Word文档 2025年3月 通知",
  "第三季度 PDF 报告", "报告 不要PDF", "去年 2025", "上半年 3月 通知", "2026年度总结", "教育科研论文",
];

// Folder and file words of a school office; enough variety that terms hit a share of the files.
const TOP = ["教务处", "办公室", "科研室", "德育处", "总务处", "档案室", "个人资料", "照片"];
const MID = ["2019学年", "2020学年", "2021学年", "2022学年", "2023学年", "2024学年", "2025学年", "2026学年"];
const SUB = ["科创教育", "继续教育", "成人教育", "师德师风", "课题研究", "会议纪要", "财务", "合同", "宗谱", "活动"];
const WORDS = ["培训", "方案", "总结", "通知", "名单", "报告", "计划", "考核", "预算", "证明", "课件", "教案",
  "试卷", "台账", "汇报", "协议", "族谱", "学时", "学分", "注册", "调研", "评比", "照片", "统计"];
const EXTS = ["docx", "docx", "doc", "xlsx", "xls", "pdf", "pptx", "jpg", "txt", "wps"];

function rng(seed) {
  let x = seed >>> 0;
  return () => ((x = (Math.imul(x, 1664525) + 1013904223) >>> 0) / 4294967296);
}

function writeManifest(file, n) {
  const r = rng(n);
  const pick = (a) => a[Math.floor(r() * a.length)];
  const fd = fs.openSync(file, "w");
  fs.writeSync(fd, JSON.stringify({ machine: HOST, scanned_at: "2026-12-14 09:00:00", roots: ["D:\\"], tool: "quorrin 1.3" }) + "\r\n");
  let chunk = "";
  let folder = "";
  for (let i = 0; i < n; i++) {
    if (i % 25 === 0) folder = `D:\\${pick(TOP)}\\${pick(MID)}\\${pick(SUB)}\\${i}`;
    const e = pick(EXTS);
    const name = `${2015 + Math.floor(r() * 12)}年${pick(WORDS)}${pick(WORDS)}${pick(WORDS)}_${i}.${e}`;
    const t = Array.from({ length: 3 + Math.floor(r() * 12) }, () => pick(WORDS)).join("，");
    chunk += JSON.stringify({
      p: `${folder}\\${name}`, n: name, e, s: Math.floor(r() * 5e6), m: 1420070400 + Math.floor(r() * 3.8e8), t,
    }) + "\r\n";
    if (chunk.length > 1 << 20) { fs.writeSync(fd, chunk); chunk = ""; }
  }
  fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1).padStart(8) + " ms";

async function benchSize(browser, n) {
  const dir = tmpDir("ql-pt-bench-");
  fs.mkdirSync(path.join(dir, "manifests"));
  fs.writeFileSync(path.join(dir, "set.ini"), "[scan]\nroots = \nquick = 0\n");
  writeManifest(path.join(dir, "manifests", `manifest-${HOST}.jsonl`), n);
  const t0 = Date.now();
  const built = runBuilder(dir);
  const buildSec = (Date.now() - t0) / 1000;
  const mb = fs.statSync(built.file).size / 1048576;

  // The real clock: the fixed one of the tests would coarsen performance.now().
  const ctx = await newContext(browser, { fixedClock: false });
  const page = await ctx.newPage();
  // Ready is the first rewrite of the address, which go() does right after drawing.
  await page.addInitScript(() => {
    const orig = history.replaceState.bind(history);
    history.replaceState = (...a) => {
      if (window.__ready === undefined) window.__ready = performance.now();
      return orig(...a);
    };
  });
  await page.goto(built.url, { timeout: 0 });
  await page.waitForFunction(() => window.__ready !== undefined, null, { timeout: 0, polling: 100 });
  const ready = await page.evaluate(() => window.__ready);

  const loadBase = await page.evaluate(async () => {
    const t = performance.now();
    const bin = atob(PACKED);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const s = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    JSON.parse(await new Response(s).text());
    return performance.now() - t;
  });

  const per = await page.evaluate(({ queries, runs }) => queries.map((q) => {
    const times = [];
    let total = 0;
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      const r = search(q, "", "", "", "", 1);
      render(r, q);
      times.push(performance.now() - t);
      total = r.total;
    }
    times.sort((a, b) => a - b);
    return { q, ms: times[Math.floor(runs / 2)], total };
  }), { queries: QUERIES, runs: RUNS });

  const searchBase = await page.evaluate((runs) => {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      let c = 0;
      for (const f of D) if (f._pn.includes("培训")) c++;
      times.push(performance.now() - t + (c < 0 ? 1 : 0));
    }
    return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
  }, RUNS);
  await ctx.close();
  fs.rmSync(dir, { recursive: true, force: true });

  const med = median(per.map((x) => x.ms));
  console.log(`\n== ${n.toLocaleString("en")} entries: page ${mb.toFixed(1)} MB, built in ${buildSec.toFixed(1)} s`);
  console.log(`navigation → ready        ${ms(ready)}   (${(ready / loadBase).toFixed(2)} × unpack+parse baseline ${ms(loadBase).trim()})`);
  console.log(`search + render, median   ${ms(med)}   (${(med / searchBase).toFixed(2)} × bare scan baseline ${ms(searchBase).trim()})`);
  for (const x of per) console.log(`  ${ms(x.ms)}  ${String(x.total).padStart(8)} hits  ${x.q}`);
}

const browser = await launch();
try {
  for (const n of SIZES) await benchSize(browser, n);
} finally {
  await browser.close();
}
