"""The start-up screen in the real window follows the real start: initdb, the database start and the API
server's markers, up to the gate opening onto the sign-in flow; a failed start shows the failure panel, and
"Retry" recovers once the cause is gone.

Each start-up step is held by a small wrapper around the real program (initdb, pg_ctl start, the API engine)
until the test has read the page, so what the page shows in each phase is read for certain and not by luck
of timing. The wrappers only wait, then hand over to the real program with exec.

Run as an ordinary user inside `xvfb-run -a`; ctest does both. Needs VANTLOCK_BINARY, VANTLOCK_WEBDRIVER,
VANTLOCK_BACKEND_DIR (the real server folder) and VANTLOCK_API_ENGINE (the real engine).
"""

import os
import shlex
import stat
import unittest

from real_services import ENGINE, Program, real_pg_bin, screen_problems, step_states
from webdriver import wait_for

# Waits (three minutes at most) until the test creates the gate file, then becomes the real program.
HOLD = """#!/bin/sh
tries=0
while [ ! -e {gate} ] && [ "$tries" -lt 1800 ]; do sleep 0.1; tries=$((tries + 1)); done
exec {real} "$@"
"""

# Only "pg_ctl ... start" is held: the stop at exit must go straight through.
HOLD_PG_CTL_START = """#!/bin/sh
gate=
for argument in "$@"; do [ "$argument" = start ] && gate={gate}; done
tries=0
while [ -n "$gate" ] && [ ! -e "$gate" ] && [ "$tries" -lt 1800 ]; do sleep 0.1; tries=$((tries + 1)); done
exec {real} "$@"
"""


def hold_script(template, gate, real):
    return template.format(gate=shlex.quote(gate), real=shlex.quote(real))


WAITING, ACTIVE, DONE = "Waiting", "In progress", "Done"


