#!/usr/bin/env python3
"""The real program in a real window, on an X display or on a Wayland compositor (run under
tools/with-display, with or without --wayland).

    window_test.py <rovarov-tv executable> <tools build dir> <server fixtures dir> <node runtime>

Each test lays out an installation folder of its own (the executable, resources/node/node and a
server.js) whose path has letters outside ASCII, starts the program with a private data folder
and no locale at all (LANG unset, as on a minimal system), and looks at the window through the
display server as a user would see it.
"""
import ctypes
import dataclasses
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import desktop  # noqa: E402
import processes  # noqa: E402

EXE, TOOLS, FIXTURES, NODE = (Path(a) for a in sys.argv[1:5])
REPO_SERVER = Path(__file__).resolve().parents[2] / "resources" / "app"
WAIT = 90  # generous bound for a cold web engine on a busy machine


def processes_under(folder):
    """Pids of the processes whose command line names something inside the folder."""
    return processes.matching(lambda cmdline: str(folder) in cmdline)


def without_locale(environment):
    return {k: v for k, v in environment.items() if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}


def fixed_port():
    """A free port below the system's range for picked ones, so that no other program gets it
    between two starts of a test (the server's own fixed port may be busy with other tests)."""
    while True:
        port = random.randrange(20000, 32768)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue


# A page in place of the interface: it keeps a value in web storage and shows in its colour
# whether the value of an earlier start was there. Scripts must be files of their own (the
# server's content security policy).
STORAGE_PAGE = '<!doctype html><meta charset="utf-8"><body style="margin:0;height:100vh"><script src="probe.js"></script>'
STORAGE_SCRIPT = """
const kept = localStorage.getItem('rovarov-probe');
localStorage.setItem('rovarov-probe', 'één keer bewaard');
document.body.style.background = kept === 'één keer bewaard' ? 'rgb(32, 192, 64)' : 'rgb(192, 64, 32)';
"""
KEPT, NOT_KEPT = (32, 192, 64), (192, 64, 32)


