import { launch, newContext, runBuilder } from "./harness.mjs";
import fs from "node:fs";
const built = runBuilder(process.argv[2]);
if (process.argv[3] === "noworker") { const t = fs.readFileSync(built.file, "utf8"); fs.writeFileSync(built.file, t.replace("startWorker(document.currentScript.textContent);", "")); }
if (process.argv[3] === "noop") { const t = fs.readFileSync(built.file, "utf8"); fs.writeFileSync(built.file, t.replace("const text = data.textContent;", "if (LOAD.pieces++) return; const text = data.textContent;")); }
if (process.argv[3] === "nodata") { const t = fs.readFileSync(built.file, "utf8"); fs.writeFileSync(built.file, t.replace("ENGINE.worker.postMessage({ piece: text });", "ENGINE.worker.postMessage({ piece: '' });")); }
const browser = await launch();
const ctx = await newContext(browser, { fixedClock: false });
const page = await ctx.newPage();
await page.addInitScript(() => {
  window.__tasks = [];
  new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__tasks.push([Math.round(e.startTime), Math.round(e.duration)]); }).observe({ type: "longtask", buffered: true });
  window.__loaf = [];
  new PerformanceObserver((l) => { for (const e of l.getEntries()) if (e.duration > 50) window.__loaf.push({ start: Math.round(e.startTime), dur: Math.round(e.duration), block: Math.round(e.blockingDuration), render: Math.round(e.renderStart ? e.startTime + e.duration - e.renderStart : 0), style: Math.round(e.styleAndLayoutStart ? e.startTime + e.duration - e.styleAndLayoutStart : 0), scripts: e.scripts.map((s) => [s.invoker, s.sourceFunctionName, Math.round(s.duration), Math.round(s.forcedStyleAndLayoutDuration)]) }); }).observe({ type: "long-animation-frame", buffered: true });
});
await browser.startTracing(page, { path: "/tmp/trace.json", categories: ["devtools.timeline", "v8", "blink", "disabled-by-default-devtools.timeline"] });
await page.goto(built.url, { timeout: 0 });
await page.waitForTimeout(4000);
console.log("tasks", JSON.stringify(await page.evaluate(() => window.__tasks)));
console.log("loaf", JSON.stringify(await page.evaluate(() => window.__loaf), null, 0));
await browser.stopTracing();
process.exit(0);
await page.waitForFunction(() => ENGINE.sorted, null, { timeout: 0, polling: 20 });
const w = page.workers()[0];
console.log("tasks", JSON.stringify(await page.evaluate(() => window.__tasks)));
console.log("loaf", JSON.stringify(await page.evaluate(() => window.__loaf), null, 0));
for (const q of ["学时学分 名单 表格", "我要找合同", "禾氏 族谱"]) {
  const inW = await w.evaluate((q) => { const t = performance.now(); for (let i = 0; i < 5; i++) search(q, "", "", "", "", 1); return (performance.now() - t) / 5; }, q);
  const rt = await page.evaluate(async (q) => { const t = performance.now(); for (let i = 0; i < 5; i++) { const r = await runSearch(q, "", "", "", "", 1); } return (performance.now() - t) / 5; }, q);
  const rd = await page.evaluate(async (q) => { const r = await runSearch(q, "", "", "", "", 1); const t = performance.now(); render(r, q); return performance.now() - t; }, q);
  console.log(q, "worker", inW.toFixed(1), "roundtrip", rt.toFixed(1), "render", rd.toFixed(1));
}
console.log(await page.evaluate(async () => {
  const out = [];
  for (const q of ["学时学分 名单 表格", "学时学分 名单 表格", "学时学分 名单 表格", "我要找合同"]) {
    const r = await runSearch(q, "", "", "", "", 1);
    let t = performance.now();
    const groups = copyGroups(r.items);
    const a = performance.now() - t; t = performance.now();
    const html = groups.map((g) => itemHtml(g[0], r.p.terms, g)).join("");
    const b = performance.now() - t; t = performance.now();
    document.getElementById("list").innerHTML = html;
    const c = performance.now() - t; t = performance.now();
    document.getElementById("parsed").innerHTML = readingBox(r.p);
    const d = performance.now() - t;
    out.push([q, a.toFixed(1), b.toFixed(1), c.toFixed(1), d.toFixed(1), html.length]);
  }
  return out;
}));
await browser.close();
