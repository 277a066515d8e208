// The network edition server's search page: several machines upload their manifests, and a
// browser behind the search password finds the files of all of them, asking the server.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";
import { buildPage, cards, launch, newContext, openPage, query, rec, settled, texts, tmpDir, ts, TZ } from "./harness.mjs";

// The server is built beside the client.
const SERVER = process.env.QL_SERVER_BINARY ||
  path.join(path.dirname(process.env.QL_BINARY || ""), "青鸾书匣网络版");
const TOKEN = "page-test-token";
const PASSWORD = "page-test-password";

const MACHINES = {
  "教务处-PC": [
    rec("D:\\教务\\2025科创培训方案.docx", { t: "科创培训方案正文", m: ts("2025-09-01 09:00:00") }),
    rec("D:\\教务\\课程表.xlsx", { t: "课程表", m: ts("2025-02-01 09:00:00") }),
  ],
  "财务室": [
    rec("E:\\财务\\科创培训经费预算.xlsx", { t: "培训经费", m: ts("2025-10-01 09:00:00") }),
  ],
  "档案室-01": [
    rec("F:\\档案\\科创培训方案（存档）.pdf", { t: "存档的方案", m: ts("2024-12-01 09:00:00") }),
    rec("F:\\档案\\旧照片.jpg", { t: "", m: ts("2020-01-01 09:00:00") }),
  ],
};

let browser, server, base, log = "";

function freePort() {
  return new Promise((ok) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => ok(port));
    });
  });
}

function manifestText(machine, records) {
  const header = { machine, scanned_at: "2026-12-14 09:00:00", roots: ["D:\\"], tool: "quorrin 1.3" };
  return [header, ...records].map((o) => JSON.stringify(o) + "\r\n").join("");
}

async function upload(machine, records) {
  const form = new FormData();
  form.append("token", TOKEN);
  form.append("file", new Blob([manifestText(machine, records)]), `manifest-${machine}.jsonl`);
  const reply = await fetch(`${base}/api/upload.php`, { method: "POST", body: form });
  const body = await reply.json();
  assert.equal(reply.status, 200, JSON.stringify(body));
  assert.equal(body.ok, true);
}

