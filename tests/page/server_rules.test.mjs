// The server's search rules against the page: the same manifests go to the offline page and to
// the rules (and, uploaded, to a running server), the page reads each query and its reading goes
// to the rules (and the server's search endpoint), and all must give the same mode, total, pages
// and first page of results, entry for entry and in order.

import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOST, launch, newContext, rec, runBuilder, tmpDir, ts } from "./harness.mjs";
import { MACHINES, OTHER } from "./corpus.mjs";
import { makeCorpus } from "../../bench/relevance/corpus.mjs";
import { QUERIES } from "../../bench/relevance/queries.mjs";

// The network server, built beside the executable.
const SERVER = process.env.QL_SERVER_BINARY ||
  path.join(path.dirname(process.env.QL_BINARY || ""), "青鸾书匣网络版");
const SERVER_TOKEN = "rules-token-5Jq";
const SERVER_PASSWORD = "rules-pw-8Kd";

// The rules' command-line front, built beside the executable by the test build.
const CHECK = process.env.QL_RULES_CHECK ||
  path.join(path.dirname(process.env.QL_BINARY || ""), "search_rules_check");

// A machine whose records try the edges of lower-casing, measuring and ordering: final sigma,
// a capital that lowers to two characters, characters beyond the BMP (which sort by their
// surrogates in the page) beside one above U+E000, a name that is not the path's last part, a
// path without a folder, no extension, ties of time and size, and snippets left blank.
const EDGE = "LI-PC";
const EDGE_RECORDS = [
  rec("F:\\ΟΔΥΣΣΕΑΣ\\ΝΟΜΟΣ.docx", { t: "ΝΟΜΟΣ ΚΑΙ ΤΑΞΗ", m: ts("2024-02-01 08:00:00"), s: 700 }),
  rec("F:\\İstanbul\\İZMİR rapor.txt", { t: "İZMİR", m: ts("2024-02-01 08:00:00"), s: 700 }),
  rec("F:\\杂\\𠀀文件.txt", { t: "生僻字 😀 笑脸", m: ts("2024-02-01 08:00:00"), s: 700 }),
  rec("F:\\杂\\\uF900文件.txt", { t: "兼容汉字", m: ts("2024-02-01 08:00:00"), s: 700 }),
  rec("F:\\杂\\ｚ全角文件.txt", { t: "全角字母", m: ts("2024-02-01 08:00:00"), s: 700 }),
  // Capitals beyond ASCII, among Chinese: full-width, Cyrillic, a Roman numeral.
  rec("F:\\杂\\Ｚ大写全角.txt", { t: "ДОКЛАД Ⅻ", m: ts("2024-03-01 08:00:00"), s: 700 }),
  rec("F:\\ДОКЛАДЫ\\第Ⅻ章.txt", { t: "", m: ts("2024-03-02 08:00:00"), s: 700 }),
  { ...rec("F:\\杂\\x.docx", { t: "别名文件 教师培训", m: ts("2025-03-03 08:00:00") }), n: "另名 教师培训.docx" },
  // The page keeps the first 200 characters of a snippet: a word after them is not found.
  rec("F:\\杂\\长文.txt", { t: "前言".repeat(100) + " 结尾词", m: ts("2024-02-01 08:00:00") }),
  rec("README2", { t: "", m: ts("2023-01-01 00:00:00"), s: 1 }),
  rec("F:\\Share\\Report FINAL.DOCX", { t: "Quarterly REPORT", m: ts("2025-12-31 23:59:59"), s: 4096 }),
  rec("F:\\Share\\Makefile", { t: "", m: ts("2026-01-01 00:00:00"), s: 4096 }),
  rec("F:\\Share\\makefile.bak", { t: "", m: ts("2026-01-01 00:00:00"), s: 4096 }),
  // A word found as itself where it earns what its pinyin earns elsewhere: the older one must
  // stay behind the newer pinyin hits.
  rec("F:\\tongzhi\\会议.txt", { t: "tongzhi list", m: ts("2019-01-01 08:00:00") }),
  rec("F:\\教务处\\2024年\\教师培训\\教师培训通知.docx", { t: "", m: ts("2024-09-01 08:00:00") }),
  rec("F:\\教务处\\2024年\\教师培训\\教师培训通知.pdf", { t: "", m: ts("2024-09-01 08:00:00") }),
];

