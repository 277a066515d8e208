"""The Windows build under wine: the page's links that open this machine's files, the scheme
registered for them in the current user's registry, and the handler's refusals."""
import os
import shutil
import subprocess
import unittest
import urllib.parse

from harness import PAGE_NAME, AppTestCase, page_payload

COMMAND_KEY = r"HKCU\Software\Classes\qingluan\shell\open\command"


class WineLinks(AppTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("wine"):
            self.skipTest("wine is not installed")
        self.env = dict(os.environ, WINEDEBUG="-all")
        self.docs = self.path("docs")
        self.write(os.path.join(self.docs, "通知.docx"), "abc")
        self.write(os.path.join(self.docs, "gone.pdf"), "%PDF-1.4")
        self.root = "Z:" + self.docs.replace("/", "\\")

    def tearDown(self):
        # Every copy of the program shares the one registry of the wine prefix.
        self.run_wine("--uninstall")
        super().tearDown()

    def run_wine(self, *args):
        proc = subprocess.run(["wine", self.exe, *args], input=b"", cwd=self.dir, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return proc.returncode, proc.stdout.decode("utf-8").replace("\r\n", "\n")

    def registered_command(self):
        proc = subprocess.run(["wine", "reg", "query", COMMAND_KEY, "/ve"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return proc.stdout.decode("utf-8", "replace") if proc.returncode == 0 else None

    def link(self, kind, path):
        return "qingluan:%s?p=%s" % (kind, urllib.parse.quote(path, safe=""))

    def test_a_run_registers_the_links_and_uninstall_removes_them(self):
        status, out = self.run_wine(self.root)
        self.assertEqual(status, 0, out)
        command = self.registered_command()
        self.assertIsNotNone(command)
        self.assertIn('--open-link "%1"', command)
        head = page_payload(self.read(self.app_file(PAGE_NAME)))
        self.assertEqual(head["open_links"], {"open": "qingluan:open?p=", "folder": "qingluan:folder?p="})

        status, out = self.run_wine("--uninstall")
        self.assertEqual(status, 0, out)
        self.assertIn("已去掉查询页直接打开文件的登记", out)
        self.assertIsNone(self.registered_command())

    def test_a_no_in_the_settings_registers_nothing_and_the_page_keeps_plain_links(self):
        self.write(self.app_file("set.ini"), "[scan]\nroots = %s\n[share]\nopen_links = 0\n" % self.root)
        status, out = self.run_wine()
        self.assertEqual(status, 0, out)
        self.assertIsNone(self.registered_command())
        self.assertNotIn("open_links", page_payload(self.read(self.app_file(PAGE_NAME))))

    def test_the_handler_refuses_what_the_manifest_does_not_hold_or_no_longer_exists(self):
        status, out = self.run_wine(self.root)
        self.assertEqual(status, 0, out)
        os.remove(os.path.join(self.docs, "gone.pdf"))
        cases = [
            ("http://example.com/x", "这个链接不是青鸾书匣查询页给的"),
            (self.link("open", self.root + "\\没有记录.docx"), "本机的文件清单里没有这个文件"),
            (self.link("open", r"C:\windows\system32\notepad.exe"), "这种文件不从查询页打开"),
            (self.link("folder", self.root + "\\..\\docs\\通知.docx"), "这不是一个本机文件的路径"),
            (self.link("open", self.root + "\\gone.pdf"), "文件已经不在原处"),
        ]
        for url, says in cases:
            with self.subTest(url=url):
                status, out = self.run_wine("--open-link", url)
                self.assertEqual(status, 1, out)
                self.assertIn(says, out)
                self.assertNotIn("青鸾书匣 v", out)  # no banner in the link's window


if __name__ == "__main__":
    unittest.main()
