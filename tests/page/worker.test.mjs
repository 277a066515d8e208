// The page hands its searches to a worker that runs the page's own script. What the worker
// answers must be what the page's own thread would find: the same hits, order, mode and page,
// before the worker's index is in and after, under every filter and sort.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { buildPage, cards, launch, newContext, openPage, query, rec, ts, HOST } from "./harness.mjs";
import { MACHINES, OTHER } from "./corpus.mjs";

let browser, ctx;

before(async () => {
  browser = await launch();
  ctx = await newContext(browser);
});

after(async () => { await browser?.close(); });

// query, machine, year, type, sort, page
const CASES = [
  ["调研报告", "", "", "", "", 1],
  ["调研报告", "", "", "", "name", 1],
  ["调研报告", "", "", "", "size", 1],
  ["调研报告", "", "", "", "time_asc", 1],
  ["调研报告", "", "", "", "time", 1],
  ["调研报告", OTHER, "", "", "", 1],
  ["调研报告", "", "2025", "word", "", 1],
  ["报告 统计", "", "", "", "", 1],
  ["验收 比赛", "", "", "", "name", 1],           // OR, sorted by name
  ["协议", "", "", "", "size", 1],                // found through synonyms
  ["调研报告 不要终稿", "", "", "", "", 1],
  ["diaoyan", "", "", "", "", 1],                 // pinyin: the texts answer, not the index
  ["报", "", "", "", "", 1],                      // one character: names and folders only
  ["量子力学", "", "", "", "", 1],
  ["", "", "", "", "", 1],
  ["", "", "", "", "name", 1],
  ["", "", "", "", "size", 1],
  ["", "", "", "", "time_asc", 1],
  ["", OTHER, "", "", "name", 1],
  ["", "", "2025", "", "size", 1],
  ["", "", "", "excel", "", 1],
  ["", "", "", "", "", 7],                        // beyond the last page
];

