"""End-to-end runs of the setup wizard: the dialogue text, the saved set.ini, cancellation and
the scan question that follows it."""
import json
import os
import shutil
import subprocess
import time
import unittest
import uuid

from harness import AppTestCase

CANCELLED = "\n  已取消。\n"
RULE = "  " + "-" * 56

DEFAULT_CATS = ("科创教育、学时学分、档案工作、成人教育、教育科研、禾氏宗族、师德师风、教学教务、"
                "公文报告、方案计划、考核人事、财务资产、合同协议、照片影像、台账清单")

OPENING = "  ★ 设置向导（每一步直接回车就用括号里的默认值）\n\n"
ASK_RANGE = "  选择（回车 = 全部）: "
STEP2 = ("  【2/4】自定义分类：给文件打标签用的关键词（默认已有 " + DEFAULT_CATS + "）\n"
         "      例：分类「家长工作」关键词「家长会|家访|家校」\n")
ASK_CAT = "  分类: "
ASK_KEYWORDS = "        关键词（| 或逗号分隔）: "
CAT_HINT = "      输入分类名新增/覆盖；输入「删 编号」删除（如 删 2）；回车继续\n"
BAD_NUMBER = "      ✗ 编号不对\n"
STEP3 = ("  【3/4】多机联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，\n"
         "      下次生成离线页时自动合并，不联网也能一起查。\n")
STEP4 = ("  【4/4】联网同步（可选，跳过完全不影响单机使用）：\n"
         "      填网络版服务器地址后，扫描完可 --upload 一键上传汇总。\n")
ASK_TOKEN = "  上传密钥: "
ASK_TOKEN_STORED = "  上传密钥（回车 = ******）: "


def step1(drives):
    return ("  【1/4】扫描范围：要在哪些盘/目录里找文件？\n"
            + "".join("      %d. %s\n" % (i + 1, d) for i, d in enumerate(drives))
            + "      输入编号（如 1,3）或直接写路径（如 C:\\资料, D:），多个用逗号或空格隔开\n")


def range_done(roots):
    return "  ✓ 扫描范围：" + "、".join(roots) + "\n\n"


def cat_list(cats):
    return "".join("      已有 %d. %s = %s\n" % (i + 1, n, k) for i, (n, k) in enumerate(cats)) + CAT_HINT


def ask_inbox(default="manifests"):
    return "  目录名（回车 = %s）: " % default


def inbox_done(inbox, links=True, default="是"):
    return ("  ✓ 联机目录：%s（相对 exe 所在目录）\n" % inbox
            + "      查询页上点文件名，直接用本机程序打开？只打开本机清单里的文档，不需要管理员权限\n"
            + "  直接打开（回车 = %s）: " % default
            + ("  ✓ 点文件名：直接打开\n\n" if links else "  ✓ 点文件名：交给浏览器处理\n\n"))


def ask_server(default=""):
    return "  服务器地址（http://.../so）" + ("（回车 = %s）" % default if default else "") + ": "


def closing(path):
    return (RULE + "\n  ✓ 设置已保存：" + path + "\n"
            "  下次双击运行将按此设置直接扫描，不再进向导。\n"
            "  想重新设置：执行 青鸾书匣.exe --setup\n")


def scan_question(default):
    return "  现在就按新设置扫描一遍吗（回车 = %s）: " % default


def ini_text(roots=(), cats=(), inbox="manifests", server="", token="", quick=False, open_links=True):
    lines = ["[base]", "# 青鸾书匣 设置文件。想改设置可双击运行向导，或执行：青鸾书匣.exe --setup", "",
             "[scan]", "# 要扫描的盘符或目录，逗号分隔；留空 = 自动扫描所有硬盘",
             "roots = " + ", ".join(roots), "# 1 = 快速模式（跳过正文抽取，只记文件名，速度最快）",
             "quick = %d" % quick, "",
             "[share]", "# 联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，",
             "# 下次生成离线页时自动合并 —— 不联网也能\"多机联查\"", "inbox = " + inbox,
             "# 1 = 查询页上点文件名，直接用本机程序打开（为当前用户登记 qingluan: 链接，",
             "#     只打开本机清单里的文档）；0 = 不登记，点文件名由浏览器处理",
             "open_links = %d" % open_links, "",
             "[cats]", "# 自定义分类：分类名 = 关键词1|关键词2（向导里增删更方便）"]
    lines += ["%s = %s" % c for c in cats] or ["# 无自定义分类，此节留空即可"]
    lines += ["", "[cloud]", "# 与网络版同步的服务器（可选，不影响单机离线使用）",
              "server = " + server, "token = " + token]
    return "".join(l + "\n" for l in lines)


