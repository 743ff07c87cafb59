#!/usr/bin/env python3
"""Python peer: the launcher's endpoints and rules on ThreadingHTTPServer.

Serves the three page files held in memory, the health marker, the quit
request with the same method and origin rules, hands off to a running copy,
opens the browser and ends when idle, so that it does the same work.
"""
import http.client
import os
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(os.environ.get("BENCH_PORT", "18473"))
PAGES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "web")
MARKER = b"TIVAL-APP-V1"
TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
         ".js": "text/javascript; charset=utf-8"}
FILES = {}
for name in ("index.html", "style.css", "app.js"):
    with open(os.path.join(PAGES, name), "rb") as f:
        FILES["/" + name] = (f.read(), TYPES[os.path.splitext(name)[1]])
FILES["/"] = FILES["/index.html"]
last_seen = time.time()
expected_origin = ""


def open_browser(url):
    try:
        subprocess.Popen(["xdg-open", url], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    except OSError:
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Header and body go out in two writes; without this, Nagle and delayed
    # acknowledgements hold each keep-alive reply back by tens of milliseconds.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for key, value in extra:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        global last_seen
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?", 1)[0]
        if path == "/api/health":
            last_seen = time.time()
            return self.reply(200, MARKER, extra=[("Cache-Control", "no-store")])
        if path == "/api/quit":
            if self.command != "POST":
                return self.reply(405, "Méthode non autorisée\n".encode())
            origin = self.headers.get("Origin")
            if origin and origin != expected_origin:
                return self.reply(403, "Origine refusée\n".encode())
            self.reply(200, b"fermeture")
            threading.Timer(0.5, os._exit, (0,)).start()
            return None
        if path == "/index.html":
            return self.reply(301, b"", None, [("Location", "./")])
        found = FILES.get(path)
        if found:
            return self.reply(200, found[0], found[1])
        return self.reply(404, "Page introuvable\n".encode())

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that leaves mid-reply is no news


def running_copy():
    try:
        conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=0.8)
        conn.request("GET", "/api/health")
        reply = conn.getresponse()
        return reply.status == 200 and reply.read(81) == MARKER
    except OSError:
        return False


def watchdog():
    while True:
        time.sleep(60)
        if time.time() - last_seen > 1200:
            os._exit(0)


def main():
    global expected_origin
    try:
        server = Server(("127.0.0.1", PORT), Handler)
    except OSError:
        if running_copy():
            open_browser("http://127.0.0.1:%d/" % PORT)
            return
        server = Server(("127.0.0.1", 0), Handler)
    address = "127.0.0.1:%d" % server.server_address[1]
    expected_origin = "http://" + address
    threading.Thread(target=watchdog, daemon=True).start()
    open_browser("http://%s/" % address)
    server.serve_forever()


if __name__ == "__main__":
    main()