class Installation(unittest.TestCase):
    """An installation folder of the test's own, the program started from it, and its window."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="rovarov window "))
        self.install = self.root / "Rovarov TV \u00fc\u00e9"
        (self.install / "resources" / "node").mkdir(parents=True)
        shutil.copy2(EXE, self.install / "rovarov-tv")
        shutil.copytree(EXE.parent / "web-process", self.install / "web-process")
        (self.install / "resources" / "node" / "node").symlink_to(NODE)
        self.data = self.root / "data \u00eb"
        self.markers = self.root / "markers"
        self.markers.mkdir()
        self.process = None
        self.others = []

    def tearDown(self):
        for process in [self.process, *self.others]:
            if process and process.poll() is None:
                process.kill()
                process.wait()
        for pid in processes_under(self.install):
            os.kill(pid, signal.SIGKILL)
        # A busy display server may list an ended program's window for a while; the next test
        # must not find it.
        desktop.wait_until(lambda: not desktop.find_windows(mapped=False), WAIT, what="the windows to go")
        shutil.rmtree(self.root, ignore_errors=True)

    def use_server(self, fixture=None):
        """The real server and its interface, or a fixture as server.js."""
        app = self.install / "resources" / "app"
        if fixture is None:
            shutil.copytree(REPO_SERVER, app)
        else:
            app.mkdir()
            shutil.copy2(FIXTURES / fixture, app / "server.js")

    def launch(self, data, popen=None, **env):
        """Starts the program; a variable given as None is left out. `popen`: more for Popen."""
        # Tests run at the same time: the server's own port only where a test asks for a port.
        environment = dict(without_locale(os.environ), XDG_DATA_HOME=str(data), FIXTURE_MARKERS=str(self.markers),
                           ROVAROV_TV_PORT="0", XDG_CACHE_HOME=str(self.root / "cache"),
                           # Without XDG_CACHE_HOME (rows that take it away) Mesa's shader cache goes
                           # to the account's home from the password database, whatever HOME says.
                           MESA_SHADER_CACHE_DIR=str(self.root / "mesa"))
        environment.update(env)
        environment = {k: v for k, v in environment.items() if v is not None}
        return subprocess.Popen([str(self.install / "rovarov-tv")], env=environment, **(popen or {}))

    def start(self, mapped=True, popen=None, **env):
        self.process = self.launch(self.data, popen, **env)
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

class Program(Installation):
    def test_normal_run_shows_the_interface_and_closing_ends_everything(self):
        self.use_server()
        window = self.start()
        self.assertEqual(desktop.window_geometry(window)[2:], (1360, 840))

        lines = self.wait_for_log(2)
        self.assertTrue(lines[0].endswith(" } resources: " + str(self.install / "resources")), lines[0])
        self.assertRegex(lines[1], r" \} lokale server op poort \d+$")
        self.wait_for_screen(window, desktop.shows_interface, "the TV interface")
        # The window learns of the splash's first frame from its module in the web process
        # (without it, only after a bound): loaded there, inside the sandbox, from beside the
        # executable.
        module = str(self.install / "web-process" / "first-frame.so")
        web = web_processes(self.process.pid)
        self.assertTrue(any(module in Path(f"/proc/{pid}/maps").read_text() for pid in web), web)

        servers = processes_under(self.install / "resources" / "app")
        self.assertEqual(len(servers), 1, "one server process")
        self.assertEqual(self.close(window), 0)
        desktop.wait_until(lambda: not processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to end")

    def test_interface_shows_without_the_web_process_module(self):
        # Nothing then reports the splash's first frame; the window leaves it after its bound.
        shutil.rmtree(self.install / "web-process")
        self.use_server()
        window = self.start()
        self.wait_for_screen(window, desktop.shows_interface, "the TV interface")
        self.assertEqual(self.close(window), 0)

    @unittest.skipUnless(desktop.can_place_windows(), "Wayland: the compositor places windows, a client cannot")
    def test_window_is_centred_with_its_size_limits(self):
        self.use_server("unresponsive.js")
        window = self.start()
        x, y, width, height = desktop.window_geometry(window)
        screen_width, screen_height = desktop.screen_size()
        self.assertEqual((x, y), ((screen_width - 1360) // 2, (screen_height - 840) // 2))
        hints = desktop.normal_hints(window)
        self.assertIn("minimum size: 900 by 560", hints)
        self.assertNotIn("maximum size", hints)
        # Its own icon, also where none is installed in the icon theme (as here).
        self.assertEqual(desktop.icon_sizes(window), [(128, 128)])
        self.assertEqual(self.close(window), 0)

    @unittest.skipUnless(desktop.on_wayland(), "X11: the size limits are the window's hints, checked above")
    def test_window_keeps_its_minimum_size_when_asked_to_shrink(self):
        self.use_server("unresponsive.js")
        window = self.start()
        self.assertEqual(desktop.compositor(f"resize {window.id} 300 200").strip(), b"1")
        # The page below GTK's own title bar keeps at least the minimum inner size.
        def shrunk_as_far_as_it_goes():
            _, _, width, height = desktop.window_geometry(window)
            return (width, height) if width < 1360 and height < 840 else None
        width, height = desktop.wait_until(shrunk_as_far_as_it_goes, WAIT, what="the window to shrink")
        self.assertGreaterEqual(width, 900)
        self.assertGreaterEqual(height, 560)
        self.assertEqual(self.close(window), 0)

    def test_any_locale_gives_the_same_log_and_interface(self):
        self.use_server()
        for locale in ({"LANG": "C"}, {"LC_ALL": "POSIX"}, {"LANG": "C.UTF-8"}):
            with self.subTest(locale=locale):
                before = len(self.log())
                window = self.start(**locale)
                lines = self.wait_for_log(before + 2)[before:]
                self.assertTrue(lines[0].endswith(" } resources: " + str(self.install / "resources")), lines[0])
                self.assertRegex(lines[1], r" \} lokale server op poort \d+$")
                self.wait_for_screen(window, desktop.shows_interface, "the TV interface")
                self.assertEqual(self.close(window), 0)

    def test_web_storage_survives_a_restart(self):
        self.use_server()
        (self.install / "resources" / "app" / "tv" / "index.html").write_text(STORAGE_PAGE, encoding="utf-8")
        (self.install / "resources" / "app" / "tv" / "probe.js").write_text(STORAGE_SCRIPT, encoding="utf-8")
        port = fixed_port()
        for start, colour in enumerate((NOT_KEPT, KEPT)):
            with self.subTest(start=start + 1):
                window = self.start(ROVAROV_TV_PORT=str(port))
                self.assertTrue(self.wait_for_log(2 * start + 2)[-1].endswith(f" lokale server op poort {port}"))
                self.wait_for_screen(window, lambda p: desktop.fraction(p, colour) > 0.9, f"the page in {colour}")
                self.assertEqual(self.close(window), 0)
                # A restart as a user makes it: once the server is gone and its port free.
                desktop.wait_until(lambda: not processes_under(self.install / "resources" / "app"), WAIT,
                                   what="the server to end")

    def test_second_instance_starts_while_the_first_holds_the_port(self):
        self.use_server()
        port = fixed_port()
        window = self.start(ROVAROV_TV_PORT=str(port))
        self.wait_for_screen(window, desktop.shows_interface, "the first instance's interface")
        second_data = self.root / "data second"
        self.others.append(self.launch(second_data, ROVAROV_TV_PORT=str(port)))
        second_log = desktop.wait_until(lambda: len(desktop.log_lines(second_data)) >= 2 and
                                        desktop.log_lines(second_data), WAIT, what="the second start-up log")
        self.assertRegex(second_log[1], r" \} lokale server op poort \d+$")
        self.assertFalse(second_log[1].endswith(f" {port}"), "the second instance picks another port")
        windows = desktop.wait_until(lambda: len(desktop.find_windows()) == 2 and desktop.find_windows(), WAIT,
                                     what="two windows")
        second = next(each for each in windows if each.id != window.id)
        # Without a window manager the two lie on top of each other: the first goes, then the
        # second shows what it has.
        self.assertEqual(self.close(window), 0)
        self.wait_for_screen(second, desktop.shows_interface, "the second instance's interface")
        desktop.close(second, TOOLS)
        self.assertEqual(self.others[0].wait(timeout=WAIT), 0)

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

    def test_splash_shows_and_a_close_ends_everything_while_the_server_starts(self):
        # The server announces its port only once the test lets it, which it never does.
        self.use_server("slow_announce.js")
        window = self.start(FIXTURE_RELEASE=str(self.markers / "release"))
        self.wait_for_screen(window, desktop.shows_splash, "the splash page with its loading bar")
        self.assertEqual(len(self.log()), 1, "still waiting for the server")
        desktop.wait_until(lambda: processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to run")
        self.assertEqual(self.close(window), 0)
        self.assertEqual(len(self.log()), 1, "a close during the start logs nothing")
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


WHITE = (0xFF, 0xFF, 0xFF)
GREY = (0xF6, 0xF5, 0xF4)  # what an empty GTK window and a dead web view show
STAMP = re.compile(rb"^SystemTime \{ intervals: [0-9]+ \} (.*)$")


def log_messages(data_home):
    """The log's messages as bytes, each line checked for the stamp."""
    log = Path(data_home) / "nl.rovarov.tv" / "startup.log"
    if not log.exists():
        return []
    messages = []
    for line in log.read_bytes().split(b"\n")[:-1]:
        match = STAMP.match(line)
        assert match, line
        messages.append(match.group(1))
    return messages


