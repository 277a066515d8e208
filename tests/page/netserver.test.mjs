// The network edition server's search page: several machines upload their manifests, and a
// browser behind the search password finds the files of all of them on one page.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";
import { cards, launch, newContext, query, rec, settled, texts, tmpDir, ts } from "./harness.mjs";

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
    `[search]\npassword = ${PASSWORD}\npage_delay = 0\n`);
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

test("behind the password, one search finds the files of every machine", async () => {
  const ctx = await newContext(browser, { httpCredentials: { username: "老师", password: PASSWORD } });
  const page = await ctx.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  // The page is rebuilt in the background after the uploads; reload until it holds all three.
  let stat = "";
  for (let attempt = 0; attempt < 300 && !stat.startsWith("3 台电脑"); attempt++) {
    const response = await page.goto(base + "/");
    if (response.status() === 200) {
      assert.equal(response.headers()["content-encoding"], "gzip");
      await page.waitForFunction(() => !document.getElementById("q").disabled);
      await settled(page);
      stat = (await texts(page)).stat;
    }
    if (!stat.startsWith("3 台电脑")) await new Promise((ok) => setTimeout(ok, 200));
  }
  assert.match(stat, /^3 台电脑 · 5 个文件/);
  // The network edition's page, not an offline copy.
  assert.equal(await page.title(), "青鸾书匣 · 网络版");
  assert.equal(await page.locator(".badge.off").textContent(), "网络版 · 浏览器里搜索");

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
  // The machine filter lists every machine with its count.
  const options = await page.$$eval("#fm option", (os) => os.map((o) => o.textContent));
  assert.deepEqual(options.slice(1).sort(), ["教务处-PC（2）", "档案室-01（2）", "财务室（1）"].sort());
  await page.selectOption("#fm", "财务室");
  await settled(page);
  assert.deepEqual((await cards(page)).map((c) => c.path), ["E:\\财务\\科创培训经费预算.xlsx"]);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(ctx.outside, []);
  await ctx.close();
});
