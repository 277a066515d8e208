"""The server's search index: every accepted upload goes into it, it is rebuilt from the stored
manifests when it is missing, damaged or of an older layout, and a kill in the middle of an
update leaves a machine's old rows or its new ones.

The index is read with Python's own sqlite3 module: only its plain tables, never the full-text
one, whose tokenizer lives in the server.
"""
import hashlib
import http.client
import json
import os
import sqlite3
import time
import unittest
import uuid

from netserver_harness import NetServerTestCase, TOKEN

CHUNK_SIZE = 921600


def manifest(machine, records, generation):
    """A manifest of `records` records whose snippets all carry `generation`."""
    lines = [json.dumps({"machine": machine, "scanned_at": "2026-12-01 08:00:00", "roots": ["D:\\"],
                         "tool": "test"}, ensure_ascii=False)]
    for i in range(records):
        name = "关于第%d号文件的通知.docx" % i
        lines.append(json.dumps({"p": "D:\\公文\\%s\\%s" % (generation, name), "n": name, "e": "docx",
                                 "s": 1000 + i, "m": 1700000000 + i,
                                 "t": "%s 青教〔2024〕%d号 各学校" % (generation, i)},
                                ensure_ascii=False))
    return ("\r\n".join(lines) + "\r\n").encode()


def form(fields, data=None):
    boundary = "b" + uuid.uuid4().hex
    body = b"".join(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                     % (boundary, name, value)).encode() for name, value in fields)
    if data is not None:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"data\"; filename=\"part\"\r\n\r\n"
                 % boundary).encode() + data + b"\r\n"
    return body + ("--%s--\r\n" % boundary).encode(), "multipart/form-data; boundary=" + boundary


class IndexTestCase(NetServerTestCase):
    def post_chunk(self, fields, data=None):
        body, content_type = form(fields, data)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            connection.request("POST", "/so/api/chunk.php", body, {"Content-Type": content_type})
            response = connection.getresponse()
            reply = json.loads(response.read())
        finally:
            connection.close()
        self.assertEqual((response.status, reply.get("ok")), (200, True), reply)

    def upload(self, data):
        """Sends a manifest in chunks, as the client does, and returns when it is accepted."""
        uid = uuid.uuid4().hex
        total = (len(data) + CHUNK_SIZE - 1) // CHUNK_SIZE
        self.post_chunk([("action", "init"), ("token", TOKEN), ("upload", uid), ("name", "m.jsonl"),
                         ("total", total), ("size", len(data))])
        for i in range(total):
            self.post_chunk([("action", "chunk"), ("token", TOKEN), ("upload", uid), ("index", i),
                             ("total", total)], data[i * CHUNK_SIZE:(i + 1) * CHUNK_SIZE])
        self.post_chunk([("action", "finish"), ("token", TOKEN), ("upload", uid), ("total", total),
                         ("name", "m.jsonl")])

    def index_path(self):
        return os.path.join(self.srv_dir, "data", "index.sqlite")

    def indexed(self, machine):
        """(records, source, set of paths) of a machine as the index holds it; None when absent."""
        db = sqlite3.connect(self.index_path())
        try:
            found = db.execute("SELECT id, records, source FROM machines WHERE name = ?",
                               (machine,)).fetchone()
            if not found:
                return None
            paths = {p for (p,) in db.execute("SELECT p FROM rows WHERE machine = ?", (found[0],))}
            return found[1], found[2], paths
        finally:
            db.close()

    def wait_indexed(self, machine, records, after=0):
        # Sanitizer builds fill the index several times slower.
        self.server.wait_for("索引：电脑 %s 的 %d 个文件已可搜索" % (machine, records), after=after,
                             timeout=600)

    def assert_holds(self, machine, data):
        records = data.count(b"\r\n") - 1
        paths = {json.loads(line)["p"] for line in data.split(b"\r\n")[1:-1]}
        self.assertEqual(self.indexed(machine),
                         (records, hashlib.sha256(data).hexdigest(), paths))


class UploadsGoIntoTheIndex(IndexTestCase):
    def test_uploads_replace_rows_and_the_index_is_rebuilt_when_missing_damaged_or_old(self):
        self.server.start()
        first, second = manifest("教务处", 300, "甲"), manifest("教务处", 40, "乙")
        other = manifest("财务室", 25, "丙")
        self.upload(first)
        self.upload(other)
        self.wait_indexed("教务处", 300)
        self.wait_indexed("财务室", 25)
        self.assert_holds("教务处", first)
        # A second upload replaces the machine's rows and leaves the other machine's alone.
        mark = self.server.line_count()
        self.upload(second)
        self.wait_indexed("教务处", 40, after=mark)
        self.assert_holds("教务处", second)
        self.assert_holds("财务室", other)
        self.assertEqual(self.stored_manifests()["教务处"], second)

        def damage_missing():
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(self.index_path() + suffix):
                    os.remove(self.index_path() + suffix)

        def damage_garbage():
            damage_missing()
            with open(self.index_path(), "wb") as f:
                f.write(b"SQLite format 3\0" + os.urandom(8192))

        def damage_old_layout():
            db = sqlite3.connect(self.index_path())
            db.execute("UPDATE meta SET value = '0' WHERE key = 'layout'")
            db.commit()
            db.close()

        for label, damage in (("missing", damage_missing), ("garbage", damage_garbage),
                              ("older layout", damage_old_layout)):
            with self.subTest(label):
                self.server.stop()
                damage()
                self.server.start()
                self.server.wait_for("从存着的清单重建")
                self.wait_indexed("教务处", 40)
                self.wait_indexed("财务室", 25)
                self.assert_holds("教务处", second)
                self.assert_holds("财务室", other)

        # A restart with a sound index reads every manifest again but indexes none of them anew.
        self.server.stop()
        self.server.start()
        self.upload(manifest("新机", 3, "丁"))
        self.wait_indexed("新机", 3)
        self.assertNotIn("正在更新电脑 教务处", self.server.output())
        self.assertNotIn("从存着的清单重建", self.server.output())


class KilledDuringAnIndexUpdate(IndexTestCase):
    def test_after_the_restart_the_index_holds_the_old_or_the_new_rows_and_then_the_new(self):
        self.server.start()
        old = manifest("大机", 500, "旧")
        self.upload(old)
        self.wait_indexed("大机", 500)
        new = manifest("大机", 60000, "新")
        mark = self.server.line_count()
        self.upload(new)
        self.server.wait_for("索引：正在更新电脑 大机", after=mark)
        time.sleep(0.2)
        self.server.kill()
        self.assertNotIn("大机 的 60000 个文件已可搜索", self.server.output(),
                         "the update ended before the kill; make the manifest larger")
        # The accepted manifest is kept as it was sent.
        self.assertEqual(self.stored_manifests()["大机"], new)
        # The index as the kill left it: the old rows whole, or the new ones whole.
        records, source, paths = self.indexed("大机")
        self.assertIn((records, len(paths)), ((500, 500), (60000, 60000)))
        self.assertEqual(hashlib.sha256(new if records == 60000 else old).hexdigest(), source)
        # After the restart the stored manifest goes into the index again.
        self.server.start()
        self.wait_indexed("大机", 60000)
        self.assert_holds("大机", new)


if __name__ == "__main__":
    unittest.main()