def web_processes(pid):
    """The engine's web processes below `pid`: not the sandbox's bwrap that starts them, whose
    command line names them too."""
    return [child for child, cmdline in processes.descendants(pid).items()
            if cmdline.split(" ", 1)[0].endswith("/WebKitWebProcess")]


PORT_LINE = re.compile(rb"^lokale server op poort [0-9]+$")


class Faults(Installation):
    """Faults after a successful start: the window never goes dead, never shows the engine's own
    page or a plain grey or white frame, and says in Dutch what happened."""

    def capture(self, window):
        pixels = desktop.capture(window)
        for name, colour in (("white", WHITE), ("grey", GREY)):
            self.assertLess(desktop.fraction(pixels, colour, tolerance=4), 0.5, f"a {name} frame")
        return pixels

    def wait_for(self, window, looks_right, what):
        return desktop.wait_until(lambda: looks_right(self.capture(window)), WAIT, interval=0.3, what=what)

    def web_processes(self):
        # Only ones that have been running a while: WebKit ends the whole program when a process
        # it is still starting dies (a fault of its own, not the one tested).
        return [pid for pid in web_processes(self.process.pid) if processes.age(pid) > 3]

    def kill_web_process(self, window):
        pids = desktop.wait_until(self.web_processes, WAIT, what="the web content process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        # The frames right after the crash, while the engine has nothing to draw.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            self.capture(window)

    def expect_log(self, expected, data=None):
        data = data or self.data
        def matches():
            lines = log_messages(data)
            return len(lines) == len(expected) and all(
                e.match(l) if hasattr(e, "match") else e == l for e, l in zip(expected, lines))
        desktop.wait_until(matches, WAIT, what=f"the log {expected}, not {log_messages(data)}")

    def use_reference_with(self, fixture):
        app = self.install / "resources" / "app"
        shutil.copytree(REPO_SERVER, app)
        (app / "server.js").rename(app / "reference.js")
        shutil.copy2(FIXTURES / fixture, app / "server.js")

    def run_fault(self, fault):
        env = dict(fault.env)
        if fault.prepare:
            fault.prepare(self, env)
        if fault.server in ("around_reference.js", "helpers.js"):
            self.use_reference_with(fault.server)
        else:
            self.use_server(fault.server)
        log_home = env.pop("LOG_HOME", self.data)
        self.stderr = self.root / "stderr"
        with open(self.stderr, "wb") as stderr:
            window = self.start(popen=dict(stderr=stderr, preexec_fn=fault.preexec, cwd=self.root), **env)
        if fault.act:
            fault.act(self, window)
        resources = b"resources: " + os.fsencode(self.install / "resources").decode(
            "utf-8", errors="replace").encode()
        if fault.log is not None:
            self.expect_log([resources] + fault.log, log_home)
        self.wait_for(window, fault.screen, f"the screen after: {fault.name}")
        if fault.log is None:
            self.assertEqual(log_messages(log_home), [], "nowhere to log")
        said = self.stderr.read_bytes().decode(errors="replace")
        for text in fault.says:
            self.assertIn(text, said)
        for text in fault.never_says:
            self.assertNotIn(text, said)
        if fault.check:
            fault.check(self)
        # Everything running below the program, by pid and start time, so that a pid given to a
        # new process meanwhile cannot pass for one left behind.
        tree = started(self.process.pid)
        if fault.end == "close":
            self.assertEqual(self.close(window), 0)
        elif fault.end == "terminate":
            self.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.process.wait(timeout=WAIT), 0, "a polite end from outside")
        else:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=WAIT)
        if fault.log is not None and fault.end != "kill":
            self.assertEqual(log_messages(log_home)[1 + len(fault.log):], [], "closing logs nothing")
        desktop.wait_until(lambda: not any(is_running(pid, start) for pid, start in tree.items()), WAIT,
                           what=f"nothing left running of {sorted(tree)}: "
                                f"{[pid for pid, start in tree.items() if is_running(pid, start)]}")


