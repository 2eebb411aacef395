"""The real program with the real API server and a real cluster, and what the tests read from its page.

Shared by the start-up screen and first-run tests. The program runs under WebKitWebDriver with a temporary
HOME and data folder, free ports and the dry-run opener. Its diagnostic lines (VANTLOCK_TRACE) land in the
driver's log, because the driver starts the program with its own standard streams: that log is the complete
record of every phase from the first moment, which the page, loaded a little later, cannot give.
"""

import json
import os
import re
import shutil
import signal
import tempfile
import urllib.request

from webdriver import (Driver, isolated_environment, lines_of, pid_alive, port_open, processes_running, program_ports,
                       wait_for)

BINARY = os.environ["VANTLOCK_BINARY"]
WEBDRIVER = os.environ.get("VANTLOCK_WEBDRIVER", "WebKitWebDriver")
BACKEND = os.environ["VANTLOCK_BACKEND_DIR"]
ENGINE = os.environ["VANTLOCK_API_ENGINE"]

STEP_TEXTS = ["Locating local services", "Starting the embedded database", "Starting the Vantlock backend",
              "Connecting"]

_TRACE_LINE = re.compile(r"^\[\+\d+ ms\] \[backend\] (\w+): (.*)$")

# What the page shows, in one read: the route, the start-up card (its steps, panels and footer) when it is
# on screen, the headings, and the layout's footer texts. A step's state is its icon's accessible name.
READ_PAGE = """
window.__vlRead = () => {
    const steps = document.querySelector('ol[aria-label="Start-up steps"]');
    const texts = (selector, root) => [...(root || document).querySelectorAll(selector)]
        .map((element) => element.textContent.replace(/\\s+/g, ' ').trim());
    const card = steps && steps.closest('section');
    return {
        route: location.hash.replace(/^#/, '') || '/',
        startup: steps ? [...steps.querySelectorAll(':scope > li')].map((item) => ({
            text: item.textContent.replace(/\\s+/g, ' ').trim(),
            state: (item.querySelector('[role=img]') || {getAttribute: () => null}).getAttribute('aria-label'),
        })) : null,
        alerts: card ? texts('[role=alert]', card) : [],
        buttons: card ? texts('button', card) : [],
        footer: card ? texts('footer', card) : [],
        headings: texts('h1, h2'),
        links: [...document.querySelectorAll('a[href]')].map((link) =>
            [link.textContent.replace(/\\s+/g, ' ').trim(), link.getAttribute('href')]),
        passwordFields: document.querySelectorAll('input[type=password]').length,
        body: document.body.innerText,
    };
};
"""

# Keeps every distinct page state from now on, read on each change of the document.
RECORD_PAGE = READ_PAGE + """
window.__vlSeen = [];
const keep = () => {
    const state = window.__vlRead();
    delete state.body;
    const text = JSON.stringify(state);
    if (window.__vlLast !== text) { window.__vlLast = text; window.__vlSeen.push(state); }
};
window.__vlKeep = keep;
keep();
new MutationObserver(keep).observe(document.documentElement,
    {childList: true, subtree: true, characterData: true, attributes: true});
"""

INVOKE = """
const [command, args, done] = arguments;
window.__VANTLOCK_BRIDGE__.invoke(command, args).then(
    (value) => done({ok: true, value}), (error) => done({ok: false, message: String(error && error.message)}));
"""


def real_pg_bin():
    """The folder of the installed PostgreSQL programs, found as the program itself would find them."""
    candidates = [os.environ.get("VANTLOCK_PG_BIN", "")] + [f"/usr/lib/postgresql/{v}/bin" for v in (17, 16, 15, 14)]
    for folder in candidates:
        if folder and os.access(os.path.join(folder, "pg_ctl"), os.X_OK):
            return folder
    raise RuntimeError("no PostgreSQL programs found (pg_ctl)")


def step_states(page):
    """{step text: (state, message)} of a page read; the message is what the step shows after its text."""
    states = {}
    for step, text in zip(page["startup"], STEP_TEXTS):
        assert step["text"].startswith(text), (step, text)
        states[text] = (step["state"], step["text"][len(text):].strip())
    return states


# The phases that make each step active.
STEP_PHASES = {
    "Locating local services": {"preparing"},
    "Starting the embedded database": {"init_db", "starting_postgres"},
    "Starting the Vantlock backend": {"starting_api", "migrating"},
    "Connecting": {"ready"},
}
_STATE_ORDER = {"Waiting": 0, "In progress": 1, "Done": 2}


def screen_problems(screens, trace):
    """What is wrong with the start-up screens the page showed, against the phases the program went through:
    an active step whose text is no message of that step's phases in this run, or a step that went back."""
    problems = []
    allowed = {(step, message) for phase, message in trace
               for step, phases in STEP_PHASES.items() if phase in phases}
    previous = None
    for screen in screens:
        states = step_states(screen)
        for step, (state, message) in states.items():
            if state == "In progress" and message and (step, message) not in allowed:
                problems.append(f"{step!r} showed {message!r}, which no phase of the run had: {trace}")
        ranks = [_STATE_ORDER[state] for state, _ in states.values()]
        if previous is not None and any(now < before for now, before in zip(ranks, previous)):
            problems.append(f"a step went back: {previous} then {ranks}")
        previous = ranks
    return problems


