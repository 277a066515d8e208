// How soon the served page is ready with many records on the server: a server started from a
// fresh folder takes MACHINES uploads of RECORDS records each (at most some 15,000 records fit
// in the one request a small upload is), then a browser opens its page
// ROUNDS times. Reported: the page's bytes, and per round the time from the start of the
// navigation until the controls are enabled and the first listing (every file, newest first,
// asked of the server) is drawn; the median and the slowest.
//
// Usage: QL_BINARY=/path/to/青鸾书匣 node bench/netserver/served_page_ready.mjs [MACHINES] [RECORDS] [ROUNDS]
// (QL_BENCH_WAIT_MS: how long to wait for the index, default ten minutes)
// (the server is built beside the executable; playwright-core comes from tests/page: run
// `npm ci` there first.)

import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { launch, newContext, rec, settled, tmpDir, ts } from "../../tests/page/harness.mjs";

const MACHINES = Number(process.argv[2]) || 20;
const RECORDS = Number(process.argv[3]) || 15000;
const ROUNDS = Number(process.argv[4]) || 7;
const SERVER = process.env.QL_SERVER_BINARY ||
  path.join(path.dirname(process.env.QL_BINARY || ""), "青鸾书匣网络版");
const TOKEN = "bench-token-ready";
const PASSWORD = "bench-password-ready";

function manifest(machine) {
  const header = { machine, scanned_at: "2026-12-14 09:00:00", roots: ["D:\\"], tool: "quorrin 1.3" };
  const lines = [JSON.stringify(header)];
  for (let i = 0; i < RECORDS; i++) {
    lines.push(JSON.stringify(rec(`D:\\资料\\${i % 300}\\第${i}期培训通知.docx`,
      { t: `关于第${i}期教师培训的通知 编号HT${i}`, m: ts("2020-01-01 08:00:00") + i * 97 })));
  }
  return lines.join("\r\n") + "\r\n";
}

const dir = tmpDir("ql-bench-ready-");
const exe = path.join(dir, path.basename(SERVER));
fs.copyFileSync(SERVER, exe);
fs.chmodSync(exe, 0o755);
fs.writeFileSync(path.join(dir, "网络版设置.ini"),
  `[server]\nlisten = 127.0.0.1\nport = 0\nbase = /so\n[tokens]\nbench = ${TOKEN}\n` +
  `[search]\npassword = ${PASSWORD}\n[limits]\nmax_manifest_mb = 512\ntimeout = 600\n`);
const server = spawn(exe, [], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
let log = "";
const port = await new Promise((ok, fail) => {
  server.stdout.on("data", (d) => {
    log += d;
    const m = log.match(/端口 (\d+)/);
    if (m) ok(Number(m[1]));
  });
  server.on("exit", (code) => fail(new Error(`the server ended (${code}):\n${log}`)));
});
const base = `http://127.0.0.1:${port}/so`;
const auth = { Authorization: "Basic " + Buffer.from("b:" + PASSWORD).toString("base64") };
try {
  // Each manifest goes up in one request, as a client sends a small one.
  for (let k = 1; k <= MACHINES; k++) {
    const form = new FormData();
    form.append("token", TOKEN);
    form.append("file", new Blob([manifest(`机房${k}`)]), `manifest-机房${k}.jsonl`);
    for (;;) {
      const reply = await fetch(`${base}/api/upload.php`, { method: "POST", body: form });
      if (reply.status === 200) break;
      if (reply.status !== 503) throw new Error(`upload refused: ${reply.status} ${await reply.text()}`);
      await new Promise((r) => setTimeout(r, 200));  // still reading its stored manifests
    }
  }
  for (const deadline = Date.now() + Number(process.env.QL_BENCH_WAIT_MS || 600000); ; ) {
    const reply = await fetch(`${base}/api/facets`, { headers: auth });
    const body = reply.status === 200 ? await reply.json() : null;
    if (Date.now() > deadline) throw new Error(`the index never held every record: ${JSON.stringify(body)}\n${log}`);
    if (body && body.machines.length === MACHINES && body.machines.every((m) => m.records === RECORDS)) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  const bytes = (await (await fetch(`${base}/`, { headers: auth })).text()).length;
  console.log(`${MACHINES} machines × ${RECORDS} records on the server; page ${bytes} characters`);
  const browser = await launch();
  const times = [];
  for (let round = 0; round < ROUNDS; round++) {
    const ctx = await newContext(browser, { httpCredentials: { username: "b", password: PASSWORD } });
    const page = await ctx.newPage();
    const started = Date.now();
    await page.goto(`${base}/`);
    await page.waitForFunction(() => !document.getElementById("q").disabled);
    await settled(page);
    times.push(Date.now() - started);
    const meta = await page.$eval("#meta", (e) => e.textContent);
    if (!meta.includes("共 ")) throw new Error(`no listing: ${meta}`);
    await ctx.close();
  }
  await browser.close();
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`ready (ms): ${times.join(", ")}; median ${sorted[Math.floor(sorted.length / 2)]}, slowest ${sorted.at(-1)}`);
} finally {
  server.kill("SIGTERM");
}
