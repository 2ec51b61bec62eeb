#!/usr/bin/env python3
"""Driving Rovarov TV's real window: find it, look at it, close it.

Used by the run command (`shoot`) and by the window tests, on an X display (xwininfo, xprop,
ImageMagick's import and the x11_close tool of this repository) or on the weston compositor of
tools/with-display --wayland, through its control module (tools/weston_control.c).
"""
import os
import re
import socket
import subprocess
import sys
import time
from pathlib import Path

TITLE = "Rovarov TV"
BACKGROUND = (0x14, 0x12, 0x0F)
MUTED = (0xA5, 0x9B, 0x8C)
ACCENT = (0x45, 0xA8, 0x62)


def wait_until(predicate, timeout, interval=0.2, what="condition"):
    """Polls until predicate() returns something truthy; bounded so that nothing hangs."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"gave up waiting for {what} after {timeout} s")
        time.sleep(interval)


class Window:
    """An X window (id, size, position), or a Wayland one (its title; size with the title bar)."""

    def __init__(self, wid, width, height, x, y):
        self.id, self.width, self.height, self.x, self.y = wid, width, height, x, y

    def __repr__(self):
        return f"Window({self.id} {self.width}x{self.height}+{self.x}+{self.y})"


def on_wayland():
    return bool(os.environ.get("ROVAROV_WESTON_CONTROL"))


def can_place_windows():
    """On Wayland the compositor places windows; a client cannot even learn where (by design)."""
    return not on_wayland()


def compositor(command):
    """One command to tools/weston_control.c; its whole answer."""
    with socket.socket(socket.AF_UNIX) as connection:
        connection.settimeout(30)
        connection.connect(os.environ["ROVAROV_WESTON_CONTROL"])
        connection.sendall(command.encode() + b"\n")
        answer = b""
        while chunk := connection.recv(1 << 20):
            answer += chunk
    return answer


def find_windows(title=TITLE, mapped=True):
    """The top-level windows with this title and a real size (by default only once mapped)."""
    found = []
    if on_wayland():
        for line in compositor("list").decode(errors="replace").splitlines():
            wid, is_mapped, width, height, name = line.split(" ", 4)
            if name == title and (is_mapped == "1" or not mapped) and (int(width) > 100 or not mapped):
                found.append(Window(wid, int(width), int(height), None, None))
        return found
    try:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return found
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) + r'": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')
    for line in tree.splitlines():
        m = pattern.match(line)
        if m and int(m.group(2)) > 100:
            wid = m.group(1)
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=10).stdout
            if "IsViewable" in info or not mapped:
                found.append(Window(wid, int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))))
    return found


def find_window(title=TITLE, mapped=True):
    windows = find_windows(title, mapped)
    return windows[0] if windows else None


def window_geometry(window):
    """Position and size of the window's client area: as the X server has it, or on Wayland the
    size of what the program draws below GTK's own title bar, and no position."""
    if on_wayland():
        width, height, _ = wait_until(lambda: capture(window), 30, what="the window's pixels")
        return None, None, width, height
    info = subprocess.run(["xwininfo", "-id", window.id], capture_output=True, text=True, timeout=10).stdout
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def normal_hints(window):
    return subprocess.run(["xprop", "-id", window.id, "WM_NORMAL_HINTS"], capture_output=True, text=True,
                          timeout=10).stdout


def icon_sizes(window):
    """The sizes of the icons the window offers the desktop (_NET_WM_ICON), as (width, height)."""
    text = subprocess.run(["xprop", "-id", window.id, "_NET_WM_ICON"], capture_output=True, text=True,
                          timeout=10).stdout
    return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text)]


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, timeout=10).stdout
    return int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1))


def title_bar_height(width, height, rgba):
    """Rows at the top that GTK draws itself on Wayland (client-side decorations). GTK's default
    theme draws them light grey, and nothing of ours is: they end at the first other row,
    looked at near the left edge (past the rounded corner), where the bar has neither text nor
    buttons."""
    for row in range(height):
        r, g, b = rgba[(row * width + 20) * 4:(row * width + 20) * 4 + 3]
        if min(r, g, b) < 150 or max(r, g, b) - min(r, g, b) > 16:
            return row
    return None


