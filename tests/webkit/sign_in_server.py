"""A loopback web server that plays the identity provider in the portalkey tests.

Started by the tests as `python3 sign_in_server.py [--tls CERT KEY]`. Listens on 127.0.0.1 on a
port of the system's choosing and writes one JSON line per event on standard output: first
{"port": N}, then {"method", "path", "body"} for every request and {"tlsError": text} for every
TLS handshake that failed. Pages are fixed; the tests pick one by its path.
"""
import http.server
import json
import socketserver
import ssl
import sys
import threading
from urllib.parse import parse_qs, urlsplit

# Bytes that must never reach the disk: the download tests look for them afterwards.
DOWNLOAD_MARKER = b"portalkey-download-marker-7f3a9c"

PAGES = {
    # Navigation by script.
    "script": "<script>location.href = 'myapp://cb?code=script&state=xyz';</script>",
    # A form that posts itself; the server answers with a redirect to the callback.
    "form": """<form method="post" action="/login">
               <input name="user" value="ada"><input name="pass" value="s3cret"></form>
               <script>document.forms[0].submit();</script>""",
    # A link that fills the page, for a real click.
    "link": """<style>html, body { margin: 0; height: 100%; } a { display: block; width: 100%; height: 100%; }</style>
               <a href="myapp://cb?code=clicked">Continue</a>""",
    # A popup that goes straight to the callback.
    "popup": "<script>window.open('myapp://cb?code=popup', '_blank');</script>",
    # A popup somewhere else is refused (window.open answers null) and the page stays.
    "popup-elsewhere": """<script>var w = window.open('/elsewhere', '_blank');
               setTimeout(function () { location.href = 'myapp://cb?opened=' + (w ? 'yes' : 'no'); }, 300);</script>""",
    # A link with a target opens no window either, unless it is the callback.
    "target-link": """<a id="a" href="myapp://cb?code=target" target="_blank">go</a>
               <script>document.getElementById('a').click();</script>""",
    # Schemes other than http and https are refused; the page goes on and reports it is still there.
    "other-scheme": """<script>location.href = 'otherapp://somewhere';
               setTimeout(function () { location.href = 'myapp://cb?still=here'; }, 500);</script>""",
    "file-link": """<script>location.href = 'file:///etc/hostname';
               setTimeout(function () { location.href = 'myapp://cb?still=here'; }, 500);</script>""",
    # A frame from another origin heads for the callback, by script and by its own address; only
    # the page itself may end the sign-in, which it does once the frames had time to try.
    "framed": """<body><script>
               var f = document.createElement('iframe');
               f.src = 'http://localhost:' + location.port + '/page?name=forger';
               document.body.appendChild(f);
               var g = document.createElement('iframe');
               g.src = 'myapp://cb?code=forged-src';
               document.body.appendChild(g);
               setTimeout(function () { location.href = 'myapp://cb?code=genuine'; }, 1500);</script>""",
    "forger": "<script>location.href = 'myapp://cb?code=forged';</script>",
    # The page closes its own window.
    "close": "<script>setTimeout(function () { window.close(); }, 100);</script>",
    # Downloads, by a link with a download attribute and by a response the server wants saved;
    # the page ends at the callback once both had time to be refused.
    "download": """<a id="d" href="/file.bin" download="file.bin">save</a>
               <script>document.getElementById('d').click();
               setTimeout(function () { location.href = '/attachment'; }, 300);
               setTimeout(function () { location.href = 'myapp://cb?after=download'; }, 2000);</script>""",
    # A page that stays until the test ends the sign-in some other way.
    "stay": "<title>stay</title><p>Signing in...</p>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body=""):
        self.server.emit({"method": self.command, "path": self.path, "body": body})

    def reply(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location, status=302):
        # Written as given, unencoded characters included: servers do that.
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        self.record()
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        if url.path == "/authorize":
            self.redirect("myapp://cb?code=abc&state=xyz")
        elif url.path == "/redirect":
            self.redirect(query["to"][0])
        elif url.path == "/page" and query.get("name", [""])[0] in PAGES:
            body = "<!doctype html><meta charset=utf-8>" + PAGES[query["name"][0]]
            self.reply(200, [("Content-Type", "text/html; charset=utf-8")], body.encode())
        elif url.path == "/account":
            # A sign-in that remembers the browser: with the session cookie it goes straight to the
            # callback, without it the form (posted by script, as a user would) signs in first.
            if "deskhand_session=signed-in" in self.headers.get("Cookie", ""):
                self.redirect("myapp://cb?code=remembered")
            else:
                body = """<!doctype html><meta charset=utf-8><form method="post" action="/account-login">
                          <input name="user" value="ada"></form><script>document.forms[0].submit();</script>"""
                self.reply(200, [("Content-Type", "text/html; charset=utf-8")], body.encode())
        elif url.path == "/file.bin":
            self.reply(200, [("Content-Type", "application/octet-stream")], DOWNLOAD_MARKER * 64)
        elif url.path == "/attachment":
            self.reply(200, [("Content-Type", "text/plain"),
                             ("Content-Disposition", 'attachment; filename="report.txt"')], DOWNLOAD_MARKER * 64)
        else:
            self.reply(404, [("Content-Type", "text/plain")], b"not here")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.record(body)
        if self.path == "/login":
            self.redirect("myapp://cb?code=posted", status=303)
        elif self.path == "/account-login":
            self.send_response(303)
            self.send_header("Location", "myapp://cb?code=fresh")
            self.send_header("Set-Cookie", "deskhand_session=signed-in; Path=/; Max-Age=3600; HttpOnly")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.reply(404, [("Content-Type", "text/plain")], b"not here")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, tls=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self._lock = threading.Lock()
        self._tls = None
        if tls:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(*tls)

    def emit(self, record):
        with self._lock:
            sys.stdout.write(json.dumps(record) + "\n")
            sys.stdout.flush()

    def get_request(self):
        sock, address = super().get_request()
        if self._tls is None:
            return sock, address
        try:
            return self._tls.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError) as error:
            self.emit({"tlsError": str(error)})
            sock.close()
            raise


def main():
    tls = None
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        tls = (sys.argv[2], sys.argv[3])
    server = Server(tls)
    server.emit({"port": server.server_address[1]})
    server.serve_forever()


if __name__ == "__main__":
    main()
