#!/usr/bin/env python3
"""Load run of the network edition server: many machines upload large manifests in chunks, some
at once, and the index takes each of them in.

Usage: load.py SERVER_BINARY [MACHINES] [RECORDS] [AT_ONCE]
Defaults: 50 machines, 100,000 records each, 5 uploads at once.

The manifests come from bench/data/realistic_manifests.py (five machines per run, renamed so
that every machine is distinct). Uploads speak the client's chunk protocol (init, pieces of
921,600 bytes, finish) over plain HTTP to a server on 127.0.0.1 started from a fresh folder.
Reported: uploads per minute, the time from the last accepted upload until the search endpoints
count every machine's records, the server's peak resident memory (VmHWM), and whether every stored
manifest is byte-identical to the one sent.
"""
import base64
import concurrent.futures
import hashlib
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "data", "realistic_manifests.py")
CHUNK_SIZE = 921600
TOKEN = "bench-token"
PASSWORD = "bench-password"


def make_manifests(folder, machines, records):
    """`machines` manifests of `records` records each, as {machine name: path}."""
    made = {}
    batches = (machines + 4) // 5
    for b in range(batches):
        out = os.path.join(folder, "batch%02d" % b)
        os.makedirs(out)
        subprocess.run([sys.executable, GENERATOR, out, "机房%02d" % b, str(records * 5), str(b + 1)],
                       check=True)
        for name in sorted(os.listdir(out)):
            if len(made) == machines:
                break
            path = os.path.join(out, name)
            with open(path, "rb") as f:
                header, rest = f.read().split(b"\r\n", 1)
            head = json.loads(header)
            head["machine"] = "%02d-%s" % (b, head["machine"])
            data = json.dumps(head, ensure_ascii=False).encode() + b"\r\n" + rest
            target = os.path.join(folder, "manifest-%s.jsonl" % head["machine"])
            with open(target, "wb") as f:
                f.write(data)
            os.remove(path)
            made[head["machine"]] = target
    return made


def multipart(fields, files=()):
    boundary = "----Quorrin" + uuid.uuid4().hex
    parts = []
    for name, value in fields:
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                     % (boundary.encode(), name.encode(), str(value).encode()))
    for name, filename, data in files:
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                     b"Content-Type: application/octet-stream\r\n\r\n"
                     % (boundary.encode(), name.encode(), filename.encode()) + data + b"\r\n")
    parts.append(b"--%s--\r\n" % boundary.encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


def post(port, fields, files=()):
    body, ctype = multipart(fields, files)
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=900)
    connection.request("POST", "/so/api/chunk.php", body, {"Content-Type": ctype})
    response = connection.getresponse()
    reply = json.loads(response.read())
    connection.close()
    if response.status != 200 or not reply.get("ok"):
        raise RuntimeError("HTTP %d: %r" % (response.status, reply))
    return reply


def upload(port, path):
    with open(path, "rb") as f:
        data = f.read()
    name = os.path.basename(path)
    uid = uuid.uuid4().hex
    total = (len(data) + CHUNK_SIZE - 1) // CHUNK_SIZE
    post(port, [("action", "init"), ("token", TOKEN), ("upload", uid), ("name", name),
                ("total", total), ("size", len(data))])
    for i in range(total):
        post(port, [("action", "chunk"), ("token", TOKEN), ("upload", uid), ("index", i),
                    ("total", total)], [("data", "part", data[i * CHUNK_SIZE:(i + 1) * CHUNK_SIZE])])
    return post(port, [("action", "finish"), ("token", TOKEN), ("upload", uid), ("total", total),
                       ("name", name)])


def indexed_machines(port):
    """{machine: records} as the search endpoints count them, or None while they cannot."""
    auth = base64.b64encode(("bench:" + PASSWORD).encode()).decode()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=900)
    connection.request("GET", "/so/api/facets", headers={"Authorization": "Basic " + auth})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    if response.status != 200:
        return None
    return {m["name"]: m["records"] for m in json.loads(body)["machines"]}


