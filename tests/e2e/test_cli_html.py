"""End-to-end runs of the page build: --html-only, the build after a scan, failures."""
import json
import os
import re
import unittest

from harness import BINARY, PAGE_NAME, AppTestCase, page_payload

SET_INI_MINIMAL = "[scan]\nroots = \nquick = 0\n"
PAGE = PAGE_NAME
DONE = "\n  完成。双击「青鸾书匣-离线版.html」即可离线查询。\n"
NOT_UPDATED = "\n  离线查询页没有更新；原有的「青鸾书匣-离线版.html」（如果有）保持不变。\n"


def line(obj):
    return json.dumps(obj, ensure_ascii=False)


def manifest(header, records, end="\r\n"):
    lines = ([line(header)] if header is not None else []) + [line(r) for r in records]
    return "".join(l + end for l in lines)


def rec(p, e, s, m, t, n=None):
    return {"p": p, "n": p.rsplit("\\", 1)[-1] if n is None else n, "e": e, "s": s, "m": m, "t": t}


class HtmlOnly(AppTestCase):
    def setUp(self):
        super().setUp()
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)

    def page(self):
        return self.app_file(PAGE)

    def payload(self):
        return page_payload(self.read(self.page()))

    def expected_head(self, others):
        head = self.banner() + "\n"
        if others:
            head += "  检测到联机目录里有 %d 台其他电脑的清单，将合并进离线页\n" % others
        return head + "  正在生成离线查询页 …\n"

    def write_three_machines(self):
        own = manifest({"machine": self.machine, "scanned_at": "2024-09-02 08:30:15", "roots": ["D:\\"],
                        "tool": "quorrin 1.3"},
                       [rec("D:\\照片\\2024运动会\\IMG_0012.jpg", "jpg", 2418311, 1725237015, ""),
                        rec("D:\\照片\\2024运动会\\名单.xlsx", "xlsx", 10240, 1725200000, "运动会报名名单 一年级 二年级"),
                        rec("C:\\readme.txt", "txt", 120, 1600000000, "说明")])
        self.write(self.manifest_path(), own)
        # Another machine, LF line ends, a header without scan time, a shared folder, a fractional
        # time and a size written as text, a blank snippet, a line that is not JSON.
        self.write(self.app_file("manifests", "manifest-JWC-02.jsonl"),
                   manifest({"machine": "JWC-02"},
                            [rec("D:\\照片\\2024运动会\\合影.jpg", "jpg", "2048", 1719000000.9, "  "),
                             rec("E:\\教务\\2023\\课表.docx", "docx", 5000, 1690000000, "课表 初一", n="")],
                            end="\n") + "not json\n")
        # A third machine without a header: its name comes from the file name.
        self.write(self.app_file("manifests", "manifest-KJ-03.jsonl"),
                   manifest(None, [rec("F:\\科创\\机器人方案.pdf", "pdf", 1, 1500000000, "科创 机器人 方案" * 30)]))

    def test_three_machines_merged_into_the_page(self):
        self.write_three_machines()
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        tail = re.compile(r"  离线查询页：(.*)\n  体积 \d+\.\d MB，生成耗时 \d+\.\d 秒 ｜ 双击即可离线查\n" + re.escape(DONE) + r"\Z")
        # The line that is not JSON is named, and costs nothing else.
        head = self.expected_head(2) + ("  [跳过] 清单 %s 里有 1 行已损坏（第一处在第 4 行），这些行没有计入离线页\n"
                                        % self.app_file("manifests", "manifest-JWC-02.jsonl"))
        self.assertTrue(r.out.startswith(head), r.out)
        m = tail.match(r.out[len(head):])
        self.assertIsNotNone(m, r.out)
        self.assertEqual(m.group(1), self.page())

        data = self.payload()
        built_at = data.pop("built_at")
        self.assertRegex(built_at, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        syn, stop, cats = data.pop("syn"), data.pop("stop"), data.pop("cats")
        self.assertEqual(len(syn), 18)
        self.assertEqual(len(stop), 63)
        self.assertEqual([c[0] for c in cats][:3], ["科创教育", "学时学分", "档案工作"])
        self.assertEqual(len(cats), 15)
        snippet = "科创 机器人 方案" * 30
        self.assertEqual(data, {
            "title": "青鸾书匣",
            "machines": [{"name": self.machine, "scanned_at": "2024-09-02 08:30:15", "total": 3},
                         {"name": "JWC-02", "scanned_at": "", "total": 2},
                         {"name": "KJ-03", "scanned_at": "", "total": 1}],
            "total": 6,
            "size": 2418311 + 10240 + 120 + 2048 + 5000 + 1,
            "dirs": ["D:\\照片\\2024运动会", "C:", "E:\\教务\\2023", "F:\\科创"],
            "rows": [[0, "IMG_0012.jpg", "jpg", 2418311, 1725237015, "图片，存放于「照片／2024运动会」目录", 0],
                     [0, "名单.xlsx", "xlsx", 10240, 1725200000, "运动会报名名单 一年级 二年级", 0],
                     [1, "readme.txt", "txt", 120, 1600000000, "说明", 0],
                     [0, "合影.jpg", "jpg", 2048, 1719000000, "图片，存放于「照片／2024运动会」目录", 1],
                     [2, "课表.docx", "docx", 5000, 1690000000, "课表 初一", 1],
                     [3, "机器人方案.pdf", "pdf", 1, 1500000000, snippet[:200], 2]],
            "top_exts": [["jpg", 2], ["xlsx", 1], ["txt", 1], ["docx", 1], ["pdf", 1]],
            "years": [["2024", 3], ["2023", 1], ["2020", 1], ["2017", 1]],
        })
        page = self.read(self.page()).decode("utf-8")
        self.assertNotIn("__DATA__", page)
        self.assertNotIn("__TITLE__", page)
        self.assertNotIn("\r\n", page)  # the Linux build writes LF

    def test_custom_categories_and_absolute_inbox(self):
        self.write(self.manifest_path(), manifest({"machine": self.machine}, [rec("D:\\a.txt", "txt", 1, 1, "x")]))
        inbox = self.path("共享清单")
        self.write(os.path.join(inbox, "manifest-B.jsonl"), manifest({"machine": "B"}, [rec("D:\\b.txt", "txt", 2, 2, "y")]))
        self.write(os.path.join(inbox, "manifest-C.jsonl"), manifest({"machine": "B"}, [rec("D:\\c.txt", "txt", 3, 3, "z")]))
        self.write(self.app_file("set.ini"),
                   SET_INI_MINIMAL + "[share]\ninbox = %s\n[cats]\n家长工作 = 家长会|家访\n方案计划 = 方案|预案\n" % inbox)
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        # Two manifests of machine B count once, with a word that only one is used; the page
        # still lands beside the executable.
        note = ("  电脑名「B」出现在 2 份清单里（%s、%s），只会用记录多的一份，其余的不计入\n"
                % (os.path.join(inbox, "manifest-B.jsonl"), os.path.join(inbox, "manifest-C.jsonl")))
        self.assertTrue(r.out.startswith(self.banner() + "\n" + note +
                                         self.expected_head(1)[len(self.banner() + "\n"):]), r.out)
        data = self.payload()
        self.assertEqual([m["name"] for m in data["machines"]], [self.machine, "B"])
        self.assertEqual(data["cats"][0], ["家长工作", ["家长会", "家访"]])
        self.assertEqual(data["cats"][10], ["方案计划", ["方案", "预案"]])
        self.assertEqual(data["rows"][1][1], "b.txt")

    def test_other_machine_count_by_first_lines(self):
        self.write(self.manifest_path(), manifest({"machine": self.machine}, [rec("D:\\a.txt", "txt", 1, 1, "x")]))
        files = {
            "manifest-SELF-COPY.jsonl": manifest({"machine": self.machine}, []),
            "manifest-R1.jsonl": manifest(None, [rec("D:\\r1.txt", "txt", 1, 1, "x")]),
            "manifest-R2.jsonl": manifest(None, [rec("D:\\r2.txt", "txt", 1, 1, "x")]),
            "manifest-BOM.jsonl": "\ufeff" + manifest({"machine": "BOM"}, []),
            "manifest-Q.jsonl": manifest({"machine": "Q"}, []),
        }
        for name, text in files.items():
            self.write(self.app_file("manifests", name), text)
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        # Q, and one nameless machine for both first lines without "machine". The copy that
        # carries this machine's name is pointed out, since only one of the two can be used.
        copy_note = ("  电脑名「%s」出现在 2 份清单里（%s、%s），只会用记录多的一份，其余的不计入\n"
                     % (self.machine, self.manifest_path(), self.app_file("manifests", "manifest-SELF-COPY.jsonl")))
        self.assertTrue(r.out.startswith(self.banner() + "\n" + copy_note +
                                         self.expected_head(2)[len(self.banner() + "\n"):]), r.out)

    def test_damaged_manifests_cost_only_their_damaged_lines(self):
        header = line({"machine": self.machine}) + "\r\n"
        good = line(rec("D:\\a.txt", "txt", 1, 1, "甲")) + "\r\n"
        # This machine's manifest with a size of the wrong type and a time of none.
        self.write(self.manifest_path(), (header + good + '{"p": "D:\\\\b.txt", "s": "12 MB"}\r\n'
                                          '{"p": "D:\\\\c.txt", "m": null}\r\n').encode())
        # A neighbour's copy cut inside the last character of its last record.
        cut = self.app_file("manifests", "manifest-CUT.jsonl")
        whole = manifest({"machine": "CUT"}, [rec("D:\\x.txt", "txt", 1, 1, "乙"),
                                              rec("D:\\y.txt", "txt", 1, 1, "年度工作总结")]).encode()
        self.write(cut, whole[:whole.rindex("结".encode()) + 1])
        # A "manifest" that cannot be read at all, whoever runs the test: a link to a regular
        # file whose first byte cannot be read.
        unreadable = self.app_file("manifests", "manifest-LOCKED.jsonl")
        if not os.path.exists("/proc/self/mem"):
            self.skipTest("no /proc/self/mem to stand for a file that cannot be read")
        os.symlink("/proc/self/mem", unreadable)
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        notes = ["  [跳过] 无法读取清单文件：" + unreadable,
                 "  [跳过] 清单 %s 里有 2 行已损坏（第一处在第 3 行），这些行没有计入离线页" % self.manifest_path(),
                 "  [跳过] 清单 %s 里有 1 行已损坏（第一处在第 3 行），这些行没有计入离线页" % cut]
        for note in notes:
            self.assertEqual(r.out.count(note + "\n"), 1, r.out)
        self.assertTrue(r.out.endswith(DONE), r.out)
        data = self.payload()
        self.assertEqual([(m["name"], m["total"]) for m in data["machines"]], [(self.machine, 1), ("CUT", 1)])
        self.assertEqual([row[1] for row in data["rows"]], ["a.txt", "x.txt"])

    def test_failed_builds_report_and_keep_the_old_page(self):
        name = os.path.basename(self.manifest_path())
        header = line({"machine": self.machine}) + "\r\n"
        damaged = "  [跳过] 清单 %s 里有 1 行已损坏（第一处在第 2 行），这些行没有计入离线页\n" % self.manifest_path()
        cases = [
            (header.encode(), "", "清单里没有数据"),
            # Damage costs only its own lines; when nothing else is left, there is no page.
            (header.encode() + b'{"p": "D:\\\\a.txt", "t": "\xff"}\r\n', damaged, "清单里没有数据"),
        ]
        self.write(self.page(), "old page")
        for content, note, message in cases:
            with self.subTest(message=message, note=note):
                self.write(self.manifest_path(), content)
                r = self.run_app("--html-only")
                self.assertEqual(r.status, 0)
                self.assertEqual(r.out, self.expected_head(0) + note + "  离线页生成失败：" + message + "\n" + NOT_UPDATED)
                self.assertEqual(self.read(self.page()), b"old page")
                # Beside the program's own folders and files, nothing: the state folder holds
                # the lock of the run.
                self.assertEqual(sorted(os.listdir(self.app)),
                                 sorted([self.exe_name(), PAGE, "manifests", ".scan_state", "set.ini"]))

    def test_machines_sharing_a_name_are_reported_with_the_file_kept(self):
        # Computers restored from one disk image: same name, different files.
        self.write(self.manifest_path(), manifest({"machine": self.machine}, [rec("D:\\own.txt", "txt", 1, 1, "x")]))
        small = self.app_file("manifests", "manifest-ROOM-1.jsonl")
        large = self.app_file("manifests", "manifest-ROOM-2.jsonl")
        self.write(small, manifest({"machine": "机房"}, [rec("D:\\a.txt", "txt", 1, 1, "x")]))
        self.write(large, manifest({"machine": "机房"}, [rec("D:\\b%d.txt" % i, "txt", 1, 1, "x") for i in range(3)]))
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("  电脑名「机房」出现在 2 份清单里（%s、%s），只会用记录多的一份，其余的不计入\n"
                      "  检测到联机目录里有 1 台其他电脑的清单，将合并进离线页\n" % (small, large), r.out)
        self.assertIn("  正在生成离线查询页 …\n  同名电脑「机房」有多份清单，只用记录多的一份：保留 %s（3 条），"
                      "不用 %s（1 条）\n" % (large, small), r.out)
        self.assertTrue(r.out.endswith(DONE), r.out)
        self.assertEqual([(m["name"], m["total"]) for m in self.payload()["machines"]],
                         [(self.machine, 1), ("机房", 3)])

    def test_inbox_entries_that_are_no_regular_file_are_skipped(self):
        self.write(self.manifest_path(), manifest({"machine": self.machine}, [rec("D:\\own.txt", "txt", 1, 1, "x")]))
        inbox = self.app_file("manifests")
        os.mkfifo(os.path.join(inbox, "manifest-fifo.jsonl"))
        os.symlink("/dev/zero", os.path.join(inbox, "manifest-zero.jsonl"))
        os.mkdir(os.path.join(inbox, "manifest-dir.jsonl"))
        self.write(os.path.join(inbox, "manifest-REAL.jsonl"),
                   manifest({"machine": "REAL"}, [rec("D:\\real.txt", "txt", 1, 1, "x")]))
        r = self.run_app("--html-only", timeout=60)
        self.assertEqual(r.status, 0, r.err)
        for name in ("manifest-dir.jsonl", "manifest-fifo.jsonl", "manifest-zero.jsonl"):
            self.assertIn("  [跳过] 不是普通文件：%s\n" % os.path.join(inbox, name), r.out)
        self.assertIn("  检测到联机目录里有 1 台其他电脑的清单", r.out)
        self.assertTrue(r.out.endswith(DONE), r.out)

    def test_ctrl_c_stops_the_reading_of_a_huge_manifest(self):
        self.write(self.manifest_path(), manifest({"machine": self.machine}, [rec("D:\\own.txt", "txt", 1, 1, "x")]))
        # Sparse: 6 GiB of zero bytes without a line end take no disk space.
        with open(self.app_file("manifests", "manifest-BIG.jsonl"), "wb") as f:
            f.truncate(6 << 30)
        self.write(self.page(), "old page")
        r = self.interrupt_at(["--html-only"], "正在生成离线查询页")
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith("\n  已取消。\n"), r.out)
        self.assertEqual(self.read(self.page()), b"old page")

    def test_manifest_cannot_steer_the_page(self):
        # Text that would end the script or name another file stays inside the Base64 payload.
        hostile = '</script><script>alert(1)</script>"\u2028__TITLE__ ..\\..\\x.html'
        self.write(self.manifest_path(),
                   manifest({"machine": hostile, "scanned_at": hostile}, [rec("D:\\" + hostile, hostile, 1, 1, hostile)]))
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 0, r.err)
        page = self.read(self.page()).decode("utf-8")
        self.assertEqual(page.count("</script>"), self.template_count("</script>"))
        self.assertNotIn("alert(1)", page)
        self.assertEqual(self.payload()["machines"][0]["name"], hostile)
        self.assertEqual(sorted(os.listdir(self.app)),
                         sorted([self.exe_name(), PAGE, "manifests", ".scan_state", "set.ini"]))

    def template_count(self, text):
        # The template as the build joined it from src/page/web/ and embedded it.
        template = os.path.join(os.path.dirname(BINARY), "generated", "page_template.html")
        with open(template, encoding="utf-8") as f:
            return f.read().count(text)

    def exe_name(self):
        return os.path.basename(self.exe)


class BuildAfterScan(AppTestCase):
    def setUp(self):
        super().setUp()
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        self.write(self.path("docs", "a.txt"), "hello")

    def test_scan_builds_the_page_unless_no_html(self):
        r = self.run_app("--no-html", self.path("docs"))
        self.assertEqual(r.status, 0, r.err)
        self.assertNotIn("正在生成离线查询页", r.out)
        self.assertFalse(os.path.exists(self.app_file(PAGE)))

        r = self.run_app(self.path("docs"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("\n\n  正在生成离线查询页 …\n  离线查询页：" + self.app_file(PAGE) + "\n", r.out)
        self.assertLess(r.out.index("离线查询页："), r.out.index("  接下来："))
        self.assertTrue(os.path.exists(self.app_file(PAGE)))

    def test_failed_build_after_scan_goes_on_to_the_summary(self):
        os.mkdir(self.app_file(PAGE))  # a folder where the page should go
        r = self.run_app(self.path("docs"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("\n  离线页生成失败：", r.out)
        self.assertIn("   · 想离线查：双击同目录的「青鸾书匣-离线版.html」\n", r.out)


if __name__ == "__main__":
    unittest.main()
