#!/usr/bin/env python3
"""What a page can make the real program's window do (run on a display of its own).

    policy_test.py <rovarov-tv executable> <server fixtures dir> <node runtime> <tools build dir>

Each case starts the program with a fixture server whose page tries one thing, with a real click
(xdotool) where a user gesture matters, and looks from outside: the fixture's request log (its
own origin and another one on 127.0.0.2), what a stand-in URI handler was handed (a desktop
entry in a private data folder, the default for http, https and mailto), the files in a private
home folder, the window's pixels, and the menus a right click opens (their windows and pixels).
"""
import collections
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import desktop  # noqa: E402
import processes  # noqa: E402

EXE, FIXTURES, NODE, TOOLS = (Path(a) for a in sys.argv[1:5])
WAIT = 90
PAGE = (0x00, 0x50, 0xC8)  # the fixture page's background
AWAY = (0xC8, 0x00, 0x00)  # the other origin's page
SENTINEL = "mailto:sentinel@example.org"

# case, on a click (else on load), what the handler is handed, requests that must come, must not
CASES = [
    ("same_origin_link", True, [], ["app /tv/second"], []),
    ("other_origin_link", True, ["http://127.0.0.2:{away}/away"], [], ["other "]),
    ("other_origin_location", False, [], [], ["other "]),
    ("redirect_away", True, [], ["app /redirect"], ["other "]),
    ("mailto_link", True, ["mailto:someone@example.org?subject=hi"], [], []),
    ("custom_scheme", True, [], [], []),
    ("file_link", True, [], [], []),
    ("data_top_level", False, [], [], []),
    ("window_open", False, [], [], ["other "]),
    ("blank_target", True, ["http://127.0.0.2:{away}/blank"], [], ["other "]),
    ("attachment", True, [], [], []),
    ("blob_download", True, [], [], []),
    ("iframe_download", False, [], [], []),
    ("history_back", False, [], [], []),
    # Camera and microphone: answered, never granted (without a capture device, as under Xvfb,
    # the engine ends the request before it asks).
    ("permissions", True, [], ["notification=denied", "geolocation=error1", "clipboard=NotAllowedError", "camera=",
                               "microphone="], ["=granted"]),
    ("print", False, [], [], []),
]

# A right click (context_menu case) and the menu it opens: how many items, least and most. In this
# order: the selection is gone once the page is clicked elsewhere, and a menu left open would take
# the next click, so each target that opens none is followed by one the page must see.
MENUS = [
    ("words", (100, 130), 1, 1),   # a selection: Copy alone
    ("plain", (100, 330), 0, 0),   # no Back, Forward, Stop, Reload
    ("link", (200, 700), 0, 0),    # no Open Link (in New Window), Download Linked File, Copy Link Location
    ("field", (100, 530), 5, 9),   # the editing items: Cut, Copy, Paste, Delete, Select All and kin
]