def log_lines(work):
    with open(os.path.join(work, "server.log"), encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def start_server(binary, work):
    """The server started from `work`/srv (whose data folder may hold manifests already), its
    console going to `work`/server.log; (process, port, log file) once it listens."""
    srv = os.path.join(work, "srv")
    os.makedirs(srv, exist_ok=True)
    shutil.copy2(binary, srv)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with open(os.path.join(srv, "网络版设置.ini"), "w", encoding="utf-8") as f:
        f.write("[server]\nlisten = 127.0.0.1\nport = %d\nbase = /so\ndata = data\nthreads = 4\n"
                "[tokens]\nbench = %s\n[search]\npassword = %s\n"
                "[limits]\nmax_manifest_mb = 512\ntimeout = 600\n"
                % (port, TOKEN, PASSWORD))
    log = open(os.path.join(work, "server.log"), "wb")
    server = subprocess.Popen([os.path.join(srv, os.path.basename(binary))], cwd=srv,
                              stdout=log, stderr=subprocess.STDOUT)
    for _ in range(600):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    return server, port, log


def stop_server(server, log):
    """Stops the server on every way out of a run, a failed check or an exception included."""
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    log.close()


def sent_manifests(work, machines, records):
    """make_manifests() under `work`/sent, with a line saying what was made; (manifests, bytes)."""
    started = time.time()
    manifests = make_manifests(os.path.join(work, "sent"), machines, records)
    sizes = sum(os.path.getsize(p) for p in manifests.values())
    print("manifests: %d machines × %d records, %.1f MB in all (made in %.0f s)"
          % (len(manifests), records, sizes / 1e6, time.time() - started), flush=True)
    return manifests, sizes


def upload_all(port, manifests, at_once):
    """Uploads every manifest, `at_once` at a time, and prints the rate; (replies, end time)."""
    sizes = sum(os.path.getsize(p) for p in manifests.values())
    begin = time.time()
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        replies = list(pool.map(lambda p: upload(port, p), manifests.values()))
    uploaded = time.time()
    print("uploads: %d in %.1f s, %.1f uploads per minute, %.1f MB/s, %d at once"
          % (len(replies), uploaded - begin, len(replies) / ((uploaded - begin) / 60),
             sizes / 1e6 / (uploaded - begin), at_once), flush=True)
    return replies, uploaded


def stored_whole(work, manifests):
    """Prints how many stored manifests are byte-identical to the ones sent; whether all are."""
    stored_dir = os.path.join(work, "srv", "data", "manifests")
    stored = {}
    for name in os.listdir(stored_dir):
        with open(os.path.join(stored_dir, name), "rb") as f:
            data = f.read()
        stored[json.loads(data.split(b"\r\n", 1)[0])["machine"]] = hashlib.sha256(data).hexdigest()
    identical = 0
    for machine, path in manifests.items():
        with open(path, "rb") as f:
            identical += stored.get(machine) == hashlib.sha256(f.read()).hexdigest()
    print("stored: %d manifests, %d of %d byte-identical to the one sent"
          % (len(stored), identical, len(manifests)), flush=True)
    return identical == len(manifests) == len(stored)


def main():
    binary = os.path.abspath(sys.argv[1])
    machines = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    at_once = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    server = log = None
    work = tempfile.mkdtemp(prefix="ql-load-")
    try:
        manifests, sizes = sent_manifests(work, machines, records)

        server, port, log = start_server(binary, work)

        replies, uploaded = upload_all(port, manifests, at_once)
        print("server's last reply: %s" % json.dumps(replies[-1]["result"]), flush=True)

        # Searchable once the index counts every machine's records.
        wanted = {}
        for machine, path in manifests.items():
            with open(path, "rb") as f:
                wanted[machine] = sum(1 for line in f if line.strip()) - 1  # less the header
        complete = False
        deadline = time.time() + 1800
        while not complete and time.time() < deadline:
            complete = indexed_machines(port) == wanted
            if not complete:
                time.sleep(0.2)
        ready = time.time()
        print("index: holds all %d machines: %s; searchable %.1f s after the last upload was "
              "accepted" % (len(wanted), complete, ready - uploaded), flush=True)
        print("server peak memory (VmHWM): %.0f MB" % peak_memory_mb(server.pid), flush=True)

        return 0 if complete and stored_whole(work, manifests) else 1
    finally:
        if server is not None:
            stop_server(server, log)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
