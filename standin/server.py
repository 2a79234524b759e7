#!/usr/bin/env python3
"""Stand-in for the hosted web application, for trying the shell offline.

Serves the pages under site/ on 127.0.0.1 only. Any path ending in "/app"
is an entry page: "/x/app" serves site/x/app.html when it exists, else
site/app.html, so a ZUV_SERVER with a path still reaches an entry page.
Files under /dl/, and any file asked for with disposition=attachment in the
query, are served as downloads. POST /beacon takes a page's report; POST
/form-download answers with an attachment, as an export form's answer.
POST /day/cookies sets a persistent cookie and a session cookie.
Every request is appended to --log as one JSON line. With --other-port-file
the same site is served on a second port too, a second origin for frames of
another origin; GET /other-origin tells a page the origin it was not loaded
from. Any request with redirect=ADDRESS in its query is answered with a
redirect there (303 for a POST), and one with auth=1 with a Basic challenge
(401) unless it carries credentials. A GET with delay=SECONDS in its query
is answered that much later.
"""

import argparse
import http.server
import json
import mimetypes
import os
import signal
import sys
import threading
import time
import urllib.parse

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "standin/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # the log file is the record
        pass

    def parse_request(self):
        # An absolute-form target, as a client sends it through a proxy
        # (RFC 9112, 3.2.2): served as its path; the log keeps the host.
        ok = super().parse_request()
        if ok and self.path.split("?", 1)[0].find("://") > 0:
            parts = urllib.parse.urlsplit(self.path)
            self.path = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
        return ok

    def record(self, body=""):
        log = self.server.log
        if log is None:
            return
        entry = {
            "t": time.time(),
            "method": self.command,
            "path": self.path,
            "body": body,
            "port": self.server.server_address[1],
            "host": self.headers.get("Host"),
            "cookie": self.headers.get("Cookie"),
            "cache_control": self.headers.get("Cache-Control"),
        }
        with self.server.log_lock:
            log.write(json.dumps(entry) + "\n")
            log.flush()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.record(body)
        if urllib.parse.urlsplit(self.path).path == "/form-download":
            disposition = 'attachment; filename="form-answer.csv"'
            return self.send_data(
                b"report,quarter\n", "text/csv", {"Content-Disposition": disposition}
            )
        if self.answer_by_query(303):
            return
        self.send_response(204)
        if self.path == "/day/cookies":
            # One cookie meant to outlast the session, one for the session.
            self.send_header("Set-Cookie", "kept=1; Max-Age=86400; Path=/; HttpOnly")
            self.send_header("Set-Cookie", "session=1; Path=/; HttpOnly")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        self.record()
        self.hold_by_query()
        if self.answer_by_query(302):
            return
        raw_path = urllib.parse.urlsplit(self.path).path
        path = urllib.parse.unquote(raw_path)
        if path == "/other-origin" and self.server.other_origin:
            return self.send_data(
                json.dumps({"origin": self.server.other_origin}).encode(), "application/json"
            )
        file = self.resolve(path)
        if file is None:
            return self.send_error(404)
        if path.endswith("/app") and self.server.slow > 0:
            time.sleep(self.server.slow)
        with open(file, "rb") as f:
            data = f.read()
        ctype = mimetypes.guess_type(file)[0] or "application/octet-stream"
        headers = {}
        # Judged on the path as sent, as the shell's link script judges it; a
        # query "disposition=attachment" makes any file a download.
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if raw_path.startswith("/dl/") or query.get("disposition") == ["attachment"]:
            name = os.path.basename(file)
            headers["Content-Disposition"] = f'attachment; filename="{name}"'
        self.send_data(data, ctype, headers)

    def hold_by_query(self):
        """delay=SECONDS in the query holds the answer that long (at most
        10 s): a request still in flight when the test acts."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if "delay" in query:
            time.sleep(min(float(query["delay"][0]), 10.0))

    def answer_by_query(self, redirect_status):
        """The redirect= and auth=1 answers; False for every other request."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if "redirect" in query:
            self.send_response(redirect_status)
            self.send_header("Location", query["redirect"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if query.get("auth") == ["1"] and not self.headers.get("Authorization"):
            data = b"<!doctype html><title>401</title><script src=/trust/unauthorised.js></script>"
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="standin"')
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return True
        return False

    def send_data(self, data, ctype, headers=None):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def resolve(self, path):
        """Maps a request path to a file inside site/, or None."""
        if path.endswith("/app"):
            candidates = [path[: -len("app")] + "app.html", "/app.html"]
        elif path.endswith("/"):
            candidates = [path + "index.html"]
        else:
            candidates = [path]
        for candidate in candidates:
            full = os.path.realpath(os.path.join(SITE, candidate.lstrip("/")))
            # realpath folds "..", and symlinks: anything outside site/ is refused.
            if os.path.commonpath([full, SITE]) == SITE and os.path.isfile(full):
                return full
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="write the chosen port here")
    parser.add_argument("--log", help="append every request here as JSON lines")
    parser.add_argument(
        "--slow", type=float, default=0, help="seconds to hold every entry page before answering"
    )
    parser.add_argument(
        "--other-port-file", help="serve on a second free port too and write it here"
    )
    args = parser.parse_args()

    log = open(args.log, "a", encoding="utf-8") if args.log else None
    log_lock = threading.Lock()
    servers = []
    for port in [args.port] + ([0] if args.other_port_file else []):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError as e:
            print(f"stand-in: cannot listen on 127.0.0.1:{port}: {e.strerror}", file=sys.stderr)
            return 1
        server.daemon_threads = True
        server.slow = args.slow
        server.log = log
        server.log_lock = log_lock
        server.other_origin = None
        servers.append(server)
    origins = [f"http://127.0.0.1:{s.server_address[1]}" for s in servers]
    if len(servers) == 2:
        servers[0].other_origin, servers[1].other_origin = origins[1], origins[0]
        write_port(args.other_port_file, servers[1].server_address[1])
    # Last: the port file tells a waiting test that everything listens.
    if args.port_file:
        write_port(args.port_file, servers[0].server_address[1])
    print(f"stand-in application on {origins[0]}/app", flush=True)

    def stop(*_):
        for server in servers:
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    threads = [threading.Thread(target=s.serve_forever) for s in servers[1:]]
    for thread in threads:
        thread.start()
    servers[0].serve_forever()
    for thread in threads:
        thread.join()
    for server in servers:
        server.server_close()
    if log:
        log.close()
    return 0


def write_port(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, path)


if __name__ == "__main__":
    sys.exit(main())