def capture(window):
    """The window's pixels as (width, height, bytes of RGB); on Wayland only below the title bar,
    and None until the page's background shows."""
    if on_wayland():
        answer = compositor("capture " + window.id)
        header, _, rgba = answer.partition(b"\n")
        if header.startswith(b"error"):
            return None
        width, height = map(int, header.split())
        top = title_bar_height(width, height, rgba)
        if top is None:
            return None
        rgba = rgba[top * width * 4:]
        rgb = bytearray(len(rgba) // 4 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
        return width, height - top, bytes(rgb)
    raw = subprocess.run(["import", "-silent", "-window", window.id, "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=30).stdout
    return window.width, window.height, raw


def save(window, path):
    if on_wayland():
        width, height, rgb = wait_until(lambda: capture(window), 30, what="the window's pixels")
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", str(path)], input=rgb,
                       check=True, timeout=30)
        return
    subprocess.run(["import", "-silent", "-window", window.id, str(path)], check=True, timeout=30)


def fraction(pixels, colour, tolerance=12, step=7):
    """Share of the sampled pixels within `tolerance` of `colour`."""
    if pixels is None:
        return 0.0
    width, height, raw = pixels
    total = hits = 0
    for offset in range(0, min(len(raw), width * height * 3) - 2, 3 * step):
        r, g, b = raw[offset], raw[offset + 1], raw[offset + 2]
        total += 1
        if abs(r - colour[0]) <= tolerance and abs(g - colour[1]) <= tolerance and abs(b - colour[2]) <= tolerance:
            hits += 1
    return hits / total if total else 0.0


def shows_splash(pixels):
    """The splash page: the dark background almost everywhere, the green bar or dot somewhere."""
    return fraction(pixels, BACKGROUND) > 0.97 and fraction(pixels, ACCENT, step=1) > 0


def shows_error(pixels):
    """The splash page with the error text (muted colour) instead of the bar."""
    return fraction(pixels, BACKGROUND) > 0.9 and fraction(pixels, MUTED, tolerance=40, step=1) > 0.001


def shows_interface(pixels):
    """The TV interface: on the same dark background, far more is drawn than the splash's word mark."""
    return 0.2 < fraction(pixels, BACKGROUND) < 0.85


def close(window, tools_dir):
    """Asks the window to close as its close button does (WM_DELETE_WINDOW, xdg_toplevel.close)."""
    if on_wayland():
        if compositor("close " + window.id).strip() != b"1":
            raise RuntimeError(f"no window {window.id} to close")
        return
    subprocess.run([str(Path(tools_dir) / "x11_close"), window.id], check=True, timeout=10)


def log_lines(data_home):
    log = Path(data_home) / "nl.rovarov.tv" / "startup.log"
    return log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []


def shoot(exe, png, tools_dir, timeout=120):
    """Starts the program, waits for what it shows after start-up, saves a screenshot, closes it."""
    data_home = Path(os.environ.get("XDG_DATA_HOME") or Path.home() / ".local" / "share")
    before = len(log_lines(data_home))
    process = subprocess.Popen([exe])
    try:
        window = wait_until(find_window, timeout, what="the main window")
        outcome = wait_until(lambda: next((l for l in log_lines(data_home)[before:]
                                           if " } lokale server op poort " in l or " } fout: " in l), None),
                             timeout, what="the start-up log")
        expect = shows_interface if " } lokale server op poort " in outcome else shows_error
        wait_until(lambda: expect(capture(window)), timeout, interval=0.5, what="the window's content")
        time.sleep(0.5)  # let the last frame settle
        save(window, png)
        print(f"{outcome.split(' } ', 1)[1]}")
        print(f"screenshot: {Path(png).resolve()}")
        close(window, tools_dir)
        status = process.wait(timeout=30)
        print(f"window closed, exit status {status}")
        return status
    finally:
        if process.poll() is None:
            process.kill()


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "shoot":
        sys.exit(shoot(sys.argv[2], sys.argv[3], sys.argv[4]))
    print("usage: desktop.py shoot <executable> <screenshot.png> <tools-dir>", file=sys.stderr)
    sys.exit(2)
