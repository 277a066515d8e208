// Search as you type: the results follow the query box after a pause, never while an input
// method is still composing a word; Enter keeps its behaviour.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { buildPage, cards, launch, newContext, openPage, settled } from "./harness.mjs";
import { MACHINES } from "./corpus.mjs";

let browser, ctx, page;

before(async () => {
  const built = buildPage({ machines: MACHINES });
  browser = await launch();
  ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
});

after(async () => { await browser?.close(); });

// Every search the page starts, by query, from here on.
beforeEach(async () => {
  await page.evaluate(() => clearAll());
  await settled(page);
  await page.evaluate(() => {
    const original = window.__search || runSearch;
    window.__search = original;
    window.__queries = [];
    window.runSearch = (...args) => { window.__queries.push(args[0]); return original(...args); };
  });
});

const queries = () => page.evaluate(() => window.__queries);
const names = async () => (await cards(page)).map((c) => c.name);
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

test("typing draws the results of the whole query once the typing pauses", async () => {
  await page.focus("#q");
  await page.keyboard.type("验收 统计", { delay: 10 });
  await page.waitForFunction(() => window.__queries.at(-1) === "验收 统计");
  await settled(page);
  await pause(300);  // no search trails the last
  const started = await queries();
  assert.equal(started.at(-1), "验收 统计");
  // Keystrokes close together make one search; a busy machine may pause once in between.
  assert.ok(started.length <= 2, started.join(" | "));
  assert.deepEqual(await names(), ["统计表.xlsx"]);
  assert.match(await page.evaluate(() => location.search), /^\?q=%E9%AA%8C%E6%94%B6\+%E7%BB%9F%E8%AE%A1&/);
});

test("nothing is searched while an input method composes; choosing the word searches it", async () => {
  const ime = await ctx.newCDPSession(page);
  await page.focus("#q");
  for (const text of ["d", "di", "diao", "diaoyan"]) {
    await ime.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
    await pause(60);
  }
  await pause(400);  // well past the pause that would start a search
  assert.deepEqual(await queries(), []);
  assert.equal(await page.evaluate(() => E.q.value), "diaoyan");

  await ime.send("Input.insertText", { text: "调研报告" });  // the candidate chosen
  await page.waitForFunction(() => window.__queries.length > 0);
  await settled(page);
  assert.deepEqual(await queries(), ["调研报告"]);
  assert.equal((await names())[0], "调研报告（终稿）.docx");
});

test("Enter searches at once and the pause after it starts no second search", async () => {
  await page.focus("#q");
  await page.keyboard.type("合同");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.deepEqual(await queries(), ["合同"]);
  await pause(400);
  assert.deepEqual(await queries(), ["合同"]);
  assert.deepEqual(await names(), ["购销合同.docx", "协议书.docx"]);
});

test("a change that leaves the query as it was searches nothing again", async () => {
  await page.fill("#q", "协议");
  await page.press("#q", "Enter");
  await settled(page);
  await page.focus("#q");
  await page.keyboard.press("End");
  await page.keyboard.type(" ");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("  ");
  await pause(400);
  assert.deepEqual(await queries(), ["协议"]);
});