def answers(*lines):
    return "".join(l + "\n" for l in lines).encode("utf-8")


class WizardCase(AppTestCase):
    def set_ini(self):
        return self.app_file("set.ini")

    def make_drives(self, *letters):
        for letter in letters:
            os.mkdir(self.path(letter + ":"))
        return [letter + ":\\" for letter in letters]

    def saved(self):
        return self.read(self.set_ini()).decode("utf-8")

    def assert_loads(self):
        """A later run reads the saved file without complaint."""
        r = self.run_app("--list-drives")
        self.assertEqual(r.status, 0, r.out)
        self.assertNotIn("出错了", r.out)


class FirstRun(WizardCase):
    def test_enter_everywhere_takes_every_default(self):
        drives = self.make_drives("C", "D")
        r = self.run_app(stdin=answers("", "", "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.out, self.banner() + OPENING + step1(drives) + ASK_RANGE + range_done(drives)
                         + STEP2 + ASK_CAT + "\n" + STEP3 + ask_inbox() + inbox_done("manifests")
                         + STEP4 + ask_server() + "\n" + closing(self.set_ini())
                         + scan_question("是"))
        self.assertEqual(self.saved(), ini_text(roots=drives))

    def test_without_drives_enter_stores_an_empty_range(self):
        r = self.run_app(stdin=answers("", "", "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(step1([]) + ASK_RANGE + range_done([]) + STEP2, r.out)
        self.assertEqual(self.saved(), ini_text())

    def test_drive_numbers_in_any_digits_and_commas(self):
        drives = self.make_drives("C", "D", "E")
        cases = [("1,3", ["C:\\", "E:\\"]), ("１，３", ["C:\\", "E:\\"]), ("ALL", drives),
                 (" 2 , 2 ,", ["D:\\"]), ("d", ["D:\\"]), ("全部", drives), ("1、3", ["C:\\", "E:\\"])]
        for answer, roots in cases:
            with self.subTest(answer=answer):
                if os.path.exists(self.set_ini()):
                    os.remove(self.set_ini())
                r = self.run_app(stdin=answers(answer, "", "", "", "", "n"))
                self.assertEqual(r.status, 0, r.err)
                self.assertIn(ASK_RANGE + range_done(roots) + STEP2, r.out)
                self.assertEqual(self.saved(), ini_text(roots=roots))

    def test_missing_folders_are_reported_and_the_question_asked_again(self):
        drives = self.make_drives("C", "D")
        os.mkdir(self.path("资料"))
        gone = self.path("不存在")
        r = self.run_app(stdin=answers("2, " + gone, "0，3", " , ，", "d, " + self.path("资料") + "/", "",
                                       "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        roots = ["D:\\", self.path("资料") + "\\"]
        self.assertIn(step1(drives) + ASK_RANGE + "      ✗ 目录不存在：" + gone + "\n"
                      + ASK_RANGE + "      ✗ 目录不存在：0\n      ✗ 目录不存在：3\n"
                      + ASK_RANGE + ASK_RANGE + range_done(roots) + STEP2, r.out)
        self.assertEqual(self.saved(), ini_text(roots=roots))

    def test_categories_add_overwrite_and_delete(self):
        self.make_drives("C")
        r = self.run_app(stdin=answers(
            "",
            "临时", "x",
            "教研", "教研活动|公开课",
            "家长工作", "家长会|家访",
            "Delete 1",
            "教研", "",
            "教研", "听课",
            "del 9", "del", "delta",
            "成果", "获奖",
            "del ２",
            "",
            "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        three = [("临时", "x"), ("教研", "教研活动|公开课"), ("家长工作", "家长会|家访")]
        two = [("教研", "教研活动|公开课"), ("家长工作", "家长会|家访")]
        overwritten = [("教研", "听课"), ("家长工作", "家长会|家访")]
        final = [("教研", "听课"), ("成果", "获奖")]
        expected = (STEP2
                    + ASK_CAT + ASK_KEYWORDS + "  ✓ 已保存分类：临时 = x\n"
                    + cat_list(three[:1]) + ASK_CAT + ASK_KEYWORDS + "  ✓ 已保存分类：教研 = 教研活动|公开课\n"
                    + cat_list(three[:2]) + ASK_CAT + ASK_KEYWORDS + "  ✓ 已保存分类：家长工作 = 家长会|家访\n"
                    + cat_list(three) + ASK_CAT + "  ✓ 已删除：临时\n"
                    + cat_list(two) + ASK_CAT + ASK_KEYWORDS  # empty keywords: nothing changes
                    + cat_list(two) + ASK_CAT + ASK_KEYWORDS + "  ✓ 已保存分类：教研 = 听课\n"
                    + cat_list(overwritten) + ASK_CAT + BAD_NUMBER
                    + cat_list(overwritten) + ASK_CAT + BAD_NUMBER
                    + cat_list(overwritten) + ASK_CAT + BAD_NUMBER
                    + cat_list(overwritten) + ASK_CAT + ASK_KEYWORDS + "  ✓ 已保存分类：成果 = 获奖\n"
                    + cat_list(overwritten + final[1:]) + ASK_CAT + "  ✓ 已删除：家长工作\n"
                    + cat_list(final) + ASK_CAT + "\n" + STEP3)
        self.assertIn(expected, r.out)
        self.assertEqual(self.saved(), ini_text(roots=["C:\\"], cats=final))

    def test_server_with_trailing_slashes_and_new_token(self):
        self.make_drives("C")
        r = self.run_app(stdin=answers("", "", "", "", "http://x.test/so//", "k1", "n"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(STEP4 + ask_server() + ASK_TOKEN + "\n" + RULE, r.out)
        self.assertEqual(self.saved(), ini_text(roots=["C:\\"], server="http://x.test/so", token="k1"))

    def test_legacy_json_server_and_token_are_offered(self):
        self.make_drives("C")
        self.write(self.app_file("quorrin_config.json"), json.dumps({"server": "http://old/so/", "token": "t0-secret"}))
        r = self.run_app(stdin=answers("", "", "", "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(STEP4 + ask_server("http://old/so/") + ASK_TOKEN_STORED + "\n" + RULE, r.out)
        self.assertNotIn("t0-secret", r.out)
        self.assertEqual(self.saved(), ini_text(roots=["C:\\"], server="http://old/so", token="t0-secret"))

    def test_token_without_server_is_dropped_with_the_empty_server(self):
        self.make_drives("C")
        self.write(self.app_file("quorrin_config.json"), json.dumps({"token": "t0"}))
        r = self.run_app(stdin=answers("", "", "", "", "", "n"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(STEP4 + ask_server() + "\n" + RULE, r.out)
        self.assertEqual(self.saved(), ini_text(roots=["C:\\"]))

    def test_drive_arguments_skip_the_wizard_and_write_nothing(self):
        os.mkdir(self.path("docs"))
        r = self.run_app(self.path("docs"), stdin=b"")
        self.assertEqual(r.status, 0, r.err)
        self.assertNotIn("设置向导", r.out)
        self.assertFalse(os.path.exists(self.set_ini()))

    def test_settings_saved_by_options_end_the_first_run(self):
        self.make_drives("C")
        r = self.run_app("--set-server", "http://x.test/so", "--upload", stdin=b"")
        self.assertEqual(r.status, 0, r.err)
        self.assertNotIn("设置向导", r.out)
        self.assertIn("  将要扫描的盘：C:\\\n", r.out)

    def test_html_only_first_asks_then_takes_the_page_path(self):
        self.make_drives("C")
        r = self.run_app("--html-only", stdin=answers("", "", "", "", "", ""))
        self.assertEqual(r.status, 1)
        self.assertIn(closing(self.set_ini()) + scan_question("是") + "  还没扫描过，找不到清单：", r.out)


class ExistingSettings(WizardCase):
    STORED = ini_text(roots=["C:\\"], cats=[("ppt课件", "课件|幻灯"), ("总结", "年度总结")],
                      inbox="收件箱", server="http://s.test/so", token="secret-token-7")

    def setUp(self):
        super().setUp()
        self.drives = self.make_drives("C", "D")
        self.write(self.set_ini(), self.STORED)

    def test_enter_everywhere_keeps_every_stored_value(self):
        r = self.run_app("--setup", stdin=answers("1", "", "", "", "", "", ""))
        self.assertEqual(r.status, 0, r.err)
        cats = [("ppt课件", "课件|幻灯"), ("总结", "年度总结")]
        # --setup proposes the roots set now.
        self.assertEqual(r.out, self.banner() + OPENING + step1(self.drives)
                         + ASK_RANGE.replace("全部", "C:\\") + range_done(["C:\\"])
                         + STEP2 + cat_list(cats) + ASK_CAT + "\n"
                         + STEP3 + ask_inbox("收件箱") + inbox_done("收件箱")
                         + STEP4 + ask_server("http://s.test/so") + ASK_TOKEN_STORED + "\n"
                         + closing(self.set_ini()) + scan_question("否"))
        self.assertNotIn("secret-token-7", r.out)
        self.assertEqual(self.saved(), self.STORED)

    def test_no_to_opening_files_is_saved_and_proposed_next_time(self):
        r = self.run_app("--setup", stdin=answers("", "", "", "否", "", "", ""))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(STEP3 + ask_inbox("收件箱") + inbox_done("收件箱", links=False) + STEP4, r.out)
        self.assertIn("\nopen_links = 0\n", self.saved())
        again = self.run_app("--setup", stdin=answers("", "", "", "", "", "", ""))
        self.assertIn(inbox_done("收件箱", links=False, default="否"), again.out)
        self.assertIn("\nopen_links = 0\n", self.saved())

    def test_new_server_and_token_replace_the_stored_ones(self):
        r = self.run_app("--setup", stdin=answers("", "", "", "", "https://new.test/so/", "k2", ""))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("\nserver = https://new.test/so\ntoken = k2\n", self.saved())

    def test_name_in_other_letter_case_overwrites_in_place(self):
        r = self.run_app("--setup", stdin=answers("", "PPT课件", "课件|演示", "", "", "", "", "", ""))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(ASK_KEYWORDS + "  ✓ 已保存分类：PPT课件 = 课件|演示\n"
                      + cat_list([("PPT课件", "课件|演示"), ("总结", "年度总结")]) + ASK_CAT + "\n", r.out)
        self.assertIn("\n[cats]\n# 自定义分类：分类名 = 关键词1|关键词2（向导里增删更方便）\n"
                      "PPT课件 = 课件|演示\n总结 = 年度总结\n\n", self.saved())
        self.assert_loads()

    def test_setup_with_drive_arguments_scans_them_and_saves_the_choice(self):
        os.mkdir(self.path("docs"))
        r = self.run_app("--setup", self.path("docs"), stdin=answers("2", "", "", "", "", "", "y"))
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(scan_question("否") + "  将要扫描的盘：" + self.path("docs").replace("/", "\\") + "\\\n", r.out)
        self.assertIn("\nroots = D:\\\n", self.saved())


class Hostile(WizardCase):
    def test_odd_answers_never_break_the_saved_file(self):
        self.make_drives("C")
        hostile = [b"a = b # c", b"%x", b"[sec]", b"#x", b";y", b"\x01\x1b[31m", b"\xff\xfe\xc3", b"x" * 100000]
        # A NUL byte must not let "C:<NUL>x" pass for the folder "C:".
        stdin = b"," * 5000 + b"\n" + b"C:\x00x\n" + b"1\n"
        for name in hostile:
            stdin += name + b"\n" + b"k1 ;c %(a)s \xe4\n"
        stdin += b"\n" + b"%(inbox)s \xff\n" + b"#x %\n" + b"http://a/%zz/ #x\n" + b"t #x ;y %\n" + b"n\n"
        r = self.run_app(stdin=stdin)
        self.assertEqual(r.status, 0, r.err)
        self.assertIn(ASK_RANGE * 2 + "      ✗ 目录不存在：C:\x00x\n" + ASK_RANGE + range_done(["C:\\"]), r.out)
        self.assertIn("已有 8. " + "x" * 100000 + " = k1 ;c %(a)s \ufffd\n", r.out)
        self.assertIn("\ufffd\ufffd\ufffd = ", r.out)
        self.assert_loads()


class Cancel(WizardCase):
    def test_end_of_input_at_any_question_leaves_no_settings_file(self):
        self.make_drives("C")
        cases = [
            ("选择", []),
            ("分类", [""]),
            ("关键词", ["", "教研"]),
            ("目录名", ["", ""]),
            ("直接打开", ["", "", ""]),
            ("服务器地址", ["", "", "", ""]),
            ("上传密钥", ["", "", "", "", "http://x.test"]),
        ]
        for question, given in cases:
            with self.subTest(question=question):
                r = self.run_app(stdin=answers(*given))
                self.assertEqual(r.status, 1)
                self.assertTrue(r.out.endswith(": " + CANCELLED), r.out[-200:])
                self.assertIn("  " + question, r.out.rsplit("\n", 3)[-3])
                self.assertNotIn("设置已保存", r.out)
                self.assertFalse(os.path.exists(self.set_ini()))

    def test_end_of_input_leaves_existing_settings_unchanged(self):
        stored = "[scan]\nroots = C:\\ # 手写的注释\n"
        self.write(self.set_ini(), stored)
        self.make_drives("C")  # the root set now, which Enter keeps
        r = self.run_app("--setup", stdin=answers("", "新分类", "x", "", "", "", "http://x.test"))
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith(ASK_TOKEN + CANCELLED))
        self.assertEqual(self.saved(), stored)

    def test_end_of_input_at_scan_question_keeps_the_saved_settings(self):
        self.make_drives("C")
        r = self.run_app(stdin=answers("", "", "", "", ""))
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith(scan_question("是") + CANCELLED))
        self.assertEqual(self.saved(), ini_text(roots=["C:\\"]))

    def test_ctrl_c_at_a_question_cancels_without_writing(self):
        self.make_drives("C")
        r = self.interrupt_at([], ASK_CAT, given=answers(""))
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith(ASK_CAT + CANCELLED), r.out[-200:])
        self.assertFalse(os.path.exists(self.set_ini()))


class ScanQuestion(WizardCase):
    def test_answers_and_defaults(self):
        self.make_drives("C")
        cases = [([], "", True), ([], "y", True), ([], "YES", True), ([], "是", True), ([], "1", True),
                 ([], "n", False), ([], "No", False), ([], "好", False),
                 (["--setup"], "", False), (["--setup"], "Y", True)]
        for args, answer, scans in cases:
            with self.subTest(args=args, answer=answer):
                if not args and os.path.exists(self.set_ini()):
                    os.remove(self.set_ini())
                r = self.run_app(*args, stdin=answers("", "", "", "", "", answer))
                self.assertEqual(r.status, 0, r.err)
                question = scan_question("否" if args else "是")
                if scans:
                    self.assertIn(question + "  将要扫描的盘：C:\\\n", r.out)
                else:
                    self.assertTrue(r.out.endswith(question), r.out[-200:])
                self.assertEqual(os.path.exists(self.manifest_path()), scans)
                if os.path.exists(self.manifest_path()):
                    os.remove(self.manifest_path())


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class RealTerminal(WizardCase):
    """The dialogue in a real terminal: typed keys echo, prompts wait, Ctrl+C cancels."""

    def setUp(self):
        super().setUp()
        self.session = "ql-wizard-" + uuid.uuid4().hex[:8]
        self.status_file = self.path("status")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.session, *args], check=True,
                              stdout=subprocess.PIPE).stdout.decode("utf-8")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.session, "kill-server"], stderr=subprocess.DEVNULL)
        super().tearDown()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-N", "-t", self.session)

    def wait_for(self, text):
        deadline = time.time() + 30
        while time.time() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.05)
        self.fail("never saw %r on the screen:\n%s" % (text, self.screen()))

    def wait_for_status(self):
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(self.status_file):
            time.sleep(0.05)
        with open(self.status_file) as f:
            return f.read().strip()

    def test_prompts_wait_for_keys_and_ctrl_c_cancels(self):
        self.make_drives("C")
        # The shell ignores Ctrl+C so that it lives on to record the status; the program sets
        # its own handler. The sleep keeps the pane on screen to be read.
        script = self.path("run.sh")
        self.write(script, "trap '' INT\ncd '%s'\n'%s'\necho $? > '%s.tmp'\nmv '%s.tmp' '%s'\nsleep 60\n"
                   % (self.dir, self.exe, self.status_file, self.status_file, self.status_file))
        self.tmux("new-session", "-d", "-s", self.session, "-x", "160", "-y", "50", "sh " + script)
        self.wait_for("  选择（回车 = 全部）: ")
        self.tmux("send-keys", "-t", self.session, "1", "Enter")
        self.wait_for("  ✓ 扫描范围：C:\\")
        self.tmux("send-keys", "-t", self.session, "教研", "Enter")
        screen = self.wait_for("  分类: 教研\n        关键词（| 或逗号分隔）: ")
        self.assertIn("      1. C:\\\n", screen)
        self.tmux("send-keys", "-t", self.session, "C-c")
        self.assertEqual(self.wait_for_status(), "1")
        self.assertRegex(self.screen(), r"        关键词（\| 或逗号分隔）: (\^C)?\n  已取消。\n")
        self.assertFalse(os.path.exists(self.set_ini()))


if __name__ == "__main__":
    unittest.main()
