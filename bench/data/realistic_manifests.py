#!/usr/bin/env python3
"""Writes the manifests of five machines of a Chinese school office, for the page benchmarks.

About 55% of the records are documents whose snippet is 120 to 200 characters of Chinese text;
the rest are images, media and archives with a blank snippet, which the page builder fills with
its virtual summary, as the scanner does. Folders are 3 to 7 levels deep with Chinese names and
are reused by many files, as real trees are.

Usage: realistic_manifests.py OUT_DIR OWN_MACHINE_NAME RECORDS [SEED]
The first machine is this one: its manifest is manifest-OWN_MACHINE_NAME.jsonl.
"""
import json
import os
import random
import sys

TOP = ["教务处", "办公室", "科研室", "德育处", "总务处", "档案室", "财务室", "成教部", "校长室", "工会",
       "团委", "信息中心", "个人资料", "共享文件", "桌面备份"]
MID = ["%d学年" % y for y in range(2012, 2027)] + ["%d年" % y for y in range(2012, 2027)] + \
      ["上学期", "下学期", "第一学期", "第二学期", "暑期", "寒假"]
SUB = ["科创教育", "继续教育", "成人教育", "师德师风", "课题研究", "会议纪要", "合同协议", "宗谱资料",
       "活动照片", "运动会", "家长会", "期末考试", "招生工作", "学籍管理", "教师培训", "校本研修",
       "公开课", "示范课", "教学检查", "安全教育", "党建工作", "工会活动", "预算决算", "资产管理",
       "档案整理", "迎检材料", "督导评估", "学分认定", "学时登记", "机器人社团", "实验室", "图书馆"]
LEAF = ["原稿", "终稿", "修改稿", "附件", "照片", "扫描件", "归档", "备份", "旧版", "新建文件夹",
        "汇总", "上报", "存档", "草稿", "第一批", "第二批", "高一", "高二", "高三", "初一", "初二"]
WORDS = ("培训 方案 总结 通知 名单 报告 计划 考核 预算 证明 课件 教案 试卷 台账 汇报 协议 族谱 学时 学分 "
         "注册 调研 评比 统计 申报 评审 验收 结题 开题 论文 档案 归档 合同 纪要 请示 批复 制度 汇编 "
         "成绩 课程表 花名册 登记表 申请书 承诺书 责任书 实施细则 工作要点 情况说明 自查报告 经验交流 "
         "科技创新 教育科研 继续教育 成人教育 师德考核 档案管理 会议记录 安全检查 家校联系").split()
# Running text of the snippets: the words above among the common characters of office prose.
PROSE = ("根据 上级 文件 精神 为了 进一步 加强 我校 全体 教师 学生 工作 开展 组织 落实 要求 各 部门 "
         "认真 做好 有关 事项 如下 一 二 三 四 时间 地点 参加 人员 主要 内容 具体 安排 请 按时 完成 "
         "并 于 前 报送 联系人 电话 特此 通知 学校 教育局 年级组 教研组 备课组 班主任 领导小组 负责 "
         "检查 指导 提高 质量 推进 改革 创新 发展 服务 管理 规范 标准 制度 建设 队伍 素质 能力 水平").split()
DOC_EXTS = ["docx"] * 8 + ["doc"] * 4 + ["xlsx"] * 5 + ["xls"] * 3 + ["pdf"] * 5 + ["pptx"] * 2 + \
           ["txt", "wps", "rtf", "ofd"]
OTHER_EXTS = ["jpg"] * 10 + ["png"] * 3 + ["mp4"] * 2 + ["mp3", "zip", "rar", "7z", "avi", "wav"]
MACHINES = ["JWC-PC02", "KY-PC03", "CW-PC04", "DA-PC05"]


def snippet(r):
    n = r.randint(120, 200)
    out = []
    size = 0
    while size < n:
        w = r.choice(WORDS) if r.random() < 0.3 else r.choice(PROSE)
        if r.random() < 0.12:
            w += r.choice("，。；、")
        out.append(w)
        size += len(w)
    return "".join(out)[:n]


def folders(r, drive, count):
    out = []
    for i in range(count):
        depth = r.randint(3, 7)
        parts = [drive + ":", r.choice(TOP), r.choice(MID), r.choice(SUB)]
        while len(parts) - 1 < depth:
            parts.append(r.choice(LEAF + SUB + WORDS))
        out.append("\\".join(parts))
    return out


def main():
    out, own, total = sys.argv[1], sys.argv[2] or "unknown-pc", int(sys.argv[3])
    r = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 13)
    names = [own] + MACHINES
    per = total // len(names)
    for k, name in enumerate(names):
        n = per if k < len(names) - 1 else total - per * (len(names) - 1)
        drive = "DEF"[k % 3]
        dirs = folders(r, drive, max(1, n // 30))
        path = os.path.join(out, "manifest-%s.jsonl" % name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(json.dumps({"machine": name, "scanned_at": "2026-12-14 09:00:00",
                                "roots": [drive + ":\\"], "tool": "quorrin 1.3"},
                               ensure_ascii=False) + "\r\n")
            lines = []
            for i in range(n):
                folder = r.choice(dirs)
                if r.random() < 0.55:
                    e = r.choice(DOC_EXTS)
                    stem = "%d年%s%s" % (r.randint(2012, 2026), r.choice(WORDS), r.choice(WORDS))
                    t = snippet(r)
                else:
                    e = r.choice(OTHER_EXTS)
                    stem = r.choice(["IMG_%04d" % r.randint(0, 9999), "微信图片_%d" % r.randint(10**7, 10**8),
                                     r.choice(SUB) + str(r.randint(1, 300)), "VID_%d" % r.randint(0, 99999)])
                    t = ""
                fname = "%s_%d.%s" % (stem, i, e)
                lines.append(json.dumps({"p": folder + "\\" + fname, "n": fname, "e": e,
                                         "s": r.randint(0, 50_000_000),
                                         "m": r.randint(1_330_000_000, 1_797_000_000), "t": t},
                                        ensure_ascii=False) + "\r\n")
                if len(lines) >= 20000:
                    f.write("".join(lines))
                    lines.clear()
            f.write("".join(lines))


main()