test("the worker answers as the page's own search does, by its index and by the texts", async () => {
  const page = await openPage(ctx, buildPage({ machines: MACHINES }).url);
  await page.waitForFunction(() => ENGINE.indexed && PAIRS_READY);
  assert.equal(await page.evaluate(() => ENGINE.worker !== null), true);
  const [worker] = page.workers();
  for (const c of CASES) {
    const asked = await page.evaluate(async (c) => {
      const r = await runSearch(...c);
      return { mode: r.p.mode, total: r.total, pages: r.pages, page: r.page, paths: r.items.map((f) => f.p) };
    }, c);
    // The worker's own search without its index, as it answers while the index is built.
    const unindexed = await worker.evaluate((c) => {
      const r = search(...c, false);
      return { mode: r.p.mode, total: r.total, pages: r.pages, page: r.page, paths: r.items.map((f) => f.p) };
    }, c);
    const here = await page.evaluate((c) => [true, false].map((byIndex) => {
      const r = search(...c, byIndex);
      return { mode: r.p.mode, total: r.total, pages: r.pages, page: r.page, paths: r.items.map((f) => f.p) };
    }), c);
    assert.deepEqual(asked, here[0], c.join("|") + " (index here)");
    assert.deepEqual(asked, here[1], c.join("|") + " (texts here)");
    assert.deepEqual(asked, unindexed, c.join("|") + " (the worker without its index)");
  }
  // The table tells queries apart: hits in both modes, and an empty one.
  const totals = await page.evaluate(async (cases) => {
    const out = [];
    for (const c of cases) out.push((await runSearch(...c)).total);
    return out;
  }, CASES);
  assert.ok(totals.some((t) => t === 0) && new Set(totals).size >= 5, totals.join(","));
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The worker's index is joined from ranges of entries that helpers indexed apart. A join must
// give what one build over every text gives, byte for byte: ranges of one entry, ranges that end
// inside a bitmap's word of 32 documents and ranges that hold no document of a pair.
test("ranges indexed apart and joined are the index built over every text at once", async () => {
  const page = await openPage(ctx, buildPage({ machines: MACHINES }).url);
  await page.waitForFunction(() => ENGINE.indexed && PAIRS_READY);
  const [worker] = page.workers();
  const got = await worker.evaluate(() => {
    const helped = !RANGES.broken && RANGES.sent === D.length;
    // Names repeat words across many entries, so some pairs are held by one text in eight; each
    // text comes again, shortened, so that lists run over many ranges.
    const base = [...D.map((f) => f._t), ...D.map((f) => f._n), "", "报"], texts = [];
    for (let k = 0; k < 12; k++) texts.push(...base.map((t) => t.slice(k % 4)));
    const whole = pairsOf(texts, true);
    const fields = ["codes", "slots", "starts", "data", "placeStarts", "places", "words", "wordStart"];
    const out = [];
    for (const lengths of [[1], [1, 2, 3], [5, 32, 33], [31, 64], [texts.length]]) {
      const ranges = [];
      for (let first = 0, k = 0; first < texts.length; first += lengths[k++ % lengths.length]) {
        ranges.push({ first, index: rangeIndex(texts.slice(first, first + lengths[k % lengths.length])) });
      }
      const steps = joinRanges(texts.length, ranges);
      let step;
      while (!(step = steps.next()).done);
      const ix = step.value;
      const differ = fields.filter((k) => ix[k].length !== whole[k].length || ix[k].some((v, i) => v !== whole[k][i]));
      if (ix.count !== whole.count) differ.push("count");
      if (ix.held.slice(0, ix.count).some((v, i) => v !== whole.held[i])) differ.push("held");
      out.push({ lengths: lengths.join(","), ranges: ranges.length, differ });
    }
    return { helped, out, bitmaps: whole.words.length, lists: whole.count };
  });
  assert.ok(got.helped, "the worker's own index came from its helpers");
  assert.ok(got.bitmaps > 0 && got.lists > 50, JSON.stringify(got));
  for (const r of got.out) assert.deepEqual(r.differ, [], `ranges of ${r.lengths} (${r.ranges} ranges)`);
  assert.ok(got.out[0].ranges > 100);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("only the answer to the last search started is drawn", async () => {
  const page = await openPage(ctx, buildPage({ machines: MACHINES }).url);
  // Three searches asked at once: the worker answers all three in turn, the page draws the last
  // alone.
  await page.evaluate(() => {
    window.__drawn = [];
    const draw = render;
    window.render = (r, q) => { window.__drawn.push(q); return draw(r, q); };
    for (const q of ["协议", "验收", "调研报告汇总"]) {
      E.q.value = q;
      go(1);
    }
  });
  await page.waitForFunction(() => ENGINE.waiting.size === 0);
  assert.deepEqual(await page.evaluate(() => window.__drawn), ["调研报告汇总"]);
  assert.deepEqual((await cards(page)).map((c) => c.name), ["调研报告汇总.docx"]);
  assert.match(await page.evaluate(() => location.search), /^\?q=%E8%B0%83%E7%A0%94%E6%8A%A5%E5%91%8A%E6%B1%87%E6%80%BB&/);
  await page.close();
});

test("names sort by their lowered UTF-16 code units; equal names keep payload order", async () => {
  const page = await openPage(ctx, buildPage({ machines: MACHINES }).url);
  const got = await page.evaluate(() => {
    const names = [
      "b.txt", "B.txt", "a10.txt", "a2.txt", "A.txt", "！.txt", "\u{20000}.txt", "调研.docx", "_x.txt",
      "Zeta.pdf", "b.txt", "",
    ];
    D = expandRows(rowTables({ dirs: ["D:\\x"], machines: [{ name: "A" }] }),
      names.map((n, i) => [0, n, "", i, i, "", 0]));
    ORDERS.clear();
    return filterOrder("name").map((i) => [D[i].n, D[i].s]);
  });
  // "." (2E) sorts before the digits, "_" (5F) before the letters; 调 is 8C03, 𠀀 the surrogates
  // D840 DC00 and ！ FF01, so 𠀀 comes between them, where by code points it would come last.
  assert.deepEqual(got, [
    ["", 11], ["_x.txt", 8], ["A.txt", 4], ["a10.txt", 2], ["a2.txt", 3],
    ["b.txt", 0], ["B.txt", 1], ["b.txt", 10], ["Zeta.pdf", 9],
    ["调研.docx", 7], ["\u{20000}.txt", 6], ["！.txt", 5],
  ]);
  // Many names of few characters share long beginnings and end anywhere: the order must be that
  // of comparing the lowered names whole, equal ones by payload order.
  const agree = await page.evaluate(() => {
    let seed = 99;
    const rnd = (k) => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) % k;
    const units = ["a", "A", "b", "年", "\u{20000}", ".", "2"];
    const names = Array.from({ length: 3000 }, () => Array.from({ length: rnd(9) }, () => units[rnd(units.length)]).join(""));
    D = expandRows(rowTables({ dirs: [], machines: [] }), names.map((n) => [0, n, "", 0, 0, "", 0]));
    ORDERS.clear();
    const low = names.map((n) => n.toLowerCase());
    const want = names.map((n, i) => i).sort((a, b) => (low[a] < low[b] ? -1 : low[a] > low[b] ? 1 : a - b));
    const got = filterOrder("name");
    return { same: got.length === want.length && got.every((i, k) => i === want[k]), distinct: new Set(low).size };
  });
  assert.ok(agree.same && agree.distinct > 500 && agree.distinct < 3000, JSON.stringify(agree));
  await page.close();
});

test("a page of several pieces: the page holds its first rows, the worker all of them", async () => {
  const records = [];
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; i < 3000; i++) {
    let t = "";
    for (let k = 0; k < 200; k++) t += String.fromCharCode(0x4e00 + Math.floor(random() * 0x5000));
    records.push(rec(`D:\\资料\\${i % 30}\\${i % 5 ? "方案" : "通知"}${i}.docx`, { t, m: ts("2025-01-01 00:00:00") + i * 60, s: i }));
  }
  const page = await openPage(ctx, buildPage({ machines: [{ name: HOST, records }] }).url);
  await page.waitForFunction(() => LOADED);
  const [here, there] = await Promise.all([page.evaluate(() => D.length), page.workers()[0].evaluate(() => D.length)]);
  assert.ok(here > 0 && here < 3000, `${here} rows on the page`);
  assert.equal(there, 3000);
  const r = await page.evaluate(async () => {
    const r = await runSearch("通知", "", "", "", "size", 1);
    return { total: r.total, first: r.items[0].n };
  });
  // Every fifth file is a notice; the largest is the last one.
  assert.deepEqual(r, { total: 600, first: "通知2995.docx" });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a browser that cannot start the worker gets the same page, searched on its own thread", async () => {
  const built = buildPage({ machines: MACHINES });
  const drawn = [];
  for (const worker of [true, false]) {
    const c = await newContext(browser);
    if (!worker) await c.addInitScript(() => { window.Worker = undefined; });
    const page = await openPage(c, built.url);
    assert.equal(await page.evaluate(() => ENGINE.worker !== null), worker);
    const seen = [];
    for (const [q, sort] of [["调研报告", ""], ["验收 比赛", "name"], ["", "size"]]) {
      await page.selectOption("#fs", sort);
      await query(page, q);
      seen.push({ names: (await cards(page)).map((x) => x.name), meta: await page.textContent("#meta") });
    }
    drawn.push(seen);
    assert.deepEqual(page.errors, []);
    await c.close();
  }
  assert.deepEqual(drawn[0], drawn[1]);
  assert.ok(drawn[0].every((x) => x.names.length > 0));
});

test("the worker answers no search with fewer rows than the page held when it asked", async () => {
  const page = await openPage(ctx, buildPage({ machines: MACHINES }).url);
  await page.waitForFunction(() => LOADED);
  const [worker] = page.workers();
  // As while the worker still reads the rows: a search asked by a page holding one row more.
  const got = await worker.evaluate(() => {
    const told = [], post = self.postMessage;
    self.postMessage = (m) => { told.push(m.answer); };
    LOAD.whole = false;
    const extra = D[0];
    try {
      EARLY_ASKS.push({ ask: 1, args: ["调研报告", "", "", "", "", 1], rows: D.length + 1 });
      EARLY_ASKS.push({ ask: 2, args: ["", "", "", "", "", 1], rows: 1 });
      answerAsks();
      const before = told.slice();
      D.push(extra);
      answerAsks();
      return { before, after: told.slice() };
    } finally {
      D.pop();
      LOAD.whole = true;
      self.postMessage = post;
    }
  });
  // The second waits behind the first: answers keep the order asked.
  assert.deepEqual(got, { before: [], after: [1, 2] });
  await page.close();
});
