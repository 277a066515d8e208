// The page from the keyboard and for screen readers: Tab in visual order through every control,
// arrows through the results, Enter and C on a result, labels and announcements, and text
// contrast of at least 4.5:1.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { buildPage, launch, newContext, openPage, query, settled } from "./harness.mjs";
import { MACHINES } from "./corpus.mjs";

let browser, page;

before(async () => {
  const built = buildPage({ machines: MACHINES });
  browser = await launch();
  const ctx = await newContext(browser);
  page = await openPage(ctx, built.url);
});

after(async () => { await browser?.close(); });

// What has the focus, named by id, class and text.
const focused = () => page.evaluate(() => {
  const el = document.activeElement;
  if (el.id) return "#" + el.id;
  if (el.classList.contains("item")) return "item:" + el.querySelector(".nm").textContent.replace(/(复制路径|已复制)$/, "");
  return el.tagName.toLowerCase() + "." + el.className + ":" + el.textContent;
});

test("Tab goes through every control in the order they stand, chips and copy controls included", async () => {
  await query(page, "调研报告");
  await page.focus("#q");
  const stops = [];
  for (let k = 0; k < 14; k++) {
    await page.keyboard.press("Tab");
    stops.push(await focused());
  }
  assert.deepEqual(stops, [
    "#btnGo", "#fm", "#fy", "#ft", "#fs", "button.btn ghost:清空条件",
    "code.:去年科创培训方案", "code.:禾氏族谱", "code.:2026年 师德 证明", "code.:学时学分 名单 表格", "code.:成人教育 总结 不要旧版",
    // The first result is a local file with its link; the second lies on another machine: its
    // path can only be copied.
    "a.nm-a:调研报告（终稿）.docx", "button.copy:复制路径", "button.copy:复制路径",
  ]);
  // A chip answers Enter as a click does.
  await page.focus(".hint code:nth-of-type(2)");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.equal(await page.inputValue("#q"), "禾氏 族谱");
});

test("arrows move through the results, Enter opens one and C copies its path", async () => {
  await query(page, "调研报告");
  await page.focus("#q");
  const seen = [];
  for (const key of ["ArrowDown", "ArrowDown", "ArrowUp", "ArrowUp", "ArrowUp"]) {
    await page.keyboard.press(key);
    seen.push(await focused());
  }
  assert.deepEqual(seen, ["item:调研报告（终稿）.docx", "item:调研报告汇总.docx", "item:调研报告（终稿）.docx", "#q", "#q"]);

  // The first result is a local file: Enter follows its link.
  await page.evaluate(() => {
    window.__opened = [];
    for (const a of document.querySelectorAll(".nm-a")) {
      a.addEventListener("click", (ev) => { window.__opened.push(a.getAttribute("href")); ev.preventDefault(); });
    }
  });
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  assert.deepEqual(await page.evaluate(() => window.__opened),
    [await page.$eval(".item .nm-a", (a) => a.getAttribute("href"))]);
  await page.keyboard.press("c");
  await page.waitForFunction(() => document.querySelector(".item .copy").textContent === "已复制");
  // Typed into the box, C is a letter like any other.
  await page.focus("#q");
  await page.keyboard.press("c");
  assert.equal(await page.inputValue("#q"), "调研报告c");
});

test("the search box is labelled and the result count is announced", async () => {
  assert.equal(await page.getAttribute("#q", "aria-label"), "要找的文件");
  assert.equal(await page.getAttribute("#meta", "role"), "status");
  assert.equal(await page.getAttribute("#meta", "aria-live"), "polite");
});

// Contrast of WCAG 2: relative luminances of the text and of what it stands on.
function contrast(fg, bg) {
  const lum = (rgb) => {
    const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((x) => {
      const c = Number(x) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

test("secondary text stands out from its background by at least 4.5:1", async () => {
  await query(page, "调研报告");
  const pairs = await page.evaluate(() => {
    const backdrop = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const bg = getComputedStyle(e).backgroundColor;
        if (!/rgba\(0, 0, 0, 0\)|transparent/.test(bg)) return bg;
      }
      return "rgb(255, 255, 255)";
    };
    const sel = [".stat", ".filters label", ".hint", ".hint code", "#meta", ".pth", ".tag", ".tag.c", ".tag.o", ".snip", ".copy", ".badge"];
    return sel.flatMap((s) => Array.from(document.querySelectorAll(s)).slice(0, 1)
      .map((el) => [s, getComputedStyle(el).color, backdrop(el)]));
  });
  assert.ok(pairs.length >= 10, JSON.stringify(pairs));
  for (const [sel, fg, bg] of pairs) assert.ok(contrast(fg, bg) >= 4.5, `${sel}: ${fg} on ${bg} is ${contrast(fg, bg).toFixed(2)}:1`);
});
