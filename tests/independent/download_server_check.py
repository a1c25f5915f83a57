#!/usr/bin/env python3
"""An outside download server for the helper install: a small HTTPS server of its own (Python's
http.server, no project code) plays the maker's download server while `lumora-tool helper
--supervised` installs and starts the helper through the addon's supervisor. Each case scripts
the server's answers and checks what the tool printed, which paths the server was asked for,
and what ended up in the data directory.

    download_server_check.py LUMORA_TOOL HELPER SCRATCH_DIR

Runs inside scripts/netns (the download host resolves to 127.0.0.1 there and the sandbox's CA
is trusted); prints a skip and exits 77 outside it. Exit 0 when every check held, 1 otherwise.
"""
import hashlib
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading

PREFIX = "/downloads/plugins/pyx-network/"


class Script:
    """What the server answers, per path: (status, headers, body). Unknown paths get 404."""

    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.asked = []

    def set(self, routes):
        with self.lock:
            self.routes = dict(routes)
            self.asked = []

    def answer(self, path):
        with self.lock:
            self.asked.append(path)
            return self.routes.get(path, (404, {}, b"not here"))

    def requests(self):
        with self.lock:
            return list(self.asked)


SCRIPT = Script()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802 - the http.server hook's name
        status, headers, body = SCRIPT.answer(self.path)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_server():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.environ["LUMORA_TEST_CERT"], os.environ["LUMORA_TEST_KEY"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_tool(tool, data, requests):
    result = subprocess.run([tool, "helper", "--supervised", "--data-dir", data] + requests,
                            capture_output=True, text=True, timeout=120)
    logs = [line[4:] for line in result.stdout.splitlines() if line.startswith("log ")]
    values = [line for line in result.stdout.splitlines() if not line.startswith("log ")]
    return result.returncode, logs, values, result.stdout + result.stderr


class Checks:
    def __init__(self):
        self.count = 0
        self.failures = 0

    def expect(self, name, condition, detail=""):
        self.count += 1
        if condition:
            print("ok   %s" % name)
        else:
            self.failures += 1
            print("FAIL %s\n%s" % (name, detail))


def redirect(location):
    return (302, {"Location": location}, b"")


def main():
    if os.environ.get("LUMORA_NETNS") != "1":
        print("skipped: needs the network sandbox (scripts/netns)")
        return 77
    tool, helper, scratch = sys.argv[1:4]
    with open(helper, "rb") as f:
        good = f.read()
    digest = hashlib.sha256(good).hexdigest().upper()
    pinned = PREFIX + digest + "/PyxNetwork.exe"
    flipped = bytearray(good)
    flipped[len(flipped) // 2] ^= 1
    installed_name = os.path.join("network", digest, "PyxNetwork.exe")
    start_server()
    checks = Checks()

    versioned = PREFIX + "v2.0.2_rc-1+b.7/PyxNetwork.exe"
    cases = [
        # name, routes, requests, expected ready values, must log, must not log, paths asked, installed
        ("latest redirects to a version segment",
         {PREFIX + "latest": redirect(versioned), versioned: (200, {}, good)},
         ["ready"], ["1"], ["3|network-helper stage=installed", "3|network-helper stage=ready"], [],
         [PREFIX + "latest", versioned], True),
        ("latest answers the build itself",
         {PREFIX + "latest": (200, {}, good)},
         ["ready"], ["1"], ["3|network-helper stage=installed"], [], [PREFIX + "latest"], True),
        ("redirect with two segments falls back to the pinned build",
         {PREFIX + "latest": redirect(PREFIX + "v2/extra/PyxNetwork.exe"), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=download-redirect-rejected"], [],
         [PREFIX + "latest", pinned], True),
        ("redirect to an absolute URL falls back to the pinned build",
         {PREFIX + "latest": redirect("https://downloads.lumora.example" + versioned), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=download-redirect-rejected"], [],
         [PREFIX + "latest", pinned], True),
        ("redirect segment starting with a dot is refused",
         {PREFIX + "latest": redirect(PREFIX + ".v2/PyxNetwork.exe"), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=download-redirect-rejected"], [],
         [PREFIX + "latest", pinned], True),
        ("redirect segment with an escape is refused",
         {PREFIX + "latest": redirect(PREFIX + "%2e%2e/PyxNetwork.exe"), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=download-redirect-rejected"], [],
         [PREFIX + "latest", pinned], True),
        ("a second redirect is not followed",
         {PREFIX + "latest": redirect(versioned), versioned: redirect(pinned), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=download-http http=302"], [],
         [PREFIX + "latest", versioned, pinned], True),
        ("one flipped bit is never installed",
         {PREFIX + "latest": (200, {}, bytes(flipped)), pinned: (200, {}, bytes(flipped))},
         ["ready"], ["0"], ["2|network-helper stage=hash-mismatch", "2|network-helper stage=install-failed"],
         ["3|network-helper stage=installed"], [PREFIX + "latest", pinned], False),
        ("an empty body counts as a mismatch",
         {PREFIX + "latest": (200, {}, b""), pinned: (200, {}, good)},
         ["ready"], ["1"], ["2|network-helper stage=hash-mismatch"], [], [PREFIX + "latest", pinned], True),
        ("a body above 2 MiB is dropped without a line",
         {PREFIX + "latest": (200, {}, good + b"\0" * (2 * 1024 * 1024 + 1 - len(good))), pinned: (200, {}, good)},
         ["ready"], ["1"], [], ["2|network-helper stage=hash-mismatch"], [PREFIX + "latest", pinned], True),
        ("server errors: no install, one attempt within ten seconds",
         {PREFIX + "latest": (503, {}, b"busy")},
         ["ready", "ready"], ["0", "0"],
         ["2|network-helper stage=download-http http=503", "2|network-helper stage=download-http http=404"],
         ["3|network-helper stage=installed"], [PREFIX + "latest", pinned], False),
        ("after ten seconds the install is tried again",
         {PREFIX + "latest": (404, {}, b"")},
         ["ready", "wait", "10300", "ready"], ["0", "0"], [], [],
         [PREFIX + "latest", pinned, PREFIX + "latest", pinned], False),
    ]
    for index, (name, routes, requests, ready, must, must_not, asked, installed) in enumerate(cases):
        data = os.path.join(scratch, "case-%d" % index)
        shutil.rmtree(data, ignore_errors=True)
        SCRIPT.set(routes)
        code, logs, values, output = run_tool(tool, data, requests)
        readies = [v[len("ready="):] for v in values if v.startswith("ready=")]
        target = os.path.join(data, installed_name)
        on_disk = open(target, "rb").read() if os.path.exists(target) else None
        leftovers = [n for n in os.listdir(os.path.dirname(target))] if os.path.isdir(os.path.dirname(target)) else []
        problems = []
        if code != 0:
            problems.append("exit %d" % code)
        if readies != ready:
            problems.append("ready %r, expected %r" % (readies, ready))
        problems += ["missing line %r" % line for line in must if line not in logs]
        problems += ["unexpected line %r" % line for line in must_not if line in logs]
        if SCRIPT.requests() != asked:
            problems.append("asked %r, expected %r" % (SCRIPT.requests(), asked))
        if installed and on_disk != good:
            problems.append("the installed file is not the build")
        if not installed and leftovers:
            problems.append("files written: %r" % leftovers)
        checks.expect(name, not problems, "; ".join(problems) + "\n" + output)

    # An installed file that is not the build is replaced by the download.
    data = os.path.join(scratch, "replace")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(os.path.join(data, "network", digest))
    with open(os.path.join(data, installed_name), "wb") as f:
        f.write(bytes(flipped))
    SCRIPT.set({PREFIX + "latest": redirect(pinned), pinned: (200, {}, good)})
    code, logs, values, output = run_tool(tool, data, ["ready"])
    with open(os.path.join(data, installed_name), "rb") as f:
        replaced = f.read() == good
    checks.expect("a tampered install is replaced", code == 0 and "ready=1" in values and replaced, output)

    # A good install is used as it is: no request at all.
    SCRIPT.set({})
    code, logs, values, output = run_tool(tool, data, ["ready"])
    checks.expect("a good install needs no download", "ready=1" in values and SCRIPT.requests() == [], output)

    print("%d checks, %d failed" % (checks.count, checks.failures))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