function writeManifests() {
  const dir = tmpDir("ql-pt-rules-");
  const inbox = path.join(dir, "manifests");
  fs.mkdirSync(inbox);
  const write = (file, machine, records) => {
    const header = { machine, scanned_at: "2026-12-14 09:00:00", roots: ["D:\\"], tool: "quorrin 1.3" };
    fs.writeFileSync(path.join(inbox, `manifest-${file}.jsonl`),
      [header, ...records].map((o) => JSON.stringify(o) + "\r\n").join(""));
  };
  write(HOST, HOST, makeCorpus().map((x) => x.rec));
  write(OTHER, OTHER, MACHINES[1].records);
  write(EDGE, EDGE, EDGE_RECORDS);
  fs.writeFileSync(path.join(dir, "set.ini"), "[scan]\nroots = \nquick = 0\n");
  return { dir, own: path.join(inbox, `manifest-${HOST}.jsonl`), inbox };
}

// Each search: [query, machine, year, type, sort, page].
const SEARCHES = [
  // The relevance set as users type them, and the page's own examples.
  ...QUERIES.map(([, q]) => [q, "", "", "", "", 1]),
  ...["去年科创培训方案", "禾氏 族谱", "2026年 师德 证明", "学时学分 名单 表格", "成人教育 总结 不要旧版"]
    .map((q) => [q, "", "", "", "", 1]),
  // Pinyin, initials and Latin words in capitals.
  ["JiaoShi", "", "", "", "", 1], ["jspx tongzhi", "", "", "", "", 1], ["kcjy 2024", "", "", "", "", 1],
  ["jspx 通知", "", "", "", "", 1], ["tongzhi", "", "", "", "", 1], ["tongzhi 教师", "", "", "", "", 1], ["peixun 2024年", "", "", "", "", 1],
  ["xian", "", "", "", "", 1], ["a", "", "", "", "", 1], ["zh", "", "", "", "", 1],
  ["REPORT final", "", "", "", "", 1], ["report", "", "", "", "time", 1], ["makefile", "", "", "", "name", 1],
  // One character, codes, folders and the joins of folder and name.
  ["册", OTHER, "", "", "", 1], ["表", "", "", "", "name", 2], ["z", "", "", "", "", 1], ["ｚ", "", "", "", "", 1], ["доклад", "", "", "", "", 1], ["ⅻ", "", "", "", "", 1], ["第ⅻ章", "", "", "", "", 1],
  ["KC-01", "", "", "", "size", 1], ["KC-01 kc-01 结题", "", "", "", "", 1], ["结尾词", "", "", "", "", 1],
  ["前言", "", "", "", "", 1], ["HT2024", "", "", "", "", 1], ["F:\\杂", "", "", "", "", 1],
  ["杂\\另名", "", "", "", "", 1], ["教务处\\2024年", "", "", "", "time_asc", 1], ["另名", "", "", "", "", 1],
  // Case that lowers in context or into more characters; characters beyond the BMP.
  ["ΝΟΜΟΣ", "", "", "", "", 1], ["νομοσ", "", "", "", "", 1], ["İZMİR", "", "", "", "", 1], ["izmir", "", "", "", "", 1],
  ["😀", "", "", "", "", 1], ["𠀀", "", "", "", "", 1], ["文件", EDGE, "", "", "name", 1],
  // Exclusions, with and without other words.
  ["不要旧版", "", "", "", "", 1], ["通知 不要pdf 不含2024", "", "", "", "", 1], ["合同 排除华信科技", "", "", "", "size", 1],
  // Years, periods and type words against the dropdowns.
  ["去年 通知", "", "2024", "", "", 1], ["通知", "", "2024", "", "", 1], ["方案", "", "", "pdf", "", 1],
  ["方案 word", "", "", "excel", "", 1], ["总结 PPT", "", "", "", "time_asc", 1], ["图片", "", "", "", "size", 1],
  ["上半年 名单", "", "2025", "", "", 1], ["第四季度 总结", "", "", "word", "name", 1],
  // No words: the filters and every sort, deep pages and pages out of range.
  ["", "", "", "", "", 1], ["", "", "", "", "", 3], ["", "", "", "", "", 9999], ["", "", "", "", "time_asc", 2],
  ["", "", "", "", "name", 1], ["", "", "", "", "name", 5], ["", "", "", "", "size", 1], ["", "", "", "", "time", 0],
  ["", OTHER, "", "", "", 1], ["", EDGE, "", "", "name", 1], ["", "", "2025", "", "", 2], ["", "", "", "word", "size", 1],
  ["", "", "", "无", "", 1], ["", "", "", "jpg", "time_asc", 1], ["", EDGE, "2024", "", "", 1],
  // Words against sorts, machines and pages.
  ["教师培训", "", "", "", "", 2], ["教师培训", "", "", "", "name", 1], ["教师培训", "", "", "", "size", 1],
  ["方案", "", "", "", "time", 1], ["教师培训", "", "", "", "time_asc", 3], ["教师培训", "", "", "", "bogus", 1],
  ["教师培训", EDGE, "", "", "", 1], ["通知", HOST, "2025", "word", "", 1], ["总结", "", "", "", "", 999],
  ["安全教育 计划 不要旧版", "", "", "", "", 2], ["科创", "", "", "archive", "", 1],
  // No entry holds every word: OR, and OR with nothing.
  ["运动会 家长会 毕业典礼", "", "", "", "", 1], ["不存在的词语", "", "", "", "", 1], ["qqqq", "", "", "", "", 1],
];

