"""The search endpoints: the page's reading in, one page of the page's results out, behind the
search page's password; the facets for the dropdowns; bounds, refusals and the log line.

The fixtures are small enough that each answer can be read off the records; the comparison with
the page itself over many searches is the page suite's work.
"""
import base64
import json
import urllib.parse

from netserver_harness import PASSWORD
from test_netserver_cli_index import IndexTestCase, manifest

NOV_2023 = 1700000000  # 2023-11-14 in every time zone
MAR_2024 = 1710000000  # 2024-03-09


def manifest_of(machine, records):
    """records: (path, m, snippet); the extension is the path's."""
    lines = [json.dumps({"machine": machine, "scanned_at": "2026-12-01 08:00:00", "roots": ["D:\\"],
                         "tool": "test"}, ensure_ascii=False)]
    for i, (path, m, t) in enumerate(records):
        name = path.rsplit("\\", 1)[-1]
        lines.append(json.dumps({"p": path, "n": name, "e": name.rsplit(".", 1)[-1], "s": 100 + i,
                                 "m": m, "t": t}, ensure_ascii=False))
    return ("\r\n".join(lines) + "\r\n").encode()


OFFICE = [
    ("D:\\公文\\关于期末考试的通知.docx", NOV_2023 + 300, "请各班做好准备"),
    ("D:\\公文\\期末成绩汇总.xlsx", NOV_2023 + 200, "语文 数学"),
    ("D:\\公文\\会议纪要.docx", NOV_2023 + 100, "讨论期末考试安排"),
    ("D:\\旧版\\旧版通知.docx", NOV_2023 + 400, "作废"),
]
FINANCE = [
    ("E:\\财务\\报销通知.pdf", NOV_2023 + 500, "差旅报销"),
    ("E:\\财务\\预算.xlsx", MAR_2024, "二〇二四年预算"),
]


def reading(groups=(), spelt=None, exclude=(), time=None, types=()):
    return {"v": 1, "groups": [list(g) for g in groups],
            "spelt": spelt if spelt is not None else [None] * len(groups),
            "exclude": list(exclude), "time": time, "types": list(types), "kinds": []}


