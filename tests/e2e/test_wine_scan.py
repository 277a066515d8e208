"""The Windows build under wine: one scan of a Z:\\ folder and its manifest."""
import json
import os
import shutil
import subprocess
import unittest

from harness import AppTestCase


class WineScan(AppTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("wine"):
            self.skipTest("wine is not installed")

    def run_wine(self, *args):
        env = dict(os.environ, WINEDEBUG="-all")
        proc = subprocess.run(["wine", self.exe, *args], input=b"", cwd=self.dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return proc.returncode, proc.stdout.decode("utf-8")

    def test_scan_of_z_drive_folder(self):
        self.write(self.path("docs", "通知.docx"), "abc")
        self.write(self.path("docs", "子目录", "scan.PDF"), "%PDF-1.4")
        self.write(self.path("docs", "skip.gif"), "x")
        self.write(self.path("docs", "node_modules", "x.txt"), "x")
        root = "Z:" + self.path("docs").replace("/", "\\")
        status, out = self.run_wine(root)
        self.assertEqual(status, 0, out)
        # Output to a pipe or file has no console to colour it, so it carries no escape codes.
        self.assertIn("  扫描完成：2 个文件，新解析正文 2 个\n", out.replace("\r\n", "\n"))
        self.assertNotIn("\x1b", out)

        manifests = [f for f in os.listdir(self.app_file("manifests")) if f.startswith("manifest-")]
        self.assertEqual(len(manifests), 1)
        raw = self.read(self.app_file("manifests", manifests[0]))
        lines = raw.split(b"\r\n")
        header = json.loads(lines[0])
        self.assertEqual(header["roots"], [root + "\\"])
        self.assertEqual(manifests[0], "manifest-%s.jsonl" % header["machine"])
        records = [json.loads(l) for l in lines[1:-1]]
        self.assertEqual([r["p"] for r in records],
                         [root + "\\通知.docx", root + "\\子目录\\scan.PDF"])
        self.assertEqual([r["s"] for r in records], [3, 8])
        self.assertEqual(records[1]["t"], "PDF 文档，存放于「docs／子目录」目录")


if __name__ == "__main__":
    unittest.main()
