#!/usr/bin/env python3
"""Memory of the network edition server while browsers download its search page slowly.

Usage: downloads.py SERVER_BINARY [MACHINES] [RECORDS] [DOWNLOADS] [SECONDS]
Defaults: 10 machines of 100,000 records, 8 downloads at once, each spread over 20 seconds.

The manifests come from bench/data/realistic_manifests.py (as load.py makes them) and are put straight into the data
folder of a server started from a fresh folder, which builds the page from them. Then DOWNLOADS
clients fetch the page at once, each through a small receive window at a steady pace (half of
them gzip-compressed, half plain), and the server's resident memory is sampled meanwhile.
Reported: the page's sizes, the server's memory before the downloads and at their peak, and
whether every download arrived whole.
"""
import base64
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from load import PASSWORD, log_lines, make_manifests, start_server, stop_server

MB = 1 << 20


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def content_length(port, auth, encoding):
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(("GET /so/ HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\nAccept-Encoding: %s\r\n"
                   "Connection: close\r\n\r\n" % (auth, encoding)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += s.recv(65536)
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":")[1])
    raise RuntimeError("no length in %r" % head[:200])


def slow_download(port, auth, encoding, expected, seconds, results, index):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    s.connect(("127.0.0.1", port))
    s.sendall(("GET /so/ HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\nAccept-Encoding: %s\r\n"
               "Connection: close\r\n\r\n" % (auth, encoding)).encode())
    started = time.time()
    received = 0
    head_end = None
    buffer = b""
    while True:
        piece = s.recv(1 << 16)
        if not piece:
            break
        if head_end is None:
            buffer += piece
            if b"\r\n\r\n" in buffer:
                head_end = buffer.index(b"\r\n\r\n") + 4
                received = len(buffer) - head_end
                buffer = b""
        else:
            received += len(piece)
        time.sleep(max(0.0, seconds * received / expected - (time.time() - started)))
    s.close()
    results[index] = received == expected


def main():
    binary = os.path.abspath(sys.argv[1])
    machines = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    downloads = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 20
    server = log = None
    work = tempfile.mkdtemp(prefix="ql-downloads-")
    try:
        srv = os.path.join(work, "srv")
        manifests = os.path.join(srv, "data", "manifests")
        os.makedirs(manifests)
        for machine, path in make_manifests(os.path.join(work, "made"), machines, records).items():
            shutil.move(path, os.path.join(manifests, "manifest-%s.jsonl" % machine))
        server, port, log = start_server(binary, work)
        # The page is made before the port opens; the records are read after.
        while not any("台电脑的清单，共" in line for line in log_lines(work)):
            if server.poll() is not None:
                raise RuntimeError("the server ended:\n" + "\n".join(log_lines(work)))
            time.sleep(0.2)
        auth = "Basic " + base64.b64encode(("bench:" + PASSWORD).encode()).decode()
        sizes = {e: content_length(port, auth, e) for e in ("gzip", "identity")}
        time.sleep(1)
        before = resident_mb(server.pid)
        results = [None] * downloads
        threads = []
        for i in range(downloads):
            encoding = "gzip" if i % 2 == 0 else "identity"
            threads.append(threading.Thread(target=slow_download, args=(
                port, auth, encoding, sizes[encoding], seconds, results, i)))
        for t in threads:
            t.start()
        peak = before
        while any(t.is_alive() for t in threads):
            peak = max(peak, resident_mb(server.pid))
            time.sleep(0.05)
        print("page: %.1f MB gzip-compressed, %.1f MB plain; %d downloads at once over %.0f s each"
              % (sizes["gzip"] / MB, sizes["identity"] / MB, downloads, seconds), flush=True)
        print("server memory (VmRSS): %.0f MB before, %.0f MB at the peak of the downloads (+%.0f MB)"
              % (before, peak, peak - before), flush=True)
        print("downloads whole: %d of %d" % (sum(1 for r in results if r), downloads), flush=True)
        return 0 if all(results) else 1
    finally:
        if server is not None:
            stop_server(server, log)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
