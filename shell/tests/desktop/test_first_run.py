"""The whole first run of a new user, in the real window with the real API server and a real cluster: the
start-up screen through initdb, the sign-in screen handing over to workspace creation, a workspace created
through the page, the signed-in layout; closing stops everything; the next start resumes the session; an API
server that dies brings the start-up screen back, and a restart of the services restores the same screen.

Run as an ordinary user inside `xvfb-run -a`; ctest does both. Needs VANTLOCK_BINARY, VANTLOCK_WEBDRIVER,
VANTLOCK_BACKEND_DIR (the real server folder) and VANTLOCK_API_ENGINE (the real engine).
"""

import os
import signal
import unittest

from real_services import Program, screen_problems
from webdriver import pid_alive, wait_for

COMPANY = "Nordlicht Analytics"
EMAIL = "ana.berg@nordlicht.example"
PASSWORD = "first-run-7"
LANDING = "/home/focus"


def in_layout(workspace):
    """The signed-in layout on the landing route: the rail's Home item and the footer of this workspace."""
    def check(page):
        return (page["startup"] is None and page["route"] == LANDING and ["Home", "#/home"] in page["links"]
                and "Connected to local backend" in page["body"] and f"Workspace: {workspace}" in page["body"])
    return check


class FirstRunTest(unittest.TestCase):

    def setUp(self):
        self.program = Program()
        self.addCleanup(self.program.stop)

    def assert_phases_in_order(self, trace, expected):
        phases = [phase for phase, _ in trace]
        self.assertNotIn("failed", phases, trace)
        positions = []
        for phase in expected:
            self.assertIn(phase, phases, trace)
            positions.append(phases.index(phase))
        self.assertEqual(positions, sorted(positions), trace)
        self.assertEqual(phases[-1], "ready", trace)

    def test_first_run_of_a_new_user(self):
        program = self.program

        # An empty data folder: the cluster is created, started, and the server migrates it.
        program.start()
        program.wait_for_page(lambda page: page["startup"] is None, "the gate to open", timeout=180)
        first_trace = program.trace()
        self.assert_phases_in_order(first_trace, ["preparing", "init_db", "starting_postgres", "starting_api",
                                                  "migrating", "ready"])
        self.assertIn(("init_db", "Creating the local database cluster (first run)"), first_trace)
        screens = [state for state in program.seen() if state["startup"] is not None]
        self.assertTrue(screens, "the start-up screen was never shown")
        self.assertEqual(screen_problems(screens, first_trace), [])
        pg_version = os.stat(os.path.join(program.pgdata, "PG_VERSION"))

        # No workspace on this machine: the sign-in screen hands over to workspace creation by itself.
        self.assertEqual(program.local_api("workspaces/")["workspaces"], [])
        program.wait_for_page(lambda page: page["route"] == "/workspaces/new" and "New workspace" in page["headings"],
                              "the sign-in screen to hand over to /workspaces/new")
        routes = [state["route"] for state in program.seen()]
        self.assertIn("/login", routes, "the sign-in screen never showed")
        self.assertLess(routes.index("/login"), routes.index("/workspaces/new"), routes)

        session = program.session
        for label, text in [("Company name", COMPANY), ("First name", "Ana"), ("Last name", "Berg"),
                            ("Work email", EMAIL), ("Password", PASSWORD)]:
            session.type_text(session.find_field(label), text)
        program.click_button("Create workspace")

        # Signed in as the new workspace's administrator, inside the layout.
        def created():
            listed = program.local_api("workspaces/")["workspaces"]
            return listed if listed else None
        (entry,) = wait_for(created, 180, "the workspace to be created", interval=0.5)
        self.assertEqual(entry["company"], COMPANY)
        workspace = entry["workspace"]
        program.wait_for_page(in_layout(workspace), "the signed-in layout on the landing route", timeout=120)
        self.assertIn(EMAIL, session.execute("return localStorage.getItem('vantlock.auth')") or "")

        # Closing the window stops the API server and the cluster.
        (server,) = program.api_server_pids()
        postmaster = program.postmaster_pid()
        self.assertTrue(pid_alive(postmaster))
        program.close_window()
        self.assertFalse(pid_alive(server), "the API server outlived the program")
        self.assertFalse(pid_alive(postmaster), "the database server outlived the program")
        self.assertEqual(program.ports_open(), (False, False))
        self.assertIsNone(program.postmaster_pid())

        # The next start finds the cluster and the session: no initdb, no password typed.
        program.start()
        program.wait_for_page(in_layout(workspace), "the resumed session on the landing route", timeout=180)
        second_trace = program.trace()
        self.assert_phases_in_order(second_trace, ["preparing", "starting_postgres", "starting_api", "ready"])
        self.assertNotIn("init_db", [phase for phase, _ in second_trace])
        again = os.stat(os.path.join(program.pgdata, "PG_VERSION"))
        self.assertEqual((again.st_ino, again.st_mtime_ns), (pg_version.st_ino, pg_version.st_mtime_ns))
        self.assertEqual([state["route"] for state in program.seen() if state["passwordFields"]], [])
        self.assertNotIn("/login", [state["route"] for state in program.seen()])

        # The API server dies under the signed-in user: the start-up screen takes over, the route stays.
        (server,) = program.api_server_pids()
        os.kill(server, signal.SIGKILL)
        page = program.wait_for_page(lambda page: page["startup"] is not None, "the start-up screen to return",
                                     timeout=30)
        self.assertEqual(page["route"], LANDING)
        health = f"http://127.0.0.1:{program.api_port}/ze-vuv/health"
        self.assertTrue(any("The backend process is up but its health check at" in alert and health in alert
                            for alert in page["alerts"]), page["alerts"])

        # The shell still reports `ready` (nothing watches the server once it has started); "Retry" on the
        # warning panel restarts the services.
        self.assertEqual(program.status()["phase"], "ready")
        program.forget_seen()
        program.click_button("Retry")
        program.wait_for_page(in_layout(workspace), "the same screen back after Retry", timeout=120)
        (restarted,) = program.api_server_pids()
        self.assertNotEqual(restarted, server)
        self.assertEqual([state["route"] for state in program.seen() if state["passwordFields"]], [])
        self.assertEqual(program.status()["phase"], "ready")


if __name__ == "__main__":
    unittest.main(verbosity=2)