before(async () => {
  const dir = tmpDir("ql-pt-server-");
  const exe = path.join(dir, path.basename(SERVER));
  fs.copyFileSync(SERVER, exe);
  fs.chmodSync(exe, 0o755);
  const port = await freePort();
  base = `http://127.0.0.1:${port}/so`;
  fs.writeFileSync(path.join(dir, "网络版设置.ini"),
    `[server]\nlisten = 127.0.0.1\nport = ${port}\nbase = /so\n[tokens]\n测试 = ${TOKEN}\n` +
    `[search]\npassword = ${PASSWORD}\n`);
  server = spawn(exe, [], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  await new Promise((ok, fail) => {
    server.stdout.on("data", (d) => {
      log += d.toString();
      if (log.includes("正在监听")) ok();
    });
    server.on("exit", (code) => fail(new Error(`server ended with ${code}:\n${log}`)));
  });
  for (const [machine, records] of Object.entries(MACHINES)) await upload(machine, records);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
});

test("the page asks for the search password", async () => {
  // The refusal carries the challenge a browser answers with its login box.
  const bare = await fetch(base + "/");
  assert.equal(bare.status, 401);
  assert.match(bare.headers.get("www-authenticate"), /^Basic realm=/);
  assert.doesNotMatch(await bare.text(), /unpackPiece/);
  // Without credentials, or with a wrong password, the browser gets no page: it shows the
  // refusal, or (when it has credentials to offer) gives up on them.
  for (const credentials of [undefined, { username: "x", password: PASSWORD + "x" }]) {
    const ctx = await newContext(browser, credentials ? { httpCredentials: credentials } : {});
    const page = await ctx.newPage();
    let shown = null;
    try {
      const response = await page.goto(base + "/");
      shown = { status: response.status(), page: await page.content() };
    } catch (e) {
      assert.match(e.message, /ERR_INVALID_AUTH_CREDENTIALS/);
    }
    if (shown) {
      assert.equal(shown.status, 401);
      assert.doesNotMatch(shown.page, /unpackPiece/);
    }
    await ctx.close();
  }
});

const AUTH = { Authorization: "Basic " + Buffer.from("t:" + PASSWORD).toString("base64") };

async function facets() {
  const reply = await fetch(`${base}/api/facets`, { headers: AUTH });
  return reply.status === 200 ? reply.json() : null;
}

// Uploads are indexed in the background: waits until the index holds `counts` records a machine.
async function indexed(counts) {
  for (const deadline = Date.now() + 120000; ; ) {
    const body = await facets();
    const held = body ? Object.fromEntries(body.machines.map((m) => [m.name, m.records])) : {};
    if (Object.entries(counts).every(([name, n]) => held[name] === n)) return body;
    assert.ok(Date.now() < deadline, `the index never held ${JSON.stringify(counts)}:\n${log}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

async function servedPage(ctx, address = "/") {
  const page = await ctx.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  const response = await page.goto(base + address);
  assert.equal(response.status(), 200);
  await page.waitForFunction(() => !document.getElementById("q").disabled);
  await settled(page);
  return page;
}

function uploadTime(seconds) {
  const d = new Date(seconds * 1000);
  const part = (o) => new Intl.DateTimeFormat("en-CA", { timeZone: TZ, hour12: false, ...o }).format(d);
  return part({ year: "numeric", month: "2-digit", day: "2-digit" }) + " " +
    part({ hour: "2-digit", minute: "2-digit" }).replace(/^24/, "00");
}

test("behind the password, one search finds the files of every machine", async () => {
  const held = await indexed(Object.fromEntries(Object.entries(MACHINES).map(([m, r]) => [m, r.length])));
  const ctx = await newContext(browser, { httpCredentials: { username: "老师", password: PASSWORD } });
  const page = await servedPage(ctx);
  assert.match((await texts(page)).stat, /^3 台电脑 · 5 个文件 · 最后上传 \d{4}-\d\d-\d\d \d\d:\d\d$/);
  // The network edition's page, not an offline copy.
  assert.equal(await page.title(), "青鸾书匣网络版");
  assert.equal(await page.locator(".badge.off").textContent(), "网络版 · 在服务器上搜索");

  await query(page, "科创培训");
  const found = await cards(page);
  assert.deepEqual(found.map((c) => c.path).sort(), [
    "D:\\教务\\2025科创培训方案.docx",
    "E:\\财务\\科创培训经费预算.xlsx",
    "F:\\档案\\科创培训方案（存档）.pdf",
  ]);
  // Served over the network, no file is this browser's own: no links to open files, only the
  // path to copy.
  assert.ok(found.every((c) => c.href === null));
  // No machine is this one: every result names its machine, the first machine's included.
  assert.deepEqual(found.map((c) => c.tags.find((t) => t.startsWith("tag m:"))).sort(),
    ["tag m:教务处-PC", "tag m:档案室-01", "tag m:财务室"].sort());
  assert.equal(await page.locator("#list .item .copy").count(), 3);
  // The dropdowns come from the server's counts: each machine with its files and last upload,
  // the years, and the types grouped into kinds as the offline page groups them.
  const options = (id) => page.$$eval(`#${id} option`, (os) => os.slice(1).map((o) => o.textContent));
  assert.deepEqual((await options("fm")).sort(), held.machines.map((m) =>
    `${m.name}（${m.records} 个文件 · 最后上传 ${uploadTime(m.uploaded_at)}）`).sort());
  assert.deepEqual(await options("fy"), ["2025 年（3）", "2024 年（1）", "2020 年（1）"]);
  assert.deepEqual((await options("ft")).sort(), ["Word 文档（1）", "Excel 表格（2）", "PDF（1）", "图片（1）"].sort());
  await page.selectOption("#fm", "财务室");
  await settled(page);
  assert.deepEqual((await cards(page)).map((c) => c.path), ["E:\\财务\\科创培训经费预算.xlsx"]);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(ctx.outside, []);
  await ctx.close();
});

// Each: the address's query, machine, year, type, sort and page.
const SEARCHES = [
  ["科创培训", "", "", "", "", 1], ["科创培训", "", "", "", "name", 1], ["科创培训", "", "", "", "time_asc", 1],
  ["培训 不要pdf", "", "", "", "", 1], ["方案", "", "", "pdf", "", 1], ["方案", "", "2025", "", "", 1],
  ["kcpx", "", "", "", "", 1], ["peixun", "", "", "", "", 1], ["课程表 经费", "", "", "", "", 1],
  ["不存在的词语", "", "", "", "", 1], ["", "", "", "", "", 1], ["", "", "", "", "size", 1],
  ["", "财务室", "", "", "", 1], ["", "", "2020", "", "", 1], ["", "", "", "excel", "name", 1],
  ["去年 方案", "", "", "", "", 1], ["表格", "", "", "", "", 1], ["科创培训", "档案室-01", "", "", "", 9],
];

function address([q, mc, year, ext, sort, pg]) {
  return "?" + new URLSearchParams({ q, mc, year, ext, sort, page: String(pg) });
}

// What both pages show alike: the counts, the reading, the year and type dropdowns and the cards'
// names, paths and snippets
// (the offline page's own machine has links and no machine tag; the server's page has none).
async function shown(page) {
  const t = await texts(page);
  const options = (id) => page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));
  return { meta: t.meta, parsed: t.parsed, search: t.search, years: await options("fy"),
    types: await options("ft"), cards: (await cards(page)).map((c) => [c.name, c.path, c.snip]) };
}

