// ---------------------------------------------------------------------------
// Vocabulary that lives in the page (the payload brings synonyms, stop words and categories)
// ---------------------------------------------------------------------------

// Kinds of file: what the type dropdown offers and what a type word in a query means. A user who
// asks for a Word file means the .doc, .wps and .rtf copies as much as the .docx.
const KINDS = [
  ["word", "Word 文档", ["docx", "doc", "docm", "dotx", "dot", "dotm", "wps", "wpt", "rtf"]],
  ["excel", "Excel 表格", ["xlsx", "xls", "xlsm", "xltx", "xlt", "et", "ett", "csv"]],
  ["ppt", "PPT 演示", ["pptx", "ppt", "pptm", "ppsx", "pps", "potx", "pot", "dps", "dpt"]],
  ["pdf", "PDF", ["pdf"]],
  ["ofd", "OFD 版式", ["ofd"]],
  ["image", "图片", ["jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic"]],
  ["video", "视频", ["mp4", "avi", "mov", "wmv", "mkv", "flv", "mpg", "mpeg"]],
  ["audio", "音频", ["mp3", "wav", "wma", "m4a", "aac", "flac", "amr"]],
  ["archive", "压缩包", ["zip", "rar", "7z", "tar", "gz"]],
  ["text", "文本", ["txt", "md"]],
  ["web", "网页", ["html", "htm", "mht", "mhtml"]],
].map(([key, label, exts]) => ({ key, label, exts }));
const KIND_BY_KEY = new Map(KINDS.map((k) => [k.key, k]));
const KIND_OF_EXT = new Map(KINDS.flatMap((k) => k.exts.map((e) => [e, k])));

// Type words of a query and the kind each names, tried in this order; 压缩包 must come before 压缩
// so it is consumed whole. A word in Latin letters counts only standing alone: "word" in
// "password" names no type.
const TYPE_WORDS = [
  ["word", "word"], ["文档", "word"], ["表格", "excel"], ["excel", "excel"],
  ["幻灯", "ppt"], ["ppt", "ppt"], ["演示", "ppt"], ["pdf", "pdf"], ["版式", "ofd"], ["ofd", "ofd"],
  ["图片", "image"], ["照片", "image"], ["截图", "image"],
  ["压缩包", "archive"], ["压缩", "archive"], ["视频", "video"], ["音频", "audio"], ["录音", "audio"],
].map(([word, kind]) => [new RegExp(/^[a-z]/.test(word) ? "(?<![a-z0-9])" + word + "(?![a-z0-9])" : word, "gi"), KIND_BY_KEY.get(kind)]);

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
  // Words of school and office work beyond the domain's own, so that a run such as 教职工花名册 or
  // 安全生产检查 is cut into the words a file name holds.
  "教师", "学生", "教职工", "家长", "家长会", "班主任", "运动会", "秩序册", "安全", "安全教育", "党建",
  "党支部", "工会", "会议", "会议记录", "纪要", "督导", "评估", "资产", "固定资产", "清查",
  "考试", "期中", "期末考试", "安排", "安排表", "统计表", "登记表", "申报表", "申请表", "报名表",
  "一览表", "汇总表", "细则", "实施细则", "制度", "汇编", "职称", "个人", "年度考核", "述职", "研修",
  "校本研修", "课程", "课程表", "作息", "监考", "采购", "经费", "报销", "申请", "承诺", "整改",
  "自查", "迎检", "开题", "论文", "讲座", "学年", "通讯录", "值班表", "演练", "应急", "消防",
];
const DICT_SET = new Set(DICT);
// Longest first, so that cutRun takes 培训方案 before 培训. The sort is stable.
const DICT_BY_LEN = DICT.slice().sort((a, b) => b.length - a.length);

// Words that cut a run of characters where they stand and are dropped, beside the stop words of
// two or more characters: particles (的 in 教师培训的通知), and 工作, which a name often leaves out
// (安全教育工作计划 asks for 2024年安全教育计划 too). Other single characters of the stop list, such
// as 查 or 台, stand inside words (督查, 台账), and 工作 typed alone is still a term.
const RUN_BREAKS = ["的", "了", "和", "与", "及", "或", "工作"];

// A Latin word, a number or a code: letters and digits, with - _ / . between them.
const CODE_RE = /[A-Za-z0-9]+(?:[-_/.][A-Za-z0-9]+)*/g;
// A one-character token that can be searched for: a letter or a digit of any script.
const WORDLIKE = /^[\p{L}\p{N}]$/u;
// A year standing alone (2024, 2024年), not the digits of a longer number or code.
const STANDALONE_YEAR = /(?<![A-Za-z0-9]|[A-Za-z0-9][-_/.])20[0-9][0-9](?![A-Za-z0-9]|[-_/.][A-Za-z0-9])\s*年?/;
// A document number (文号): issuer, year in brackets, serial and 号.
const DOC_NUMBER_RE = /[\u4e00-\u9fffA-Za-z]{0,8}[〔［\[【（(][0-9]{4}[〕］\]】）)][0-9]{1,4}号/g;

// Words after which the rest of the token is excluded.
const EXCLUDE_RE = /(不要|不含|排除|除了|不包括)\s*([^\s，,、]+)/g;

// Politeness around a search word, longest first.
const LEAD_PARTICLES = ["帮我找", "帮我查", "我要找", "帮我", "麻烦", "我想", "我要", "请"]
  .sort((a, b) => b.length - a.length);
const TRAIL_PARTICLES = ["一下", "吧", "呢", "啊", "吗"];

// Punctuation read as a space between words. Kept as a string: quote characters inside a regular
// expression literal would confuse the builder's brace count of this script.
const PUNCT = "，,。？?！!：:、；;\"“”'’";

const MAX_MAIN = 10;             // main terms kept, longest first
const SYN_FOR = 3;               // main terms whose synonyms join the search

