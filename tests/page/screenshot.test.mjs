// Screenshots of a results page at desktop width and at 375 px, for a person to look at; the
// test checks what can be checked by machine: nothing sticks out sideways and nothing overlaps.
// The images go to QL_SHOT_DIR (default /tmp/ql-page-shots), never into the tree.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { buildPage, launch, newContext, openPage, query, rec, ts, HOST } from "./harness.mjs";

const SHOTS = process.env.QL_SHOT_DIR || "/tmp/ql-page-shots";
let browser, built;

const RECORDS = [
  rec("D:\\教务处\\2025学年\\科创教育\\2025年下半年科创培训实施方案（定稿）.docx",
    { t: "为推进科创教育，学校决定于下半年开展机器人与编程培训，现将培训方案印发如下。", m: ts("2025-09-12 10:00:00"), s: 48213 }),
  rec("D:\\教务处\\2025学年\\科创教育\\科创培训签到表.xlsx", { t: "科创 培训 签到 一年级 二年级 三年级", m: ts("2025-10-08 10:00:00"), s: 10240 }),
  rec("D:\\照片\\2025科技节\\IMG_0012.jpg", { t: "图片，存放于「照片／2025科技节」目录", m: ts("2025-11-02 10:00:00"), s: 2418311 }),
  rec("\\\\nas\\共享\\教研\\一个名字非常非常长而且没有任何空格可以断行的科创培训方案文件名称示例用于检查换行是否正常工作.pdf",
    { t: "方案", m: ts("2025-08-01 10:00:00"), s: 1300000000 }),
  ...Array.from({ length: 130 }, (_, i) => rec(`D:\\资料\\培训记录${i}.txt`, { t: "科创 培训 记录", m: ts("2025-07-01 10:00:00") + i })),
];

before(async () => {
  built = buildPage({
    machines: [{ name: HOST, records: RECORDS },
      { name: "ZHANG-PC", records: [rec("E:\\共享\\科创培训方案汇编.docx", { t: "汇编", m: ts("2025-12-01 10:00:00") })] }],
  });
  browser = await launch();
  fs.mkdirSync(SHOTS, { recursive: true });
});

after(async () => { await browser?.close(); });

for (const [label, width] of [["desktop", 1280], ["mobile", 375]]) {
  test(`results page at ${width} px`, async () => {
    const ctx = await newContext(browser, { viewport: { width, height: 900 } });
    const page = await openPage(ctx, built.url);
    await query(page, "去年下半年科创培训的方案");
    const file = path.join(SHOTS, `results-${label}.png`);
    await page.screenshot({ path: file, fullPage: false });
    assert.ok(fs.statSync(file).size > 10000);

    const layout = await page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      const q = box("#q"), go = box("#btnGo");
      return {
        scrollWidth: document.documentElement.scrollWidth,
        innerWidth: window.innerWidth,
        queryBesideButton: q.right <= go.left && q.top < go.bottom && go.top < q.bottom,
        itemsInside: Array.from(document.querySelectorAll(".item, .tagrow, .pager"))
          .every((el) => el.getBoundingClientRect().right <= window.innerWidth),
      };
    });
    assert.equal(layout.scrollWidth, layout.innerWidth, "no horizontal scrolling");
    assert.ok(layout.queryBesideButton);
    assert.ok(layout.itemsInside);
    await ctx.close();
  });
}