class _Any:
    def match(self, _):
        return True


ANY = _Any()


def start_time(pid):
    """The process's start (processes.Stat.start); None when it is gone."""
    try:
        fields = processes.stat(pid)
        return None if fields.state == "Z" else fields.start
    except (OSError, IndexError, ValueError):
        return None


def started(pid):
    """The process and every live process below it, each with its start time."""
    tree = {child: start_time(child) for child in [pid, *processes.descendants(pid)]}
    return {child: start for child, start in tree.items() if start is not None}


def is_running(pid, start):
    return start_time(pid) == start


STOPPED = "fout: De lokale server is onverwacht gestopt (code 3).".encode()
PAGE_FAILED = "fout: De pagina van de lokale server laadde niet.".encode()
TIMED_OUT = "fout: De pagina van de lokale server reageerde niet op tijd.".encode()
VIEW_ENDED = "fout: De weergave van de app stopte onverwacht.".encode()
RELOADED = b"weergave opnieuw geladen na een fout"
IN_MEMORY = "the web engine keeps its data in memory for this run: "


def killed_twice(test, window):
    test.wait_for(window, desktop.shows_interface, "the TV interface")
    test.kill_web_process(window)
    test.expect_log([ANY, PORT_LINE, RELOADED])
    test.wait_for(window, desktop.shows_interface, "the TV interface after the reload")
    test.kill_web_process(window)


