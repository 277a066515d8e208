"""End-to-end runs of the Linux build: console text, exit statuses and files."""
import json
import os
import re
import unittest

from harness import AppTestCase

PAUSE = "\n  按回车键关闭 …"
CLEAR = "\r" + " " * 50 + "\r"
SERVER_EXAMPLE = "    青鸾书匣.exe --set-server http://你的域名/so --set-token 你的密钥"
SET_INI_MINIMAL = "[scan]\nroots = \nquick = 0\n"


def data_path(path):
    """A Linux path in the backslash form the program records."""
    return path.replace("/", "\\")


class HelpAndOptions(AppTestCase):
    def test_help_with_other_options_prints_only_banner_and_help(self):
        r = self.run_app("--help", "--quick", "--list-drives")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith(self.banner() + "\n" + "=" * 60 + "\n  青鸾书匣（Quorrin）\n"))
        self.assertTrue(r.out.endswith("=" * 60 + "\n\n"))
        self.assertEqual(len(r.out[len(self.banner()):].split("\n")), 32 + 1)
        self.assertNotIn("本机可用盘符", r.out)

    def test_a_link_handed_over_opens_nothing_it_should_not_and_shows_no_banner(self):
        cases = [("qingluan:open?p=C%3A%5Cwindows%5Cnotepad.exe", "这种文件不从查询页打开"),
                 ("qingluan:open?p=%E0%80", "这个链接不是青鸾书匣查询页给的"),
                 ("javascript:alert(1)", "这个链接不是青鸾书匣查询页给的")]
        for url, says in cases:
            with self.subTest(url=url):
                r = self.run_app("--open-link", url)
                self.assertEqual(r.status, 1, r.out)
                self.assertEqual(len(r.out.strip("\n").splitlines()), 1, r.out)  # no banner
                self.assertIn(says, r.out)

    def test_windows_help_switch_shows_the_help(self):
        r = self.run_app("/?")
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, self.run_app("--help").out)
        self.assertFalse(os.path.exists(self.app_file("manifests")))

    def test_command_line_errors_end_before_the_banner_with_status_2(self):
        for args in (["--set"], ["--bogus"], ["--set-token"], ["--quick=1"]):
            with self.subTest(args=args):
                r = self.run_app(*args)
                self.assertEqual(r.status, 2)
                self.assertEqual(r.out, "")
                lines = r.err.splitlines()
                self.assertTrue(lines[0].startswith("用法：青鸾书匣"), r.err)
                self.assertTrue(lines[-1].startswith("青鸾书匣: "), r.err)

    def test_a_command_line_error_on_a_console_waits_before_the_window_closes(self):
        r = self.run_in_console("--bogus")
        self.assertEqual(r.status, 2)
        self.assertIn("青鸾书匣: 错误：无法识别的参数：--bogus", r.err)
        # Nothing but the pause on the standard output: no banner, as before.
        self.assertEqual(r.out.strip(), PAUSE.strip())

    def test_options_after_drives_and_the_windows_slash_form(self):
        os.mkdir(self.path("C:"))
        r = self.run_app("/list-drives")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("  本机可用盘符：C:\n", r.out)

    def test_list_drives_shows_existing_drive_folders(self):
        # Every letter, K: and beyond included.
        for name in ("C:", "E:", "K:", "Z:"):
            os.mkdir(self.path(name))
        r = self.run_app("--list-drives")
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, self.banner() + "  本机可用盘符：C:、E:、K:、Z:\n")

    def test_set_server_strips_slashes_and_writes_whole_settings_file(self):
        r = self.run_app("--set-server", "http://x.test/so//")
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, self.banner() + "  已保存到 set.ini：http://x.test/so\n")
        text = self.read(self.app_file("set.ini")).decode("utf-8")
        self.assertIn("\nserver = http://x.test/so\ntoken = \n", text)
        self.assertTrue(text.startswith("[base]\n"))

    def test_set_token_with_list_drives_saves_and_stops(self):
        os.mkdir(self.path("C:"))
        r = self.run_app("--set-token", "k1", "--list-drives")
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, self.banner() + "  已保存到 set.ini：（密钥）\n")
        self.assertTrue(self.read(self.app_file("set.ini")).decode().endswith("token = k1\n"))

    def test_set_server_keeps_token_of_legacy_json(self):
        self.write(self.app_file("quorrin_config.json"), json.dumps({"server": "http://old/", "token": "t0"}))
        r = self.run_app("--set-server=http://new/so/")
        self.assertEqual(r.status, 0)
        text = self.read(self.app_file("set.ini")).decode()
        self.assertTrue(text.endswith("server = http://new/so\ntoken = t0\n"), text)

    def test_empty_option_values_count_as_not_given(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        os.mkdir(self.path("docs"))
        r = self.run_app("--set-token=", self.path("docs"))
        self.assertEqual(r.status, 0)
        self.assertNotIn("已保存", r.out)
        self.assertIn("扫描完成", r.out)


class Failures(AppTestCase):
    def test_invalid_settings_file_stops_with_error_and_status_1(self):
        self.write(self.app_file("set.ini"), "[scan]\nroots = \n[scan]\n")
        r = self.run_app("--help")
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.startswith(self.banner() + "\n  出错了："), r.out)
        self.assertIn("第 3 行", r.out)
        self.assertNotIn("按回车键关闭", r.out)
        # The message is the user's; no technical copy of it follows.
        self.assertNotIn("std::runtime_error", r.out + r.err)

    def test_html_only_without_manifest(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        r = self.run_app("--html-only")
        self.assertEqual(r.status, 1)
        self.assertEqual(r.out, self.banner() + "  还没扫描过，找不到清单：" + self.manifest_path() + "\n"
                         "  请先直接运行 青鸾书匣.exe 做一次扫描。\n")

    def test_no_root_left_when_configured_folders_are_gone(self):
        os.mkdir(self.path("C:"))  # a drive exists, but the settings name only missing folders
        self.write(self.app_file("set.ini"), "[scan]\nroots = %s, %s\n" % (self.path("gone1"), self.path("gone2")))
        r = self.run_app()
        self.assertEqual(r.status, 1)
        self.assertEqual(r.out, self.banner() + "  没找到任何可扫描的盘。运行 青鸾书匣.exe --setup 重新设置。\n")

    def test_mistyped_folder_keeps_manifest_and_state(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        self.write(self.path("docs", "a.txt"), "hello")
        self.assertEqual(self.run_app(self.path("docs")).status, 0)
        state = self.app_file(".scan_state", self.machine + ".jsonl")
        before = (self.read(self.manifest_path()), self.read(state))
        for args in ([self.path("不存在的目录")], [self.path("gone"), "Q:"]):
            with self.subTest(args=args):
                r = self.run_app(*args)
                self.assertEqual(r.status, 1)
                skipped = "".join("  [跳过] 目录不存在: %s\\\n" % data_path(a).rstrip("\\") for a in args)
                self.assertEqual(r.out, self.banner() + skipped +
                                 "  没找到任何可扫描的盘。运行 青鸾书匣.exe --setup 重新设置。\n")
                self.assertEqual((self.read(self.manifest_path()), self.read(state)), before)

    def test_unwritable_manifest_folder_is_an_error_and_keeps_nothing_half_written(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        self.write(self.app_file("manifests"), "a file where the folder should be")
        os.mkdir(self.path("docs"))
        r = self.run_app(self.path("docs"))
        self.assertEqual(r.status, 1)
        self.assertIn(CLEAR + "\n  出错了：", r.out)
        self.assertNotIn("按回车键关闭", r.out)

    def test_ctrl_c_at_closing_pause_cancels_with_status_1(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        os.mkdir(self.path("C:"))
        r = self.run_in_console("--list-drives", interrupt=True)
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith(PAUSE + "\n  已取消。\n"), repr(r.out[-80:]))

    def test_on_a_console_the_run_waits_for_enter_before_it_ends(self):
        os.mkdir(self.path("C:"))
        r = self.run_in_console("--list-drives")
        self.assertEqual(r.status, 0)
        self.assertIn("  本机可用盘符：C:\n" + PAUSE, r.out)

    def test_redirected_runs_end_without_waiting(self):
        os.mkdir(self.path("C:"))
        r = self.run_app("--list-drives")  # input and output are pipes; the input stays empty
        self.assertEqual(r.status, 0)
        self.assertEqual(r.out, self.banner() + "  本机可用盘符：C:\n")


class Scan(AppTestCase):
    def make_tree(self):
        self.write(self.path("docs", "a.txt"), "hello")
        self.write(self.path("docs", "photo.gif"), "x")
        self.write(self.path("docs", "教务处", "2024", "课表.XLSX"), b"\x01\x02\x03")  # no workbook, no text
        self.write(self.path("docs", "node_modules", "skipped.doc"), "x")
        self.write(self.path("docs", ".git", "skipped.doc"), "x")
        return self.path("docs")

    def test_scan_of_folder_argument_writes_manifest_and_reports(self):
        docs = self.make_tree()
        r = self.run_app(docs)
        self.assertEqual(r.status, 0, r.err)
        root = data_path(docs) + "\\"
        expected_head = (self.banner() + "  将要扫描的盘：" + root + "\n\n"
                         "  [扫描] " + root + " ...\n" + CLEAR +
                         "  扫描完成：2 个文件，新解析正文 2 个\n")
        self.assertEqual(r.out[:len(expected_head)], expected_head)
        # The time depends on the machine's load; only its form is fixed.
        timing = re.match(r"  耗时 \d+\.\d 秒 ｜ 清单 0\.0 MB\n", r.out[len(expected_head):])
        self.assertTrue(timing, r.out[len(expected_head):])
        expected_head += timing.group(0)
        expected_tail = ("\n  " + "-" * 56 + "\n  接下来：\n"
                         "   · 想离线查：双击同目录的「青鸾书匣-离线版.html」\n"
                         "   · 多机联查：把其他电脑的 manifest-*.jsonl 拷进本机的「manifests」文件夹，再运行 --html-only\n"
                         "   · 想联网查：运行 青鸾书匣.exe --upload（需先在 set.ini 或 --setup 里配置服务器）\n"
                         "   · 清单文件：" + self.manifest_path() + "\n  " + "-" * 56 + "\n")
        page_file = self.app_file("青鸾书匣-离线版.html")
        page_block = ("\n  正在生成离线查询页 …\n  离线查询页：" + page_file +
                      "\n  体积 %.1f MB，生成耗时 " % (os.path.getsize(page_file) / 1048576))
        rest = r.out[len(expected_head):]
        self.assertTrue(rest.startswith(page_block), rest)
        self.assertRegex(rest[len(page_block):], r"^\d+\.\d 秒 ｜ 双击即可离线查\n")
        self.assertTrue(rest.endswith(expected_tail), rest)

        raw = self.read(self.manifest_path())
        lines = raw.split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        header = json.loads(lines[0])
        self.assertEqual(list(header), ["machine", "scanned_at", "roots", "tool"])
        self.assertEqual(header["machine"], self.machine)
        self.assertEqual(header["roots"], [root])
        self.assertEqual(header["tool"], "quorrin 1.3")
        records = [json.loads(l) for l in lines[1:-1]]
        self.assertEqual([(x["n"], x["e"], x["s"]) for x in records],
                         [("a.txt", "txt", 5), ("课表.XLSX", "xlsx", 3)])
        self.assertEqual(records[1]["p"], root + "教务处\\2024\\课表.XLSX")
        self.assertEqual(records[1]["t"], "Excel 表格，存放于「教务处／2024」目录")
        self.assertEqual(records[0]["m"], int(os.stat(self.path("docs", "a.txt")).st_mtime))
        self.assertIn(b'"t": "Excel', raw)  # ", " and ": " separators, raw UTF-8

    def test_roots_from_settings_and_same_drive_twice(self):
        docs = self.make_tree()
        self.write(self.app_file("set.ini"), "[scan]\nroots = %s，%s/ , ,\n" % (docs, docs))
        r = self.run_app()
        self.assertEqual(r.status, 0, r.err)
        # The same folder twice is one root: each file once.
        self.assertIn("扫描完成：2 个文件", r.out)
        self.assertIn("  将要扫描的盘：%s\\\n" % data_path(docs), r.out)
        header = json.loads(self.read(self.manifest_path()).split(b"\r\n")[0])
        self.assertEqual(header["roots"], [data_path(docs) + "\\"])

    def test_drive_arguments_missing_root_is_logged_and_skipped(self):
        os.mkdir(self.path("C:"))
        self.write(self.path("C:", "x.pdf"), "%PDF")
        r = self.run_app("c:/", "Q")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("  将要扫描的盘：C:\\, Q:\\\n", r.out)
        self.assertIn("  [跳过] 目录不存在: Q:\\\n", r.out)
        records = self.read(self.manifest_path()).split(b"\r\n")[1:-1]
        self.assertEqual([json.loads(l)["p"] for l in records], ["C:\\x.pdf"])

    def test_own_page_manifests_and_settings_are_not_recorded(self):
        # The program lives inside the folder it scans, as with the default scan of C:.
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        self.write(self.path("notes.txt"), "mine")
        self.write(self.app_file("manifests", "copied.txt"), "in the manifests folder")
        for _ in range(2):  # the second run meets the page the first one wrote
            r = self.run_app(self.dir)
            self.assertEqual(r.status, 0, r.err)
            records = [json.loads(l) for l in self.read(self.manifest_path()).split(b"\r\n")[1:-1]]
            self.assertEqual([x["n"] for x in records], ["notes.txt"])
        self.assertTrue(os.path.exists(self.app_file("青鸾书匣-离线版.html")))

    def test_link_to_a_pipe_is_not_opened(self):
        self.write(self.path("docs", "a.txt"), "hello")
        os.mkfifo(self.path("pipe"))
        os.symlink(self.path("pipe"), self.path("docs", "通知.docx"))
        os.symlink(self.path("pipe"), self.path("docs", "说明.txt"))
        r = self.run_app(self.path("docs"), timeout=30)
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("扫描完成：1 个文件", r.out)

    def test_temporaries_of_a_killed_run_are_removed(self):
        self.write(self.app_file("set.ini"), SET_INI_MINIMAL)
        self.write(self.path("docs", "a.txt"), "hello")
        dead = "2147483000"  # no process has an id this high
        stale = [self.manifest_path() + ".tmp" + dead,
                 self.app_file(".scan_state", self.machine + ".jsonl.tmp" + dead),
                 self.app_file("青鸾书匣-离线版.html.tmp" + dead)]
        for path in stale:
            self.write(path, "half written")
        r = self.run_app(self.path("docs"))
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([p for p in stale if os.path.exists(p)], [])
        self.assertEqual(sorted(os.listdir(self.app_file("manifests"))), [os.path.basename(self.manifest_path())])

    def test_progress_line_appears_with_500_files(self):
        for i in range(500):
            self.write(self.path("many", "f%03d.txt" % i), "")
        r = self.run_app(self.path("many"))
        self.assertEqual(r.status, 0, r.err)
        # One line, rewritten in place, naming the folder being read; wiped before what follows.
        line = "  已收录 500 个文件 … " + data_path(self.path("many"))
        wipe = "\r" + " " * (len(line) + 6) + "\r"  # six CJK characters take two columns each
        self.assertIn("\r" + line + wipe + CLEAR + "  扫描完成：500 个文件", r.out)

    def test_a_deep_folder_in_the_progress_line_keeps_its_inner_end(self):
        deep = self.path("many", "公文" * 30)
        for i in range(500):
            self.write(os.path.join(deep, "f%03d.txt" % i), "")
        r = self.run_app(deep)
        self.assertEqual(r.status, 0, r.err)
        [line] = [part for part in r.out.split("\r") if part.startswith("  已收录 500 个文件 … ")]
        self.assertTrue(line.startswith("  已收录 500 个文件 … …公文"), line)
        self.assertTrue(line.endswith("公文公文"), line)
        # Within 76 columns: each CJK character takes two.
        self.assertLessEqual(len(line) + sum(1 for c in line if ord(c) > 0x2E80), 76)

    def test_no_progress_line_below_500_files(self):
        for i in range(499):
            self.write(self.path("many", "f%03d.txt" % i), "")
        r = self.run_app(self.path("many"))
        self.assertIn("扫描完成：499 个文件", r.out)
        self.assertNotIn("已收录", r.out)


if __name__ == "__main__":
    unittest.main()