def write_script(path, text):
    with open(path, "w") as script:
        script.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class StartupScreenTest(unittest.TestCase):

    def setUp(self):
        # The engine named here does not exist yet: the first start fails after the cluster is up, and the
        # test puts the engine in place while the window is open.
        self.program = Program()
        root = self.program.root
        self.gates = os.path.join(root, "gates")
        self.engine_path = os.path.join(root, "engine", "vantlock-api")
        pg_bin = os.path.join(root, "pg-bin")
        for folder in (self.gates, pg_bin, os.path.dirname(self.engine_path)):
            os.makedirs(folder)
        real = real_pg_bin()
        write_script(os.path.join(pg_bin, "initdb"), hold_script(HOLD, self.gate("initdb"), f"{real}/initdb"))
        write_script(os.path.join(pg_bin, "pg_ctl"),
                     hold_script(HOLD_PG_CTL_START, self.gate("pg_ctl"), f"{real}/pg_ctl"))
        self.program.env.update(VANTLOCK_PG_BIN=pg_bin, VANTLOCK_API_ENGINE=self.engine_path)
        self.addCleanup(self.program.stop)

    def gate(self, name):
        return os.path.join(self.gates, name)

    def release(self, name):
        open(self.gate(name), "w").close()

    def assert_steps(self, page, expected):
        """`expected`: {step text: state, or (state, message)} for every step."""
        states = step_states(page)
        for text, want in expected.items():
            state, message = states[text]
            if isinstance(want, tuple):
                self.assertEqual((state, message), want, f"step {text!r} in {page}")
            else:
                self.assertEqual(state, want, f"step {text!r} in {page}")

    def read_startup_screen(self, phase):
        """Waits for the shell's phase, then for the page to show it (status events and the 4 s poll are the
        page's only news); returns that page read."""
        self.program.wait_for_phase(phase)
        return self.program.wait_for_page(
            lambda page: page["startup"] is not None and phase_shown(page, phase), f"the page to show {phase}")

    def test_steps_follow_the_start_and_retry_recovers_a_failed_start(self):
        program = self.program
        program.start()

        # First run: the cluster is being created.
        page = self.read_startup_screen("init_db")
        self.assert_steps(page, {
            "Locating local services": DONE,
            "Starting the embedded database": (ACTIVE, "Creating the local database cluster (first run)"),
            "Starting the Vantlock backend": WAITING,
            "Connecting": WAITING,
        })
        self.assertEqual(page["alerts"], [])
        self.assertIn(f"Data: {program.status()['data_dir']}", page["footer"][0])
        self.assertIn("Show logs", page["buttons"])

        self.release("initdb")
        page = self.read_startup_screen("starting_postgres")
        self.assert_steps(page, {
            "Locating local services": DONE,
            "Starting the embedded database": (ACTIVE, "Starting the local database"),
            "Starting the Vantlock backend": WAITING,
            "Connecting": WAITING,
        })
        self.assertTrue(os.path.exists(os.path.join(program.pgdata, "PG_VERSION")), "initdb did not run")

        # The database comes up; the launcher finds no engine and reports it with an ERROR marker.
        self.release("pg_ctl")
        page = self.read_startup_screen("failed")
        status = program.status()
        self.assertTrue(status["error"].startswith("ERROR"), status)
        self.assertIn(self.engine_path, status["error"])
        self.assert_steps(page, {text: WAITING for text in step_states(page)})
        (panel,) = page["alerts"]
        self.assertTrue(panel.startswith("The local services could not start"), panel)
        self.assertIn(status["error"], panel)
        self.assertIn("Retry", page["buttons"])
        self.assertIn("Open data folder", page["buttons"])

        # The logs show what the server printed, from the log tail of the data folder.
        program.click_button("Show logs")
        wait_for(lambda: self.log_text_with("===== backend-stdout.log =====\n[vantlock] " + status["error"]), 30,
                 "the failure in the log tail")
        program.click_button("Open data folder")
        wait_for(lambda: status["data_dir"] in program.opened(), 20, "the opener to get the data folder")
        self.assertTrue(program.ports_open()[1], "the database should stay up after the API server failed")

        # The cause goes away while the window is open: the engine appears (held until the page is read).
        write_script(self.engine_path, hold_script(HOLD, self.gate("engine"), ENGINE))
        program.click_button("Retry")
        page = self.read_startup_screen("starting_api")
        self.assert_steps(page, {
            "Locating local services": DONE,
            "Starting the embedded database": DONE,
            "Starting the Vantlock backend": (ACTIVE, "Starting the Vantlock backend"),
            "Connecting": WAITING,
        })
        self.assertEqual(page["alerts"], [])

        program.forget_seen()
        self.release("engine")
        program.wait_for_phase("ready")
        page = program.wait_for_page(lambda page: page["startup"] is None, "the gate to open")

        # Between the release and the gate the page showed the server's own progress texts, then
        # "Connecting"; no step went back.
        screens = [state for state in program.seen() if state["startup"] is not None]
        self.assertTrue(screens)
        self.assertEqual(screen_problems(screens, program.trace()), [])
        self.assertEqual(len(program.api_server_pids()), 1)

        # On an empty machine the sign-in screen hands over to workspace creation by itself.
        page = program.wait_for_page(lambda page: page["route"] == "/workspaces/new" and "New workspace" in
                                     page["headings"], "the sign-in flow to reach /workspaces/new")
        self.assertEqual(program.status()["error"], None)

    def log_text_with(self, text):
        area = self.program.session.execute(
            "const log = document.querySelector('[role=log]'); return log ? log.textContent : null")
        return area if area and text in area else None


# The text the active step shows in each held phase.
PHASE_MESSAGES = {
    "init_db": "Creating the local database cluster (first run)",
    "starting_postgres": "Starting the local database",
    "starting_api": "Starting the Vantlock backend",
}


def phase_shown(page, phase):
    """Whether the page has caught up with `phase`: its message on the active step, or the failure panel."""
    if phase == "failed":
        return bool(page["alerts"])
    return (ACTIVE, PHASE_MESSAGES[phase]) in step_states(page).values()


if __name__ == "__main__":
    unittest.main(verbosity=2)
