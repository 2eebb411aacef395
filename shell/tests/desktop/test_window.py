"""The real program under Xvfb, driven through WebKitWebDriver, with a real cluster and the stand-in API server.

Run as an ordinary user (initdb refuses root) inside `xvfb-run -a`; ctest does both. Needs VANTLOCK_BINARY,
VANTLOCK_WEBDRIVER and VANTLOCK_STANDIN_DIR in the environment.
"""

import os
import shutil
import signal
import tempfile
import time
import unittest

from webdriver import (ALT, CONTROL, SHIFT, Driver, isolated_environment, lines_of, pid_alive, port_open,
                       processes_running, program_ports, wait_for)

BINARY = os.environ["VANTLOCK_BINARY"]
WEBDRIVER = os.environ.get("VANTLOCK_WEBDRIVER", "WebKitWebDriver")
STANDIN = os.environ["VANTLOCK_STANDIN_DIR"]

STATUS_KEYS = ["phase", "message", "api_base_url", "api_port", "pg_port", "data_dir", "backend_dir", "python",
               "pg_bin", "log_file", "error", "started_at"]

# Printed by the stand-in server before its markers, so they come back as log lines and in the log tail.
HOSTILE_LINES = [
    'say "hi" \\ then \\" and \\\\n',
    "</script><script>window.__injected = true</script>",
    '"]]);window.__injected = true;//',
    "line\u2028and\u2029paragraph separators",
    "\u017elu\u0165ou\u010dk\u00fd \u2014 \U0001F600",
]

# Calls a bridge command in the page; the callback gets {ok, value, keys} or {ok: false, message, isError}.
# `keys` is the key order as the page sees it (the driver's own JSON does not keep it).
INVOKE = """
const [command, args, done] = arguments;
window.__VANTLOCK_BRIDGE__.invoke(command, args).then(
    (value) => done({ok: true, value, keys: value && typeof value === 'object' ? Object.keys(value) : null}),
    (error) => done({ok: false, message: String(error && error.message), isError: error instanceof Error}));
"""

# Keeps every event the page receives from the moment it is installed.
RECORD_EVENTS = """
window.__seen = {status: [], log: []};
window.__VANTLOCK_BRIDGE__.listen('backend://status',
    (s) => window.__seen.status.push({keys: Object.keys(s).join(), phase: s.phase}));
window.__VANTLOCK_BRIDGE__.listen('backend://log', (line) => window.__seen.log.push(line));
"""


class ProgramFixture(unittest.TestCase):
    """Starts one program per class: temporary HOME and data folder, free ports, dry-run opener."""

    # Overridden per class: variables for the program and the stand-in server.
    extra_env = {}

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vantlock-desktop-")
        cls.data_dir = os.path.join(cls.root, "data")
        cls.opener_log = os.path.join(cls.root, "opened.log")
        cls.pid_log = os.path.join(cls.root, "standin.pids")
        cls.api_port, cls.pg_port = program_ports()
        home = os.path.join(cls.root, "home")
        os.makedirs(home)
        env = isolated_environment(home, keep=("VANTLOCK_PG_BIN",))
        env.update({
            "VANTLOCK_DATA_DIR": cls.data_dir,
            "VANTLOCK_BACKEND_DIR": STANDIN,
            "VANTLOCK_PYTHON": "/usr/bin/python3",
            "VANTLOCK_API_PORT": str(cls.api_port),
            "VANTLOCK_DB_PORT": str(cls.pg_port),
            "VANTLOCK_OPENER_LOG": cls.opener_log,
            "VANTLOCK_STANDIN_MODE": "ready",
            "VANTLOCK_STANDIN_PRINT": "\n".join(HOSTILE_LINES),
            "VANTLOCK_STANDIN_PIDLOG": cls.pid_log,
        })
        env.update({key: value.format(root=cls.root) for key, value in cls.extra_env.items()})
        cls.program_pids = set()
        already_running = set(processes_running(BINARY))
        cls.driver = Driver(WEBDRIVER, env, os.path.join(cls.root, "webdriver.log"))
        try:
            cls.session = cls.driver.new_session(BINARY, ["--automation"])
            cls.program_pids = set(processes_running(BINARY)) - already_running
            cls.session.set_script_timeout(60_000)
            wait_for(lambda: cls.session.execute(
                "return document.readyState === 'complete' && !!window.__VANTLOCK_BRIDGE__"), 60,
                "the page and its bridge")
        except BaseException:
            cls.driver.stop()
            cls.kill_leftovers()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if not cls.session.deleted:
                cls.session.delete()
        finally:
            cls.driver.stop()
            cls.kill_leftovers()
            shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def kill_leftovers(cls):
        """Whatever a failed test left running must not outlive the suite: the program, the stand-in servers
        it started and the cluster."""
        pids = [pid for pid in cls.program_pids if pid_alive(pid)]
        try:
            with open(cls.pid_log) as pid_file:
                pids += [int(pid) for pid in pid_file.read().split() if pid_alive(int(pid))]
        except FileNotFoundError:
            pass
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        try:
            with open(os.path.join(cls.data_dir, "pgdata", "postmaster.pid")) as pid_file:
                os.kill(int(pid_file.readline()), signal.SIGQUIT)  # immediate shutdown
        except (FileNotFoundError, ValueError, ProcessLookupError):
            pass

    # --- helpers ---

    def invoke(self, command, args=None):
        return self.session.execute_async(INVOKE, command, {} if args is None else args)

    def call(self, command, args=None):
        answer = self.invoke(command, args)
        self.assertTrue(answer["ok"], f"{command} failed: {answer}")
        return answer["value"]

    def status(self):
        answer = self.invoke("backend_status")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["keys"], STATUS_KEYS)
        return answer["value"]

    def wait_for_phase(self, phase, also=lambda: True, timeout=120):
        """Polls backend_status until the phase is `phase` (and `also()` holds); returns that status."""
        def reached():
            status = self.status()
            if phase != "failed":
                self.assertNotEqual(status["phase"], "failed", status)
            return status if status["phase"] == phase and also() else None
        return wait_for(reached, timeout, f"phase {phase}", interval=0.5)

    def wait_until_ready(self):
        return self.wait_for_phase("ready")

    def opened(self):
        return lines_of(self.opener_log)


