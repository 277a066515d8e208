// Shared machinery of the page tests: build a page with the real executable from fixture
// manifests, open it in headless Chromium with a fixed clock and time zone, and drive it.

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, "../..");
// The template as the build joined it from src/page/web/ and embedded it, beside the executable.
export const TEMPLATE =
  path.join(path.dirname(process.env.QL_BINARY || ""), "generated", "page_template.html");

export const TZ = "Asia/Shanghai";
// The clock every page sees: the current year is 2026, so 去年 is 2025.
export const NOW = new Date("2026-12-15T10:00:00+08:00");
export const HOST = os.hostname();
export const PAGE_NAME = "青鸾书匣-离线版.html";

const CHROMIUM = process.env.QL_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
];

// Seconds since the epoch of a local time written as "YYYY-MM-DD hh:mm:ss" in the test zone.
export function ts(text) {
  return Date.parse(text.replace(" ", "T") + "+08:00") / 1000;
}

// Temporary folders live until the test process ends; set QL_KEEP_TMP to look at them afterwards.
const TMP_DIRS = [];
process.on("exit", () => {
  if (process.env.QL_KEEP_TMP) return;
  for (const d of TMP_DIRS) fs.rmSync(d, { recursive: true, force: true });
});

export function tmpDir(prefix) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  TMP_DIRS.push(d);
  return d;
}

function manifestText(machine, records) {
  const header = { machine, scanned_at: "2026-12-14 09:00:00", roots: ["C:\\"], tool: "quorrin 1.3" };
  return [header, ...records].map((o) => JSON.stringify(o) + "\r\n").join("");
}

// machines: [{ name, records: [{ p, n, e, s, m, t }], file? }]. The first machine is this one:
// its manifest is manifests/manifest-<host>.jsonl whatever name its header carries. The others
// land in the same inbox folder, named by `file` (default: their machine name), which must be a
// valid file name and decides their order.
// cats: { name: "keyword text" } written to set.ini.
export function buildPage({ machines, cats = null }) {
  const dir = tmpDir("ql-pt-page-");
  const inbox = path.join(dir, "manifests");
  fs.mkdirSync(inbox);
  machines.forEach((m, i) => {
    const file = i === 0 ? HOST : m.file || m.name;
    fs.writeFileSync(path.join(inbox, `manifest-${file}.jsonl`), manifestText(m.name, m.records));
  });
  let ini = "[scan]\nroots = \nquick = 0\n";
  if (cats) ini += "\n[cats]\n" + Object.entries(cats).map(([k, v]) => `${k} = ${v}\n`).join("");
  fs.writeFileSync(path.join(dir, "set.ini"), ini);
  return runBuilder(dir);
}

// Copies the executable into dir, which holds set.ini and manifests/, and lets it build the page
// with standard input closed, in the test time zone.
export function runBuilder(dir) {
  const bin = process.env.QL_BINARY;
  if (!bin) throw new Error("QL_BINARY must name the built executable 青鸾书匣");
  const exe = path.join(dir, path.basename(bin));
  fs.copyFileSync(bin, exe);
  fs.chmodSync(exe, 0o755);
  const run = spawnSync(exe, ["--html-only"], {
    cwd: dir, stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, TZ }, encoding: "utf8",
    timeout: 30 * 60 * 1000,
  });
  const file = path.join(dir, PAGE_NAME);
  if (!fs.existsSync(file)) {
    throw new Error(`no page written (status ${run.status}):\n${run.stdout}\n${run.stderr}`);
  }
  return { dir, file, url: pathToFileURL(file).href };
}

// A small HTTP server on 127.0.0.1 that serves one file, for the page opened from a web address.
export async function serveFile(file) {
  const body = fs.readFileSync(file);
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}/page.html`, close: () => server.close() };
}

export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, env: { ...process.env, TZ },
  });
}

// A fresh context with the fixed clock, zone and locale. Every request that is neither file:
// nor to 127.0.0.1 is refused and recorded, so a test can assert that nothing left the machine.
// With fixedClock false the test installs a controllable clock on its page instead.
export async function newContext(browser, { fixedClock = true, ...opts } = {}) {
  const ctx = await browser.newContext({
    locale: "zh-CN", timezoneId: TZ, viewport: { width: 1280, height: 900 }, ...opts,
  });
  ctx.outside = [];
  await ctx.route(/^(?!file:|http:\/\/127\.0\.0\.1[:/])/, (route) => {
    ctx.outside.push(route.request().url());
    return route.abort();
  });
  if (fixedClock) await ctx.clock.setFixedTime(NOW);
  return ctx;
}

// Waits until the last search started by go() has been drawn and written to the address.
export async function settled(page) {
  await page.waitForFunction(() =>
    document.getElementById("meta").textContent !== "查询中 …" && /[?&]page=/.test(location.search));
}

export async function openPage(ctx, url) {
  const page = await ctx.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => !document.getElementById("q").disabled);
  await settled(page);
  return page;
}

// Types a query and presses Enter, as a user does, and waits for the result.
export async function query(page, text) {
  await page.fill("#q", text);
  await page.press("#q", "Enter");
  await settled(page);
}

export async function choose(page, id, value) {
  await page.selectOption("#" + id, value);
  await settled(page);
}

// What the result list shows, one object per card.
export async function cards(page) {
  return page.$$eval("#list .item", (items) => items.map((it) => ({
    name: it.querySelector(".nm").textContent.replace(/(复制路径|已复制)(打开所在文件夹)?$/, ""),
    path: it.querySelector(".pth").textContent,
    tags: Array.from(it.querySelectorAll(".tag")).map((t) => t.className + ":" + t.textContent),
    snip: it.querySelector(".snip") ? it.querySelector(".snip").textContent : null,
    href: it.querySelector("a.nm-a") ? it.querySelector("a.nm-a").getAttribute("href") : null,
  })));
}

export async function texts(page) {
  return page.evaluate(() => ({
    stat: document.getElementById("stat").textContent,
    meta: document.getElementById("meta").textContent,
    meta2: document.getElementById("meta2").textContent,
    parsed: document.getElementById("parsed").textContent,
    parsedShown: getComputedStyle(document.getElementById("parsed")).display !== "none",
    list: document.getElementById("list").textContent,
    pager: document.getElementById("pager").textContent,
    search: location.search,
  }));
}

// A manifest record whose name and extension follow from its path.
export function rec(p, { t = "正文", m = ts("2025-05-01 12:00:00"), s = 1000 } = {}) {
  const n = p.slice(p.lastIndexOf("\\") + 1);
  const dot = n.lastIndexOf(".");
  return { p, n, e: dot > 0 ? n.slice(dot + 1).toLowerCase() : "", s, m, t };
}