def hung(test, window):
    test.wait_for(window, desktop.shows_interface, "the TV interface")
    for pid in desktop.wait_until(test.web_processes, WAIT, what="the web content process"):
        os.kill(pid, signal.SIGSTOP)

    # The engine notices a hung page when it goes unanswered: a user clicking and pressing a
    # key. A corner and Shift, so the reloaded interface is not driven elsewhere by them.
    def pressed_until_reloaded():
        subprocess.run(["xdotool", "mousemove", str(window.x + 4), str(window.y + window.height - 4),
                        "click", "1", "key", "shift"], timeout=10)
        return RELOADED in log_messages(test.data)
    desktop.wait_until(pressed_until_reloaded, WAIT, interval=2, what="the hung page to be reloaded")


def killed_on_the_message(test, window):
    test.wait_for(window, desktop.shows_error, "the failed start's message")
    test.kill_web_process(window)


def interface_then_no_input(test, window):
    # A viewer who just watches: the interface is drawn, and nothing is clicked or pressed after.
    test.wait_for(window, desktop.shows_interface, "the TV interface")


def dialog_left_open(test, window):
    # The page waits in alert() while its dialog (a window of the program's own) is open, and the
    # viewer leaves it there past the bound of a hung page.
    test.wait_for(window, desktop.shows_interface, "the TV interface")
    desktop.wait_until(lambda: len(desktop.find_windows()) >= 2, WAIT, what="the page's dialog")
    time.sleep(40)


def killed_while_loading(test, window):
    # The interface's server never answers: the web content process ends while its page loads.
    test.expect_log([ANY, PORT_LINE])
    # The engine may load the interface in a process of its own, started once the splash has
    # drawn (later under Wayland): when none is younger than a few seconds, it is among them.
    desktop.wait_until(lambda: (ages := [processes.age(pid) for pid in web_processes(test.process.pid)]) and min(ages) > 5,
                       WAIT, what="the web content process of the interface's load")
    test.kill_web_process(window)


def rename_install(name):
    def prepare(test, env):
        moved = test.root / os.fsdecode(name)
        test.install.rename(moved)
        test.install = moved
    return prepare


def data_folder_is_a_file(test, env):
    test.data.mkdir()
    (test.data / "nl.rovarov.tv").write_text("no folder")


def relative_data_setting(test, env):
    (test.root / "home").mkdir()
    env["HOME"] = str(test.root / "home")
    env["LOG_HOME"] = test.root / "home" / ".local" / "share"


def nothing_below_the_working_folder(test):
    # XDG: a relative XDG_DATA_HOME is invalid and ignored; the engine's storage went below the
    # working folder (the test's root) when it was taken as it is.
    test.assertFalse((test.root / "data relative").exists())


FULL_HOME = "full home"  # below the test's root, the program's working folder


def full_home(test, env):
    (test.root / FULL_HOME).mkdir()
    env["HOME"] = str(test.root / FULL_HOME)
    test.started_at = time.time()


def home_on_a_full_file_system():
    """In the program's process before it starts (in the test's root): a mount namespace of its
    own, gone with the program, in which the home folder is a file system of 64 KiB without room
    left. Without the privilege for it, inside a user namespace of its own with the same ids."""
    libc = ctypes.CDLL(None, use_errno=True)

    def call(result, what):
        if result != 0:
            raise OSError(ctypes.get_errno(), what)
    if os.geteuid() != 0:
        uid, gid = os.geteuid(), os.getegid()
        call(libc.unshare(0x10000000), "unshare(CLONE_NEWUSER)")
        for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as file:
                file.write(text)
    call(libc.unshare(0x00020000), "unshare(CLONE_NEWNS)")
    call(libc.mount(None, b"/", None, 0x4000 | 0x40000, None), "mount(MS_REC | MS_PRIVATE)")  # no way out
    home = os.path.abspath(FULL_HOME).encode()
    call(libc.mount(b"tmpfs", home, b"tmpfs", 0, b"size=64k"), "mount(tmpfs)")
    filler = os.open(os.path.join(home, b"filler"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(filler, bytes(4096)) > 0:
            pass
    except OSError:  # ENOSPC: full
        pass
    os.close(filler)


def no_room_for_a_full_home():
    """Why this system cannot give the program the home of home_on_a_full_file_system, or None: in a
    chroot, where / is no mount point, the mount namespace cannot be made private."""
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, FULL_HOME))
        try:
            subprocess.run(["true"], cwd=folder, preexec_fn=home_on_a_full_file_system, check=True, timeout=WAIT)
        except (subprocess.SubprocessError, OSError) as error:
            return f"no private mount namespace here ({error})"
    return None


