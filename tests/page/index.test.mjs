// The character-pair index the page builds once every row is in must find exactly what testing
// every entry's text finds: the same hits, scores, order and mode, under every filter.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { buildPage, launch, newContext, openPage } from "./harness.mjs";
import { MACHINES, OTHER } from "./corpus.mjs";

let browser, ctx, built;

before(async () => {
  built = buildPage({ machines: MACHINES });
  browser = await launch();
  ctx = await newContext(browser);
});

after(async () => { await browser?.close(); });

test("searches of the fixture files give the same page with and without the index", async () => {
  const page = await openPage(ctx, built.url);
  await page.waitForFunction(() => PAIRS_READY);
  const got = await page.evaluate((other) => {
    const queries = [
      // query, machine, year, type
      ["调研报告", "", "", ""],
      ["调研", "", "", ""],            // in folder names only, for some files
      ["报告 统计", "", "", ""],
      ["验收 统计", "", "", ""],
      ["验收 比赛", "", "", ""],
      ["协议", "", "", ""],            // synonyms of three lengths, none held by every file
      ["调研报告 不要终稿", "", "", ""],
      ["调研报告 不要汇总", other, "", ""],
      ["调研报告", "", "2025", "docx"],
      ["2025年 调研报告", "", "", ""],
      ["readme 说明", "", "", ""],
      ["a总结 b名单", "", "", ""],
      ["量子力学", "", "", ""],
      ["调研报告 不要报", "", "", ""],  // a one-character word: only the texts can answer
      ["协议 调研", "", "", ""],         // one main term matched through its synonyms alone
      ["报 调研", "", "", ""],           // a one-character term: only the texts can answer
    ];
    const run = ([q, mc, year, ext]) => {
      const r = search(q, mc, year, ext, "", 1);
      return { mode: r.p.mode, total: r.total, paths: r.items.map((f) => f.p) };
    };
    const out = [];
    for (const c of queries) {
      const indexed = run(c);
      const p = parseQuery(c[0]);
      const answered = indexAnswers(lower(p.terms).concat(lower(p.exclude)));
      PAIRS_READY = false;
      const scanned = run(c);
      PAIRS_READY = true;
      out.push({ q: c.join("|"), answered, indexed, scanned });
    }
    return out;
  }, OTHER);
  for (const { q, indexed, scanned } of got) assert.deepEqual(indexed, scanned, q);
  const answered = Object.fromEntries(got.map((x) => [x.q.split("|")[0], x.answered]));
  assert.equal(answered["调研报告"], true);
  assert.equal(answered["调研报告 不要报"], false);
  // The table must show real differences between queries, not the same page each time.
  assert.ok(got.some((x) => x.indexed.total >= 5) && got.some((x) => x.indexed.mode === "OR" && x.indexed.total));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("on forty thousand random entries the index and the texts agree on every query", async () => {
  const page = await openPage(ctx, built.url);
  await page.waitForFunction(() => PAIRS_READY);
  const got = await page.evaluate(() => {
    let seed = 12345;
    const rnd = (k) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 8) % k;
    };
    // Few characters, so that pairs repeat and longer terms often have every pair without
    // themselves; now and then a rare one, so that some lists have long gaps between entries.
    const COMMON = "教育科研学报告总结合同方案Ab";
    const RARE = "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";
    const char = () => (rnd(50) ? COMMON[rnd(COMMON.length)] : RARE[rnd(RARE.length)]);
    const word = (len) => Array.from({ length: len }, char).join("");
    const dirs = Array.from({ length: 400 }, () => "D:\\" + word(3) + "\\" + word(2 + rnd(4)));
    const rows = Array.from({ length: 40000 }, () => [
      rnd(420),                          // past the folder table: a file without a folder
      word(1 + rnd(8)) + [".docx", ".pdf", ""][rnd(3)],
      ["docx", "pdf", ""][rnd(3)],
      rnd(1000),
      1.6e9 + rnd(1000) * 86400,
      // Now and then a snippet long enough that places take two bytes.
      rnd(4) ? word(rnd(10) ? rnd(40) : 100 + rnd(200)) : "",
      rnd(3),
    ]);
    LOAD.tables = rowTables({ dirs, machines: [{ name: "甲机" }, { name: "乙机" }, { name: "丙机" }] });
    D = expandRows(LOAD.tables, rows);
    ORDERS.clear();
    NEWEST_RANK = null;
    for (const _ of pairIndexSteps());

    const stats = { queries: 0, hits: 0, and: 0, or: 0, mismatches: [] };
    for (let k = 0; k < 300; k++) {
      const terms = Array.from({ length: 1 + rnd(4) }, () => word(2 + rnd(4)).toLowerCase());
      const main = terms.slice(0, 1 + rnd(terms.length));
      // The other terms stand for synonyms, each of one main term.
      const groups = main.map((w) => [w]);
      for (const w of terms.slice(main.length)) groups[rnd(groups.length)].push(w);
      // Relevance, or the hits in the order of a sort value.
      const sort = ["", "", "time_asc", "size"][rnd(4)];
      const rank = orderRank(sort);
      const exclude = rnd(3) ? [] : [word(2 + rnd(2)).toLowerCase()];
      const p = {
        exclude,
        exts: rnd(3) ? [] : [["docx", "pdf", NO_EXT][rnd(3)]],
        time: rnd(3) ? null : [1.6e9 + rnd(500) * 86400, 1.6e9 + (500 + rnd(500)) * 86400],
      };
      const machine = rnd(3) ? "" : ["甲机", "乙机"][rnd(2)];
      // Both answer in one array kept between searches: each is read before the next runs.
      const scan = matchTerms(groups, main, makeFilter(p, machine, ""), rank, sort === "");
      const a = Array.from(scan.keys).sort((x, y) => x - y);
      const index = matchByIndex(groups, main, exclude, (out) => filterBits(p, machine, "", out), rank, sort === "");
      const b = Array.from(index.keys).sort((x, y) => x - y);
      stats.queries++;
      stats.hits += a.length;
      if (a.length) stats[scan.every ? "and" : "or"]++;
      if (scan.every !== index.every || a.length !== b.length || a.some((x, i) => x !== b[i])) {
        stats.mismatches.push({ groups, main, exclude, p, machine, sort, scan: a.length, index: b.length });
      }
    }
    return stats;
  });
  assert.deepEqual(got.mismatches, []);
  // Both modes and plenty of hits took part, so the agreement means something.
  assert.ok(got.and > 20 && got.or > 20 && got.hits > 100000, JSON.stringify(got));
  await page.close();
});
