"""A scan of real documents saved by an office suite in the legacy binary formats, and of a deck
in both slide formats."""
import os
import shutil
import unittest

from harness import AppTestCase, snippets_by_name

DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "documents")

# Each document's first real text (tools/make_office_documents.py writes the documents): its
# title or first cell, not a header, a style name or a font table.
FIRST_TEXT = {
    "notice": "关于开展2024年秋季教师培训的通知 各年级组、教研组：",
    "plan": "2024学年科创教育实施方案 目录",
    "roster": "2024年教职工花名册 序号 工号 姓名 学科 职称 1 T001 张伟",
    "deck": "家长会工作汇报 三年级二班 2024年秋 一、班级概况",
    # tools/make_slide_order_fixtures.py: shapes written out of the order the slide shows them.
    "slide_order": "年度经费报告 内部资料 左栏：本学期支出 右栏：下学期安排 经费来自区教育局拨款 "
                   "项目 金额 教材 1200元",
}
# The same text in every format it was saved in, WPS's names included.
FORMATS = {
    "notice": ["doc", "wps", "rtf"],
    "plan": ["doc", "wps", "rtf"],
    "roster": ["xls", "et"],
    "deck": ["ppt", "dps"],
    "slide_order": ["pptx", "ppt"],
}


class RealDocuments(AppTestCase):
    def test_every_snippet_starts_with_the_documents_first_text(self):
        docs = self.path("docs")
        shutil.copytree(DOCUMENTS, docs)
        r = self.run_app(docs)
        self.assertEqual(r.status, 0, r.err)
        found = snippets_by_name(self.read(self.manifest_path()))
        expected_names = sorted("%s.%s" % (stem, ext) for stem, exts in FORMATS.items() for ext in exts)
        self.assertEqual(sorted(found), expected_names)
        for stem, exts in FORMATS.items():
            for ext in exts:
                with self.subTest(document=stem + "." + ext):
                    self.assertTrue(found[stem + "." + ext].startswith(FIRST_TEXT[stem]),
                                    found[stem + "." + ext])
        # The slides run in order to the last one; the workbook's cells row by row to the last,
        # a text used by two cells shown in both.
        self.assertTrue(found["deck.ppt"].endswith("欢迎家长参与读书节活动。"), found["deck.ppt"])
        self.assertTrue(found["roster.xls"].endswith("4 T004 刘洋 物理 高级教师"), found["roster.xls"])


if __name__ == "__main__":
    unittest.main()
