// The server's search rules at scale: realistic manifests (bench/data/realistic_manifests.py) of
// N records, the page's example queries read by the page built from them, and each reading
// applied by the rules to every entry, as if the index had given every entry as a candidate: the
// most a search by the rules can cost. Reported per query: hits, the median time of the rules,
// and the ratio to a baseline measured in the same run, one bare pass that lower-cases every
// entry's texts and looks for the query's first word in them; then the cost per entry. An
// index that gives the rules k candidates instead of N pays about k/N of it.
//
// Usage: QL_BINARY=/path/to/青鸾书匣 node bench/netserver/search_rules_bench.mjs [RECORDS]
// (search_rules_check is built beside the executable; playwright-core comes from tests/page: run
// `npm ci` there first.)

import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import fs from "node:fs";
import { HOST, launch, newContext, runBuilder, tmpDir } from "../../tests/page/harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RECORDS = Number(process.argv[2]) || 100000;
const RUNS = 5;
const CHECK = path.join(path.dirname(process.env.QL_BINARY || ""), "search_rules_check");

// The page's examples and searches as staff type them, with pinyin, a code and an exclusion.
const QUERIES = [
  "去年下半年科创培训的方案", "去年科创培训方案", "禾氏 族谱", "2026年 师德 证明", "学时学分 名单 表格",
  "成人教育 总结 不要旧版", "我要找合同", "请帮我查 档案管理制度汇编", "Word文档 2025年3月 通知",
  "第三季度 PDF 报告", "报告 不要PDF", "jspx", "jiaoshipeixun", "表", "HT2024",
];

const dir = tmpDir("ql-rules-bench-");
const inbox = path.join(dir, "manifests");
fs.mkdirSync(inbox);
const made = spawnSync("python3", [path.join(HERE, "../data/realistic_manifests.py"), inbox, HOST, String(RECORDS)],
  { stdio: ["ignore", "inherit", "inherit"] });
if (made.status !== 0) process.exit(1);
fs.writeFileSync(path.join(dir, "set.ini"), "[scan]\nroots = \nquick = 0\n");
const built = runBuilder(dir);

const browser = await launch();
let readings;
try {
  const ctx = await newContext(browser);
  const page = await ctx.newPage();
  await page.goto(built.url);
  await page.waitForFunction(() => typeof LOADED !== "undefined" && LOADED, null, { timeout: 0, polling: 100 });
  readings = await page.evaluate((qs) => qs.map((q) => readingText(readingOf(parseQuery(q), "", ""))), QUERIES);
} finally {
  await browser.close();
}

const input = readings.map((reading) => JSON.stringify({ reading, machine: "", sort: "", page: 1 })).join("\n") + "\n";
const run = spawnSync(CHECK, [path.join(inbox, `manifest-${HOST}.jsonl`), inbox, "--time", String(RUNS)],
  { input, encoding: "utf8", maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error(run.stderr);
  process.exit(1);
}
const answers = run.stdout.trim().split("\n").map((line) => JSON.parse(line));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

console.log(`search rules over every entry: ${RECORDS} records, median of ${RUNS} runs`);
console.log("  ms      ratio  hits     mode    query");
answers.forEach((a, k) => {
  console.log(`  ${a.ms.toFixed(1).padStart(6)}  ${(a.ms / a.baseline_ms).toFixed(2).padStart(5)}  ` +
    `${String(a.total).padStart(7)}  ${a.mode.padEnd(6)}  ${QUERIES[k]}`);
});
const ms = median(answers.map((a) => a.ms)), base = median(answers.map((a) => a.baseline_ms));
console.log(`median ${ms.toFixed(1)} ms (baseline ${base.toFixed(1)} ms, ratio ${(ms / base).toFixed(2)}); ` +
  `${((1e6 * ms) / RECORDS).toFixed(0)} ns per entry; slowest ${Math.max(...answers.map((a) => a.ms)).toFixed(1)} ms`);