// The worker holds every entry and the index; the page's own thread holds only its first rows.
let browser, engine, manifests;

before(async () => {
  manifests = writeManifests();
  const built = runBuilder(manifests.dir);
  browser = await launch();
  const ctx = await newContext(browser);
  const page = await ctx.newPage();
  await page.goto(built.url);
  await page.waitForFunction(() => typeof ENGINE !== "undefined" && ENGINE.indexed, null, { polling: 50 });
  [engine] = page.workers();
  assert.ok(engine, "the page runs its searches in a worker");
});

after(async () => { await browser?.close(); });

// What the page answers for each search, by the path it takes (the index, once it is in) and
// by the scan of every entry's texts, with the reading it would send.
function pageAnswers(searches) {
  return engine.evaluate((list) => list.map(([q, mc, year, ext, sort, pg]) => {
    const shown = (r) => ({ mode: r.p.mode, total: r.total, pages: r.pages, page: r.page,
      items: r.items.map((f) => [f.mc, f.p, f.n, f.e, f.s, f.m, f.t]) });
    const reading = readingOf(parseQuery(q), year, ext);
    return { reading, text: readingText(reading),
      indexed: shown(search(q, mc, year, ext, sort, pg)), scanned: shown(search(q, mc, year, ext, sort, pg, false)) };
  }), searches);
}