class WindowTest(ProgramFixture):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ready_status = None

    def setUp(self):
        if WindowTest.ready_status is None:
            WindowTest.ready_status = self.wait_until_ready()

    def test_page_comes_from_the_asset_table_with_its_policy(self):
        # Other tests may have moved to a hash route; the document is what counts.
        self.assertEqual(self.session.current_url().split("#")[0], "app://localhost/index.html")
        answers = self.session.execute_async("""
            const done = arguments[0];
            const read = (path) => fetch(path).then((r) => ({
                status: r.status, type: r.headers.get('content-type'),
                csp: r.headers.get('content-security-policy')}));
            Promise.all([read('/index.html?from=test#top'), read('/'), read('/assets/missing-file.js'),
                         read(document.querySelector('script[type=module]').getAttribute('src'))])
                .then(done, (error) => done({error: String(error)}));
        """)
        index, root, missing, module = answers
        for page in (index, root):
            self.assertEqual(page["status"], 200)
            self.assertTrue(page["type"].startswith("text/html"), page)
            self.assertIn("default-src 'self'", page["csp"] or "")
            self.assertIn("script-src 'self'", page["csp"])
            self.assertIn("object-src 'none'", page["csp"])
        self.assertEqual(missing["status"], 404)
        self.assertEqual(module["status"], 200)
        self.assertIn("javascript", module["type"])

        # The header is enforced, not just sent: an inline script added to the page is refused.
        refused = self.session.execute_async("""
            const done = arguments[0];
            document.addEventListener('securitypolicyviolation',
                (event) => done({directive: event.effectiveDirective, ran: window.__inlineRan === true}),
                {once: true});
            const script = document.createElement('script');
            script.textContent = 'window.__inlineRan = true;';
            document.body.appendChild(script);
            setTimeout(() => done({directive: null, ran: window.__inlineRan === true}), 5000);
        """)
        self.assertFalse(refused["ran"])
        self.assertIn("script-src", refused["directive"] or "")

    def test_commands_answer(self):
        self.assertEqual(self.call("app_version"), "1.4.1")

        status = self.status()  # checks the twelve keys and their order
        self.assertEqual(status["phase"], "ready")
        self.assertEqual(status["api_port"], self.api_port)
        self.assertEqual(status["pg_port"], self.pg_port)
        self.assertEqual(os.path.realpath(status["data_dir"]), os.path.realpath(self.data_dir))
        self.assertIsNone(status["error"])
        self.assertIsInstance(status["started_at"], int)

        tail = self.call("backend_log_tail", {"lines": 400})
        self.assertIn("===== backend-stdout.log =====\n", tail)
        self.assertIn("[vantlock] READY\n", tail)
        for line in HOSTILE_LINES:
            self.assertIn(line + "\n", tail)
        # With one line asked, each file that could be read shows its header and its last line only.
        short = self.call("backend_log_tail", {"lines": 1}).splitlines()
        headers = [i for i, line in enumerate(short) if line.startswith("===== ") and line.endswith(" =====")]
        self.assertIn("===== backend-stdout.log =====", short)
        self.assertEqual(len(short), 2 * len(headers), short)
        self.assertEqual(headers, list(range(0, len(short), 2)), short)

        for args, message in [
            ({"lines": -1}, "invalid value for lines: expected a non-negative integer, got -1"),
            ({"lines": "ten"}, 'invalid value for lines: expected a non-negative integer, got "ten"'),
        ]:
            answer = self.invoke("backend_log_tail", args)
            self.assertEqual(answer, {"ok": False, "message": message, "isError": True})
        self.assertEqual(self.invoke("format_disk"),
                         {"ok": False, "message": "command format_disk is not allowed", "isError": True})

        self.assertIsNone(self.call("open_data_dir"))
        self.assertIn(status["data_dir"], self.opened())

    def test_restart_publishes_phases_and_log_lines_intact(self):
        self.session.execute(RECORD_EVENTS)
        self.assertIsNone(self.call("backend_restart"))
        def back_to_ready():
            seen = self.session.execute("return window.__seen")
            done = seen["status"] and seen["status"][-1]["phase"] == "ready" and "[vantlock] READY" in seen["log"]
            return seen if done else None
        seen = wait_for(back_to_ready, 120, "the restart to reach ready", interval=0.5)
        keys = {status["keys"] for status in seen["status"]}
        phases = [status["phase"] for status in seen["status"]]
        self.assertEqual(keys, {",".join(STATUS_KEYS)})
        self.assertEqual(phases[0], "preparing", phases)
        self.assertEqual(phases[-1], "ready", phases)
        self.assertNotIn("failed", phases)
        # Each hostile line arrives as the very same string, and none of it ran as code.
        for line in HOSTILE_LINES:
            self.assertIn(line, seen["log"])
        self.assertIsNone(self.session.execute("return window.__injected === undefined ? null : true"))
        self.assertEqual(self.status()["phase"], "ready")

    def test_links_that_leave_the_window_go_to_the_opener(self):
        start_url = self.session.current_url()
        self.session.execute("""
            let top = 0;
            const place = (element) => {
                element.style.cssText = 'display:block;position:fixed;left:0;z-index:2147483647;' +
                    'background:#fff;padding:8px;top:' + top + 'px';
                top += 40;
                document.body.appendChild(element);
            };
            const add = (id, href, target) => {
                const link = document.createElement('a');
                link.id = id; link.href = href; link.textContent = id;
                if (target) link.target = target;
                place(link);
            };
            add('blank-https', 'https://example.com/blank?x=1', '_blank');
            add('blank-mail', 'mailto:team@example.com', '_blank');
            add('blank-other', 'ftp://example.com/file', '_blank');
            add('ctrl-https', 'https://example.com/ctrl');
            add('shift-https', 'https://example.com/shift');
            add('alt-https', 'https://example.com/alt');
            add('hash-route', '#/vantlock-test-route');
            const button = document.createElement('button');
            button.id = 'popup'; button.textContent = 'popup';
            button.addEventListener('click', () => window.open('https://example.org/popup', '_blank'));
            place(button);
            // Runs after the shell's own click handler: records whether it left the Alt click alone, then
            // keeps the page from navigating away.
            window.__altLeftAlone = null;
            window.addEventListener('click', (event) => {
                if (event.altKey) { window.__altLeftAlone = !event.defaultPrevented; event.preventDefault(); }
            });
        """)
        cases = [  # element, key held, address the opener must get (None: it gets nothing)
            ("blank-https", None, "https://example.com/blank?x=1"),
            ("blank-mail", None, "mailto:team@example.com"),
            ("blank-other", None, None),
            ("ctrl-https", CONTROL, "https://example.com/ctrl"),
            ("shift-https", SHIFT, "https://example.com/shift"),
            ("alt-https", ALT, None),
            ("popup", None, "https://example.org/popup"),  # window.open on a click
        ]
        for element, key, expected in cases:
            with self.subTest(element=element):
                before = len(self.opened())
                if key is None:
                    self.session.click(self.session.find("#" + element))
                else:
                    self.session.click_holding(self.session.find("#" + element), key)
                if expected is not None:
                    wait_for(lambda: len(self.opened()) > before, 20, f"the opener to get {expected}")
                    self.assertEqual(self.opened()[before:], [expected])
                else:
                    time.sleep(1)  # nothing must arrive; give a wrong request the time to show up
                    self.assertEqual(self.opened()[before:], [])
                self.assertEqual(self.session.current_url(), start_url)
                self.assertEqual(len(self.session.window_handles()), 1)
        self.assertIs(self.session.execute("return window.__altLeftAlone"), True)

        # An internal hash route stays in the view.
        before = len(self.opened())
        self.session.click(self.session.find("#hash-route"))
        wait_for(lambda: self.session.current_url() == start_url + "#/vantlock-test-route", 20, "the hash route")
        self.assertEqual(self.opened()[before:], [])
        self.assertEqual(self.status()["phase"], "ready")


