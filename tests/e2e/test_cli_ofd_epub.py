"""A scan of OFD documents and EPUB books: their snippets are their own text."""
import os
import shutil
import unittest

from harness import AppTestCase, snippets_by_name

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")

# Each file's first real text (tools/make_ofd_epub_fixtures.py writes them): the title and the
# first line after it, not the document information, a running header or a page's head.
FIRST_TEXT = {
    "notice.ofd": "关于开展2024年秋季教师培训的通知 各年级组、教研组：",
    "plan_default_namespace.ofd": "2024学年科创教育实施方案 一、指导思想",
    "page_missing.ofd": "第一页：家长会通知 第三页：请家长准时到校",
    "handbook.epub": "致新同学 欢迎来到青鸾实验学校！ 第一章 入学须知",
    "office_notice.epub": "关于开展2024年秋季教师培训的通知 各年级组、教研组：",
    "office_plan.epub": "2024学年科创教育实施方案 一、指导思想",
}


class OfdAndEpub(AppTestCase):
    def test_every_snippet_starts_with_the_files_first_text(self):
        docs = self.path("docs")
        os.makedirs(docs)
        for name in FIRST_TEXT:
            folder = "ofd" if name.endswith(".ofd") else "epub"
            shutil.copyfile(os.path.join(FIXTURES, folder, name), os.path.join(docs, name))
        r = self.run_app(docs)
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("新解析正文 %d 个" % len(FIRST_TEXT), r.out)
        found = snippets_by_name(self.read(self.manifest_path()))
        self.assertEqual(sorted(found), sorted(FIRST_TEXT))
        for name, first in FIRST_TEXT.items():
            with self.subTest(file=name):
                self.assertTrue(found[name].startswith(first), found[name])
        # The running header of the notice's template page is no text of its pages.
        self.assertNotIn("青鸾实验学校 教务处", found["notice.ofd"])


if __name__ == "__main__":
    unittest.main()