class Program:
    """One data folder and one WebKitWebDriver; the program can be started on it more than once."""

    def __init__(self, **env):
        self.root = tempfile.mkdtemp(prefix="vantlock-real-")
        self.data_dir = os.path.join(self.root, "data")
        self.opener_log = os.path.join(self.root, "opened.log")
        self.driver_log = os.path.join(self.root, "webdriver.log")
        self.api_port, self.pg_port = program_ports()
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        self.env = isolated_environment(home)
        self.env.update({
            "VANTLOCK_TRACE": "1",
            "VANTLOCK_DATA_DIR": self.data_dir,
            "VANTLOCK_BACKEND_DIR": BACKEND,
            "VANTLOCK_PYTHON": "/usr/bin/python3",
            "VANTLOCK_API_ENGINE": ENGINE,
            "VANTLOCK_API_PORT": str(self.api_port),
            "VANTLOCK_DB_PORT": str(self.pg_port),
            "VANTLOCK_OPENER_LOG": self.opener_log,
        })
        self.env.update(env)
        self.engine = os.path.realpath(self.env["VANTLOCK_API_ENGINE"])
        self.driver = None
        self.session = None
        self.program_pids = set()
        self._trace_offset = 0

    @property
    def pgdata(self):
        return os.path.join(self.data_dir, "pgdata")

    # --- the program's life ---

    def start(self):
        """Starts the program and waits for its page and bridge; the page recorder runs from then on."""
        if self.driver is None:
            self.driver = Driver(WEBDRIVER, self.env, self.driver_log)
        self._trace_offset = os.path.getsize(self.driver_log)
        already_running = set(processes_running(BINARY))
        self.session = self.driver.new_session(BINARY, ["--automation"])
        self.program_pids = set(processes_running(BINARY)) - already_running
        self.session.set_script_timeout(60_000)
        wait_for(lambda: self.session.execute(
            "return document.readyState !== 'loading' && !!window.__VANTLOCK_BRIDGE__"), 60, "the page and its bridge",
            interval=0.05)
        self.session.execute(RECORD_PAGE)

    def close_window(self):
        """Closes the window the way a user does, and waits for the program to end."""
        self.session.delete()
        wait_for(lambda: not any(pid_alive(pid) for pid in self.program_pids), 60, "the program to end")

    def stop(self):
        """Ends everything this fixture started, whatever state a failed test left it in."""
        try:
            if self.session is not None and not self.session.deleted:
                self.session.delete()
        except Exception:  # the program may already be gone; the leftovers below are what matters
            pass
        finally:
            if self.driver is not None:
                self.driver.stop()
            for pid in [pid for pid in self.program_pids if pid_alive(pid)] + self.api_server_pids():
                os.kill(pid, signal.SIGKILL)
            postmaster = self.postmaster_pid()
            if postmaster and pid_alive(postmaster):
                os.kill(postmaster, signal.SIGQUIT)  # immediate shutdown
            shutil.rmtree(self.root, ignore_errors=True)

    # --- what runs ---

    def api_server_pids(self):
        """The API server processes of this program: the engine serving our port (the launcher replaces
        itself with the engine, so the engine is the process the program watches)."""
        found = []
        for pid in processes_running(self.engine):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
            except OSError:
                continue
            if str(self.api_port).encode() in arguments:
                found.append(pid)
        return found

    def postmaster_pid(self):
        try:
            with open(os.path.join(self.pgdata, "postmaster.pid")) as pid_file:
                return int(pid_file.readline())
        except (OSError, ValueError):
            return None

    def ports_open(self):
        return port_open(self.api_port), port_open(self.pg_port)

    def trace(self):
        """(phase, message) of every phase change of the current run, in order, from the program's first
        moment."""
        with open(self.driver_log, "rb") as log:
            log.seek(self._trace_offset)
            lines = log.read().decode("utf-8", errors="replace").splitlines()
        return [match.groups() for match in map(_TRACE_LINE.match, lines) if match]

    def local_api(self, path):
        """GET on the real API server's local (workspace-less) interface."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.api_port}/api/v1/local/{path}", timeout=10) as answer:
            return json.loads(answer.read())

    def opened(self):
        return lines_of(self.opener_log)

    # --- the page ---

    def status(self):
        answer = self.session.execute_async(INVOKE, "backend_status", {})
        assert answer["ok"], answer
        return answer["value"]

    def wait_for_phase(self, phase, timeout=120):
        def reached():
            status = self.status()
            if phase != "failed":
                assert status["phase"] != "failed", status
            return status if status["phase"] == phase else None
        return wait_for(reached, timeout, f"phase {phase}", interval=0.2)

    def page(self):
        return self.session.execute("return window.__vlRead()")

    def seen(self):
        """Every distinct page state since the recorder was installed (the last start or reload)."""
        return self.session.execute("return window.__vlSeen")

    def wait_for_page(self, condition, what, timeout=60):
        """Polls the page until `condition(page)` holds; returns that page read."""
        last = {}
        def check():
            last["page"] = self.page()
            return last["page"] if condition(last["page"]) else None
        try:
            return wait_for(check, timeout, what, interval=0.2)
        except AssertionError as failure:
            page = last.get("page") or {}
            shown = {key: page.get(key) for key in ("route", "startup", "alerts", "headings", "body")}
            raise AssertionError(f"{failure}; the page showed {json.dumps(shown)[:1500]}") from None

    def forget_seen(self):
        """Starts the record of page states afresh from what the page shows now."""
        self.session.execute("window.__vlSeen = []; window.__vlLast = null; window.__vlKeep();")

    def click_button(self, text):
        self.session.click(self.session.find_button(text))