class ShutdownFixture(ProgramFixture):
    """Closing the program stops the API server and the cluster before it ends."""

    # Whether the services have reached `ready` when the program is closed.
    close_when_ready = True

    def close_program(self):
        raise NotImplementedError

    def test_closing_stops_the_services(self):
        if self.close_when_ready:
            status = self.wait_until_ready()
        else:
            status = self.wait_for_phase("starting_api", also=lambda: os.path.exists(self.pid_log))
        pgdata = os.path.join(status["data_dir"], "pgdata")
        with open(os.path.join(pgdata, "postmaster.pid")) as pid_file:
            postmaster = int(pid_file.readline())
        with open(self.pid_log) as pid_file:
            server = int(pid_file.read().split()[-1])
        self.assertTrue(pid_alive(postmaster) and pid_alive(server))
        self.assertTrue(port_open(self.pg_port))
        self.assertEqual(port_open(self.api_port), self.close_when_ready)

        self.close_program()

        wait_for(lambda: not any(pid_alive(pid) for pid in self.program_pids), 60, "the program to end")
        self.assertFalse(pid_alive(server), "the API server outlived the program")
        self.assertFalse(pid_alive(postmaster), "the database server outlived the program")
        self.assertFalse(port_open(self.api_port))
        self.assertFalse(port_open(self.pg_port))
        self.assertFalse(os.path.exists(os.path.join(pgdata, "postmaster.pid")))


