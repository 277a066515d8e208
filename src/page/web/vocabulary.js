// ---------------------------------------------------------------------------
// Vocabulary that lives in the page (the payload brings synonyms, stop words and categories)
// ---------------------------------------------------------------------------

// Names of the type dropdown; any other extension is shown upper-cased.
const EXT_NAMES = {
  docx: "Word 文档", doc: "Word 文档",
  xlsx: "Excel 表格", xls: "Excel 表格",
  pptx: "PPT 演示", ppt: "PPT 演示",
  pdf: "PDF",
  jpg: "图片", jpeg: "图片", png: "图片",
  txt: "文本", md: "文本",
  zip: "压缩包", rar: "压缩包", "7z": "压缩包",
  wps: "WPS 文档",
  mp4: "视频",
  mp3: "音频",
  csv: "CSV 表格",
  html: "网页",
};

// Type words of a query, tried in this order; 压缩包 must come before 压缩 so it is consumed whole.
const EXT_WORDS = [
  ["word", "docx"], ["文档", "docx"], ["表格", "xlsx"], ["excel", "xlsx"],
  ["幻灯", "pptx"], ["ppt", "pptx"], ["演示", "pptx"], ["pdf", "pdf"],
  ["图片", "jpg"], ["照片", "jpg"], ["截图", "png"],
  ["压缩包", "zip"], ["压缩", "zip"], ["视频", "mp4"],
];

// Relative years, tried in this order; the first one found is the year.
const YEAR_WORDS = [["前年", -2], ["去年", -1], ["今年", 0], ["明年", 1]];

// Period words with their first and last month, tried in this order.
const PERIODS = [
  ["上半年", 1, 6], ["下半年", 7, 12],
  ["第一季度", 1, 3], ["第二季度", 4, 6], ["第三季度", 7, 9], ["第四季度", 10, 12],
  ["年初", 1, 3], ["年底", 10, 12], ["年末", 10, 12],
];

// The domain dictionary that cuts runs of Chinese into search terms.
const DICT = [
  "工作方案", "实施方案", "活动方案", "培训方案", "考核方案", "调研报告", "情况汇报", "工作总结",
  "会议纪要", "教师资格", "定期注册", "学分认定", "学时登记", "科技创新", "教育科研", "成人教育",
  "档案管理", "继续教育", "项目管理", "师德考核", "禾氏宗祠", "桐公世系",
  "花名册", "公开课", "示范课", "优质课", "通知单", "告知书", "责任书", "承诺书", "申请书", "证明书",
  "科创", "培训", "方案", "计划", "规划", "总结", "汇报", "通知", "公告", "考核", "考评", "师德",
  "师风", "学时", "学分", "继教", "档案", "归档", "成教", "成人", "教育", "科研", "课题", "教研",
  "族谱", "家谱", "宗谱", "世系", "禾氏", "桐公", "宗祠", "证明", "证书", "名单", "名册", "绩效",
  "预算", "决算", "财务", "投资", "基金", "股票", "请示", "批复", "报告", "表格", "统计", "申报",
  "评审", "验收", "结题", "注册", "材料", "活动", "开展", "策略", "分析", "调研", "检查", "督导",
  "评比", "竞赛", "比赛", "展示", "观摩", "课件", "教案", "学案", "试卷", "成绩", "招生", "学籍",
  "转学", "毕业", "开学", "期末", "春季", "秋季", "年度", "学期", "月份", "记录", "台账", "日志",
  "清单", "明细", "附件", "附表", "正文", "合同", "协议",
];
const DICT_SET = new Set(DICT);
// Longest first, so that segmentLong takes 培训方案 before 培训. The sort is stable.
const DICT_BY_LEN = DICT.slice().sort((a, b) => b.length - a.length);

// Words after which the rest of the token is excluded.
const EXCLUDE_RE = /(不要|不含|排除|除了|不包括)\s*([^\s，,、]+)/g;

// Politeness around a search word: 请帮我查 loses only 请, the longest leading particle that fits.
const LEAD_PARTICLES = ["帮我找", "帮我查", "我要找", "帮我", "麻烦", "我想", "我要", "请"]
  .sort((a, b) => b.length - a.length);
const TRAIL_PARTICLES = ["一下", "吧", "呢", "啊", "吗"];

// Punctuation read as a space between words. Kept as a string: quote characters inside a regular
// expression literal would confuse the builder's brace count of this script.
const PUNCT = "，,。？?！!：:、；;\"“”'’";

const MAX_MAIN = 10;             // main terms kept, longest first
const SYN_FOR = 3;               // main terms whose synonyms join the search
const SEGMENTS = 4;              // pieces cut from one long run at most

