// Queries as office staff type them, each with a judge: which documents of the corpus the user
// means. The clock of the bench stands at 2026-12-15, so 去年 is 2025 and 今年 2026. The judges
// read what a document is about (its `meta`), never what the page makes of the query.

const is = (fields) => (d) => Object.entries(fields).every(([k, v]) =>
  (v instanceof RegExp ? v.test(String(d[k] ?? "")) : typeof v === "function" ? v(d[k]) : d[k] === v));
const WORD = /^(docx?|docm|dotx?|wps|rtf)$/, SHEET = /^(xlsx?|et|csv)$/, SLIDE = /^(pptx?|dps|pps|ppsx)$/;

export const QUERIES = [
  // Sentences, as a user says them.
  ["sentence", "去年的教师培训通知", is({ topic: "教师培训", kind: "通知", year: 2025 })],
  ["sentence", "帮我找一下今年的期末考试统计表", is({ topic: "期末考试", kind: "统计表", year: 2026 })],
  ["sentence", "去年下半年科创教育的总结", is({ topic: "科创教育", kind: "总结", year: 2025, month: (m) => m >= 7 })],
  ["sentence", "前年安全教育工作计划", is({ topic: "安全教育", kind: "计划", year: 2024 })],
  ["sentence", "我要找师德师风的方案", is({ topic: "师德师风", kind: "方案" })],
  ["sentence", "请帮我查运动会秩序册", is({ topic: "运动会", t: /秩序册/ })],
  ["sentence", "关于家长会的通知", is({ topic: "家长会", kind: "通知" })],
  ["sentence", "2024年招生工作总结", is({ topic: "招生工作", kind: "总结", year: 2024 })],
  ["sentence", "今年党建工作计划", is({ topic: "党建工作", kind: "计划", year: 2026 })],
  ["sentence", "去年预算编制的报告", is({ topic: "预算编制", kind: "报告", year: 2025 })],
  ["sentence", "找一下学籍管理的请示", is({ topic: "学籍管理", kind: "请示" })],
  ["sentence", "上学期公开课的安排表", is({ topic: "公开课", kind: "安排表" })],
  ["sentence", "关于督导评估工作的报告", is({ topic: "督导评估", kind: "报告" })],
  ["sentence", "去年工会活动方案", is({ topic: "工会活动", kind: "方案", year: 2025 })],
  ["sentence", "今年的安全生产检查报告", is({ topic: "安全生产", kind: "报告" })],
  // Two words.
  ["two words", "档案整理 方案", is({ topic: "档案整理", kind: "方案" })],
  ["two words", "课题研究 纪要", is({ topic: "课题研究", kind: "纪要" })],
  ["two words", "校本研修 记录", is({ topic: "校本研修", kind: "记录" })],
  ["two words", "教学检查 通知", is({ topic: "教学检查", kind: "通知" })],
  ["two words", "成人教育 名单", is({ topic: "成人教育", kind: "名单" })],
  ["two words", "工会活动 总结", is({ topic: "工会活动", kind: "总结" })],
  ["two words", "固定资产清查 统计表", is({ topic: "固定资产清查", kind: "统计表" })],
  ["two words", "科创 通知", is({ topic: "科创教育", kind: "通知" })],
  ["two words", "师德 承诺", is({ topic: "师德师风", t: /承诺/ })],
  ["two words", "招生 实施细则", is({ topic: "招生工作", kind: "实施细则" })],
  ["two words", "合同 华信科技", is({ kind: "合同", supplier: "华信科技" })],
  ["two words", "物业 合同", is({ kind: "合同", topic: "物业服务" })],
  // A word and a type.
  ["type", "教师培训 PPT", is({ topic: "教师培训", ext: SLIDE })],
  ["type", "科创教育 pdf", is({ topic: "科创教育", ext: "pdf" })],
  ["type", "期末考试 表格", is({ topic: "期末考试", ext: SHEET })],
  ["type", "成人教育 Excel", is({ topic: "成人教育", ext: SHEET })],
  ["type", "安全教育 Word", is({ topic: "安全教育", ext: WORD })],
  ["type", "督导评估 幻灯", is({ topic: "督导评估", ext: SLIDE })],
  ["type", "运动会 照片", is({ topic: "运动会", kind: "照片" })],
  ["type", "家长会 图片", is({ topic: "家长会", kind: "照片" })],
  ["type", "科创 压缩包", is({ topic: "科创教育", kind: "压缩包" })],
  ["type", "党建工作 OFD", is({ topic: "党建工作", ext: "ofd" })],
  ["type", "运动会 视频", is({ topic: "运动会", kind: "视频" })],
  ["type", "课题 录音", is({ topic: "课题研究", kind: "录音" })],
  ["type", "学籍管理 文档", is({ topic: "学籍管理", ext: WORD })],
  // Time words.
  ["time", "2023年 师德师风", is({ topic: "师德师风", year: 2023 })],
  ["time", "去年 运动会 总结", is({ topic: "运动会", kind: "总结", year: 2025 })],
  ["time", "今年上半年 通知", is({ kind: "通知", year: 2026, month: (m) => m <= 6 })],
  ["time", "第二季度 安全教育", is({ topic: "安全教育", year: 2026, month: (m) => m >= 4 && m <= 6 })],
  ["time", "年底 工会活动", is({ topic: "工会活动", year: 2026, month: (m) => m >= 10 })],
  ["time", "2022年 课题研究 结题", is({ topic: "课题研究", year: 2022 })],
  ["time", "前年 家长会 纪要", is({ topic: "家长会", kind: "纪要", year: 2024 })],
  ["time", "2025 预算", is({ topic: "预算编制", year: 2025 })],
  // Typing slips.
  ["typo", "教师陪训通知", is({ topic: "教师培训", kind: "通知" })],
  ["typo", "安全教肓 方案", is({ topic: "安全教育", kind: "方案" })],
  // Pinyin and its initials.
  ["pinyin", "jiaoshipeixun", is({ topic: "教师培训" })],
  ["pinyin", "yundonghui", is({ topic: "运动会" })],
  ["pinyin", "huamingce", is({ kind: "花名册" })],
  ["initials", "jspx", is({ topic: "教师培训" })],
  ["initials", "hmc", is({ kind: "花名册" })],
  ["initials", "kcjy", is({ topic: "科创教育" })],
  // Fragments of a file name.
  ["fragment", "征求意见稿", is({ name: /征求意见稿/ })],
  ["fragment", "实施细则", is({ kind: "实施细则" })],
  ["fragment", "信息技术与学科融合", is({ code: "KC-01" })],
  ["fragment", "劳动教育课程开发", is({ code: "KC-02" })],
  ["fragment", "学年第一学期 期末考试", is({ topic: "期末考试", name: /第一学期/ })],
  ["fragment", "教职工花名册", is({ kind: "花名册" })],
  ["fragment", "作息时间表", is({ kind: "时间表" })],
  ["fragment", "安全生产检查 报告", is({ topic: "安全生产", kind: "报告" })],
  ["fragment", "迎检材料汇编", is({ topic: "督导评估", kind: "压缩包" })],
  ["fragment", "开题论证会", is({ kind: "录音" })],
  // People.
  ["person", "张伟", is({ person: "张伟" })],
  ["person", "王芳 职称", is({ person: "王芳", kind: "职称申报表" })],
  ["person", "李娜的年度考核", is({ person: "李娜", kind: "年度考核登记表" })],
  ["person", "刘洋个人总结", is({ person: "刘洋", kind: "总结" })],
  ["person", "赵敏 职称申报表", is({ person: "赵敏", kind: "职称申报表" })],
  // Numbers: document, contract, archive, ID and phone numbers, project codes.
  ["number", "HT20240902005", is({ code: "HT20240902005" })],
  ["number", "HT20221115003", is({ code: "HT20221115003" })],
  ["number", "档案0101037", is({ code: "档案0101037" })],
  ["number", "0101925", is({ code: "档案0101925" })],
  ["number", "青教〔2024〕13号", is({ number: "青教〔2024〕13号" })],
  ["number", "青教〔2023〕18号", is({ number: "青教〔2023〕18号" })],
  ["number", "330115198506151355", is({ person: "杨帆", kind: "职称申报表" })],
  ["number", "13978888889", is({ person: "吴强", kind: "职称申报表" })],
  ["number", "KC-01", is({ code: "KC-01" })],
  ["number", "KC-02 结题报告", is({ code: "KC-02" })],
  // English.
  ["english", "annual report", is({ about: "annual report" })],
  ["english", "training plan", is({ about: "training plan" })],
  ["english", "budget", is({ about: "budget" })],
  ["english", "Robotics", is({ about: "robotics schedule" })],
  ["english", "meeting minutes", is({ about: "meeting minutes" })],
  // One character.
  ["one char", "表", is({ name: /表/ })],
  ["one char", "册", is({ name: /册/ })],
  // Exclusions.
  ["exclude", "教师培训 通知 不要旧版", is({ topic: "教师培训", kind: "通知", name: (n) => !n.includes("旧版") })],
  ["exclude", "师德师风 方案 不要pdf", is({ topic: "师德师风", kind: "方案", ext: (e) => e !== "pdf" })],
  ["exclude", "期末考试 总结 不含副本", is({ topic: "期末考试", kind: "总结", name: (n) => !n.includes("副本") })],
  ["exclude", "运动会 不要照片", is({ topic: "运动会", kind: (k) => k !== "照片" })],
];
