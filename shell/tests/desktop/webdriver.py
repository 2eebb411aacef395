"""A small W3C WebDriver client for WebKitWebDriver: just what the desktop tests use."""

import fcntl
import json
import os
import random
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
SHIFT, CONTROL, ALT = "\ue008", "\ue009", "\ue00a"


class WebDriverError(Exception):
    pass


# Shared with shell/tests/support/reserved_port.cpp and web/e2e/support/local-services.ts: change all three.
PORT_LOCK_FOLDER = "/tmp/vantlock-test-ports"
FIRST_PORT, LAST_PORT = 20000, 32000  # below the kernel's ephemeral range (32768 and up by default)
_held_port_locks = []  # open until the process ends; the kernel lets go of the locks then


def free_port():
    """A loopback port no other test on this machine is handed while this process lives.

    A port picked by binding to port 0 comes from the ephemeral range and is given back at once: another
    test, or any outgoing connection, can take it before the program under test binds it, and the program
    then finds "its" port busy. These ports lie below that range and are claimed with a lock file that
    every test harness of the repository respects."""
    try:
        os.mkdir(PORT_LOCK_FOLDER, 0o1777)
        os.chmod(PORT_LOCK_FOLDER, 0o1777)  # root and the unprivileged test user share it
    except FileExistsError:
        pass
    picker = random.SystemRandom()
    for _ in range(2000):
        port = picker.randint(FIRST_PORT, LAST_PORT)
        fd = os.open(os.path.join(PORT_LOCK_FOLDER, str(port)), os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
        try:
            os.fchmod(fd, 0o666)
        except PermissionError:
            pass  # made by the other user, who opened it up already
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
                probe.bind(("127.0.0.1", port))
        except OSError:
            os.close(fd)
            continue
        _held_port_locks.append(fd)
        return port
    raise RuntimeError(f"no free test port between {FIRST_PORT} and {LAST_PORT}")


def program_ports():
    """Two different free ports: the API server's and the database's."""
    return free_port(), free_port()


def isolated_environment(home, keep=()):
    """This process's environment without any setting of ours (names in `keep` excepted), for a program
    that must find only what a test gives it, with its own HOME so WebKit's storage and caches stay apart."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("VANTLOCK_", "XDG_")) or key in keep}
    env.update({"HOME": home, "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
    return env


def lines_of(path):
    """The lines of a file a program may not have written yet (none then), such as the dry-run opener's log."""
    try:
        with open(path, encoding="utf-8") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def port_open(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.4)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition, timeout, what, interval=0.2):
    """Polls until `condition()` is truthy and returns its value; fails the wait after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _request(method, url, body=None, timeout=120):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            answer = json.loads(response.read() or b"{}")
    except urllib.error.HTTPError as failure:
        answer = json.loads(failure.read() or b"{}")
        value = answer.get("value", {})
        raise WebDriverError(f"{method} {url}: {value.get('error')}: {value.get('message')}") from None
    return answer.get("value")


class Driver:
    """A WebKitWebDriver process on a free port."""

    def __init__(self, executable, env, log_path, prefix=()):
        """`prefix`: a command that runs the driver, e.g. one that switches to an ordinary user."""
        self.port = free_port()
        self._log = open(log_path, "ab")
        self.process = subprocess.Popen([*prefix, executable, f"--port={self.port}"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        self.url = f"http://127.0.0.1:{self.port}"
        wait_for(lambda: port_open(self.port), 30, "WebKitWebDriver to listen")

    def new_session(self, binary, args):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        answer = _request("POST", f"{self.url}/session", capabilities)
        return Session(self.url, answer["sessionId"])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


class Session:
    def __init__(self, driver_url, session_id):
        self.url = f"{driver_url}/session/{session_id}"
        self.deleted = False

    def _call(self, method, path, body=None):
        return _request(method, self.url + path, body)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a callback as its last argument and returns what the callback was given."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)})

    def set_script_timeout(self, milliseconds):
        self._call("POST", "/timeouts", {"script": milliseconds})

    def navigate(self, url):
        self._call("POST", "/url", {"url": url})

    def current_url(self):
        return self._call("GET", "/url")

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def find(self, css):
        element = self._call("POST", "/element", {"using": "css selector", "value": css})
        return element[ELEMENT_KEY]

    def find_xpath(self, xpath):
        element = self._call("POST", "/element", {"using": "xpath", "value": xpath})
        return element[ELEMENT_KEY]

    def find_button(self, text):
        """The button whose visible text is exactly `text` (white space collapsed)."""
        return self.find_xpath(f"//button[normalize-space(.)={xpath_literal(text)}]")

    def find_field(self, label):
        """The form control labelled `label`: its label's own text, without a required mark or help."""
        element = self.execute("""
            const wanted = arguments[0];
            const controls = document.querySelectorAll('input, select, textarea');
            return [...controls].find((control) => [...(control.labels || [])].some(
                (label) => label.textContent.replace(/\\s*\\*$/, '').trim() === wanted)) || null;
        """, label)
        if element is None:
            raise WebDriverError(f"no form control labelled {label!r}")
        return element[ELEMENT_KEY]

    def type_text(self, element_id, text):
        """Types `text` into the element as key presses, as a user would."""
        self._call("POST", f"/element/{element_id}/value", {"text": text})

    def click(self, element_id):
        self._call("POST", f"/element/{element_id}/click", {})

    def click_holding(self, element_id, key):
        """Clicks the element with the primary button while `key` (a WebDriver key code) is held."""
        keyboard = {"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "pause", "duration": 0},
            {"type": "pause", "duration": 0}, {"type": "keyUp", "value": key}]}
        mouse = {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {ELEMENT_KEY: element_id}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
            {"type": "pause", "duration": 0}]}
        self._call("POST", "/actions", {"actions": [keyboard, mouse]})
        self._call("DELETE", "/actions")

    def delete(self):
        if not self.deleted:
            self.deleted = True
            self._call("DELETE", "")


def xpath_literal(text):
    """`text` as an XPath string literal; XPath 1.0 has no escapes, so mixed quotes need concat()."""
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    parts = text.split("'")
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in parts) + ")"


def processes_running(executable):
    """PIDs of live processes whose program is `executable`."""
    real = os.path.realpath(executable)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == real and not _is_zombie(entry):
                found.append(int(entry))
        except OSError:
            continue
    return found


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return not _is_zombie(str(pid))


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return False


def processes_with_argument(fragment):
    """PIDs of live processes whose command line contains `fragment`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().decode(errors="replace")
        except OSError:
            continue
        if fragment in arguments and pid_alive(int(entry)):
            found.append(int(entry))
    return found
