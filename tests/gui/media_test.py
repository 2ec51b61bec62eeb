#!/usr/bin/env python3
"""The real program as a television: its channel starts with sound, a login lasts, the remote's
Back key reaches the interface, the screen saver is held off while sound plays, a page cannot
take the machine's memory (run under tools/with-display, with or without --wayland).

    media_test.py <rovarov-tv executable> <tools build dir> <server fixtures dir> <node runtime>

Each test runs the program from an installation of its own (window_test.py's) with
tests/fixtures/servers/media_page.js as its server, on a private session bus (a dbus-daemon of
the test's own, with tools/screen_saver as the desktop's screen saver where a test wants one),
and looks from outside: the requests and reports the fixture server logs, the screen saver's
record of what it was asked, the start-up log, the web processes' memory.
"""
import os
import subprocess
import sys
import shutil
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import window_test  # noqa: E402  (reads the same arguments)
from window_test import WAIT, desktop, processes  # noqa: E402

TOOLS = window_test.TOOLS

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <!-- no servicedir: nothing of this machine is started on the test's bus -->
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def make_media(pipeline, folder):
    """Runs a GStreamer pipeline in `folder`; its registry and presets stay there too, not in the
    user's home (GStreamer writes them below XDG_CACHE_HOME and XDG_DATA_HOME)."""
    home = Path(folder) / ".gstreamer-home"
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"))
    subprocess.run(["gst-launch-1.0", "-q", *pipeline.split()], cwd=folder, check=True, timeout=WAIT, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Lines:
    """A child's standard output, line by line, as it comes."""

    def __init__(self, process):
        self.lines = []
        self.thread = threading.Thread(target=self.read, args=(process.stdout,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            self.lines.append(line.decode(errors="replace").rstrip("\n"))

    def wait_for(self, test, what):
        return desktop.wait_until(lambda: next((l for l in list(self.lines) if test(l)), None), WAIT,
                                  what=f"{what} in {self.lines}")


class Media(window_test.Installation):
    def setUp(self):
        super().setUp()
        self.use_server("media_page.js")
        # A private session bus (dbus-daemon prints its address once it listens).
        # In a folder whose name needs no escapes in a D-Bus address: WebKit's sandbox binds the
        # socket's folder by the address as written (with %20 for a space, bwrap finds no such
        # folder and WebKit ends the program), as a desktop's /run/user/<uid>/bus needs none.
        bus = Path(tempfile.mkdtemp(prefix="rovarov-bus-"))
        self.addCleanup(shutil.rmtree, bus, ignore_errors=True)
        (bus / "session.conf").write_text(BUS_CONFIG.format(folder=bus))
        daemon = subprocess.Popen(["dbus-daemon", "--config-file", str(bus / "session.conf"), "--nofork",
                                   "--print-address"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.others.append(daemon)
        self.addCleanup(daemon.stdout.close)
        self.bus = daemon.stdout.readline().decode().strip()
        self.assertTrue(self.bus.startswith("unix:"), self.bus)
        self.saver = None

    def tearDown(self):
        super().tearDown()  # the program first, then the bus it was on

    def requests(self):
        log = self.markers / "requests.log"
        return log.read_text().splitlines() if log.exists() else []

    def reports(self):
        return [line.split(" cookie=")[0][len("/report?"):] for line in self.requests() if line.startswith("/report?")]

    def wait_for_reports(self, *wanted, count=1):
        def seen():
            reports = self.reports()
            return all(reports.count(w) >= count for w in wanted) and reports
        try:
            return desktop.wait_until(seen, WAIT, what=f"the page's reports {wanted}")
        except TimeoutError as error:
            raise TimeoutError(f"{error}; the server saw {self.requests()}; the log says {self.log()}") from None

    def start_case(self, case, **env):
        return self.start(FIXTURE_CASE=case, DBUS_SESSION_BUS_ADDRESS=self.bus, **env)

    def start_screen_saver(self):
        process = subprocess.Popen([str(TOOLS / "screen_saver")], stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                                   env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus))
        self.others.insert(0, process)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        self.saver = Lines(process)
        self.saver.wait_for(lambda l: l == "ready", "the screen saver's name")

    def restart_when_ended(self):
        desktop.wait_until(lambda: not window_test.processes_under(self.install / "resources" / "app"), WAIT,
                           what="the server to end")

    def test_a_login_cookie_survives_a_restart(self):
        port = window_test.fixed_port()
        # What the page's script sees: the session's cookie on the first start, none after (the
        # login's is HttpOnly).
        for start, seen in ((1, "visit%3Dsession"), (2, "")):
            with self.subTest(start=start):
                window = self.start_case("cookie", ROVAROV_TV_PORT=str(port))
                self.wait_for_reports("loaded&cookie=" + seen)
                self.assertEqual(self.close(window), 0)
                self.restart_when_ended()
        pages = [line for line in self.requests() if line.startswith("/tv/ ")]
        self.assertEqual(len(pages), 2, pages)
        self.assertEqual(pages[0], "/tv/ cookie=", "a first start has no cookie")
        # The cookie meant to last is sent after the restart; the session's own has ended.
        self.assertEqual(pages[1], "/tv/ cookie=login=kept")

    def test_a_channel_starts_with_sound_without_a_click(self):
        window = self.start_case("autoplay")
        self.wait_for_reports("loaded")
        reports = desktop.wait_until(
            lambda: (r := self.reports()) and (all(f"{n}=advanced" in r for n in ("autoplay", "video", "audio")) or
                                               any("=NotAllowedError" in x or "=error" in x for x in r)) and r,
            WAIT, what="the page's reports of its three players")
        self.assertEqual(sorted(r for r in reports if r != "loaded"), ["audio=advanced", "autoplay=advanced",
                                                                      "video=advanced"])
        self.assertEqual(self.close(window), 0)

    @unittest.skipIf(desktop.on_wayland(), "Wayland: the test gives keys with X's test extension")
    def test_the_remotes_back_and_forward_keys_reach_the_page_and_stay_there(self):
        window = self.start_case("keys")
        self.wait_for_reports("loaded")
        # The keysyms a remote's receiver sends (xdotool maps them to a spare key code), then
        # Escape, after which the page has had the others.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(int(window.id, 16)), "key", "--delay", "200",
                        "XF86Back", "XF86Forward", "XF86Back", "Escape"], check=True, timeout=30)
        reports = self.wait_for_reports("key=Escape")
        keys = [r for r in reports if r.startswith("key=")]
        self.assertEqual(keys, ["key=BrowserBack", "key=BrowserForward", "key=BrowserBack", "key=Escape"])
        # No step back in the window's history: no other document, no pop of the pushed entry.
        self.assertNotIn("popstate", reports)
        self.assertEqual([r for r in reports if r.startswith("pageshow")], ["pageshow&persisted=false"])
        self.assertEqual([line.split(" ")[0] for line in self.requests() if line.startswith("/tv/")],
                         ["/tv/", "/tv/second"])
        self.assertEqual(self.close(window), 0)

    def test_the_common_streams_play(self):
        # Made here with GStreamer's own tools, a second or three each: MP4 H.264/AAC, AAC alone,
        # WebM VP9/Opus, and fragmented MP4 H.264/AAC through Media Source Extensions, as hls.js
        # and dash.js hand the engine HLS and DASH streams (.mse: the page appends it to a
        # SourceBuffer; the engine itself plays no HLS playlist).
        folder = self.markers / "media"
        folder.mkdir()
        video = "videotestsrc num-buffers=90 ! video/x-raw,width=160,height=120,framerate=30/1"
        audio = "audiotestsrc num-buffers=130 ! audioconvert"
        h264, aac = "openh264enc ! h264parse", "avenc_aac ! aacparse"
        made = {
            "h264_aac.mp4": f"{video} ! {h264} ! mp4mux name=m ! filesink location=h264_aac.mp4 {audio} ! {aac} ! m.",
            "aac.m4a": f"{audio} ! {aac} ! mp4mux ! filesink location=aac.m4a",
            "vp9_opus.webm": f"{video} ! vp9enc deadline=1 ! webmmux name=m ! filesink location=vp9_opus.webm "
                             f"{audio} ! opusenc ! m.",
            "fragments.mse": f"{video} ! {h264} ! mp4mux fragment-duration=1000 name=m ! filesink "
                             f"location=fragments.mse {audio} ! {aac} ! m.",
        }
        for name, pipeline in made.items():
            make_media(pipeline, folder)
        window = self.start_case("media", FIXTURE_MEDIA=",".join(made))
        self.wait_for_reports("loaded")
        done = lambda r: all(any(x.startswith(n + "=") for x in r) for n in made)  # noqa: E731
        reports = desktop.wait_until(lambda: (r := self.reports()) and done(r) and r, WAIT,
                                     what="a report from each player")
        self.assertEqual(sorted(r for r in reports if r != "loaded"), sorted(f"{n}=advanced" for n in made))
        self.assertEqual(self.close(window), 0)

    @unittest.skipIf(desktop.on_wayland(), "Wayland: the test clicks with X's test extension")
    def test_a_video_in_full_screen_shows_its_picture(self):
        # Colour bars (GStreamer's test picture), five seconds of them over and over.
        folder = self.markers / "media"
        folder.mkdir()
        make_media("videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,framerate=30/1 ! vp9enc "
                   "deadline=1 ! webmmux ! filesink location=bars.webm", folder)
        self.start_screen_saver()
        window = self.start_case("fullscreen", FIXTURE_MEDIA="bars.webm")
        self.wait_for_reports("playing")
        # A click is the gesture full screen needs; the page puts its video in full screen.
        subprocess.run(["xdotool", "mousemove", "--window", str(int(window.id, 16)), "600", "600", "click", "1"],
                       check=True, timeout=10)
        self.wait_for_reports("fullscreen")
        # Without a window manager (as here) the window keeps its size and the video fills it.
        # Each bar is a seventh of the picture: yellow and cyan, not the black of an empty frame
        # (in the page the 320 pixels wide video has less than 1 % of each).
        yellow, cyan = (255, 255, 0), (0, 255, 255)
        self.wait_for_screen(window, lambda p: desktop.fraction(p, yellow) > 0.04 and desktop.fraction(p, cyan) > 0.04,
                             "the video's picture filling the window")
        # A muted video holds the screen saver off only while it is in full screen.
        _, cookie, sender, *_ = self.saver.wait_for(lambda l: l.startswith("inhibit "), "an inhibition").split(" ")
        # Escape: the page around its video again.
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        self.wait_for_screen(window, lambda p: desktop.fraction(p, (0x00, 0x50, 0xC8)) > 0.8, "the page again")
        self.saver.wait_for(lambda l: l == f"uninhibit {cookie} {sender}", "the inhibition released")
        self.assertEqual(self.close(window), 0)
        self.assertEqual(len([l for l in self.saver.lines if l.startswith("inhibit ")]), 1, self.saver.lines)

    def test_the_screen_saver_is_held_off_while_sound_plays(self):
        self.start_screen_saver()
        window = self.start_case("sound")
        self.wait_for_reports("sound=advanced")
        inhibit = self.saver.wait_for(lambda l: l.startswith("inhibit "), "an inhibition").split(" ")
        _, cookie, sender, pid, application = inhibit
        # Asked by the program itself, under its own name; its web content stays in the sandbox.
        self.assertEqual((int(pid), application), (self.process.pid, "nl.rovarov.tv"))
        if processes.can_unshare("--user", "--mount"):
            web = window_test.web_processes(self.process.pid)
            self.assertTrue(web)
            for each in web:
                self.assertIn("bwrap", processes.stat(processes.stat(each).parent).name, "a web process in bwrap")
        (self.markers / "stop").touch()
        self.wait_for_reports("paused")
        self.saver.wait_for(lambda l: l == f"uninhibit {cookie} {sender}", "the inhibition released")
        self.assertEqual(self.close(window), 0)
        self.assertEqual([l for l in self.saver.lines if not l.startswith(("ready", "inhibit", "uninhibit"))], [])
        self.assertEqual(len([l for l in self.saver.lines if l.startswith("inhibit ")]), 1, self.saver.lines)

    def test_without_a_screen_saver_sound_still_plays(self):
        # Nobody owns the name on the bus: the call fails, once, and the page plays on.
        window = self.start_case("sound")
        self.wait_for_reports("sound=advanced")
        self.assertEqual(self.close(window), 0)

    def test_a_page_cannot_take_the_machines_memory(self):
        # The program's bound (half the memory, at most 2 GiB), and a ceiling well above it where
        # the test ends the web process itself rather than let it take this machine: the page
        # takes about 100 MB/s, and the engine looks every 5 s.
        physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        bound = min(max(physical // 2, 256 << 20), 2048 << 20)
        ceiling = bound + (3 << 29)
        self.start_case("memory")
        self.wait_for_reports("loaded")
        most = 0

        def ended_by_the_engine():
            nonlocal most
            for pid in window_test.web_processes(self.process.pid):
                rss = resident(pid)
                most = max(most, rss)
                if rss > ceiling:
                    os.kill(pid, 9)
                    self.fail(f"a web process took {rss >> 20} MiB, above {ceiling >> 20} MiB")
            return window_test.RELOADED in window_test.log_messages(self.data)
        desktop.wait_until(ended_by_the_engine, WAIT * 2, interval=0.1, what="the engine to end the page's process")
        print(f"the most a web process held: {most >> 20} MiB (bound {bound >> 20} MiB)", file=sys.stderr)
        self.assertIn("allocated=512", self.reports(), "the page did allocate")
        # The window reloaded the page after it, as after any ended web process.
        self.wait_for_reports("loaded", count=2)
        self.process.kill()
        self.process.wait()


def resident(pid):
    """The process's resident memory in bytes; 0 once it is gone."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
