"""End-to-end runs of the Linux build: the scan state makes a second scan skip unchanged files."""
import hashlib
import json
import os
import subprocess
import unittest

from harness import AppTestCase


def data_path(path):
    """A Linux path in the backslash form the program records."""
    return path.replace("/", "\\")


def path_key(path):
    return hashlib.md5(path.lower().encode("utf-8")).hexdigest()[:16]


def renamed_run(exe, name, *args, cwd):
    """One run of the program on a computer renamed to `name`: a host name of its own in a new
    UTS namespace (root may make one). None where that is not allowed."""
    probe = subprocess.run(["unshare", "--uts", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    return subprocess.run(["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', name,
                           exe, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)


class IncrementalScan(AppTestCase):
    def make_tree(self):
        self.write(self.path("docs", "通知.txt"), "关于期末考试安排的通知\n全体教师")
        self.write(self.path("docs", "教务处", "笔记.md"), "# 会议纪要\t第三周")
        # One file per folder: the walk's order within a folder is the system's listing order.
        self.write(self.path("docs", "教务处", "相册", "照片.jpg"), b"\xff\xd8")
        return self.path("docs")

    def state_path(self):
        return self.app_file(".scan_state", self.machine + ".jsonl")

    def scan(self, *args):
        r = self.run_app(*args)
        self.assertEqual(r.status, 0, r.err)
        return r

    def records(self):
        lines = self.read(self.manifest_path()).split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        return [json.loads(line) for line in lines[1:-1]]

    def test_names_that_are_no_utf8_are_recorded_and_read(self):
        # A folder and a file named in GBK, as an old archive unpacks them on Linux.
        docs = self.path("docs")
        folder = os.path.join(os.fsencode(docs), "教务".encode("gbk"))
        os.makedirs(folder)
        with open(os.path.join(folder, "报告.txt".encode("gbk")), "wb") as f:
            f.write("年度工作报告".encode("utf-8"))
        r = self.scan(docs)
        self.assertIn("  扫描完成：1 个文件，新解析正文 1 个\n", r.out)
        [record] = self.records()
        self.assertEqual(record["t"], "年度工作报告")
        # Each byte that is no UTF-8 stands as one character of U+EF80..U+EFFF.
        escaped = "".join(chr(0xEF00 + b) for b in "教务".encode("gbk"))
        self.assertTrue(record["p"].startswith(data_path(docs) + "\\" + escaped + "\\"), record["p"])
        self.assertEqual(record["n"], "".join(chr(0xEF00 + b) for b in "报告".encode("gbk")) + ".txt")

    def test_second_run_over_an_unchanged_tree_parses_nothing(self):
        docs = self.make_tree()
        first = self.scan(docs)
        self.assertIn("  扫描完成：3 个文件，新解析正文 2 个\n", first.out)
        records = self.records()
        self.assertEqual([r["t"] for r in records],
                         ["关于期末考试安排的通知 全体教师", "# 会议纪要 第三周",
                          "图片，存放于「教务处／相册」目录"])

        # One line per record, in walk order, under the fingerprint the server computes too.
        state = self.read(self.state_path())
        version, _, entries = state.decode("utf-8").partition("\r\n")
        self.assertRegex(version, r"^#v=[1-9][0-9]*$")
        expected = "".join(
            "%s\t%d\t%d\t%s\r\n" % (path_key(r["p"]), r["m"], r["s"], r["t"]) for r in records)
        self.assertEqual(entries, expected)

        second = self.scan(docs)
        self.assertIn("  扫描完成：3 个文件，新解析正文 0 个\n", second.out)
        self.assertEqual(self.records(), records)
        self.assertEqual(self.read(self.state_path()), state)

    def test_changed_file_and_foreign_state_are_parsed_again(self):
        docs = self.make_tree()
        self.scan(docs)

        with open(self.path("docs", "通知.txt"), "ab") as f:
            f.write("补充说明".encode("utf-8"))
        r = self.scan(docs)
        self.assertIn("新解析正文 1 个", r.out)
        self.assertEqual(self.records()[0]["t"], "关于期末考试安排的通知 全体教师补充说明")

        # A state file of another version counts as none at all.
        state = self.read(self.state_path())
        self.write(self.state_path(), b"#v=1" + state[state.index(b"\r\n"):])
        r = self.scan(docs)
        self.assertIn("新解析正文 2 个", r.out)
        self.assertEqual(self.read(self.state_path()), state)

    def test_a_quick_run_leaves_the_texts_to_the_next_full_run(self):
        docs = self.make_tree()
        r = self.scan("--quick", docs)
        self.assertIn("  扫描完成：3 个文件，新解析正文 0 个\n", r.out)
        summaries = [r["t"] for r in self.records()]
        self.assertEqual(summaries[0],
                         "文本文档，存放于「%s／docs」目录" % os.path.basename(self.dir))

        r = self.scan(docs)
        self.assertIn("新解析正文 2 个", r.out)
        self.assertEqual([r["t"] for r in self.records()][:2],
                         ["关于期末考试安排的通知 全体教师", "# 会议纪要 第三周"])

    def test_a_file_that_cannot_be_read_is_named_and_read_next_time(self):
        # Reading /proc/self/mem from its start fails for any user: a file held locked.
        docs = self.make_tree()
        os.symlink("/proc/self/mem", self.path("docs", "锁定.txt"))
        for _ in range(2):
            r = self.scan(docs)
            self.assertIn("  1 个文件暂时打不开，下次再读\n", r.out)
        self.assertIn("新解析正文 1 个", r.out)

    def test_a_scan_of_chosen_folders_keeps_the_rest_of_the_last_scan(self):
        docs = self.make_tree()
        self.write(self.path("other", "说明.csv"), "序号,姓名")
        self.scan(docs, self.path("other"))
        with open(self.path("other", "说明.csv"), "a", encoding="utf-8") as f:
            f.write("\n1,张三")
        r = self.scan(self.path("other"))
        self.assertIn("新解析正文 1 个", r.out)
        self.assertEqual(r.out.count("只扫描了指定的目录；上次扫描的其余 3 个文件保留不变\n"), 1)
        self.assertEqual(len(self.records()), 4)
        lines = self.read(self.state_path()).split(b"\r\n")
        self.assertEqual(len(lines), 6)  # version, four entries, the empty rest after the last CR LF
        # Nothing of the folder kept is read again by the next scan of both.
        r = self.scan(docs, self.path("other"))
        self.assertIn("新解析正文 0 个", r.out)

    def test_a_settings_root_not_found_keeps_its_last_records(self):
        docs = self.make_tree()
        self.write(self.path("usb", "名单.csv"), "序号,姓名")
        self.write(self.app_file("set.ini"), "[scan]\nroots = %s, %s\n" % (docs, self.path("usb")))
        self.scan()
        os.rename(self.path("usb"), self.path("usb-away"))
        r = self.scan()
        self.assertIn("  没有找到 %s\\（可能没有接上），保留上次的 1 条记录\n"
                      % data_path(self.path("usb")), r.out)
        self.assertIn("新解析正文 0 个", r.out)
        self.assertEqual(sorted(x["n"] for x in self.records()),
                         sorted(["通知.txt", "笔记.md", "照片.jpg", "名单.csv"]))

    def test_a_second_copy_on_the_same_folder_stops_at_once(self):
        self.make_tree()
        first = subprocess.Popen([self.exe, "--setup"], cwd=self.dir, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            seen = b""
            while "【1/4】".encode() not in seen:  # the first copy waits at the wizard
                line = first.stdout.readline()
                self.assertTrue(line, "the first copy ended early")
                seen += line
            r = self.run_app(self.path("docs"))
            self.assertEqual(r.status, 1)
            self.assertIn("  青鸾书匣已经在另一个窗口里运行：等它结束后再运行这一个。\n", r.out)
            self.assertFalse(os.path.exists(self.manifest_path()))
            # What only reads runs beside it.
            self.assertEqual(self.run_app("--list-drives").status, 0)
        finally:
            first.kill()
            first.wait()
        # Once the first has ended, however it ended, the next copy runs.
        self.assertEqual(self.scan(self.path("docs")).status, 0)

    def test_after_a_rename_the_manifest_and_cache_go_on_under_the_new_name(self):
        docs = self.make_tree()
        self.scan(docs)
        r = renamed_run(self.exe, "ql-renamed-pc", docs, cwd=self.dir)
        if r is None:
            self.skipTest("needs a UTS namespace (unshare --uts)")
        out = r.stdout.decode("utf-8")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("  这台电脑原名「%s」：它的清单和扫描记录改用新名字，继续沿用\n" % self.machine, out)
        self.assertIn("新解析正文 0 个", out)
        self.assertEqual(os.listdir(self.app_file("manifests")), ["manifest-ql-renamed-pc.jsonl"])
        self.assertEqual(sorted(os.listdir(self.app_file(".scan_state"))),
                         ["ql-renamed-pc.id", "ql-renamed-pc.jsonl", "running.lock"])


if __name__ == "__main__":
    unittest.main()
