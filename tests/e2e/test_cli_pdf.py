"""A scan of real PDF files: what office suites, browsers and typesetters write, rewritten with
object streams, encrypted without a user password, updated in place, and scanned."""
import os
import shutil
import unittest

from harness import AppTestCase, snippets_by_name

PDFS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "pdf_documents")

# Each file's first line as poppler's pdftotext shows it (tools/make_pdf_documents.py writes the
# files); a snippet joins lines with a space.
FIRST_LINES = {
    "office_notice": "青鸾实验学校 教务处 关于开展2024 年秋季教师培训的通知",
    "browser_notice": "关于做好寒假安全教育工作的通知 各班主任：寒假即将开始",
    "groff_report": "Annual Teaching Report The school held forty open lessons this term,",
    "gbk_euc_h": "关于开展教师培训的通知 全体教师：请于周五下午参加培训。",
    "unigb_ucs2_h": "关于开展教师培训的通知 全体教师：请于周五下午参加培训。",
    "adobe_gb1_identity_h": "关于开展教师培训的通知 全体教师：请于周五下午参加培训。",
    "incremental_update": "Final agenda for the staff meeting",
    "shift_jis_90ms_rksj": "教員研修のお知らせ 全職員は金曜日の午後に参加してください。",
    "big5_eten_b5": "關於開展教師培訓的通知 全體教師：請於週五下午參加培訓。",
    "euc_kr_ksc_euc": "교사 연수 안내 모든 교사는 금요일 오후에 참석하십시오.",
    "tounicode_cidrange": "甲方：青鸾文具有限公司（盖章）",
    "tounicode_identity_h": "教員研修のお知らせ 全職員は金曜日の午後に参加してください。",
    "korea1_usecmap": "교사 연수 안내 모든 교사는 금요일 오후에 참석하십시오.",
}
# Files whose text is that of another: the same document rewritten.
SAME_TEXT = {
    "office_notice_objstm": "office_notice",
    "office_notice_rc4": "office_notice",
    "browser_notice_objstm": "browser_notice",
    "browser_notice_aes256": "browser_notice",
    "groff_report_objstm": "groff_report",
}


class RealPdfs(AppTestCase):
    def test_every_snippet_starts_with_the_files_first_line(self):
        docs = self.path("docs")
        shutil.copytree(PDFS, docs)
        r = self.run_app(docs)
        self.assertEqual(r.status, 0, r.err)
        found = snippets_by_name(self.read(self.manifest_path()))
        expected = dict(FIRST_LINES)
        expected.update({copy: FIRST_LINES[original] for copy, original in SAME_TEXT.items()})
        self.assertEqual(sorted(found), sorted([stem + ".pdf" for stem in expected] +
                                               ["scanned_page.pdf"]))
        for stem, first_line in expected.items():
            with self.subTest(document=stem):
                self.assertTrue(found[stem + ".pdf"].startswith(first_line), found[stem + ".pdf"])
        # The replaced content of the update is still in the file, but no page draws it.
        self.assertNotIn("Draft", found["incremental_update.pdf"])
        # A page with only a picture has no text: the type and folder stand in.
        self.assertTrue(found["scanned_page.pdf"].startswith("PDF 文档，存放于"),
                        found["scanned_page.pdf"])


if __name__ == "__main__":
    unittest.main()