def no_orphaned_sandbox(test):
    # A sandbox that failed to start left bwrap's own child below init, outside the program's tree.
    orphans = [pid for pid, s in processes.table().items()
               if s.name == "bwrap" and s.parent == 1 and s.start >= test.started_at - 1]
    test.assertEqual(orphans, [], "bwrap left without its parent")


def server_helpers(test, window):
    desktop.wait_until(lambda: (test.markers / "helpers").exists(), WAIT, what="the server's helpers")
    below = processes.descendants(test.process.pid).values()
    for kind in ("spawn", "fork", "session", "group", "shell"):
        test.assertTrue(any(f"rovarov-helper-{kind}" in cmdline for cmdline in below), f"{kind} helper in {below}")
    test.assertTrue(any(cmdline.startswith("sleep 1000") for cmdline in below), f"the shell's sleep in {below}")


def parent_that_ignores_children():
    # A parent may leave SIGCHLD ignored and signals blocked, and both go to its children.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGCHLD})


@dataclasses.dataclass
class Fault:
    """What a user meets: how it comes about, what the log and the window then show, and how the
    program ends; nothing of it may be left running afterwards."""
    name: str
    server: str = None  # a fixture as server.js; around_reference.js and helpers.js wrap the real one
    env: dict = dataclasses.field(default_factory=dict)  # None: the variable left out
    act: object = None  # (test, window): what happens once the window shows
    log: list = dataclasses.field(default_factory=lambda: [PORT_LINE])  # after "resources"; None: none
    screen: object = desktop.shows_interface
    end: str = "close"  # close, terminate (SIGTERM), kill (SIGKILL of the program)
    prepare: object = None  # (test, env): before the start
    preexec: object = None  # in the program's process before it starts
    says: tuple = ()  # on standard error
    never_says: tuple = ()
    check: object = None  # (test): once the screen shows
    x11_only: str = ""  # why the row cannot run under Wayland, if it cannot
    cannot_run: object = None  # (): why the row cannot run on this system, or None