// readings: the texts of the readings, as a search request carries them.
function rulesAnswers(searches, readings) {
  assert.ok(fs.existsSync(CHECK), `the test build makes ${CHECK}`);
  const input = searches.map(([, mc, , , sort, pg], k) =>
    JSON.stringify({ reading: readings[k], machine: mc, sort, page: pg })).join("\n") + "\n";
  const run = spawnSync(CHECK, [manifests.own, manifests.inbox], { input, encoding: "utf8", maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split("\n").map((line) => JSON.parse(line));
}

test("the server's rules give the page's mode, total and first page for every search", async () => {
  assert.ok(SEARCHES.length >= 100);
  const answers = await pageAnswers(SEARCHES);
  const rules = rulesAnswers(SEARCHES, answers.map((a) => a.text));
  const label = ([q, mc, year, ext, sort, pg]) => JSON.stringify({ q, mc, year, ext, sort, pg });
  let hits = 0;
  SEARCHES.forEach((s, k) => {
    const { indexed, scanned, text } = answers[k];
    assert.ok(text, `${label(s)}: the reading is too long to send`);
    // The page's two ways of searching agree, or there would be no one answer to compare with.
    assert.deepEqual(scanned, indexed, `the page's index and scan differ for ${label(s)}`);
    assert.deepEqual(rules[k], indexed, `the server differs from the page for ${label(s)}`);
    if (indexed.total > 0) hits++;
  });
  // The comparison means something only where the page found things.
  assert.ok(hits >= SEARCHES.length * 0.8, `${hits} of ${SEARCHES.length} searches found something`);
});

test("the rules refuse readings they cannot follow, with a message for the user", async () => {
  const [{ reading: good, indexed }] = await pageAnswers([["jspx 通知", "", "", "", "", 1]]);
  const bad = [
    { ...good, v: 2 },
    { ...good, groups: Array.from({ length: 11 }, (x, k) => ["词" + k]), spelt: Array(11).fill(null) },
    { ...good, groups: [["长".repeat(129)], ["通知"]] },
    { ...good, groups: [[""], ["通知"]] },
    { ...good, spelt: [null] },
    { ...good, spelt: [{ ways: ["jiao shi"], initials: true }, null] },
    { ...good, spelt: [{ ways: ["qqq"], initials: false }, null] },
    { ...good, spelt: [{ ways: [], initials: false }, null] },
    { ...good, time: [0, "x"] },
    { ...good, exclude: Array(17).fill("旧版") },
    { ...good, types: "pdf" },
    { ...good, groups: [["通知", "公告 ".repeat(900)]] },
  ];
  const answers = rulesAnswers(bad.map(() => ["", "", "", "", "", 1]), bad.map((r) => JSON.stringify(r)));
  answers.forEach((a, k) => assert.match(a.error || "", /[\u4e00-\u9fff]/, `reading ${k} was taken: ${JSON.stringify(a).slice(0, 200)}`));
  // The reading they were made from is taken, and finds what the page finds.
  const [ok] = rulesAnswers([["", "", "", "", "", 1]], [JSON.stringify(good)]);
  assert.deepEqual(ok, indexed);
});

// A server in a folder of its own, listening on any free port, with the test's manifests
// uploaded as a client uploads them; resolves once its index holds every record.
async function startServer(t) {
  const dir = tmpDir("ql-pt-server-");
  const exe = path.join(dir, path.basename(SERVER));
  fs.copyFileSync(SERVER, exe);
  fs.chmodSync(exe, 0o755);
  fs.writeFileSync(path.join(dir, "网络版设置.ini"), [
    "[server]", "listen = 127.0.0.1", "port = 0", "base = /so", "data = data", "",
    "[tokens]", `test = ${SERVER_TOKEN}`, "", "[search]", `password = ${SERVER_PASSWORD}`, ""].join("\n"));
  const proc = spawn(exe, [], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  t.after(() => proc.kill("SIGTERM"));
  let output = "";
  const port = await new Promise((resolve, reject) => {
    const seen = (chunk) => {
      output += chunk;
      const m = output.match(/端口 (\d+)/);
      if (m) resolve(Number(m[1]));
    };
    proc.stdout.on("data", seen);
    proc.stderr.on("data", seen);
    proc.on("exit", (code) => reject(new Error(`the server ended (${code}):\n${output}`)));
  });
  const base = `http://127.0.0.1:${port}/so`;
  const files = fs.readdirSync(manifests.inbox).filter((f) => f.endsWith(".jsonl"));
  const counts = {};
  for (const file of files) {
    const bytes = fs.readFileSync(path.join(manifests.inbox, file));
    const lines = bytes.toString("utf8").split("\r\n").filter((l) => l);
    counts[JSON.parse(lines[0]).machine] = lines.length - 1;
    const form = new FormData();
    form.append("token", SERVER_TOKEN);
    form.append("file", new Blob([bytes]), file);
    for (const deadline = Date.now() + 120000; ; ) {
      const reply = await fetch(`${base}/api/upload.php`, { method: "POST", body: form });
      if (reply.status !== 503) {
        assert.equal(reply.status, 200, await reply.text());
        break;
      }
      assert.ok(Date.now() < deadline, `the server never took uploads:\n${output}`);
      await new Promise((r) => setTimeout(r, 100));  // still reading its stored manifests
    }
  }
  const auth = { Authorization: "Basic " + Buffer.from("t:" + SERVER_PASSWORD).toString("base64") };
  const get = async (what) => {
    const reply = await fetch(`${base}/api/${what}`, { headers: auth });
    return { status: reply.status, body: await reply.json() };
  };
  for (const deadline = Date.now() + 120000; ; ) {
    const { status, body } = await get("facets");
    const held = status === 200 ? Object.fromEntries(body.machines.map((m) => [m.name, m.records])) : {};
    if (JSON.stringify(Object.entries(held).sort()) === JSON.stringify(Object.entries(counts).sort())) break;
    assert.ok(Date.now() < deadline, `the index never held every record:\n${output}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return { get, output: () => output };
}

test("the server's search endpoint gives the page's mode, total and first page", async (t) => {
  if (!fs.existsSync(SERVER)) return t.skip(`no server at ${SERVER}`);
  const server = await startServer(t);
  const answers = await pageAnswers(SEARCHES);
  const label = ([q, mc, year, ext, sort, pg]) => JSON.stringify({ q, mc, year, ext, sort, pg });
  assert.ok(SEARCHES.length >= 100);
  // Searches whose answer differs from the page's, or that the server marks as partial.
  const differ = [];
  for (const [k, s] of SEARCHES.entries()) {
    const [, mc, , , sort, pg] = s;
    const query = new URLSearchParams({ r: answers[k].text, machine: mc, sort, page: String(pg) });
    const { status, body } = await server.get(`search?${query}`);
    assert.equal(status, 200, `${label(s)}: ${JSON.stringify(body)}`);
    assert.deepEqual(JSON.parse(answers[k].text), body.reading);
    const shown = { mode: body.mode, total: body.total, pages: body.pages, page: body.page,
      items: body.items.map((f) => [f.mc, f.p, f.n, f.e, f.s, f.m, f.t]) };
    if (body.partial || JSON.stringify(shown) !== JSON.stringify(answers[k].indexed)) differ.push(label(s));
  }
  assert.deepEqual(differ, []);
});
