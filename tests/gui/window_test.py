#!/usr/bin/env python3
"""The real program in a real window on an X display (run under tools/with-display).

    window_test.py <rovarov-tv executable> <tools build dir> <server fixtures dir> <node runtime>

Each test lays out an installation folder of its own (the executable, resources/node/node and a
server.js), starts the program with a private data folder, and looks at the window through the
X server as a user would see it.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import desktop  # noqa: E402

EXE, TOOLS, FIXTURES, NODE = (Path(a) for a in sys.argv[1:5])
REPO_SERVER = Path(__file__).resolve().parents[2] / "resources" / "app"
WAIT = 90  # generous bound for a cold web engine on a busy machine


def processes_under(folder):
    """Pids of the processes whose command line names something inside the folder."""
    return desktop.processes(lambda cmdline: str(folder) in cmdline)


class Program(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="rovarov window "))
        self.install = self.root / "Rovarov TV"
        (self.install / "resources" / "node").mkdir(parents=True)
        shutil.copy2(EXE, self.install / "rovarov-tv")
        (self.install / "resources" / "node" / "node").symlink_to(NODE)
        self.data = self.root / "data"
        self.markers = self.root / "markers"
        self.markers.mkdir()
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in processes_under(self.install):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)

    def use_server(self, fixture=None):
        """The real server and its interface, or a fixture as server.js."""
        app = self.install / "resources" / "app"
        if fixture is None:
            shutil.copytree(REPO_SERVER, app)
        else:
            app.mkdir()
            shutil.copy2(FIXTURES / fixture, app / "server.js")

    def start(self, mapped=True, **env):
        environment = dict(os.environ, XDG_DATA_HOME=str(self.data), FIXTURE_MARKERS=str(self.markers), **env)
        self.process = subprocess.Popen([str(self.install / "rovarov-tv")], env=environment)
        return desktop.wait_until(lambda: desktop.find_window(mapped=mapped), WAIT, what="the main window")

    def log(self):
        return desktop.log_lines(self.data)

    def wait_for_log(self, count):
        return desktop.wait_until(lambda: len(self.log()) >= count and self.log(), WAIT, what="the start-up log")

    def close(self, window):
        desktop.close(window, TOOLS)
        return self.process.wait(timeout=WAIT)

    def wait_for_screen(self, window, looks_right, what):
        return desktop.wait_until(lambda: looks_right(desktop.capture(window)), WAIT, interval=0.5, what=what)

    def test_normal_run_shows_the_interface_and_closing_ends_everything(self):
        self.use_server()
        window = self.start()

        # The window as the X server and a window manager see it.
        x, y, width, height = desktop.window_geometry(window)
        screen_width, screen_height = desktop.screen_size()
        self.assertEqual((width, height), (1360, 840))
        self.assertEqual((x, y), ((screen_width - 1360) // 2, (screen_height - 840) // 2))
        hints = desktop.normal_hints(window)
        self.assertIn("minimum size: 900 by 560", hints)
        self.assertNotIn("maximum size", hints)

        lines = self.wait_for_log(2)
        self.assertTrue(lines[0].endswith(" } resources: " + str(self.install / "resources")), lines[0])
        self.assertRegex(lines[1], r" \} lokale server op poort \d+$")
        self.wait_for_screen(window, desktop.shows_interface, "the TV interface")

        servers = processes_under(self.install / "resources" / "app")
        self.assertEqual(len(servers), 1, "one server process")
        self.assertEqual(self.close(window), 0)
        desktop.wait_until(lambda: not processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to end")

    def test_splash_shows_while_the_interface_loads(self):
        self.use_server("unresponsive.js")
        window = self.start()
        self.wait_for_screen(window, desktop.shows_splash, "the splash page with its loading bar")
        self.assertEqual(self.close(window), 0)

    def test_failed_start_shows_the_reason_on_the_splash_page(self):
        self.use_server()
        (self.install / "resources" / "node" / "node").unlink()
        window = self.start()
        lines = self.wait_for_log(2)
        self.assertTrue(lines[1].endswith(" } fout: De lokale server kon niet starten "
                                          "(No such file or directory (os error 2))."), lines[1])
        self.wait_for_screen(window, desktop.shows_error, "the error text on the splash page")
        self.assertEqual(self.close(window), 0)
        self.assertEqual(len(self.log()), 2, "exit logs nothing")

    def test_close_request_during_start_up_waits_for_the_hook(self):
        self.use_server("slow_announce.js")
        # The window exists but the loop is held by the hook, which waits for the port.
        window = self.start(mapped=False, FIXTURE_DELAY_MS="3000")
        self.assertEqual(len(self.log()), 1, "still waiting for the server")
        desktop.close(window, TOOLS)
        self.assertEqual(self.process.wait(timeout=WAIT), 0)
        self.assertRegex(self.log()[-1], r" \} lokale server op poort \d+$")
        desktop.wait_until(lambda: not processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to end")

    def test_killed_host_leaves_no_server_behind(self):
        self.use_server()
        window = self.start()
        self.wait_for_log(2)
        self.wait_for_screen(window, desktop.shows_interface, "the TV interface")
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=WAIT)
        desktop.wait_until(lambda: not processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to end with its host")

    def test_pages_find_nothing_of_the_host_to_call(self):
        self.use_server("bridge_probe.js")
        window = self.start()
        report = desktop.wait_until(lambda: (self.markers / "bridge.json").exists() and
                                    (self.markers / "bridge.json").read_text(), WAIT, what="the page's report")
        found = json.loads(report)
        self.assertEqual(found.pop("globals"), [])
        self.assertEqual(set(found.values()), {"undefined"}, found)
        self.assertEqual(self.close(window), 0)


class WithoutDisplay(unittest.TestCase):
    def test_start_without_a_display_fails_with_the_message(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([str(EXE)], env=env, capture_output=True, text=True, timeout=WAIT)
        self.assertNotEqual(result.returncode, 0)
        self.assertGreaterEqual(result.returncode, 1)
        self.assertLess(result.returncode, 128, "ended, not crashed")
        self.assertIn("Rovarov TV kon niet starten: ", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
