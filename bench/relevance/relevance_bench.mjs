// Relevance of the offline page: the judged queries of queries.mjs over the corpus of
// corpus.mjs, searched in the page that the real executable builds, opened in headless Chromium
// with the clock at 2026-12-15. For each query the rank of the first document the judge accepts
// among the first page of results; reported as the share of queries with it in the top 3 and
// the mean reciprocal rank (0 for a query whose documents are not on the first page), overall
// and per kind of query, with every query that misses the top 3 listed.
//
// Usage: QL_BINARY=/path/to/青鸾书匣 node bench/relevance/relevance_bench.mjs
// (playwright-core comes from tests/page: run `npm ci` there first.)

import fs from "node:fs";
import path from "node:path";
import { HOST, launch, newContext, runBuilder, tmpDir } from "../../tests/page/harness.mjs";
import { makeCorpus } from "./corpus.mjs";
import { QUERIES } from "./queries.mjs";

const TARGET_TOP3 = 0.95;

const corpus = makeCorpus();
const metaOf = new Map(corpus.map(({ rec, meta }) => [rec.p, meta]));

// A judge that accepts no document of the corpus judges nothing: the corpus or the judge is wrong.
const empty = QUERIES.filter(([, , judge]) => !corpus.some(({ meta }) => judge(meta)));
if (empty.length) {
  console.error("queries with no right document in the corpus:\n" + empty.map(([, q]) => "  " + q).join("\n"));
  process.exit(1);
}

const dir = tmpDir("ql-relevance-");
fs.mkdirSync(path.join(dir, "manifests"));
fs.writeFileSync(path.join(dir, "set.ini"), "[scan]\nroots = \nquick = 0\n");
const header = { machine: HOST, scanned_at: "2026-12-14 09:00:00", roots: ["D:\\", "E:\\"], tool: "bench" };
fs.writeFileSync(path.join(dir, "manifests", `manifest-${HOST}.jsonl`),
  [header, ...corpus.map((x) => x.rec)].map((o) => JSON.stringify(o) + "\r\n").join(""));
const built = runBuilder(dir);

const browser = await launch();
let results;
try {
  const ctx = await newContext(browser);
  const page = await ctx.newPage();
  await page.goto(built.url);
  await page.waitForFunction(() => typeof LOADED !== "undefined" && LOADED, null, { timeout: 0, polling: 50 });
  // Searches as a user meets them after the first seconds: asked of the page's worker once its
  // index is in, where the page has one.
  await page.waitForFunction(() => typeof ENGINE === "undefined" || !ENGINE.worker || ENGINE.indexed, null, { timeout: 0, polling: 50 });
  results = await page.evaluate(async (queries) => {
    const out = [];
    for (const q of queries) {
      const r = typeof runSearch === "function" ? await runSearch(q, "", "", "", "", 1) : search(q, "", "", "", "", 1);
      out.push({ q, total: r.total, mode: r.p.mode, paths: r.items.map((f) => f.p) });
    }
    return out;
  }, QUERIES.map(([, q]) => q));
} finally {
  await browser.close();
}

const rows = QUERIES.map(([kind, q, judge], k) => {
  const { paths, total, mode } = results[k];
  const at = paths.findIndex((p) => judge(metaOf.get(p)));
  return { kind, q, rank: at < 0 ? 0 : at + 1, total, mode, first: paths[0] || "" };
});
const share = (rs) => rs.filter((x) => x.rank >= 1 && x.rank <= 3).length / rs.length;
const mrr = (rs) => rs.reduce((s, x) => s + (x.rank ? 1 / x.rank : 0), 0) / rs.length;
const pct = (x) => (100 * x).toFixed(1).padStart(5) + "%";

console.log(`relevance: ${rows.length} judged queries over ${corpus.length} documents`);
console.log(`first right document in the top 3  ${pct(share(rows))}   (target >= ${pct(TARGET_TOP3).trim()})`);
console.log(`mean reciprocal rank               ${mrr(rows).toFixed(3).padStart(6)}`);
const kinds = [...new Set(rows.map((x) => x.kind))];
for (const kind of kinds) {
  const rs = rows.filter((x) => x.kind === kind);
  console.log(`  ${kind.padEnd(10)} ${String(rs.length).padStart(3)} queries  top 3 ${pct(share(rs))}  MRR ${mrr(rs).toFixed(3)}`);
}
console.log("queries whose first right document is not in the top 3:");
for (const x of rows.filter((r) => !(r.rank >= 1 && r.rank <= 3))) {
  console.log(`  ${x.rank ? "rank " + String(x.rank).padStart(3) : "not on page 1"}  ${x.q}  ` +
    `(${x.mode}, ${x.total} hits; first: ${path.win32.basename(x.first) || "none"})`);
}
