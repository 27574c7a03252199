#!/usr/bin/env python3
"""Loopback release service for the update checker's tests.

Serves HTTPS on 127.0.0.1 with the given certificate and prints its port. The maker
service's scenario is the "product" query value; the GitHub scenarios are repository names.
"""
import http.server
import json
import os
import socketserver
import threading
import ssl
import sys
import time
import urllib.parse


def maker_answer(latest, url="https://updates.test/download/1", notes="Faster"):
    return json.dumps({"schema": 1, "latest": latest, "outdated": True, "url": url, "notes": notes}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=None, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        host = self.headers.get("Host", "")
        agent = self.headers.get("User-Agent", "")
        if parsed.path == "/api/latest":
            self.maker(query.get("product", [""])[0], query.get("v", [""])[0], host, agent)
        elif parsed.path.startswith("/repos/"):
            self.github(parsed.path, parsed.query)
        else:
            self.send(404, b"{}")

    def maker(self, scenario, version, host, agent):
        if scenario == "echo":
            # Tells the test what it was asked: version, host and agent.
            self.send(200, maker_answer("9.9.9", notes="v=%s host=%s agent=%s accept=%s" % (
                version, host, agent, self.headers.get("Accept", ""))))
        elif scenario == "newer":
            self.send(200, maker_answer("1.2.4"))
        elif scenario == "same":
            self.send(200, maker_answer("1.2.3"))
        elif scenario == "foreign-link":
            self.send(200, maker_answer("1.2.4", url="https://updates.test.evil.test/x"))
        elif scenario == "case-link":
            self.send(200, maker_answer("1.2.4", url="https://UPDATES.test/Download?x=1"))
        elif scenario == "malformed":
            self.send(200, b'{"schema": 1, "latest": "1.2.4", "outdated": true,}')
        elif scenario == "truncated":
            body = maker_answer("1.2.4")
            self.send(200, body[:20], length=len(body))
            self.close_connection = True
        elif scenario == "huge":
            self.send(200, b" " * (2 * 1048576))
        elif scenario == "slow-body":
            body = maker_answer("1.2.4")
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for b in body:
                self.wfile.write(bytes([b]))
                self.wfile.flush()
                time.sleep(0.1)
        elif scenario == "hang":
            time.sleep(30)
        elif scenario == "status":
            self.send(503, maker_answer("1.2.4"))
        elif scenario == "redirect-same":
            self.send(302, b"", {"Location": "/api/latest?product=newer&v=" + version})
        elif scenario == "redirect-http":
            self.send(302, b"", {"Location": "http://updates.test/api/latest?product=newer"})
        elif scenario == "redirect-host":
            self.send(302, b"", {"Location": "https://other.test/api/latest?product=newer"})
        elif scenario == "redirect-loop":
            self.send(302, b"", {"Location": "/api/latest?product=redirect-loop"})
        else:
            self.send(404, b"{}")

    def github(self, path, query):
        parts = path.split("/")
        name = parts[3] if len(parts) > 3 else ""
        release = {"tag_name": " v2.0.0 ", "html_url": "https://github.com/owner/%s/releases/tag/v2.0.0" % name,
                   "name": "Two \u202e"}
        if name == "latest":
            self.send(200, json.dumps(release).encode())
        elif name == "shell-link":
            release["html_url"] = 'https://github.com/owner/x/$(touch /tmp/qv-pwned)"'
            self.send(200, json.dumps(release).encode())
        elif name == "short-tag":
            release["tag_name"] = "2.0"
            self.send(200, json.dumps(release).encode())
        elif name == "bad-utf8":
            self.send(200, b'{"tag_name": "v2.0.0", "name": "\xff"}')
        elif name == "list":
            tags = [("app-v1.3.2", False, False), ("app-v1.3.10", False, False), ("app-v9.0.0", True, False),
                    ("app-v8.0.0", False, True), ("other-v5.0.0", False, False)]
            self.send(200, json.dumps([{"tag_name": t, "draft": d, "prerelease": p,
                                        "html_url": "https://github.com/owner/list/releases/tag/" + t,
                                        "name": t} for t, d, p in tags]).encode())
        else:
            self.send(404, b"{}")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    # Ends with the test program that started it, and after ten minutes in any case.
    parent, started = os.getppid(), time.time()

    def watch():
        while os.getppid() == parent and time.time() - started < 600:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