class CloseWindowTest(ShutdownFixture):
    def close_program(self):
        self.session.delete()


class TerminateSignalTest(ShutdownFixture):
    def close_program(self):
        (pid,) = self.program_pids
        os.kill(pid, signal.SIGTERM)
        # The driver notices its browser went away; the session is gone with it.
        self.session.deleted = True


class CloseWhileStartingTest(CloseWindowTest):
    close_when_ready = False
    extra_env = {"VANTLOCK_STANDIN_DELAY": "120"}  # the server is slow to listen: still starting at close


class NoServicesTest(ProgramFixture):
    """Nothing to start: the window still shows the page, and the status says why the services failed."""

    extra_env = {"VANTLOCK_BACKEND_DIR": "{root}/no-backend-here"}

    def test_other_pages_get_no_bridge(self):
        app_page = self.session.current_url()
        try:
            self.session.navigate("about:blank")
            self.assertIsNone(self.session.execute("return window.__VANTLOCK_BRIDGE__ || null"))
            # The message channel itself is there in every page; the shell answers only its own.
            answer = self.session.execute_async("""
                const done = arguments[0];
                window.webkit.messageHandlers.vantlock.postMessage({command: 'app_version', args: null})
                    .then((value) => done({ok: true, value}), (error) => done({ok: false, message: error.message}));
            """)
            self.assertEqual(answer, {"ok": False, "message": "the bridge is not available on this page"})
        finally:
            self.session.navigate(app_page)
        wait_for(lambda: self.session.execute("return !!window.__VANTLOCK_BRIDGE__"), 30, "the bridge back")

    def test_window_stays_with_a_failed_status(self):
        status = self.wait_for_phase("failed")
        self.assertEqual(status["message"], "Backend failed to start")
        self.assertTrue(status["error"])
        self.assertEqual(self.session.current_url().split("#")[0], "app://localhost/index.html")
        self.assertEqual(self.call("app_version"), "1.4.1")
        self.assertIn("module", self.session.execute(
            "return document.querySelector('script[type=module]').type"))


class StoragePersistsTest(ProgramFixture):
    """The front-end keeps its session in local storage: it must still be there on the next run."""

    extra_env = {"VANTLOCK_BACKEND_DIR": "{root}/no-backend-here"}  # the services play no part here

    def test_local_storage_survives_a_restart_of_the_program(self):
        self.session.execute("localStorage.setItem('vantlock.auth', JSON.stringify({user: 'ana'}));")
        self.session.delete()
        wait_for(lambda: not any(pid_alive(pid) for pid in self.program_pids), 60, "the program to end")

        already_running = set(processes_running(BINARY))
        type(self).session = self.driver.new_session(BINARY, ["--automation"])
        type(self).program_pids = set(processes_running(BINARY)) - already_running
        wait_for(lambda: self.session.execute("return document.readyState === 'complete'"), 60, "the page")
        self.assertEqual(self.session.execute("return localStorage.getItem('vantlock.auth')"), '{"user":"ana"}')


del ShutdownFixture  # a base, not a test

if __name__ == "__main__":
    unittest.main(verbosity=2)