class Installed(unittest.TestCase):
    """An installation folder of the test's own with a fixture as its server, a stand-in URI
    handler and a private home; the program started from it."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="rovarov policy "))
        self.install = self.root / "Rovarov TV"
        (self.install / "resources" / "node").mkdir(parents=True)
        (self.install / "resources" / "app").mkdir()
        shutil.copy2(EXE, self.install / "rovarov-tv")
        shutil.copytree(EXE.parent / "web-process", self.install / "web-process")
        (self.install / "resources" / "node" / "node").symlink_to(NODE)
        self.use_page("policy_page.js")
        self.markers = self.root / "markers"
        self.markers.mkdir()
        self.handed = self.root / "handed.log"
        # The stand-in URI handler: the desktop's default for the schemes a page may hand out.
        data, config = self.root / "data", self.root / "config"
        (data / "applications").mkdir(parents=True)
        config.mkdir()
        handler = self.root / "handler.sh"
        handler.write_text('#!/bin/sh\nprintf "%s\\n" "$1" >> "$HANDED_LOG"\n')
        handler.chmod(0o755)
        (data / "applications" / "recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + str(handler) + "\" %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
        (config / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in ("http", "https", "mailto")))
        # A home whose files a download must leave alone, a read-only one too.
        self.home = self.root / "home"
        (self.home / "Downloads").mkdir(parents=True)
        for folder in (self.home, self.home / "Downloads"):
            (folder / "report.txt").write_text("mine\n")
        (self.home / "report.txt").chmod(stat.S_IRUSR)
        self.environment = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(data), XDG_CONFIG_HOME=str(config),
                                XDG_CACHE_HOME=str(self.root / "cache"), XDG_DATA_DIRS="/usr/share",
                                FIXTURE_MARKERS=str(self.markers), HANDED_LOG=str(self.handed))
        self.process = None

    def tearDown(self):
        # A program that does not end when asked is still ended: left running, it would keep the
        # test runner's output pipe open.
        try:
            self.close()
        except subprocess.TimeoutExpired:
            pass
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in processes.matching(lambda cmdline: str(self.install) in cmdline):
            os.kill(pid, 9)
        shutil.rmtree(self.root, ignore_errors=True)

    def use_page(self, fixture):
        # The page fixture as the server, with the module that serves its two origins.
        app = self.install / "resources" / "app"
        shutil.copy2(FIXTURES / fixture, app / "server.js")
        shutil.copy2(FIXTURES / "two_origins.js", app / "two_origins.js")

    def start(self, case, gesture, fixture="policy_page.js"):
        self.use_page(fixture)
        env = dict(self.environment, FIXTURE_CASE=case, FIXTURE_GESTURE="1" if gesture else "0")
        self.process = subprocess.Popen([str(self.install / "rovarov-tv")], env=env, stderr=subprocess.DEVNULL)
        window = desktop.wait_until(lambda: desktop.find_window(), WAIT, what="the main window")
        desktop.wait_until(lambda: "app /report?loaded" in self.requests(), WAIT, what="the page")
        return window

    def requests(self):
        log = self.markers / "requests.log"
        return log.read_text() if log.exists() else ""

    def handed_out(self):
        return self.handed.read_text().splitlines() if self.handed.exists() else []

    def click(self, window):
        subprocess.run(["xdotool", "mousemove", "--window", str(int(window.id, 16)), "200", "200", "click", "1"],
                       check=True, timeout=10)

    def sentinel(self, window):
        """Clicks until the page hands out the sentinel: what the case did has happened by then."""
        def sent():
            if SENTINEL in self.handed_out():
                return True
            self.click(window)
            return False
        desktop.wait_until(sent, WAIT, interval=2, what="the sentinel address")

    def handed_out_with_one_sentinel(self):
        """What was handed out, the sentinel once: on a busy machine its record can come after the
        next click, and each click hands it out again, as it should."""
        handed = self.handed_out()
        while handed[-2:] == [SENTINEL, SENTINEL]:
            handed.pop()
        return handed

    def home_files(self):
        return {str(p.relative_to(self.home)): p.read_text() for p in self.home.rglob("*") if p.is_file()}

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=WAIT)
        self.process = None


class Policy(Installed):
    def test_cases(self):
        home_before = self.home_files()
        for case, gesture, handed, must, must_not in CASES:
            with self.subTest(case=case):
                self.markers.joinpath("requests.log").unlink(missing_ok=True)
                self.handed.unlink(missing_ok=True)
                try:
                    self.check(case, gesture, handed, must, must_not, home_before)
                finally:
                    self.close()

    def check(self, case, gesture, handed, must, must_not, home_before):
        window = self.start(case, gesture)
        if gesture:
            self.click(window)
        self.sentinel(window)
        away = (self.markers / "away_port").read_text().strip()
        self.assertEqual(self.handed_out_with_one_sentinel(), [h.format(away=away) for h in handed] + [SENTINEL])
        for text in must:
            desktop.wait_until(lambda: text in self.requests(), WAIT, what=text)
        requests = self.requests()
        for text in must_not:
            self.assertNotIn(text, requests)
        self.assertEqual(self.home_files(), home_before, "no file made, replaced or removed")
        desktop.wait_until(lambda: desktop.fraction(desktop.capture(window), PAGE) > 0.9, WAIT, interval=0.5,
                           what="the window to show the page")
        self.assertFalse(desktop.find_window(title="Print", mapped=False), "no print dialog")

    def test_context_menus(self):
        window = self.start("context_menu", False)
        for target, (x, y), least, most in MENUS:
            with self.subTest(target=target):
                subprocess.run(["xdotool", "mousemove", "--window", str(int(window.id, 16)), str(x), str(y), "click", "3"],
                               check=True, timeout=10)
                desktop.wait_until(lambda: f"contextmenu={target}\n" in self.requests(), WAIT,
                                   what=f"the page to see the right click on {target}")
                if most == 0:
                    self.assertEqual(popup_menus(), [], "no menu")
                    continue
                menu = desktop.wait_until(popup_menus, WAIT, what="the menu")[0]
                seen = []  # counts of successive looks; the same twice once the menu is drawn

                def drawn():
                    seen.append(menu_items(desktop.capture(menu)))
                    return seen[-1] if seen[-1] and seen[-2:] == [seen[-1]] * 2 else None
                items = desktop.wait_until(drawn, WAIT, what="the menu's items")
                subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
                desktop.wait_until(lambda: not popup_menus(), WAIT, what="the menu to close")
                self.assertTrue(least <= items <= most, f"{items} items")

    def web_processes_in_bwrap(self):
        """For each web content process of this program: whether bwrap started it."""
        found = []
        for pid in processes.matching(lambda cmdline: "WebKitWebProcess" in cmdline):
            try:
                if not processes.stat(pid).name.startswith("WebKitWebProc"):
                    continue  # bwrap itself, with the web process in its arguments
                chain, at = [], pid
                while at > 1:
                    at = processes.stat(at).parent
                    chain.append(at)
                if self.process.pid in chain:  # ours, not another program's
                    found.append("bwrap" in processes.stat(chain[0]).name)
            except OSError:
                continue
        return found

    # bubblewrap needs a user namespace, which the kernel refuses inside a chroot (unshare(2),
    # EPERM) and where an administrator switched them off: there the program runs the content
    # unsandboxed, which test_without_bwrap_the_interface_still_shows covers.
    @unittest.skipUnless(processes.can_unshare("--user", "--mount"), "this system gives no user namespaces")
    def test_the_web_content_runs_in_the_sandbox(self):
        self.start("keys", False)
        self.assertTrue(desktop.wait_until(lambda: self.web_processes_in_bwrap(), WAIT, what="the web process"))
        self.assertTrue(all(self.web_processes_in_bwrap()), "every web process inside bwrap")

    # A mount namespace of its own with the root's propagation unchanged fails inside a chroot,
    # whose root is no mount point; privately it can't be made there without touching the host.
    @unittest.skipUnless(os.geteuid() == 0 and processes.can_unshare("--mount"), "needs a mount namespace of its own")
    def test_without_bwrap_the_interface_still_shows(self):
        # bwrap hidden in a mount namespace of the program's own, as if not installed.
        env = dict(self.environment, FIXTURE_CASE="keys", FIXTURE_GESTURE="0")
        self.process = subprocess.Popen(
            ["unshare", "-m", "sh", "-c", 'mount --bind /dev/null /usr/bin/bwrap && exec "$0"',
             str(self.install / "rovarov-tv")], env=env, stderr=subprocess.DEVNULL)
        window = desktop.wait_until(lambda: desktop.find_window(), WAIT, what="the main window")
        desktop.wait_until(lambda: desktop.fraction(desktop.capture(window), PAGE) > 0.9, WAIT, interval=0.5,
                           what="the window to show the page")
        self.assertFalse(any(self.web_processes_in_bwrap()))

SERVER_KILLED = " } fout: De lokale server is onverwacht gestopt (code SIGKILL)."


class Held(Installed):
    """What a page does to hold a browser tab, against the program: it never holds the program's
    own navigation or its close, shows no dialog of the engine's, and hands out at most one
    address per click."""

    def setUp(self):
        super().setUp()
        self.data = Path(self.environment["XDG_DATA_HOME"])

    def begin(self, case):
        self.window = self.start(case, True, fixture="held_page.js")
        desktop.wait_until(lambda: desktop.fraction(desktop.capture(self.window), PAGE) > 0.9, WAIT, interval=0.5,
                           what="the page")
        return self.window

    def dialogs(self):
        """The program's other top-level windows: its dialogs and choosers."""
        return [w for w in desktop.find_windows() if w.id != self.window.id]

    def dialog(self):
        return desktop.wait_until(lambda: self.dialogs() and self.dialogs()[0], WAIT, what="a dialog")

    def answer(self, dialog, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(int(dialog.id, 16)), "key", "--delay", "100", *keys],
                       check=True, timeout=30)
        desktop.wait_until(lambda: all(w.id != dialog.id for w in self.dialogs()), WAIT, what="the dialog to close")

    def kill_server(self):
        servers = processes.matching(lambda cmdline: str(self.install / "resources" / "app") in cmdline)
        self.assertEqual(len(servers), 1, "one server")
        os.kill(servers[0], 9)

    def expect_failure_on_the_splash(self):
        desktop.wait_until(lambda: any(l.endswith(SERVER_KILLED) for l in desktop.log_lines(self.data)), WAIT,
                           what="the log line")
        desktop.wait_until(lambda: desktop.shows_error(desktop.capture(self.window)), WAIT, interval=0.5,
                           what="the Dutch message on the splash page")
        self.assertEqual(self.dialogs(), [], "no dialog left in front of it")

    def closes_with_exit_0(self):
        desktop.close(self.window, TOOLS)
        self.assertEqual(self.process.wait(timeout=WAIT), 0)
        self.process = None
        desktop.wait_until(lambda: not processes.matching(lambda cmdline: str(self.install) in cmdline), WAIT,
                           what="nothing of the program left running")
        self.assertEqual(desktop.find_windows(mapped=False), [], "no window left")

    def test_a_leave_page_guard_never_holds_the_programs_message(self):
        self.click(self.begin("guard"))
        desktop.wait_until(lambda: "app /report?armed" in self.requests(), WAIT, what="the armed guard")
        self.kill_server()
        self.expect_failure_on_the_splash()
        self.closes_with_exit_0()

    def test_a_dialog_open_when_the_server_dies_goes_with_the_page(self):
        self.click(self.begin("alert_open"))
        dialog = self.dialog()
        # The app's own window, not the engine's overlay: the page behind it is not dimmed.
        self.assertGreater(desktop.fraction(desktop.capture(self.window), PAGE), 0.9)
        self.assertIn('"Rovarov TV"', subprocess.run(["xprop", "-id", dialog.id, "WM_NAME"], capture_output=True,
                                                     text=True, timeout=10).stdout)
        self.kill_server()
        self.expect_failure_on_the_splash()
        self.closes_with_exit_0()

    def test_the_user_can_stop_a_loop_of_dialogs(self):
        self.click(self.begin("alert_loop"))
        heights = []
        for _ in range(3):
            dialog = self.dialog()
            heights.append(dialog.height)
            if len(heights) < 3:
                self.answer(dialog, "Return")
        self.assertEqual(heights[0], heights[1], "the first two offer nothing more")
        self.assertGreater(heights[2], heights[1], "the third offers to stop the page's dialogs")
        # Focus starts on OK; the offer is the one before it.
        self.answer(dialog, "shift+Tab", "space", "Tab", "Return")
        desktop.wait_until(lambda: "app /report?loop-ended" in self.requests(), WAIT, what="the loop to end")
        self.assertEqual(self.dialogs(), [])
        self.closes_with_exit_0()

    def test_prompt_and_confirm_answer_the_page(self):
        self.click(self.begin("prompt"))
        self.answer(self.dialog(), "ctrl+a", "n", "i", "e", "u", "w", "Return")
        self.answer(self.dialog(), "Escape")
        desktop.wait_until(lambda: "confirm=" in self.requests(), WAIT, what="the answers")
        self.assertIn("app /report?prompt=nieuw", self.requests())
        self.assertIn("app /report?confirm=false", self.requests())
        self.closes_with_exit_0()

    def test_logins_are_refused_without_a_dialog(self):
        window = self.begin("logins")
        for seen in ("fetch=401", "image=error", "frame=loaded"):
            desktop.wait_until(lambda: "report?" + seen in self.requests(), WAIT, what=seen)
        self.assertNotIn("authorization=", self.requests(), "nothing sent")
        self.assertEqual(self.dialogs(), [])
        self.assertGreater(desktop.fraction(desktop.capture(window), PAGE), 0.5, "no login overlay")
        self.closes_with_exit_0()

    def test_a_login_for_the_interface_itself_shows_the_failure(self):
        self.use_page("held_page.js")
        self.process = subprocess.Popen([str(self.install / "rovarov-tv")], stderr=subprocess.DEVNULL,
                                        env=dict(self.environment, FIXTURE_CASE="login_page"))
        self.window = desktop.wait_until(lambda: desktop.find_window(), WAIT, what="the main window")
        desktop.wait_until(lambda: any(l.endswith(" } fout: De pagina van de lokale server laadde niet.")
                                       for l in desktop.log_lines(self.data)), WAIT, what="the log line")
        desktop.wait_until(lambda: desktop.shows_error(desktop.capture(self.window)), WAIT, interval=0.5,
                           what="the Dutch message on the splash page")
        self.assertEqual(self.dialogs(), [])
        self.assertNotIn("authorization=", self.requests())
        self.closes_with_exit_0()

    def test_the_file_chooser_works_and_closes_with_the_window(self):
        picked = self.root / "gekozen.txt"
        picked.write_text("inhoud van het bestand\n")
        window = self.begin("file_chooser")
        self.click(window)
        # The page reads the file the user picks.
        chooser = self.dialog()

        # Typed into the chooser's location field as a user would; on a busy machine keys can
        # reach the file list before the field is up, so the whole entry is typed again.
        def accepted():
            if all(w.id != chooser.id for w in self.dialogs()):
                return True
            subprocess.run(["xdotool", "windowfocus", "--sync", str(int(chooser.id, 16)), "key", "ctrl+l", "sleep", "1",
                            "key", "ctrl+a", "type", "--delay", "20", str(picked)], timeout=60, stderr=subprocess.DEVNULL)
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(int(chooser.id, 16)), "key", "Return"], timeout=30,
                           stderr=subprocess.DEVNULL)
            time.sleep(2)
            return all(w.id != chooser.id for w in self.dialogs())
        desktop.wait_until(accepted, WAIT * 2, interval=1, what="the chooser to take the file")
        desktop.wait_until(lambda: "file=inhoud%20van%20het%20bestand" in self.requests(), WAIT,
                           what="the page to read the file")
        # Open again, then the main window closes.
        self.click(window)
        self.dialog()
        self.closes_with_exit_0()

    def test_the_colour_chooser_closes_with_the_window(self):
        self.click(self.begin("colour_chooser"))
        self.dialog()
        self.closes_with_exit_0()

    def test_one_click_hands_out_one_address(self):
        window = self.begin("storm")
        self.click(window)
        # The next click is the next gesture: only once all of this one's asking is done.
        desktop.wait_until(lambda: "app /report?storm-done" in self.requests(), WAIT, what="the storm to end")
        self.sentinel(window)
        away = (self.markers / "away_port").read_text().strip()
        handed = self.handed_out_with_one_sentinel()
        self.assertEqual(len(handed), 2, handed)
        self.assertTrue(handed[0].startswith(f"http://127.0.0.2:{away}/"), handed)
        self.assertEqual(handed[1], SENTINEL)
        self.assertNotIn("other ", self.requests(), "nothing loaded in the window either")

    def test_a_form_post_is_not_handed_out(self):
        window = self.begin("form_post")
        self.click(window)
        self.sentinel(window)
        self.assertEqual(self.handed_out_with_one_sentinel(), [SENTINEL])
        self.assertNotIn("other ", self.requests())


