// The documents of one school office's computer, made up but shaped like the real thing: folders
// by department and school year, names as staff write them (with 关于, 的, dates, versions and
// document numbers), copies of one document in several formats, contract and archive numbers,
// staff lists, photos, and a few English names. Every record carries what it is about (`meta`),
// so that the judged queries can say which documents a user means without naming paths.
//
// The same seed gives the same corpus, so figures before and after a change compare.

const TOPICS = [
  // topic as written in names, folder it is filed under, words its snippet speaks of
  ["教师培训", "教师培训", "全体教师 参加 培训 学时 计入 继续教育"],
  ["科创教育", "科创教育", "机器人 编程 创客 科技创新 竞赛 社团"],
  ["安全教育", "安全教育", "防溺水 消防 演练 交通安全 应急疏散"],
  ["师德师风", "师德师风", "师德 承诺 考核 负面清单 廉洁从教"],
  ["家长会", "家长会", "家长 家校沟通 班主任 签到 座谈"],
  ["运动会", "运动会", "田径 报名 裁判 秩序册 开幕式"],
  ["期末考试", "期末考试", "监考 考场 试卷 成绩 分析 阅卷"],
  ["招生工作", "招生工作", "招生 报名 摸底 划片 新生 入学"],
  ["学籍管理", "学籍管理", "学籍 转学 休学 注册 信息核对"],
  ["党建工作", "党建工作", "党支部 主题党日 学习 组织生活会"],
  ["工会活动", "工会活动", "工会 教职工 慰问 趣味 比赛"],
  ["预算编制", "预算决算", "预算 经费 支出 决算 财务"],
  ["固定资产清查", "资产管理", "资产 盘点 台账 报废 登记"],
  ["档案整理", "档案整理", "档案 归档 立卷 案卷 目录"],
  ["课题研究", "课题研究", "课题 开题 结题 论文 研究 成果"],
  ["成人教育", "成人教育", "成教 自考 函授 学员 报名"],
  ["校本研修", "校本研修", "研修 教研组 听课 评课 集体备课"],
  ["公开课", "公开课", "公开课 示范课 教学 展示 观摩"],
  ["教学检查", "教学检查", "教案 作业 检查 反馈 整改"],
  ["督导评估", "督导评估", "督导 评估 自评 指标 迎检"],
];
const KINDS = ["通知", "方案", "总结", "计划", "报告", "名单", "记录", "纪要", "请示", "统计表", "安排表", "实施细则"];
const VERSIONS = ["", "", "", "", "（终稿）", "（修改稿）", "（定稿）", "征求意见稿", "-旧版", "(1)", "副本"];
const DEPTS = ["教务处", "办公室", "科研室", "德育处", "总务处", "档案室", "财务室", "成教部", "工会", "团委"];
const PEOPLE = ["张伟", "王芳", "李娜", "刘洋", "陈静", "杨帆", "赵敏", "黄磊", "周婷", "吴强", "徐丽", "孙浩"];
const SUPPLIERS = ["华信科技", "明德文具", "安达物业", "新创教育装备", "联合印务", "恒通电脑"];
const ITEMS = ["办公用品", "物业服务", "实验器材", "教学电脑", "图书", "校服"];
const PROSE = ("根据 上级 文件 精神 为 进一步 加强 我校 全体 工作 开展 组织 落实 要求 各 部门 认真 做好 " +
  "有关 事项 如下 时间 地点 参加 人员 主要 内容 具体 安排 请 按时 完成 报送 联系人 特此 学校 " +
  "教育局 年级组 教研组 领导小组 负责 检查 指导 提高 质量 推进 发展 服务 管理 规范 建设").split(" ");

const DOC_FORMATS = [["docx", 8], ["doc", 4], ["wps", 2], ["pdf", 4], ["rtf", 1], ["ofd", 1]];
const SHEET_FORMATS = [["xlsx", 5], ["xls", 3], ["et", 1], ["csv", 1]];
const SLIDE_FORMATS = [["pptx", 4], ["ppt", 2], ["dps", 1]];

function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Seconds of a local time in UTC+8, the zone the bench opens the page in.
function at(y, mo, d, h = 10) {
  return Date.UTC(y, mo - 1, d, h - 8, 0, 0) / 1000;
}

// The calendar date of a time in UTC+8, read with the UTC getters.
function localDate(m) { return new Date((m + 8 * 3600) * 1000); }

