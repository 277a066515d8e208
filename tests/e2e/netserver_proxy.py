"""A small HTTP proxy for the server tests: passes requests on to the real server, and breaks
chosen ones, once each: answers 500 without passing the request on, or passes it on and then
drops the connection before the reply (the server did the work, the client never hears of it),
or calls a function once the request has been passed on (to kill the server mid-request)."""
import http.client
import http.server
import re
import threading

FIELD = re.compile(rb'name="([a-z]+)"\r\n\r\n([^\r]*)\r\n')


class FaultProxy:
    def __init__(self, target_port):
        self.target_port = target_port
        self.lock = threading.Lock()
        self.faults = []   # [(match dict, kind, argument)], each used once
        self.seen = []     # (path, fields) of every request
        self.httpd = None

    def start(self):
        self.httpd = _Server(("127.0.0.1", 0), self._handler())
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    @property
    def port(self):
        return self.httpd.server_address[1]

    def fail(self, kind, argument=None, **match):
        """kind: "500", "drop_reply" or "after_forward" (argument: a function to call)."""
        with self.lock:
            self.faults.append((match, kind, argument))

    def _take(self, fields):
        with self.lock:
            for i, (match, kind, argument) in enumerate(self.faults):
                if all(fields.get(k) == v for k, v in match.items()):
                    del self.faults[i]
                    return kind, argument
        return None, None

    def _handler(self):
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                fields = {k.decode(): v.decode("utf-8", "replace") for k, v in FIELD.findall(body[:4096])}
                fields["path"] = self.path.split("?")[0]
                with proxy.lock:
                    proxy.seen.append(fields)
                kind, argument = proxy._take(fields)
                if kind == "500":
                    page = "<html><body>服务器内部错误</body></html>".encode()
                    self.send_response(500)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(page)))
                    self.end_headers()
                    self.wfile.write(page)
                    return
                upstream = http.client.HTTPConnection("127.0.0.1", proxy.target_port, timeout=600)
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("connection", "keep-alive")}
                try:
                    upstream.putrequest(self.command, self.path, skip_host=True,
                                        skip_accept_encoding=True)
                    for k, v in headers.items():
                        upstream.putheader(k, v)
                    upstream.endheaders(body)
                    if kind == "after_forward":
                        argument()
                    response = upstream.getresponse()
                    reply = response.read()
                except (OSError, http.client.HTTPException):
                    self.close_connection = True
                    return
                finally:
                    upstream.close()
                if kind == "drop_reply":
                    self.close_connection = True
                    return
                self.send_response(response.status)
                for k, v in response.getheaders():
                    if k.lower() not in ("connection", "keep-alive", "transfer-encoding",
                                         "content-length", "server", "date"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            do_GET = _serve
            do_POST = _serve

        return Handler


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
