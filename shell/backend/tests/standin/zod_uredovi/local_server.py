"""Stand-in API server: prints what a mode asks for on its two streams and serves the health path.

Behaviour is chosen by environment variables (see ../README.md).
"""
import argparse
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

MODE = os.environ.get("VANTLOCK_STANDIN_MODE", "ready")
HEALTH_STATUS = 204 if MODE in ("health204", "badutf8") else 200
LAUNCH_ENV = [
    "DJANGO_SETTINGS_MODULE",
    "VANTLOCK_DATA_DIR",
    "VANTLOCK_DB_PORT",
    "VANTLOCK_API_PORT",
    "PYTHONUNBUFFERED",
    "PYTHONIOENCODING",
    "PYTHONPYCACHEPREFIX",
    "PYTHONNOUSERSITE",
]


def _write(stream, data):
    # The shell may have closed a stream (after invalid UTF-8): later writes are lost, the server goes on.
    try:
        stream.write(data)
        stream.flush()
    except (BrokenPipeError, OSError):
        pass


def out(line):
    _write(sys.stdout.buffer, line.encode("utf-8") + b"\n")


def err(line):
    _write(sys.stderr.buffer, line.encode("utf-8") + b"\n")


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (name fixed by the base class)
        status = HEALTH_STATUS if self.path == "/ze-vuv/health" else 404
        body = b'{"status":"ok"}' if status == 200 else b""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def log_request(self, code="-", size="-"):
        out(f"[stand-in] {self.command} {self.path} {code}")

    def log_message(self, format, *args):  # noqa: A002 (name fixed by the base class)
        pass


def _bad_utf8_sequence():
    out("out-before")
    err("err-before")
    time.sleep(0.2)
    _write(sys.stdout.buffer, b"bad \xff\xfe line\n")
    time.sleep(0.3)
    out("out-after")
    out("[vantlock] READY")
    time.sleep(0.3)
    err("err-after")


def main(argv):
    parser = argparse.ArgumentParser(prog="zod_uredovi.local_server")
    parser.add_argument("--port", type=int, required=True)
    port = parser.parse_args(argv).port

    pid_log = os.environ.get("VANTLOCK_STANDIN_PIDLOG")
    if pid_log:
        with open(pid_log, "a", encoding="utf-8") as log:
            log.write(f"{os.getpid()}\n")
    out(f"[stand-in] pid={os.getpid()} port={port} cwd={os.getcwd()}")
    out("[stand-in] env " + " ".join(f"{name}={os.environ.get(name, '')}" for name in LAUNCH_ENV))
    for line in os.environ.get("VANTLOCK_STANDIN_PRINT", "").split("\n"):
        if line:
            out(line)
    for line in os.environ.get("VANTLOCK_STANDIN_PRINT_STDERR", "").split("\n"):
        if line:
            err(line)

    if MODE == "exit":
        out("stand-in: cannot start (stdout)")
        err("stand-in: cannot start (stderr)")
        return 1
    if MODE == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    time.sleep(float(os.environ.get("VANTLOCK_STANDIN_DELAY", "0")))

    server = HTTPServer(("127.0.0.1", port), Handler)
    if MODE in ("ready", "stubborn"):
        out("[vantlock] migrating database schema")
        out("[vantlock] READY")
    elif MODE == "error-marker":
        out("[vantlock] ERROR: stand-in cannot reach the database")
    elif MODE == "badutf8":
        threading.Thread(target=_bad_utf8_sequence, daemon=True).start()
    out("[stand-in] done")
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