def popup_menus():
    """The program's menus on the screen: mapped top-level windows of the popup menu type."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    found = []
    for m in re.finditer(r'^\s*(0x[0-9a-f]+) "' + re.escape(desktop.TITLE) + r'": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)',
                         tree, re.MULTILINE):
        wid = m.group(1)
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True, timeout=10).stdout
        mapped = "IsViewable" in subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=10).stdout
        if mapped and "_NET_WM_WINDOW_TYPE_POPUP_MENU" in kind:
            found.append(desktop.Window(wid, *map(int, m.group(2, 3, 4, 5))))
    return found


def menu_items(pixels):
    """Lines of text in a menu's pixels: runs of rows in which some pixel, inside the border, stands
    out from the row's commonest colour (text on the menu or on a highlighted item; separators are
    faint)."""
    width, height, raw = pixels
    if len(raw) < width * height * 3:
        return 0
    lines, inked_before = 0, False
    for y in range(height):
        row = raw[(y * width + 2) * 3:((y + 1) * width - 2) * 3]
        colours = collections.Counter(row[i:i + 3] for i in range(0, len(row), 3))
        common = colours.most_common(1)[0][0]
        inked = any(max(abs(a - b) for a, b in zip(colour, common)) > 80 for colour in colours)
        lines += inked and not inked_before
        inked_before = inked
    return lines


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)  # then test names, if any
