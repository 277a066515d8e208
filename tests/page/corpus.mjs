// The fixture manifests most page tests share: a handful of files on this machine and on one
// other machine, chosen so that every ranking and filter rule decides something.

import { HOST, rec, ts } from "./harness.mjs";

export const OTHER = "ZHANG-PC";

const LOCAL_RECORDS = [
  rec("D:\\报告\\调研报告.docx", { t: "无关内容", m: ts("2025-01-10 09:00:00"), s: 5000 }),
  rec("D:\\调研报告\\附件一.docx", { t: "无关内容", m: ts("2025-06-01 09:00:00") }),
  rec("D:\\杂\\甲.docx", { t: "本次调研报告正文", m: ts("2025-06-01 09:00:00") }),
  rec("D:\\杂\\调研报告（终稿）.docx", { t: "调研报告", m: ts("2024-03-01 09:00:00") }),
  rec("D:\\杂\\乙.pdf", { t: "没有关系", m: ts("2026-11-01 09:00:00"), s: 2 * 1048576 }),
  rec("D:\\杂\\丙.docx", { t: "调研报告", m: ts("2025-09-01 09:00:00") }),
  rec("D:\\验收\\统计表.xlsx", { t: "项目验收 统计", m: ts("2025-04-01 09:00:00") }),
  rec("D:\\杂\\验收单.xlsx", { t: "验收", m: ts("2025-04-02 09:00:00") }),
  rec("D:\\杂\\购销合同.docx", { t: "合同", m: ts("2025-04-03 09:00:00") }),
  rec("D:\\杂\\协议书.docx", { t: "协议书", m: ts("2025-04-04 09:00:00") }),
  rec("D:\\杂\\README", { t: "说明", m: ts("2023-04-04 09:00:00") }),
];

const OTHER_RECORDS = [
  rec("E:\\共享\\调研报告汇总.docx", { t: "汇总", m: ts("2025-02-01 09:00:00"), s: 3000 }),
  rec("E:\\共享\\b名单.xlsx", { t: "名单", m: ts("2024-01-01 09:00:00"), s: 9000 }),
  rec("E:\\共享\\A计划.docx", { t: "计划", m: ts("2026-01-01 09:00:00"), s: 3000 }),
  rec("E:\\共享\\a总结.docx", { t: "总结", m: ts("2024-01-01 09:00:00"), s: 100 }),
];

export const MACHINES = [
  { name: HOST, records: LOCAL_RECORDS },
  { name: OTHER, records: OTHER_RECORDS },
];