export function makeCorpus(seed = 26) {
  const r = rng(seed);
  const pick = (xs) => xs[Math.floor(r() * xs.length)];
  const weighted = (pairs) => {
    let x = r() * pairs.reduce((s, [, w]) => s + w, 0);
    for (const [v, w] of pairs) if ((x -= w) < 0) return v;
    return pairs[0][0];
  };
  const prose = (words, n) => {
    const out = [];
    while (out.join("").length < n) out.push(r() < 0.35 ? pick(words) : pick(PROSE));
    return out.join(r() < 0.5 ? "" : "，");
  };
  const records = [];
  const add = (dir, name, meta, { t = "", m, s } = {}) => {
    const dot = name.lastIndexOf(".");
    const e = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
    records.push({
      rec: { p: dir + "\\" + name, n: name, e, s: s || Math.floor(8000 + r() * 900000), m, t },
      meta: { ...meta, ext: e, year: localDate(m).getUTCFullYear(), month: localDate(m).getUTCMonth() + 1, dir, name, t },
    });
  };

  // Working documents: each topic, each year, several kinds, filed by department and year.
  for (let year = 2019; year <= 2026; year++) {
    for (const [topic, folder, words] of TOPICS) {
      const dept = pick(DEPTS);
      const kinds = KINDS.filter((k, i) => i < 5 || r() < 0.4);
      for (const kind of kinds) {
        const sheet = /表|名单/.test(kind);
        const month = 1 + Math.floor(r() * 12);
        const m = at(year, month, 1 + Math.floor(r() * 27), 8 + Math.floor(r() * 9));
        const style = r();
        let stem;
        if (style < 0.3) stem = `关于${year}年${topic.replace(/工作$/, "")}工作的${kind}`;
        else if (style < 0.55) stem = `${year}年${topic}${kind}`;
        else if (style < 0.75) stem = `${dept}${topic}${kind}`;
        else if (style < 0.9) stem = `${year}-${year + 1}学年第${r() < 0.5 ? "一" : "二"}学期${topic}${kind}`;
        else stem = `${topic}${kind}`;
        stem += pick(VERSIONS);
        const dir = `D:\\${dept}\\${year}年\\${folder}`;
        const t = `${stem.replace(/（.*）|\(1\)|副本|-旧版/g, "")} ${prose(words.split(" "), 60 + r() * 100)}`;
        const meta = { topic, kind, dept, group: dir + "\\" + stem };
        const main = sheet ? weighted(SHEET_FORMATS) : weighted(DOC_FORMATS);
        add(dir, `${stem}.${main}`, meta, { t, m });
        // Copies: the same document saved again in other formats, beside the first.
        if (!sheet && r() < 0.3) {
          for (const ext of ["doc", "pdf", "wps"].filter((x) => x !== main && r() < 0.5)) {
            add(dir, `${stem}.${ext}`, meta, { t, m: m + 3600 });
          }
        }
        // Slides for some reports and trainings.
        if (/总结|报告|方案/.test(kind) && r() < 0.15) {
          add(dir, `${stem}汇报.${weighted(SLIDE_FORMATS)}`, { ...meta, kind: kind + "汇报" },
            { t: `${topic}${kind}汇报 ${prose(words.split(" "), 40)}`, m: m + 86400 });
        }
      }
    }
  }

  // Dispatched documents with their numbers (文号).
  for (let k = 1; k <= 40; k++) {
    const year = 2021 + (k % 6);
    const [topic, , words] = TOPICS[k % TOPICS.length];
    const number = `青教〔${year}〕${k + 10}号`;
    const name = `${number}关于做好${topic.replace(/工作$/, "")}工作的通知.${k % 3 ? "pdf" : "ofd"}`;
    add("D:\\办公室\\收文\\" + year, name, { topic, kind: "通知", number, dept: "办公室" },
      { t: `${number} 各学校：${prose(words.split(" "), 120)}`, m: at(year, 1 + (k % 12), 3 + (k % 20)) });
  }

  // Contracts, numbered HT + date + serial.
  for (let k = 0; k < 30; k++) {
    const year = 2020 + (k % 7), month = 1 + ((k * 5) % 12), day = 1 + ((k * 7) % 27);
    const code = `HT${year}${String(month).padStart(2, "0")}${String(day).padStart(2, "0")}${String(k + 1).padStart(3, "0")}`;
    const supplier = SUPPLIERS[k % SUPPLIERS.length], item = ITEMS[(k * 5) % ITEMS.length];
    add(`D:\\总务处\\合同协议\\${year}年`, `${code}-${supplier}${item}采购合同.${k % 4 ? "pdf" : "docx"}`,
      { topic: item, kind: "合同", code, supplier },
      { t: `合同编号：${code} 甲方：本校 乙方：${supplier} ${item}采购 金额 付款方式 验收`, m: at(year, month, day) });
  }

  // Archive boxes scanned to PDF, named by their archive number.
  for (let k = 0; k < 30; k++) {
    const code = `档案${String(101000 + k * 37).padStart(7, "0")}`;
    add("E:\\档案室\\扫描件", `${code}.pdf`, { kind: "档案", code },
      { t: `案卷 ${2000 + (k % 20)}年 文书档案 永久 卷内目录`, m: at(2022, 3 + (k % 9), 1 + k % 28) });
  }

  // Staff: one folder of forms per person, with ID and phone numbers in the text.
  PEOPLE.forEach((person, k) => {
    const id = `3301${String(10 + k)}19${80 + k}0${1 + (k % 9)}1${k}${String(100 + k * 7).slice(-3)}${k % 10}`.slice(0, 18);
    const phone = `139${String(10000000 + k * 7654321).slice(-8)}`;
    const dir = `D:\\办公室\\人事\\${person}`;
    add(dir, `${person}-职称申报表.xlsx`, { person, kind: "职称申报表", id, phone },
      { t: `姓名 ${person} 身份证号 ${id} 联系电话 ${phone} 申报 职称 中级`, m: at(2024 + (k % 3), 5, 10 + k) });
    add(dir, `${person}-年度考核登记表.docx`, { person, kind: "年度考核登记表" },
      { t: `姓名 ${person} 年度考核 优秀 合格 述职`, m: at(2025, 12, 1 + k) });
    if (k % 2) add(dir, `${person}个人总结.docx`, { person, kind: "总结" }, { t: `${person} 本学年 个人工作总结 教学 德育`, m: at(2026, 7, 1 + k) });
  });
  add("D:\\办公室\\人事", "教职工花名册.xls", { kind: "花名册" },
    { t: "序号 姓名 性别 出生年月 身份证号 学历 职称 " + PEOPLE.join(" "), m: at(2026, 9, 3) });
  add("D:\\办公室\\人事", "2025年教职工花名册.xlsx", { kind: "花名册" },
    { t: "序号 姓名 性别 出生年月 学历 职称 " + PEOPLE.slice(0, 8).join(" "), m: at(2025, 9, 2) });

  // Photos of events, named by the camera.
  for (const [event, year] of [["运动会", 2025], ["毕业典礼", 2026], ["科技节", 2024], ["家长会", 2025]]) {
    for (let k = 0; k < 12; k++) {
      add(`D:\\照片\\${year}${event}`, `IMG_${year}${String(1000 + k * 13)}.jpg`, { topic: event, kind: "照片" },
        { t: "", m: at(year, 5, 10, 9 + (k % 8)), s: 2000000 + k * 1000 });
    }
    add(`D:\\照片\\${year}${event}`, `${event}视频.mp4`, { topic: event, kind: "视频" }, { t: "", m: at(year, 5, 10) });
  }

  // A few English names, as exported from other systems or sent by partners.
  const english = [
    ["Annual Report 2024.docx", "annual report", 2025], ["training plan 2025.pptx", "training plan", 2025],
    ["budget_2025_final.xlsx", "budget", 2025], ["Robotics Club Schedule.pdf", "robotics schedule", 2024],
    ["meeting-minutes-0315.docx", "meeting minutes", 2026], ["Teacher Training Handbook.pdf", "teacher training", 2023],
  ];
  for (const [name, about, year] of english) {
    add("D:\\共享文件\\English", name, { kind: "english", about }, { t: about + " school office", m: at(year, 3, 15) });
  }
  // Archives and installers that hold nothing searchable but their names.
  add("D:\\桌面备份", "2024年科创社团资料.zip", { topic: "科创教育", kind: "压缩包" }, { t: "", m: at(2024, 12, 30) });
  add("D:\\桌面备份", "迎检材料汇编.rar", { topic: "督导评估", kind: "压缩包" }, { t: "", m: at(2025, 11, 20) });
  add("D:\\科研室\\录音", "课题开题论证会录音.mp3", { topic: "课题研究", kind: "录音" }, { t: "", m: at(2025, 4, 2) });
  add("D:\\教务处\\课表", "课程表.xlsx", { kind: "课程表" }, { t: "星期一 语文 数学 英语", m: at(2026, 9, 1) });
  add("D:\\教务处\\课表", "作息时间表.docx", { kind: "时间表" }, { t: "早读 第一节 午休", m: at(2026, 9, 1) });
  add("D:\\总务处\\安全生产", "安全生产检查报告.docx", { topic: "安全生产", kind: "报告" },
    { t: "安全生产检查 隐患 整改 消防器材", m: at(2026, 6, 12) });
  add("D:\\总务处\\安全生产", "安全生产检查记录表.xls", { topic: "安全生产", kind: "记录" },
    { t: "检查日期 检查人 隐患", m: at(2026, 6, 12) });
  add("D:\\科研室\\课题研究\\结题", "KC-01 信息技术与学科融合课题结题报告.docx", { topic: "课题研究", kind: "结题报告", code: "KC-01" },
    { t: "课题编号 KC-01 结题 研究成果", m: at(2025, 6, 30) });
  add("D:\\科研室\\课题研究\\结题", "KC-02 劳动教育课程开发课题结题报告.docx", { topic: "课题研究", kind: "结题报告", code: "KC-02" },
    { t: "课题编号 KC-02 结题 研究成果", m: at(2025, 6, 30) });
  return records;
}
