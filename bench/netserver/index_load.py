#!/usr/bin/env python3
"""Load run of the server's search index: many machines upload large manifests in chunks, some
at once, and each goes into the SQLite index.

Usage: index_load.py SERVER_BINARY INDEX_QUERY_BINARY [MACHINES] [RECORDS] [AT_ONCE]
Defaults: 50 machines, 100,000 records each, 5 uploads at once. INDEX_QUERY_BINARY is the
`index_query` target of the same build (cmake --build BUILD --target index_query).

The manifests and the uploads are load.py's. The served page of all records is held back
(its quiet spell set to an hour), so the figures are the index's: the time from the last
accepted upload until every machine is searchable, the time each machine's rows took, the index
bytes per record, the server's peak resident memory (VmHWM), candidate-query times for typical
terms on the filled index, and whether every stored manifest is byte-identical to the one sent.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load import (log_lines, peak_memory_mb, sent_manifests, start_server, stop_server,  # noqa: E402
                  stored_whole, upload_all)

SEARCHABLE = re.compile(r"索引：电脑 (.+) 的 (\d+) 个文件已可搜索（用时 ([\d.]+) 秒）")
# Typical searches: two-character words, a longer word, a word pair, a year, a folder word,
# a one-character term and a code prefix.
QUERIES = [["通知"], ["教育局"], ["培训", "方案"], ["2024"], ["会议纪要"], ["师德考核"], ["课"],
           ["docx"], ["科创教育", "总结"]]


def main():
    binary = os.path.abspath(sys.argv[1])
    query_binary = os.path.abspath(sys.argv[2])
    machines = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    records = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    at_once = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    server = log = None
    work = tempfile.mkdtemp(prefix="ql-index-load-")
    try:
        manifests, sizes = sent_manifests(work, machines, records)

        server, port, log = start_server(binary, work)
        _, uploaded = upload_all(port, manifests, at_once)

        done = {}
        while len(done) < len(manifests):
            for line in log_lines(work):
                found = SEARCHABLE.search(line)
                if found and found.group(1) in manifests:
                    done.setdefault(found.group(1), (int(found.group(2)), float(found.group(3))))
            if server.poll() is not None:
                raise RuntimeError("the server ended:\n" + "\n".join(log_lines(work)[-20:]))
            time.sleep(0.1)
        searchable = time.time()
        took = sorted(t for _, t in done.values())
        all_rows = sum(n for n, _ in done.values())
        print("searchable: all %d machines (%d records) %.1f s after the last upload was accepted; "
              "one machine's rows took median %.1f s, slowest %.1f s"
              % (len(done), all_rows, searchable - uploaded, statistics.median(took), took[-1]),
              flush=True)
        print("server peak memory (VmHWM): %.0f MB" % peak_memory_mb(server.pid), flush=True)

        data = os.path.join(work, "srv", "data")
        index_bytes = sum(os.path.getsize(os.path.join(data, f)) for f in os.listdir(data)
                          if f.startswith("index.sqlite"))
        print("index: %.1f MB, %.0f bytes per record (manifests: %.0f bytes per record)"
              % (index_bytes / 1e6, index_bytes / max(all_rows, 1), sizes / max(all_rows, 1)),
              flush=True)

        command = [query_binary, os.path.join(data, "index.sqlite"), "5"]
        for i, terms in enumerate(QUERIES):
            command += (["|"] if i else []) + terms
        print("candidate queries (at most 20,000 rows each, + when more matched), 5 rounds:",
              flush=True)
        subprocess.run(command, check=True)

        whole = stored_whole(work, manifests)
        return 0 if whole and len(done) == len(manifests) else 1
    finally:
        if server is not None:
            stop_server(server, log)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