test("the served page shows what the offline page of the same manifests shows", async () => {
  await indexed(Object.fromEntries(Object.entries(MACHINES).map(([m, r]) => [m, r.length])));
  const offline = buildPage({ machines: Object.entries(MACHINES).map(([name, records]) => ({ name, records })) });
  const ctx = await newContext(browser, { httpCredentials: { username: "老师", password: PASSWORD } });
  let found = 0;
  for (const s of SEARCHES) {
    const mine = await openPage(ctx, offline.url + address(s));
    const served = await servedPage(ctx, "/" + address(s));
    const want = await shown(mine);
    assert.deepEqual(await shown(served), want, JSON.stringify(s));
    if (want.cards.length) found++;
    assert.deepEqual(served.errors, []);
    await mine.close();
    await served.close();
  }
  assert.ok(found >= SEARCHES.length * 0.7, `${found} of ${SEARCHES.length} searches found something`);
  assert.deepEqual(ctx.outside, []);
  await ctx.close();
});

// The server's refusals and failures, as the page shows them instead of results.
const FAILURES = [
  [{ status: 401, contentType: "text/html; charset=utf-8", body: "请输入搜索页密码" }, /密码不对/],
  [{ status: 400, contentType: "application/json", body: '{"ok":false,"msg":"页码不对：应为整数。"}' }, /^页码不对：应为整数。$/],
  [{ status: 503, contentType: "application/json", body: '{"ok":false,"msg":"索引还没有打开，请稍后再试。"}' }, /^索引还没有打开/],
  [{ status: 503, contentType: "text/plain", body: "busy" }, /服务器暂时答不了/],
  [{ status: 200, contentType: "application/json", body: "{\"ok\":tr" }, /服务器没有接受/],
  ["abort", /连不上服务器/],
];

test("the page shows the server's refusals and an answer that is only partial", async () => {
  const ctx = await newContext(browser, { httpCredentials: { username: "老师", password: PASSWORD } });
  const page = await servedPage(ctx);
  for (const [reply, message] of FAILURES) {
    await page.route("**/api/search?*", (route) => (reply === "abort" ? route.abort() : route.fulfill(reply)));
    await query(page, "科创培训");
    const t = await texts(page);
    assert.equal(t.meta, "搜索没有完成", JSON.stringify(reply));
    assert.match(await page.locator("#list .served-error").textContent(), message, JSON.stringify(reply));
    assert.deepEqual(await cards(page), []);
    await page.unroute("**/api/search?*");
    // The next search that the server answers draws its results again.
    await query(page, "科创培训 方案");
    assert.ok((await cards(page)).length > 0);
  }
  // An answer the server cut short says so beside its results.
  await page.route("**/api/search?*", async (route) => {
    const real = await route.fetch();
    route.fulfill({ response: real, json: { ...(await real.json()), partial: true } });
  });
  await query(page, "科创培训");
  assert.equal((await cards(page)).length, 3);
  assert.match((await texts(page)).meta2, /服务器只查了一部分文件，结果可能不全/);
  await page.unroute("**/api/search?*");
  await query(page, "科创培训 经费");
  assert.doesNotMatch((await texts(page)).meta2, /不全/);
  assert.deepEqual(page.errors, []);
  await ctx.close();
});

// The page carries no record: it is the same page, byte for byte, with 20,000 more records on
// the server, and the search finds them through the server.
test("the served page holds no rows, however many the server holds", async () => {
  const get = async () => (await fetch(base + "/", { headers: AUTH })).text();
  const before = await get();
  const many = Array.from({ length: 20000 }, (x, i) =>
    rec(`G:\\大量\\${i % 50}\\第${i}号文件.docx`, { t: `批量正文 编号${i}`, m: ts("2023-03-01 09:00:00") + i }));
  await upload("大机房", many);
  await indexed({ "大机房": many.length });
  const after = await get();
  assert.equal(after, before);
  assert.doesNotMatch(after, /第19999号文件|大机房/);
  const ctx = await newContext(browser, { httpCredentials: { username: "老师", password: PASSWORD } });
  const page = await servedPage(ctx);
  assert.match((await texts(page)).stat, /^4 台电脑 · 20,005 个文件/);
  await query(page, "第19999号文件");
  assert.deepEqual((await cards(page)).map((c) => c.path), ["G:\\大量\\49\\第19999号文件.docx"]);
  await ctx.close();
});