# Where tests/windows/app_test.cpp's AfterStart table tests the same fault, its case has the row's
# name in CamelCase: DeadPort for "dead port".
FAULTS = [
    Fault("crash after the port", "around_reference.js", {"FIXTURE_CRASH_MS": "3000"}, log=[PORT_LINE, STOPPED],
          screen=desktop.shows_error),
    Fault("server ends at once after its port", "exit_after_port.js",
          log=[PORT_LINE, "fout: De lokale server is onverwacht gestopt (code 0).".encode()],
          screen=desktop.shows_error),
    Fault("server ends soon after its port", "exit_after_port.js", {"FIXTURE_EXIT_CODE": "3", "FIXTURE_EXIT_MS": "300"},
          log=[PORT_LINE, STOPPED], screen=desktop.shows_error),
    Fault("web content process killed twice", act=killed_twice, log=[PORT_LINE, RELOADED, VIEW_ENDED],
          screen=desktop.shows_error),
    Fault("web content process killed while the interface loads", "unresponsive.js", act=killed_while_loading,
          log=[PORT_LINE, RELOADED, TIMED_OUT], screen=desktop.shows_error),
    # The hung page is noticed through input, which the test gives with X's test extension.
    Fault("web content process hangs", act=hung, log=[PORT_LINE, RELOADED],
          x11_only="the test gives input with X's test extension"),
    # The message stays after the engine fails: it never gives way to the loading bar again.
    Fault("web content process killed on a failed start's message", "error_line.js", act=killed_on_the_message,
          log=["fout: Lokale server: EADDRINUSE".encode()], screen=desktop.shows_error),
    # A page whose script never yields is found without any input: reloaded once, then the message.
    Fault("interface page loops with no input", "interface_page.js", {"FIXTURE_CASE": "loop"},
          act=interface_then_no_input, log=[PORT_LINE, RELOADED, VIEW_ENDED], screen=desktop.shows_error),
    Fault("interface page loops before it draws", "interface_page.js", {"FIXTURE_CASE": "loop_at_once"},
          log=[PORT_LINE, RELOADED, VIEW_ENDED], screen=desktop.shows_error),
    Fault("an alert left open is no hang", "interface_page.js", {"FIXTURE_CASE": "alert"}, act=dialog_left_open,
          check=lambda test: test.assertEqual(len(desktop.find_windows()), 2, "the dialog is still open")),
    # Refused by the window policy, the redirect is a page that did not load, not one that is late.
    Fault("interface redirected to another host", "interface_page.js", {"FIXTURE_CASE": "redirect_away"},
          log=[PORT_LINE, PAGE_FAILED], screen=desktop.shows_error),
    Fault("interface answers 500", "interface_page.js", {"FIXTURE_CASE": "error_500"},
          log=[PORT_LINE, PAGE_FAILED], screen=desktop.shows_error),
    Fault("stopped server", "stopped.js", log=[PORT_LINE, TIMED_OUT], screen=desktop.shows_error),
    Fault("dead port", "dead_port.js", log=[PORT_LINE, PAGE_FAILED], screen=desktop.shows_error),
    Fault("1 MiB of standard error before the port", "around_reference.js", {"FIXTURE_STDERR_FIRST_MB": "1"}),
    Fault("a folder name that is not UTF-8", prepare=rename_install(b"map \xff\xfe")),
    Fault("server helpers, window closed", "helpers.js", act=server_helpers),
    Fault("server helpers, program killed", "helpers.js", act=server_helpers, end="kill"),
    Fault("parent that ignores SIGCHLD and blocks signals", "around_reference.js", {"FIXTURE_CRASH_MS": "3000"},
          preexec=parent_that_ignores_children, log=[PORT_LINE, STOPPED], screen=desktop.shows_error,
          # Where bubblewrap can run at all: a chroot gives it no user namespace.
          never_says=("without a sandbox",) if processes.can_unshare("--user", "--mount") else (),
          end="terminate"),
    Fault("data folder is a file", prepare=data_folder_is_a_file, log=None, says=(IN_MEMORY,)),
    # A folder nobody can make, not even root, as for a service account without its home.
    Fault("home folder that does not exist", env={"HOME": "/proc/rovarov-no-home", "XDG_DATA_HOME": None,
                                                  "XDG_CACHE_HOME": None}, log=None,
          says=(IN_MEMORY, "the web content runs without a sandbox: no cache folder")),
    Fault("empty home", env={"HOME": ""}),
    # GLib's runtime folder is then the cache folder below that home, where WebKit's sandbox
    # writes what bwrap tells of each web process it starts.
    Fault("home on a full file system", env={"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": None}, prepare=full_home,
          preexec=home_on_a_full_file_system, says=("the web content runs without a sandbox: nothing can be written",),
          check=no_orphaned_sandbox, cannot_run=no_room_for_a_full_home,
          # GTK finds no Wayland compositor without XDG_RUNTIME_DIR, not even by an absolute
          # WAYLAND_DISPLAY (tried): a Wayland session always has one.
          x11_only="GTK reaches the compositor only through XDG_RUNTIME_DIR, which this row takes away"),
    Fault("relative data folder setting", env={"XDG_DATA_HOME": "data relative", "XDG_CACHE_HOME": None},
          prepare=relative_data_setting, check=nothing_below_the_working_folder),
]


def fault_test(fault):
    def test(self):
        if fault.x11_only and desktop.on_wayland():
            self.skipTest("Wayland: " + fault.x11_only)
        if fault.cannot_run and (reason := fault.cannot_run()):
            self.skipTest(reason)
        self.run_fault(fault)
    test.__doc__ = fault.name
    return test


for _fault in FAULTS:
    setattr(Faults, "test_" + re.sub(r"[^a-z0-9]+", "_", _fault.name.lower()).strip("_"), fault_test(_fault))


class WithoutDisplay(unittest.TestCase):
    def test_start_without_a_display_fails_with_the_message(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([str(EXE)], env=env, capture_output=True, text=True, timeout=WAIT)
        self.assertNotEqual(result.returncode, 0)
        self.assertGreaterEqual(result.returncode, 1)
        self.assertLess(result.returncode, 128, "ended, not crashed")
        self.assertIn("Rovarov TV kon niet starten: ", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)  # then test names, if any