class SearchApi(IndexTestCase):
    def get(self, path, password=PASSWORD, **params):
        headers = {}
        if password is not None:
            auth = base64.b64encode(("someone:" + password).encode()).decode()
            headers["Authorization"] = "Basic " + auth
        query = urllib.parse.urlencode(params)
        status, _, body = self.http("GET", "/so/api/" + path + ("?" + query if query else ""),
                                    headers=headers)
        return status, body

    def search(self, r, **params):
        text = r if isinstance(r, str) else json.dumps(r, ensure_ascii=False)
        status, body = self.get("search", r=text, **params)
        return status, json.loads(body)

    def start_with_fixture(self):
        self.server.start()
        # The second machine by name first, so that its rows come first in the index.
        self.upload(manifest_of("财务室", FINANCE))
        self.wait_indexed("财务室", len(FINANCE))
        self.upload(manifest_of("教务处", OFFICE))
        self.wait_indexed("教务处", len(OFFICE))

    def test_answers_are_the_rules_over_the_uploaded_records(self):
        self.start_with_fixture()
        # (reading, dropdowns, mode, names in result order); sort "time" gives every hit the
        # same score, so the order is newest first and can be read off the fixture.
        cases = [
            (reading([["通知"]]), {"sort": "time"}, "AND", ["报销通知.pdf", "旧版通知.docx", "关于期末考试的通知.docx"]),
            (reading([["期末"], ["通知"]]), {"sort": "time"}, "AND", ["关于期末考试的通知.docx"]),
            # No record holds both: the page lists those holding either (the snippet counts).
            (reading([["期末"], ["预算"]]), {"sort": "time"}, "OR",
             ["预算.xlsx", "关于期末考试的通知.docx", "期末成绩汇总.xlsx", "会议纪要.docx"]),
            (reading([["通知"]], exclude=["旧版"]), {"sort": "time"}, "AND",
             ["报销通知.pdf", "关于期末考试的通知.docx"]),
            (reading([["通知"]]), {"sort": "time", "machine": "财务室"}, "AND", ["报销通知.pdf"]),
            (reading(types=["xlsx"]), {}, "FILTER", ["预算.xlsx", "期末成绩汇总.xlsx"]),
            (reading(time=[MAR_2024 - 10, MAR_2024]), {}, "FILTER", ["预算.xlsx"]),
            (reading(time=[NOV_2023 + 100.5, NOV_2023 + 300]), {"sort": "time_asc"}, "FILTER",
             ["期末成绩汇总.xlsx", "关于期末考试的通知.docx"]),
            # Largest first; sizes alike keep the payload's order, machines by name.
            (reading([["通知"]]), {"sort": "size"}, "AND", ["旧版通知.docx", "关于期末考试的通知.docx", "报销通知.pdf"]),
            # A pinyin spelling matches what the index cannot look for: the names read "tongzhi".
            (reading([["tongzhi"]], spelt=[{"ways": ["tong zhi"], "initials": False}]), {"sort": "time"},
             "AND", ["报销通知.pdf", "旧版通知.docx", "关于期末考试的通知.docx"]),
            (reading([["没有的词"]]), {}, "OR", []),
            # A page beyond the last is the last.
            (reading([["通知"]]), {"sort": "time", "page": "7"}, "AND", ["报销通知.pdf", "旧版通知.docx", "关于期末考试的通知.docx"]),
            (reading([["通知"]]), {"sort": "time", "page": "0"}, "AND", ["报销通知.pdf", "旧版通知.docx", "关于期末考试的通知.docx"]),
        ]
        for r, params, mode, names in cases:
            with self.subTest(reading=r, params=params):
                status, answer = self.search(r, **params)
                self.assertEqual(status, 200, answer)
                self.assertEqual((answer["mode"], answer["total"], [i["n"] for i in answer["items"]]),
                                 (mode, len(names), names))
                self.assertEqual((answer["pages"], answer["page"], answer["partial"]), (1, 1, False))
                self.assertEqual(answer["reading"], r)
        status, answer = self.search(reading([["期末"], ["通知"]]))
        self.assertEqual(answer["items"], [{"mc": "教务处", "p": "D:\\公文\\关于期末考试的通知.docx",
                                            "n": "关于期末考试的通知.docx", "e": "docx", "s": 100,
                                            "m": NOV_2023 + 300, "t": "请各班做好准备"}])

    def test_a_machines_new_upload_replaces_its_hits(self):
        self.start_with_fixture()
        mark = self.server.line_count()
        self.upload(manifest_of("教务处", [("D:\\新\\新学期通知.docx", NOV_2023 + 50, "")]))
        self.wait_indexed("教务处", 1, after=mark)
        status, answer = self.search(reading([["通知"]]), sort="time")
        self.assertEqual([(i["mc"], i["n"]) for i in answer["items"]],
                         [("财务室", "报销通知.pdf"), ("教务处", "新学期通知.docx")])
        status, facets = self.get("facets")
        self.assertEqual([(m["name"], m["records"]) for m in json.loads(facets)["machines"]],
                         sorted([("教务处", 1), ("财务室", 2)]))

    def test_facets_count_the_uploaded_records(self):
        self.start_with_fixture()
        status, body = self.get("facets")
        self.assertEqual(status, 200)
        facets = json.loads(body)
        machines = {m["name"]: m for m in facets["machines"]}
        self.assertEqual({name: m["records"] for name, m in machines.items()}, {"教务处": 4, "财务室": 2})
        self.assertTrue(all(m["uploaded_at"] > NOV_2023 for m in machines.values()), machines)
        self.assertEqual(facets["years"], [{"value": "2024", "count": 1}, {"value": "2023", "count": 5}])
        self.assertEqual(facets["types"], [{"value": "docx", "count": 3}, {"value": "xlsx", "count": 2},
                                           {"value": "pdf", "count": 1}])

    def test_the_password_bad_readings_and_bounds_are_refused(self):
        self.start_with_fixture()
        good = json.dumps(reading([["通知"]]), ensure_ascii=False)
        for path in ("search", "facets"):
            for password in (None, "wrong", PASSWORD + "x", ""):
                with self.subTest(path=path, password=password):
                    status, _ = self.get(path, password=password, r=good)
                    self.assertEqual(status, 401)
        too_many = reading([["词%d" % k] for k in range(11)])
        bad = [
            ({}, "the reading is missing"),
            ({"r": "{"}, "not JSON"),
            ({"r": json.dumps({"v": 2})}, "another version"),
            ({"r": json.dumps(too_many, ensure_ascii=False)}, "more groups than the page keeps"),
            ({"r": json.dumps(reading([["长" * 129]]), ensure_ascii=False)}, "a word too long"),
            ({"r": "x" * 5000}, "a reading longer than the bound"),
            ({"r": good, "page": "-1"}, "a negative page"),
            ({"r": good, "page": "2x"}, "a page that is no number"),
            ({"r": good, "page": "100001"}, "a page beyond the bound"),
            ({"r": good, "page": "99999999999999999999"}, "a page beyond any number"),
        ]
        for params, why in bad:
            with self.subTest(why):
                status, body = self.get("search", **params)
                answer = json.loads(body)
                self.assertEqual((status, answer["ok"]), (400, False), why)
                self.assertTrue(any("\u4e00" <= c <= "\u9fff" for c in answer["msg"]), answer["msg"])

    def test_one_log_line_per_search_without_the_query(self):
        self.start_with_fixture()
        mark = self.server.line_count()
        self.search(reading([["报销"]]))
        line = self.server.wait_for("/so/api/search", after=mark)
        self.assertIn("127.0.0.1", line)
        self.assertRegex(line, r"命中 1 个 用时 \d+ 毫秒")
        self.search(reading([["保密的词"]]))
        self.server.wait_for("命中 0 个", after=mark)
        log = "\n".join(self.server.output().splitlines()[mark:])
        self.assertEqual(log.count("/so/api/search"), 2, log)
        for word in ("报销", "保密的词", urllib.parse.quote("保密的词")):
            self.assertNotIn(word, log)


class SearchApiAtTheRowBound(IndexTestCase):
    def test_more_rows_than_the_bound_are_marked_partial(self):
        self.server.start()
        records = 20500  # beyond the index's bound of rows for one search
        self.upload(manifest("教务处", records, "甲"))
        self.wait_indexed("教务处", records)
        status, body = self.get_search(reading())
        self.assertEqual((status, body["mode"], body["partial"]), (200, "FILTER", True))
        self.assertLessEqual(body["total"], records)
        # A term that narrows the candidates below the bound gives the whole answer.
        status, body = self.get_search(reading([["第12345号"]]))
        self.assertEqual((body["partial"], body["total"]), (False, 1), body)

    def get_search(self, r):
        auth = base64.b64encode(("someone:" + PASSWORD).encode()).decode()
        status, _, body = self.http("GET", "/so/api/search?" + urllib.parse.urlencode(
            {"r": json.dumps(r, ensure_ascii=False)}), headers={"Authorization": "Basic " + auth})
        return status, json.loads(body)
