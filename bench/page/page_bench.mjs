// Offline page benchmark: pages of 100,000 and 1,000,000 entries built by the real executable,
// opened in headless Chromium. Reports, per size, the time from navigation to ready (the first
// listing drawn, from the rows unpacked by then), to all rows loaded and searched again, to the
// character-pair index built and to the sort orders made, and the median time of search + render
// over the example queries (asked of the page's worker and drawn, as a user meets them), each as a
// ratio to a baseline measured in the same browser: for loading, Base64 + gunzip + JSON.parse of
// the payload alone; for searching, one bare pass of substring tests over every entry's name and
// path, in the worker. Then sorting every entry and the hits of a query by name and by size,
// paging, and the longest task the page's own thread ran from the first listing to the end of
// all that. Memory is the page's renderer process as the browser leaves it and once its garbage
// is collected, and the JS heap beside the index.
//
// Usage: QL_BINARY=/path/to/青鸾书匣 node bench/page/page_bench.mjs [sizes...]
// (playwright-core comes from tests/page: run `npm ci` there first.)

import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { execSync, spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { launch, newContext, runBuilder, tmpDir, HOST } from "../../tests/page/harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
if (!SIZES.length) SIZES.push(100000, 1000000);
const RUNS = 5;            // timed runs per query; the median is kept

const QUERIES = [
  "去年下半年科创培训的方案", "去年科创培训方案", "禾氏 族谱", "2026年 师德 证明", "学时学分 名单 表格",
  "成人教育 总结 不要旧版", "我要找合同", "请帮我查 档案管理制度汇编", "Word文档 2025年3月 通知",
  "第三季度 PDF 报告", "报告 不要PDF", "去年 2025", "上半年 3月 通知", "2026年度总结", "教育科研论文",
];

// Five machines of realistic records, made by the generator the build benchmark uses too.
function writeManifests(dir, n) {
  const run = spawnSync("python3", [path.join(HERE, "../data/realistic_manifests.py"), dir, HOST, String(n)],
    { stdio: "inherit" });
  if (run.status !== 0) throw new Error("the manifest generator failed");
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1).padStart(8) + " ms";

async function benchSize(browser, n) {
  const dir = tmpDir("ql-pt-bench-");
  fs.mkdirSync(path.join(dir, "manifests"));
  fs.writeFileSync(path.join(dir, "set.ini"), "[scan]\nroots = \nquick = 0\n");
  writeManifests(path.join(dir, "manifests"), n);
  const t0 = Date.now();
  const built = runBuilder(dir);
  const buildSec = (Date.now() - t0) / 1000;
  const mb = fs.statSync(built.file).size / 1048576;

  // The real clock: the fixed one of the tests would coarsen performance.now().
  const ctx = await newContext(browser, { fixedClock: false });
  const page = await ctx.newPage();
  // Ready is the first rewrite of the address, which go() does right after drawing; loaded is
  // the first one after the last row came in, when the page searches again.
  await page.addInitScript(() => {
    // The longest stretch the page was unresponsive after its first listing: while the rows were
    // still coming, and from then on.
    window.__longest = 0;
    window.__longestAfter = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (window.__ready === undefined || e.startTime < window.__ready) continue;
        if (window.__loaded === undefined) window.__longest = Math.max(window.__longest, e.duration);
        else window.__longestAfter = Math.max(window.__longestAfter, e.duration);
      }
    }).observe({ type: "longtask", buffered: true });
    const orig = history.replaceState.bind(history);
    history.replaceState = (...a) => {
      if (window.__ready === undefined) window.__ready = performance.now();
      if (window.__loaded === undefined && LOADED) window.__loaded = performance.now();
      window.__drawn = (window.__drawn || 0) + 1;
      window.__drawnAt = performance.now();
      return orig(...a);
    };
  });
  await page.goto(built.url, { timeout: 0 });
  await page.waitForFunction(() => window.__loaded !== undefined, null, { timeout: 0, polling: 100 });
  const [ready, loaded, longest] = await page.evaluate(() => [window.__ready, window.__loaded, window.__longest]);
  // Searches are timed once the character-pair index is in, as a user meets them after the
  // first seconds; until then they test every text, as before.
  await page.waitForFunction(() => ENGINE.indexed, null, { timeout: 0, polling: 20 });
  const indexed = await page.evaluate(() => performance.now());
  const worker = page.workers()[0];
  await page.waitForFunction(() => ENGINE.sorted, null, { timeout: 0, polling: 20 });
  const sorted = await page.evaluate(() => performance.now());
  // Timed once the worker has nothing left to do: its warm-up searches come last.
  await page.waitForFunction(() => ENGINE.idle, null, { timeout: 0, polling: 20 });
  const idle = await page.evaluate(() => performance.now());
  const indexBytes = await worker.evaluate(() => Object.values(PAIRS).flatMap((x) => (x && x.data ? Object.values(x) : [x]))
    .reduce((sum, a) => sum + (ArrayBuffer.isView(a) ? a.byteLength : 0), 0));

  // One search asked of the worker and drawn, in ms, and its number of hits.
  const timed = (queries, runs) => page.evaluate(async ({ queries, runs }) => {
    const out = [];
    for (const [q, sort, pg] of queries) {
      const times = [];
      let total = 0;
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        const r = await runSearch(q, "", "", "", sort, pg);
        render(r, q);
        times.push(performance.now() - t);
        total = r.total;
      }
      times.sort((a, b) => a - b);
      out.push({ q, sort, pg, ms: times[Math.floor(runs / 2)], first: Math.max(...times), total });
    }
    return out;
  }, { queries, runs });
  const per = await timed(QUERIES.map((q) => [q, "", 1]), RUNS);
  // Typing: from the last keystroke to the list drawn, less the pause the page waits for.
  const typing = await page.evaluate(async (queries) => {
    const out = [];
    for (const q of queries) {
      const before = window.__drawn || 0;
      E.q.value = q;
      const t = performance.now();
      E.q.dispatchEvent(new InputEvent("input", { data: q }));
      while ((window.__drawn || 0) === before) await new Promise((ok) => setTimeout(ok, 2));
      out.push(window.__drawnAt - t - TYPING_PAUSE);
    }
    return out;
  }, QUERIES.slice(0, 5));
  // Every entry, and the hits of a query with hundreds of thousands, by name and by size; then
  // pages deep into them.
  const sorts = await timed([["", "name", 1], ["", "size", 1], ["我要找合同", "name", 1], ["我要找合同", "size", 1]], 1);
  const paging = await timed([["", "", 2], ["", "name", 5000], ["我要找合同", "", 2], ["我要找合同", "size", 3000],
    ["报告 不要PDF", "time_asc", 1500]], 1);
  // Read before the garbage is collected on purpose below, which is no task of the page.
  const longestAfter = await page.evaluate(() => window.__longestAfter);
  const cdp = await ctx.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  // The whole tab: the resident memory of the page's renderer process, as the browser leaves
  // it, then once the garbage of loading is collected, which the browser does when it needs to.
  const tabMb = () => Number(execSync("ps -eo rss,args").toString().split("\n")
    .filter((l) => l.includes("--type=renderer")).reduce((sum, l) => sum + parseInt(l, 10), 0)) / 1024;
  const tabBefore = tabMb();
  await cdp.send("HeapProfiler.collectGarbage");
  const tabAfter = tabMb();

  const searchBase = await worker.evaluate((runs) => {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      let c = 0;
      for (const f of D) if (pathHolds(f, "培训")) c++;
      times.push(performance.now() - t + (c < 0 ? 1 : 0));
    }
    return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
  }, RUNS);
  // The page drops its data elements as it reads them, so the baseline reads the packed text
  // from a small local server into a blank page of its own. It comes last: on two cores, the
  // gigabyte it takes and gives back would slow whatever the page did beside it.
  const packed = fs.readFileSync(built.file, "utf8").match(/<script type="text\/plain">[A-Za-z0-9+/=]*<\/script>/g)
    .map((s) => s.slice(s.indexOf(">") + 1, s.lastIndexOf("<"))).join("");
  const server = http.createServer((req, res) => res.end(req.url === "/packed" ? packed : "<!DOCTYPE html><title>-</title>"));
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const blank = await ctx.newPage();
  await blank.goto(`http://127.0.0.1:${server.address().port}/`);
  const loadBase = await blank.evaluate(async () => {
    const text = await (await fetch("/packed")).text();
    const t = performance.now();
    const bin = atob(text);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const s = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    JSON.parse(await new Response(s).text());
    return performance.now() - t;
  });
  await blank.close();
  server.close();
  await ctx.close();
  fs.rmSync(dir, { recursive: true, force: true });

  const med = median(per.map((x) => x.ms));
  const slowest = Math.max(...per.map((x) => x.ms));
  const big = n >= 1000000;
  const target = (x) => `(target <= ${x})`;
  console.log(`\n== ${n.toLocaleString("en")} entries: page ${mb.toFixed(1)} MB, built in ${buildSec.toFixed(1)} s, load average ${os.loadavg().map((x) => x.toFixed(2)).join(" ")}`);
  console.log(`navigation → ready        ${ms(ready)}   ${target(big ? "2500 ms" : "500 ms")}  (${(ready / loadBase).toFixed(2)} × unpack+parse baseline ${ms(loadBase).trim()})`);
  console.log(`navigation → all loaded   ${ms(loaded)}`);
  console.log(`navigation → index ready  ${ms(indexed)}   ${big ? target("8000 ms") : ""}  (built in the worker after loading)`);
  console.log(`navigation → orders made  ${ms(sorted)}   (size, oldest first and name, in the worker right after the index)`);
  console.log(`navigation → worker idle  ${ms(idle)}   (its warm-up searches done)`);
  console.log(`longest page task, load   ${ms(longest)}   ${target("50 ms")}  (from the first listing to all rows loaded)`);
  console.log(`longest page task, after  ${ms(longestAfter)}   ${target("50 ms")}  (searches, typing, sorts and paging below)`);
  console.log(`search + render, median   ${ms(med)}   ${target(big ? "40 ms" : "20 ms")}  (${(med / searchBase).toFixed(2)} × bare scan baseline ${ms(searchBase).trim()})`);
  console.log(`search + render, slowest  ${ms(slowest)}   ${big ? target("100 ms") : ""}`);
  console.log(`pause → list drawn, max   ${ms(Math.max(...typing))}   ${big ? target("100 ms") : ""}`);
  const heapMb = metrics.JSHeapTotalSize / 1048576, indexMb = indexBytes / 1048576;
  console.log(`tab memory                ${tabBefore.toFixed(0).padStart(8)} MB   ${big ? "(target <= 1536 MB)" : ""}  (renderer resident; ${tabAfter.toFixed(0)} MB once garbage is collected)`);
  console.log(`page heap + index arrays  ${(heapMb + indexMb).toFixed(0).padStart(8)} MB   (the page thread's JS heap ${heapMb.toFixed(0)} MB, the worker's index ${indexMb.toFixed(0)} MB)`);
  const sortMax = Math.max(...sorts.map((x) => x.ms)), pageMax = Math.max(...paging.map((x) => x.ms));
  console.log(`sort by name or size, max ${ms(sortMax)}   ${big ? target("150 ms") : ""}`);
  console.log(`paging, max               ${ms(pageMax)}`);
  for (const x of per) console.log(`  ${ms(x.ms)}  ${String(x.total).padStart(8)} hits  ${x.q}`);
  for (const x of sorts.concat(paging)) {
    console.log(`  ${ms(x.ms)}  ${String(x.total).padStart(8)} hits  ${x.q || "(no query)"}, sort "${x.sort}", page ${x.pg}`);
  }
}

const browser = await launch();
try {
  for (const n of SIZES) await benchSize(browser, n);
} finally {
  await browser.close();
}
