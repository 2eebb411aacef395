"""The relocatable folder works from wherever it is copied: the program finds the backend folder and the
interpreter beside itself, brings the real API server to ready, and stops everything when it is closed."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest
import urllib.request

from webdriver import port_open, program_ports, wait_for

BUNDLE = os.environ["VANTLOCK_BUNDLE"]


def processes_running_from(path):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    found.append(int(entry))
            except OSError:
                continue
    return found


class RelocatedBundle(unittest.TestCase):
    def test_a_copied_folder_starts_its_own_backend_and_stops_it(self):
        root = tempfile.mkdtemp(prefix="vantlock-bundle-")
        program = None
        try:
            copy = os.path.join(root, "moved", "Vantlock")
            shutil.copytree(BUNDLE, copy, symlinks=True)
            engine = os.path.join(copy, "backend", "bin", "vantlock-api")
            data = os.path.join(root, "data")
            home = os.path.join(root, "home")
            os.makedirs(home)
            api, pg = program_ports()
            env = {key: value for key, value in os.environ.items()
                   if not key.startswith(("VANTLOCK_", "XDG_", "BUILD"))}
            env.update(HOME=home, VANTLOCK_DATA_DIR=data, VANTLOCK_API_PORT=str(api), VANTLOCK_DB_PORT=str(pg),
                       VANTLOCK_TRACE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
            # Started from "/", so only the folder beside the executable can supply the backend.
            program = subprocess.Popen([os.path.join(copy, "vantlock")], cwd="/", env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, errors="replace")
            lines = []
            threading.Thread(target=lambda: lines.extend(program.stderr), daemon=True).start()

            def settled():
                text = "".join(lines)
                return "[backend] ready:" in text or "[backend] FAILED:" in text

            wait_for(settled, 180, "the services to settle")
            self.assertNotIn("[backend] FAILED:", "".join(lines), "".join(lines))

            with urllib.request.urlopen(f"http://127.0.0.1:{api}/ze-vuv/health", timeout=5) as answer:
                self.assertEqual(answer.status, 200)
            with urllib.request.urlopen(f"http://127.0.0.1:{api}/api/v1/local/status/", timeout=5) as answer:
                self.assertIn(data.encode(), answer.read())
            self.assertEqual(len(processes_running_from(engine)), 1, "the copied engine serves the API")

            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=60), 0)
            wait_for(lambda: not port_open(api) and not port_open(pg), 30, "both ports to close")
            self.assertEqual(processes_running_from(engine), [])
        finally:
            if program and program.poll() is None:
                program.kill()
            for pid in processes_running_from(os.path.join(root, "moved", "Vantlock", "backend", "bin",
                                                           "vantlock-api")):
                os.kill(pid, signal.SIGKILL)
            try:
                with open(os.path.join(root, "data", "pgdata", "postmaster.pid")) as pid_file:
                    os.kill(int(pid_file.readline()), signal.SIGQUIT)
            except (OSError, ValueError):
                pass
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
