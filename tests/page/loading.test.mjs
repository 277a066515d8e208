// The page is usable before every row has arrived: it says how much is loaded, searches that
// part, and searches again once the rest is in, ending where a whole load ends.

import assert from "node:assert/strict";
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { buildPage, cards, launch, newContext, openPage, query, rec, settled, texts, ts, HOST } from "./harness.mjs";

const RECORDS = 5000;

// Random snippets barely compress, so these records make a payload of several data elements.
function records() {
  let seed = 13;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const out = [];
  for (let i = 0; i < RECORDS; i++) {
    let t = "";
    for (let k = 0; k < 200; k++) t += String.fromCharCode(0x4e00 + Math.floor(random() * 0x5000));
    const name = i === 0 ? "首批甲" : i === RECORDS - 1 ? "末批乙" : (i % 7 ? "方案" : "通知") + i;
    out.push(rec(`D:\\资料\\${i % 40}\\${name}.docx`, { t, m: ts("2025-01-01 00:00:00") + i * 3600, s: i }));
  }
  return out;
}

// Each data element is followed by the script that reads it.
const DATA = '<script type="text/plain">', READ = "<script>unpackPiece()</script>";

// Serves the page up to the end of its first data element, and the rest once released.
async function serveInTwoParts(file) {
  const body = fs.readFileSync(file);
  const first = body.indexOf(READ) + READ.length;
  let release;
  const released = new Promise((ok) => { release = ok; });
  const server = http.createServer(async (req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.write(body.subarray(0, first));
    await released;
    res.end(body.subarray(first));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/page.html`,
    release,
    close: () => server.close(),
  };
}

let browser, ctx, built;

before(async () => {
  built = buildPage({ machines: [{ name: HOST, records: records() }] });
  browser = await launch();
  ctx = await newContext(browser);
});

after(async () => { await browser?.close(); });

const names = async (page) => (await cards(page)).map((c) => c.name);

test("the page is written with several data elements", () => {
  const pieces = fs.readFileSync(built.file, "utf8").split(DATA).length - 1;
  assert.ok(pieces >= 2, `${pieces} data elements`);
});

test("with later pieces held back: loaded share shown, loaded part searched, query run again at the end", async () => {
  const server = await serveInTwoParts(built.file);
  try {
    const page = await ctx.newPage();
    page.errors = [];
    page.on("pageerror", (e) => page.errors.push(e.message));
    await page.goto(server.url + "?q=" + encodeURIComponent("末批"), { waitUntil: "commit" });
    await page.waitForFunction(() => !document.getElementById("q").disabled);
    await settled(page);

    const partial = await texts(page);
    const share = /^已载入 (\d+)%（([\d,]+) \/ ([\d,]+) 个文件），先查已载入的部分 …$/.exec(partial.stat);
    assert.ok(share, partial.stat);
    assert.ok(Number(share[1]) > 0 && Number(share[1]) < 100, partial.stat);
    assert.equal(share[3], RECORDS.toLocaleString("en-US"));
    // The last record is not loaded yet; the first one is.
    assert.deepEqual(await names(page), []);
    await query(page, "首批");
    assert.deepEqual(await names(page), ["首批甲.docx"]);
    await query(page, "末批");
    assert.deepEqual(await names(page), []);

    server.release();
    await page.waitForFunction(() => !document.getElementById("stat").textContent.startsWith("已载入"));
    await page.waitForFunction(() => document.querySelectorAll("#list .item").length > 0);
    await settled(page);
    assert.match((await texts(page)).stat, /^5,000 个文件 · /);
    assert.deepEqual(await names(page), ["末批乙.docx"]);
    assert.deepEqual(page.errors, []);

    // Every search ends as on a page that was loaded whole.
    const whole = await openPage(ctx, built.url);
    for (const [q, sort] of [["通知", ""], ["方案 通知", ""], ["", "name"], ["", "size"], ["首批", ""]]) {
      const drawn = [];
      for (const p of [page, whole]) {
        await p.selectOption("#fs", sort);
        await query(p, q);
        // Links to the files are made only on a page opened from the disk.
        drawn.push({ cards: (await cards(p)).map(({ href, ...card }) => card), meta: (await texts(p)).meta });
      }
      assert.deepEqual(drawn[0], drawn[1], `${q} ${sort}`);
      assert.ok(drawn[0].cards.length > 0, `${q} ${sort}`);
    }
  } finally {
    server.close();
  }
});

test("a payload that stops short of its end shows the failure box", async () => {
  const dir = fs.mkdtempSync(path.join(built.dir, "short-"));
  const text = fs.readFileSync(built.file, "utf8");
  const last = text.lastIndexOf(DATA);
  const short = path.join(dir, "short.html");
  fs.writeFileSync(short, text.slice(0, last) + text.slice(text.indexOf(READ, last) + READ.length));
  const page = await ctx.newPage();
  await page.goto(pathToFileURL(short).href);
  await page.waitForSelector("#list .empty");
  assert.match((await texts(page)).list, /^数据加载失败：/);
  assert.equal(await page.isDisabled("#q"), true);
});

// The page of `file` with its payload's rows taken out: the head line and the closing "]}" alone,
// as a payload without rows is packed.
function withoutRows(file) {
  const text = fs.readFileSync(file, "utf8");
  const pieces = text.split(DATA).slice(1).map((p) => p.slice(0, p.indexOf("</script>")));
  const json = zlib.gunzipSync(Buffer.concat(pieces.map((p) => Buffer.from(p, "base64")))).toString("utf8");
  const head = json.slice(0, json.indexOf("\n"));
  const packed = zlib.gzipSync(Buffer.from(head + "\n]}", "utf8")).toString("base64");
  const first = text.indexOf(DATA), end = text.lastIndexOf(READ) + READ.length;
  const out = path.join(path.dirname(file), "empty.html");
  fs.writeFileSync(out, text.slice(0, first) + DATA + packed + "</script>" + READ + text.slice(end));
  return pathToFileURL(out).href;
}

test("a payload without rows makes a usable page that says it holds no files", async () => {
  const page = await openPage(ctx, withoutRows(built.file));
  const t = await texts(page);
  assert.equal(t.list, "数据里没有文件记录。");
  assert.match(t.stat, /^0 个文件 · /);
  // Counted by the worker once it had read the payload to its end.
  assert.deepEqual(await page.evaluate(() => [LOADED, ENGINE.rows]), [true, 0]);
  await query(page, "通知");
  assert.equal((await texts(page)).list, "没有找到。试试去掉一些词、换个说法，或只输入最关键的一个词。");
  assert.deepEqual(page.errors, []);
  await page.close();
});
