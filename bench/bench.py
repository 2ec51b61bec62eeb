#!/usr/bin/env python3
"""Rovarov TV against its baselines, on the X server of xvfb-run (started by bench/run.sh).

    bench.py --install DIR [--runs N] [--out DIR]
    bench.py --install DIR --check      one run of each kind; fails when one fails (scripts/test.sh)

DIR is an installation folder made with `cmake --install` (rovarov-tv, resources/node/node,
resources/app). Every run gets an installation folder laid out from it with the server it needs,
and a private XDG_DATA_HOME. Host and baseline runs alternate, so that whatever else the machine
is doing at the time weighs on both alike; each figure is then a ratio of medians, with the median
of each round's own ratio beside it.
"""
import argparse
import collections
import ctypes
import datetime
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import NamedTuple

import timeline

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
import processes  # noqa: E402

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
BUILD = REPO / "build" / "bench"
PROBE = BUILD / "bench-tools" / "screen_probe"
BARE_WINDOW = BUILD / "bench-tools" / "bare_window"
X11_CLOSE = BUILD / "tools" / "x11_close"
HOST_BUILT = BUILD / "host" / "rovarov-tv"
RECORDS = BUILD / "bench-records.json"  # every run's figures, for --report-only

WAIT = 90  # bound on anything a run waits for; a cold engine on a busy machine is slow
SETTLE = 1.0  # seconds between what a run waits for and its memory sample, alike for all
SCHED_RUNS = 5  # handshakes recorded by the scheduler, after the rounds
FLOOD_AFTER_TV_MS = 1000  # after /tv/ is answered, for its page to be painted and still
FILETIME_MS = 10_000  # FILETIME counts 100 ns


# ---------------------------------------------------------------------------------------------
# Processes. This script is a child subreaper: a program the probe started, and everything that
# program leaves behind, becomes its child once its parent ends, so it can wait for them all and
# leave nothing running.

def become_subreaper():
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


SPARED = set()  # pids of this script's own helpers that outlive a run


def end_leftovers(grace=3.0):
    """Waits for what the last run left to end by itself, then kills the rest by pid."""
    deadline = time.monotonic() + grace
    while True:
        reap()
        alive = [pid for pid in processes.children(os.getpid()) if pid not in SPARED]
        if not alive:
            return
        if time.monotonic() > deadline:
            for pid in alive:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
            reap()
            return
        time.sleep(0.05)


# ---------------------------------------------------------------------------------------------
# What one run observes.

def read_pairs(path):
    """'name value' lines, first value of each name."""
    pairs = {}
    if path.exists():
        for line in path.read_text().splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] not in pairs:
                pairs[parts[0]] = parts[1]
    return pairs


def log_stamps(data_home):
    """The host's startup.log as (FILETIME, message) pairs."""
    log = data_home / "nl.rovarov.tv" / "startup.log"
    stamps = []
    if log.exists():
        for line in log.read_text(errors="replace").splitlines():
            m = re.match(r"SystemTime \{ intervals: (\d+) \} (.*)", line)
            if m:
                stamps.append((int(m.group(1)), m.group(2)))
    return stamps


def tree_pss(pid):
    """PSS in KiB of the process and the engine's processes below it (web, network, the sandbox's
    bwrap), the server left out: what the window costs the machine, beside the process itself."""
    total = 0
    for child, name in processes.tree(pid).items():
        if name != "node":
            try:
                total += memory(child)[0]
            except (OSError, AttributeError):
                pass
    return total


def memory(pid):
    """PSS and RSS in KiB and the thread count of a running process. PSS splits each shared page
    among the processes that map it, so it also moves with whatever else runs on the machine;
    RSS does not."""
    rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
    pss = int(re.search(r"^Pss:\s+(\d+) kB", rollup, re.M).group(1))
    rss = int(re.search(r"^Rss:\s+(\d+) kB", rollup, re.M).group(1))
    threads = int(re.search(r"^Threads:\s+(\d+)", Path(f"/proc/{pid}/status").read_text(), re.M).group(1))
    return pss, rss, threads


def probe(program, env, wait, arguments=()):
    """Starts the program under the screen probe; returns what it saw (times as FILETIME)."""
    # Into a file, not a pipe: the program inherits the probe's output and outlives it.
    with tempfile.TemporaryFile("w+") as output:
        result = subprocess.run([str(PROBE), "--wait", wait, "--timeout", str(WAIT), "--", str(program), *arguments],
                                env=env,
                                stdin=subprocess.DEVNULL, stdout=output, timeout=WAIT + 30)
        output.seek(0)
        text = output.read()
    seen = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        seen.setdefault(key, value)
    if result.returncode != 0:
        raise RuntimeError(f"{program.name}: screen probe ended with {result.returncode}: {text.strip()}")
    return seen


def server_pid(stamped, host):
    """The machine's pid of the server below the host that stamped `stamped` of itself: the
    server runs in a PID namespace of its own, where its pid is another."""
    found = processes.machine_pid(stamped, host)
    if found is None and stamped in processes.tree(host):
        return stamped  # no namespace of its own (the system allows none)
    if found is None:
        raise RuntimeError(f"no server with pid {stamped} in its namespace below the host {host}")
    return found


def close_and_time(window, pids):
    """Sends the close request like a window manager would and times until every pid has ended."""
    watched = {}
    for name, pid in pids.items():
        try:
            watched[os.pidfd_open(pid)] = name
        except ProcessLookupError:
            pass
    poller = select.poll()
    for fd in watched:
        poller.register(fd, select.POLLIN)
    ended = {}
    start = time.perf_counter()
    subprocess.run([str(X11_CLOSE), window], check=True, timeout=10)
    try:
        while len(ended) < len(watched) and time.perf_counter() - start < WAIT:
            for fd, _ in poller.poll(100):
                ended[watched[fd]] = (time.perf_counter() - start) * 1000
                poller.unregister(fd)
    finally:
        for fd in watched:
            os.close(fd)
    if len(ended) < len(watched):
        raise RuntimeError(f"still running {WAIT} s after the close request: {set(watched.values()) - set(ended)}")
    return ended


def wait_for_stamp(path, name):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        stamps = read_pairs(path)
        if name in stamps:
            return stamps
        time.sleep(0.02)
    raise RuntimeError(f"no {name} stamp in {path} after {WAIT} s")


# ---------------------------------------------------------------------------------------------
# Installation folders, one per kind of run.

def lay_out(work, install):
    node = install / "resources" / "node" / "node"
    app = install / "resources" / "app"
    fixtures = HERE / "fixtures"
    folders = {}

    def folder(name, with_node=True):
        root = work / name
        (root / "resources").mkdir(parents=True)
        shutil.copy2(install / "rovarov-tv", root / "rovarov-tv")
        shutil.copytree(install / "web-process", root / "web-process")
        if with_node:
            (root / "resources" / "node").mkdir()
            (root / "resources" / "node" / "node").symlink_to(node)
        folders[name] = root
        return root / "resources" / "app"

    # The splash stays: no Node.js runtime, the bundled server in place as shipped.
    shutil.copytree(app, folder("splash", with_node=False))

    # The bundled server and its interface, stamped.
    tv = folder("tv")
    shutil.copytree(app, tv)
    (tv / "server.js").rename(tv / "tv_server.js")
    shutil.copy2(fixtures / "stamped_server.js", tv / "server.js")
    shutil.copy2(fixtures / "bench_stamp.js", tv / "bench_stamp.js")

    # The baseline server, stamped the same way.
    bare = folder("bare-server")
    bare.mkdir()
    shutil.copy2(HERE / "bare_server.js", bare / "tv_server.js")
    shutil.copy2(fixtures / "stamped_server.js", bare / "server.js")
    shutil.copy2(fixtures / "bench_stamp.js", bare / "bench_stamp.js")

    # The server that floods both output streams.
    flood = folder("flood")
    flood.mkdir()
    shutil.copy2(fixtures / "flood.js", flood / "server.js")
    shutil.copy2(fixtures / "bench_stamp.js", flood / "bench_stamp.js")
    return folders, node


# ---------------------------------------------------------------------------------------------
# The kinds of run. Each returns a record of figures in milliseconds, KiB and counts.

class Runner:
    def __init__(self, work, folders, node):
        self.work, self.folders, self.node = work, folders, node
        self.count = 0

    def fresh(self):
        self.count += 1
        root = self.work / f"run-{self.count:03d}"
        root.mkdir()
        data = root / "data"
        stamps = root / "stamps"
        # The engine's cache and settings in the bench's own folder, shared by its runs as a
        # user's are by the starts of a day, and never in the home of whoever runs it.
        env = dict(os.environ, XDG_DATA_HOME=str(data), XDG_CACHE_HOME=str(self.work / "cache"),
                   XDG_CONFIG_HOME=str(self.work / "config"), BENCH_STAMPS=str(stamps))
        return env, data, stamps

    def window_run(self, program, wait="splash", extra=None):
        env, data, stamps = self.fresh()
        env.update(extra or {})
        seen = probe(program, env, wait)
        pid = int(seen["pid"])
        time.sleep(SETTLE)
        pss, rss, threads = memory(pid)
        everything = tree_pss(pid)
        pids = {"host": pid}
        server = read_pairs(stamps).get("pid")
        if server:
            pids["server"] = server_pid(int(server), pid)
        ended = close_and_time(seen["window"], pids)
        end_leftovers()
        exec_time = int(seen["exec"])
        record = {
            "host_pid": pid, "server_pid": pids.get("server", 0),
            "pss": pss, "rss": rss, "threads": threads, "pss_tree": everything,
            "shutdown": max(ended.values()),
            "created": (int(seen["created"]) - exec_time) / FILETIME_MS,
            "mapped": (int(seen["mapped"]) - exec_time) / FILETIME_MS,
        }
        # A page that comes quickly may replace the splash between two looks at the screen.
        if "splash" in seen:
            record["splash"] = (int(seen["splash"]) - exec_time) / FILETIME_MS
        if "interface" in seen:
            record["interface"] = (int(seen["interface"]) - exec_time) / FILETIME_MS
            record["blank_frames"] = int(seen.get("blank_frames", 0))
        for name, value in read_pairs(stamps).items():
            if name.endswith("_ns"):
                record[name] = int(value)
            elif name != "pid":
                record[name] = (int(value) - exec_time) / FILETIME_MS
        for at, message in log_stamps(data):
            if message.startswith("resources: "):
                record["resources_logged"] = (at - exec_time) / FILETIME_MS
            elif message.startswith("lokale server op poort "):
                record["port_read"] = (at - exec_time) / FILETIME_MS
            elif message.startswith("fout: "):
                record["error_logged"] = (at - exec_time) / FILETIME_MS
        if "port_read" in record and "port_written" in record:
            record["handshake"] = record["port_read"] - record["port_written"]
        if "host" in ended:
            record["host_exited"] = ended["host"]
        if "server" in ended:
            record["server_gone"] = ended["server"]
        return record

    def bare_window(self):
        return self.window_run(BARE_WINDOW)

    # The same with its web process in the sandbox and drawn as the host draws here (no GPU): the
    # engine's settings apart from the host's code.
    def bare_window_as_host(self):
        return self.window_run(BARE_WINDOW, extra={"BARE_WINDOW_AS_HOST": "1"})

    # The bare window pointed straight at a copy of the bundled server started beforehand: what
    # the interface costs without the host (the floor for the host's time to interface).
    def start_tv_server(self, env):
        """A copy of the bundled server, started as the host would; returns it and its /tv/ address."""
        app = self.folders["tv"] / "resources" / "app"
        server = subprocess.Popen([str(self.node), str(app / "server.js")], cwd=app, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = server.stdout.readline().decode()
        if not line.startswith("DERO_PORT="):
            server.kill()
            server.wait()
            raise RuntimeError(f"the server said {line!r}")
        # Its further lines (one a request) wait in the pipe: a run makes a handful, a soak a few more.
        return server, f"http://127.0.0.1:{line.strip()[10:]}/tv/"

    def bare_window_tv(self, extra=None):
        env, data, stamps = self.fresh()
        env.update(extra or {})
        server, address = self.start_tv_server(env)
        try:
            seen = probe(BARE_WINDOW, env, "interface", [address])
            pid = int(seen["pid"])
            time.sleep(SETTLE)
            pss, rss, threads = memory(pid)
            everything = tree_pss(pid)
            close_and_time(seen["window"], {"window": pid})
        finally:
            server.kill()
            server.wait()
            end_leftovers()
        exec_time = int(seen["exec"])
        record = {"pss": pss, "rss": rss, "threads": threads, "pss_tree": everything,
                  "interface": (int(seen["interface"]) - exec_time) / FILETIME_MS,
                  "blank_frames": int(seen.get("blank_frames", 0))}
        for name, value in read_pairs(stamps).items():
            if name in ("tv_requested", "tv_answered"):
                record[name] = (int(value) - exec_time) / FILETIME_MS
        return record

    # The same, drawn as the host draws here.
    def bare_window_tv_as_host(self):
        return self.bare_window_tv({"BARE_WINDOW_AS_HOST": "1"})

    def host_splash(self):
        return self.window_run(self.folders["splash"] / "rovarov-tv")

    def host_tv(self):
        return self.window_run(self.folders["tv"] / "rovarov-tv", wait="interface")

    def host_bare_server(self):
        return self.window_run(self.folders["bare-server"] / "rovarov-tv", wait="interface")

    def drain_host(self, after_tv_ms=None):
        env, data, stamps = self.fresh()
        if after_tv_ms is not None:
            env["BENCH_FLOOD_AFTER_TV_MS"] = str(after_tv_ms)
        seen = probe(self.folders["flood"] / "rovarov-tv", env, "mapped")
        done = wait_for_stamp(stamps, "flood_done")
        close_and_time(seen["window"], {"host": int(seen["pid"]), "server": server_pid(int(done["pid"]), int(seen["pid"]))})
        end_leftovers()
        return drain_figures(done)

    def drain_cat(self, beside_splash=False):
        window = None
        if beside_splash:
            env, _, _ = self.fresh()
            window = probe(BARE_WINDOW, env, "splash")
        env, data, stamps = self.fresh()
        app = self.folders["flood"] / "resources" / "app"
        process = subprocess.Popen([str(HERE / "cat_drain.sh"), str(self.node), str(app / "server.js")], env=env,
                                   cwd=app, stdin=subprocess.DEVNULL)
        try:
            done = wait_for_stamp(stamps, "flood_done")
        finally:
            process.kill()
            process.wait()
            if window:
                close_and_time(window["window"], {"window": int(window["pid"])})
            end_leftovers()
        return drain_figures(done)

    # The same cats while the bare window shows the splash page with its animated bar, as the
    # host's window does for as long as a flooding server does not answer /tv/.
    def drain_cat_splash(self):
        return self.drain_cat(beside_splash=True)

    # A handshake recorded by the scheduler: of its latency, how much was the host's main thread
    # waiting for a CPU (the machine is shared; the host's own work is microseconds).
    def handshake_sched(self):
        data = self.work / f"sched-{self.count}.data"
        # CLOCK_MONOTONIC, the clock of the server's process.hrtime().
        recorder = subprocess.Popen(["perf", "sched", "record", "--no-buildid", "-k", "CLOCK_MONOTONIC", "-a", "-o",
                                     str(data)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        SPARED.add(recorder.pid)
        try:
            time.sleep(0.5)
            record = self.host_bare_server()
        finally:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(timeout=60)
            SPARED.discard(recorder.pid)
        wait = sched_wait(data, record["host_pid"], record["port_written_monotonic_ns"])
        if wait is None:
            raise RuntimeError("no wake-up of the host after the port line in the scheduler's record")
        data.unlink(missing_ok=True)
        return {"handshake": record["handshake"], "cpu_wait": wait}

    # The host again, the flood begun once the window shows /tv/ (a still page).
    def drain_host_late(self):
        return self.drain_host(after_tv_ms=FLOOD_AFTER_TV_MS)


def sched_wait(data, host_pid, written_ns):
    """From a `perf sched record`: how long the host's main thread, woken by the port line, waited
    for a CPU (the first wake-up of that thread after the line was written)."""
    text = subprocess.run(["perf", "sched", "timehist", "-i", str(data), "-w"], capture_output=True, text=True,
                          timeout=120).stdout
    main = f"[{host_pid}]"
    written = written_ns / 1e9
    woken = False
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 3:
            continue
        try:
            at = float(fields[0])
        except ValueError:
            continue
        if not woken:
            woken = at >= written and "awakened:" in line and line.rstrip().endswith(main)
            continue
        # time [cpu] task wait-time sched-delay run-time: the main thread going off its CPU
        if len(fields) == 6 and fields[2].endswith(main):
            return float(fields[4])
    return None


def drain_figures(stamps):
    done = int(stamps["flood_done"])
    return {"drain": (done - int(stamps["port_written"])) / FILETIME_MS,
            "flood": (done - int(stamps["flood_started"])) / FILETIME_MS}


GROUPS = [("host_splash", "bare_window", "bare_window_as_host"), ("host_tv", "bare_window_tv", "bare_window_tv_as_host", "host_bare_server"),
         ("drain_host", "drain_cat", "drain_cat_splash", "drain_host_late")]


def measure(runner, runs):
    results = {kind: [] for group in GROUPS for kind in group}
    failures = []

    def once(kind):
        try:
            return getattr(runner, kind)()
        except Exception as error:  # a failed run is reported, the others still count
            failures.append(f"{kind}: {error}")
            print(f"  {kind}: failed: {error}", file=sys.stderr, flush=True)
            end_leftovers(grace=0.5)
            return None

    print("warm-up run of each kind (not counted)", flush=True)
    for group in GROUPS:
        for kind in group:
            once(kind)
    failures.clear()
    for round_number in range(runs):
        started = time.monotonic()
        for group in GROUPS:
            # Each group back to back, its order reversed every other round.
            for kind in (group if round_number % 2 == 0 else reversed(group)):
                record = once(kind)
                if record is not None:
                    record["round"] = round_number
                    results[kind].append(record)
        print(f"round {round_number + 1}/{runs} ({time.monotonic() - started:.1f} s)", flush=True)
    results["handshake_sched"] = []
    if shutil.which("perf"):
        for _ in range(SCHED_RUNS):
            record = once("handshake_sched")
            if record is not None:
                results["handshake_sched"].append(record)
    return results, failures


def check(runner):
    """One run of each kind, for the routine checks: the failed runs (each must succeed; what it
    measured is not judged)."""
    failures = []
    kinds = [kind for group in GROUPS for kind in group] + (["handshake_sched"] if shutil.which("perf") else [])
    for kind in kinds:
        started = time.monotonic()
        try:
            getattr(runner, kind)()
            print(f"  {kind}: ok ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as error:
            failures.append(f"{kind}: {error}")
            print(f"  {kind}: failed: {error}", file=sys.stderr, flush=True)
            end_leftovers(grace=0.5)
    return failures


# ---------------------------------------------------------------------------------------------
# The soak: the host with the bundled interface left idle, every process it started sampled.

SOAK_RECORDS = BUILD / "bench-soak.json"
SOAK_BARE_RECORDS = BUILD / "bench-soak-bare.json"  # the same interface in the bare window
SOAK_INTERVAL = 10  # seconds between samples
SOAK_SETTLED_MIN = 5  # the slope counts from here on


def sample(pid):
    """RSS in KiB, open descriptors and threads of one process, or None once it is gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    rss = int(re.search(r"^VmRSS:\s+(\d+) kB", status, re.M).group(1))
    threads = int(re.search(r"^Threads:\s+(\d+)", status, re.M).group(1))
    return rss, fds, threads


def soak(runner, minutes, bare=False):
    """The host on its interface, or (bare) the bare window on the same interface of a server
    started beforehand, left idle; every process of the program's tree sampled."""
    env, data, stamps = runner.fresh()
    server = None
    if bare:
        server, address = runner.start_tv_server(env)
        seen = probe(BARE_WINDOW, env, "interface", [address])
    else:
        seen = probe(runner.folders["tv"] / "rovarov-tv", env, "interface")
    host = int(seen["pid"])
    shown = time.monotonic()
    samples = []  # (seconds since the interface showed, {"name pid": (rss, fds, threads)}, load average)
    try:
        while time.monotonic() - shown < minutes * 60:
            at = time.monotonic() - shown
            row = {}
            tree = processes.tree(host)  # WebKit's processes are the host's children, the server too
            if server:
                tree[server.pid] = "node"
            for pid, name in sorted(tree.items()):
                value = sample(pid)
                if value:
                    row[f"{name} {pid}"] = value
            samples.append((at, row, os.getloadavg()[0]))
            print(f"  {at / 60:5.1f} min: " + ", ".join(f"{k} {v[0] / 1024:.1f} MiB {v[1]} fds" for k, v in row.items()),
                  flush=True)
            time.sleep(SOAK_INTERVAL)
    finally:
        close_and_time(seen["window"], {"host": host})
        if server:
            server.kill()
            server.wait()
        end_leftovers()
    return samples


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return None
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    den = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else None


def soak_rows(saved):
    """Per process: RSS and descriptors at 5 minutes and at the end, and the RSS slope after."""
    samples = saved["samples"]
    names = sorted({name for _, row, _ in samples for name in row})
    rows = []
    for name in names:
        series = [(at, row[name]) for at, row, _ in samples if name in row]
        late = [(at / 600, v[0] / 1024) for at, v in series if at >= SOAK_SETTLED_MIN * 60]
        settled = next((v for at, v in series if at >= SOAK_SETTLED_MIN * 60), series[-1][1])
        last = series[-1][1]
        per10 = slope(late)
        rows.append((name.split()[0], f"{series[0][1][0] / 1024:.1f}", f"{settled[0] / 1024:.1f}",
                     f"{last[0] / 1024:.1f}", f"{per10:+.2f}" if per10 is not None else "—",
                     verdict(per10 is not None and per10 <= 1.0), f"{series[0][1][1]} / {settled[1]} / {last[1]}",
                     f"{series[0][1][2]} / {last[2]}"))
    return rows


def soak_table(saved):
    out = [f"{saved['minutes']} minutes idle on the interface ({saved['date']}), a sample every {SOAK_INTERVAL} s; "
           f"the slope is the least-squares fit of RSS after minute {SOAK_SETTLED_MIN}, goal ≤ 1 MB per 10 minutes.",
           "",
           "| Process | RSS at start (MiB) | at 5 min | at end | slope after 5 min (MiB / 10 min) | Goal | "
           "Descriptors: start / 5 min / end | Threads: start / end |",
           "|---|---|---|---|---|---|---|---|"]
    out += ["| " + " | ".join(row) + " |" for row in soak_rows(saved)]
    loads = [load for _, _, load in saved["samples"]]
    out += ["", f"Load average (1 minute) during the soak: {spread(loads, '', 1)} (min / median / max)."]
    return "\n".join(out)


# ---------------------------------------------------------------------------------------------
# Reporting.

def values(records, key):
    return [r[key] for r in records if key in r]


def spread(xs, unit, digits=0):
    if not xs:
        return "—"
    f = f"{{:.{digits}f}}"
    return f"{f.format(min(xs))} / {f.format(statistics.median(xs))} / {f.format(max(xs))} {unit}"


def ratio(a, b):
    if not a or not b or statistics.median(b) == 0:
        return None
    return statistics.median(a) / statistics.median(b)


def ratio_text(of_medians, rounds):
    if of_medians is None:
        return "—"
    return f"{of_medians:.3f}" + (f" (a round: {statistics.median(rounds):.3f})" if rounds else "")


def per_round(a_records, b_records, key, combine):
    """combine(a, b) for the two kinds' runs of the same round: alternated neighbours, so a drift
    in the machine's load (or in what other processes share of the libraries) cancels out."""
    b_by_round = {r["round"]: r[key] for r in b_records if key in r and "round" in r}
    return [combine(r[key], b_by_round[r["round"]]) for r in a_records
            if key in r and r.get("round") in b_by_round]


def verdict(ok):
    return "met" if ok else "**missed**"


def sizes():
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        stripped = Path(scratch) / "rovarov-tv"
        shutil.copy2(HOST_BUILT, stripped)
        subprocess.run(["strip", "--strip-all", str(stripped)], check=True)
        rows.append(("Linux executable, stripped (`rovarov-tv`)", stripped.stat().st_size))
    rows.append(("Linux executable as built (Release)", HOST_BUILT.stat().st_size))
    version = re.search(r'"version"\s*:\s*"([^"]+)"', (REPO / "host" / "product.json").read_text()).group(1)
    windows = REPO / "build" / "windows"
    exe = windows / "host" / "rovarov-tv.exe"
    if exe.is_file():
        rows.append((f"Windows executable as built (`{exe.relative_to(REPO)}`)", exe.stat().st_size))
        strip = shutil.which("x86_64-w64-mingw32-strip")
        if strip:
            with tempfile.TemporaryDirectory() as scratch:
                copy = Path(scratch) / exe.name
                shutil.copy2(exe, copy)
                if subprocess.run([strip, "--strip-all", str(copy)]).returncode == 0:
                    rows.append(("Windows executable, stripped", copy.stat().st_size, 1024 * 1024))
    else:
        rows.append(("Windows executable (`rovarov-tv.exe`)", None))
    installer = f"rovarov-tv-{version}-setup.exe"
    found = [p for p in windows.rglob(installer) if "wineprefix" not in p.parts] if windows.is_dir() else []
    if found:
        newest = max(found, key=lambda p: p.stat().st_mtime)
        rows.append((f"Windows installer (`{newest.relative_to(REPO)}`)", newest.stat().st_size))
    else:
        rows.append((f"Windows installer (`{installer}`)", None))
    return rows


def machine(node, taken):
    def first(pattern, text, default="?"):
        m = re.search(pattern, text, re.M)
        return m.group(1).strip() if m else default

    cpuinfo = Path("/proc/cpuinfo").read_text()
    meminfo = Path("/proc/meminfo").read_text()
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout
    gtk = subprocess.run(["pkg-config", "--modversion", "gtk+-3.0"], capture_output=True, text=True).stdout
    package = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"], capture_output=True,
                             text=True).stdout
    mem_kib = int(first(r"^MemTotal:\s+(\d+)", meminfo, "0"))
    node_version = subprocess.run([str(node), "--version"], capture_output=True, text=True).stdout
    return [
        ("CPU", first(r"^model name\s*:(.*)$", cpuinfo)),
        ("Cores", str(os.cpu_count())),
        ("Memory", f"{mem_kib / 1024 / 1024:.1f} GiB"),
        ("Kernel", platform.release()),
        ("WebKitGTK", f"{webkit.strip()} (package {package.strip() or '?'}), GTK {gtk.strip()}"),
        ("Node.js (bundled)", node_version.strip()),
        ("Display", "Xvfb, 1920×1080×24, no window manager, software rendering"),
        ("Date", taken or "?"),
    ]


class Side(NamedTuple):
    """One side of a figure, host or baseline: its values and how the report writes them."""
    values: list
    unit: str = "ms"
    digits: int = 0
    note: str = ""  # after the spread, e.g. " (bare window)"


class Figure(NamedTuple):
    """One row of the report's table."""
    figure: str
    how: str
    host: Side | str  # a text of its own where the figure is not one spread
    base: Side | str = "—"
    goal: str = "(explains the above)"
    limit: float | None = None  # the goal, when judged: `judged` at most this
    judged: float | None = None  # what the goal judges; None: not measured, so missed
    versus: str = "—"  # host against baseline
    met: str = "—"  # the verdict column of a figure that is not judged


def side_text(side):
    return side if isinstance(side, str) else spread(side.values, side.unit, side.digits) + side.note


def median_or_none(xs):
    return statistics.median(xs) if xs else None


def figures(r):
    """The report's figures from the runs' records, in the table's order."""
    def ms(kind, key, note="", digits=0):
        return Side(values(r[kind], key), "ms", digits, note)

    def mib(kind, key):
        return Side([x / 1024 for x in values(r[kind], key)], "MiB", 1)

    def ratio_by_round(kind, base, key):
        """The ratio of the medians, with the median of each round's own ratio beside it."""
        q = ratio(values(r[kind], key), values(r[base], key))
        return q, ratio_text(q, per_round(r[kind], r[base], key, lambda x, y: x / y))

    def ratio_of_medians(kind, base, key):
        q = ratio(values(r[kind], key), values(r[base], key))
        return f"{q:.3f}" if q else "—"

    def more_memory(kind, key):
        """MiB more than the bare window: the median of each round's difference, and of the medians."""
        h, b = values(r[kind], key), values(r["bare_window"], key)
        more = median_or_none(per_round(r[kind], r["bare_window"], key, lambda x, y: (x - y) / 1024))
        of_medians = (statistics.median(h) - statistics.median(b)) / 1024 if h and b else None
        return more, f"{more:+.1f} MiB a round (of medians {of_medians:+.1f})" if more is not None else "—"

    def more_of_medians(kind, base, key, scale=1024, form="{:+.1f} MiB (of medians)"):
        h, b = values(r[kind], key), values(r[base], key)
        return form.format((statistics.median(h) - statistics.median(b)) / scale) if h and b else "—"

    # The interface itself: from its answer to its first full frame, in the host and in a bare
    # window pointed at a running copy of the same server.
    def answered_to_painted(kind):
        return [x["interface"] - x["tv_answered"] for x in r[kind] if "interface" in x and "tv_answered" in x]

    # The host's own cost on the way to the interface: what is left of its exec → interface
    # painted after the same in a bare window at a running server and the server's own start
    # (Node.js time origin → port line) of the same run.
    def own_costs(bare_kind):
        bare_by_round = {x["round"]: x for x in r[bare_kind] if "interface" in x and "round" in x}
        return [x["interface"] - bare_by_round[x["round"]]["interface"] - (x["port_written"] - x["started"])
                for x in r["host_tv"]
                if x.get("round") in bare_by_round and all(k in x for k in ("interface", "port_written", "started"))]

    # Never an empty window between the splash and the interface.
    def blank_window(kind, label):
        runs = [x for x in r[kind] if "blank_frames" in x]
        blank = [x for x in runs if x["blank_frames"] > 0]
        unseen = [x for x in runs if "splash" not in x]
        return Figure(
            f"blank window ({label})", "runs in which a look after the splash showed an empty window (the centre one "
            "colour) before the interface; beside it, runs in which no look caught the splash at all",
            f"{len(blank)} of {len(runs)} runs (longest {max([x['blank_frames'] for x in runs] or [0])} looks); "
            f"splash not seen: {len(unseen)}", goal="0", limit=0, judged=len(blank) if runs else None)

    startup, startup_versus = ratio_by_round("host_splash", "bare_window", "splash")
    handshakes = values(r["host_tv"], "handshake") + values(r["host_bare_server"], "handshake")
    sched = r["handshake_sched"]
    painted = answered_to_painted("host_tv")
    costs, costs_as_host = own_costs("bare_window_tv"), own_costs("bare_window_tv_as_host")
    drain, drain_versus = ratio_by_round("drain_host", "drain_cat", "drain")
    pss_more, pss_versus = more_memory("host_tv", "pss")
    shutdown = values(r["host_tv"], "shutdown")
    return [
        # Start-up to the splash.
        Figure("start-up", "exec → splash first painted (no Node.js runtime), screen poll", ms("host_splash", "splash"),
               ms("bare_window", "splash", " (bare window)"), "ratio ≤ 1.05", 1.05, startup, startup_versus),
        Figure("start-up, engine set as the host's", "the same, the bare window with the host's sandbox and rendering "
               "(no accelerated compositing without a GPU)", ms("host_splash", "splash"),
               ms("bare_window_as_host", "splash", " (bare window as the host)"),
               versus=ratio_by_round("host_splash", "bare_window_as_host", "splash")[1]),
        # Handshake.
        Figure("handshake latency", "port line written (server's stamp) → read (host's log line), both servers",
               Side(handshakes, "ms", 3), goal="median ≤ 1 ms", limit=1.0, judged=median_or_none(handshakes)),
        Figure("handshake: waiting for a CPU", "of the handshake, the host's main thread woken but not yet running "
               f"(perf sched, {len(sched)} more runs with the bare server)",
               spread(values(sched, "cpu_wait"), "ms", 3) + " of " + spread(values(sched, "handshake"), "ms", 3) +
               "; the rest: " + spread([x["handshake"] - x["cpu_wait"] for x in sched], "ms", 3)),
        # Time to interface.
        *[Figure(f"time to interface ({label})", "exec → /tv/ answered; exec → interface painted",
                 spread(values(r[kind], "tv_answered"), "ms") + "; " + spread(values(r[kind], "interface"), "ms"),
                 goal="shown in the timeline", met="shown")
          for kind, label in (("host_tv", "bundled server"), ("host_bare_server", "bare server"))],
        Figure("interface answered → interface painted", "server has answered /tv/ (its stamp) → the interface on the "
               "screen, bundled server", Side(painted),
               Side(answered_to_painted("bare_window_tv"), note=" (bare window, running server)"),
               "median ≤ 100 ms", 100, median_or_none(painted)),
        Figure("interface answered → painted, engine set as the host's", "the same, the bare window with the host's "
               "sandbox and rendering", Side(painted),
               Side(answered_to_painted("bare_window_tv_as_host"), note=" (bare window as the host)")),
        Figure("time to interface, the host's own cost", "host exec → interface painted, minus bare window exec → the "
               "same page painted (server already running), minus the server's start → port line; per round",
               Side(costs), ms("bare_window_tv", "interface", " (bare window exec → painted)"),
               "median ≤ 50 ms", 50, median_or_none(costs)),
        Figure("the host's own cost, engine set as the host's", "the same against the bare window with the host's "
               "sandbox and rendering", Side(costs_as_host),
               ms("bare_window_tv_as_host", "interface", " (bare window as the host, exec → painted)")),
        blank_window("host_tv", "bundled server"),
        blank_window("host_bare_server", "bare server"),
        # Drain.
        Figure("drain", "port line → 2 GiB written (1 GiB each stream, 8 MiB writes)", ms("drain_host", "drain"),
               ms("drain_cat", "drain", " (two cats)"), "ratio ≤ 1.10", 1.10, drain, drain_versus),
        Figure("drain, beside the splash", "the same, the cats' run beside the bare window showing the animated splash",
               ms("drain_host", "drain"), ms("drain_cat_splash", "drain", " (two cats + splash)"),
               versus=ratio_of_medians("drain_host", "drain_cat_splash", "drain")),
        Figure("drain, interface shown", f"the 2 GiB begun {FLOOD_AFTER_TV_MS} ms after /tv/ was answered (a still "
               "page)", ms("drain_host_late", "flood"), ms("drain_cat", "flood", " (two cats)"),
               versus=ratio_of_medians("drain_host_late", "drain_cat", "flood")),
        # Memory.
        Figure("memory (PSS)", f"host process {SETTLE:.0f} s after the interface shows vs bare window after its page "
               "shows", mib("host_tv", "pss"), mib("bare_window", "pss"), "≤ 1 MiB more", 1.0, pss_more, pss_versus),
        Figure("memory (RSS)", "the same moments; RSS does not move with other processes sharing libraries",
               mib("host_tv", "rss"), mib("bare_window", "rss"), versus=more_memory("host_tv", "rss")[1]),
        Figure("memory (PSS), splash only", "host without Node.js, splash shown, vs bare window",
               mib("host_splash", "pss"), mib("bare_window", "pss"), versus=more_memory("host_splash", "pss")[1]),
        Figure("memory (PSS), interface in both", "host with the interface vs bare window with the same interface",
               mib("host_tv", "pss"), mib("bare_window_tv", "pss"),
               versus=more_of_medians("host_tv", "bare_window_tv", "pss")),
        Figure("memory (PSS), interface in both, engine set as the host's", "the same, the bare window with the "
               "host's sandbox and rendering", mib("host_tv", "pss"), mib("bare_window_tv_as_host", "pss"),
               versus=more_of_medians("host_tv", "bare_window_tv_as_host", "pss")),
        *[Figure(f"memory (PSS), with the engine's processes ({label})", "the process and the web, network and "
                 "sandbox processes below it (not the server), the interface in both", mib("host_tv", "pss_tree"),
                 mib(base, "pss_tree"), versus=more_of_medians("host_tv", base, "pss_tree"))
          for base, label in (("bare_window_tv", "bare window"), ("bare_window_tv_as_host", "bare window as the host"))],
        Figure("threads", "same moments as the memory figure", Side(values(r["host_tv"], "threads"), ""),
               Side(values(r["bare_window"], "threads"), ""), "reported",
               versus=more_of_medians("host_tv", "bare_window", "threads", 1, "{:+.0f}")),
        # Shutdown.
        Figure("shutdown", "WM_DELETE_WINDOW (x11_close) → host exited and server gone; bundled server",
               Side(shutdown, "ms", 1), ms("bare_window", "shutdown", " (bare window exited)", 1),
               "median ≤ 100 ms", 100, median_or_none(shutdown)),
        Figure("shutdown, split", "→ host exited; → server gone",
               spread(values(r["host_tv"], "host_exited"), "ms", 1) + "; " +
               spread(values(r["host_tv"], "server_gone"), "ms", 1), goal="reported"),
    ]


def table(results, runs):
    rows = []
    # A kind that was not measured has no records.
    for f in figures(collections.defaultdict(list, results)):
        met = f.met if f.limit is None else verdict(f.judged is not None and f.judged <= f.limit)
        rows.append((f.figure, f.how, side_text(f.host), side_text(f.base), f.versus, f.goal, met))
    return rows


def markdown_table(rows, runs):
    out = ["| Figure | How | Host: min / median / max | Baseline: min / median / max | Host vs baseline | Goal | |",
           "|---|---|---|---|---|---|---|"]
    out += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(out)


def size_table(rows):
    out = ["| Artefact | Size | Goal |", "|---|---|---|"]
    for name, size, *limit in rows:
        goal = f"≤ {limit[0] / 1024 / 1024:g} MiB: {verdict(size <= limit[0])}" if limit and size else "—"
        out.append(f"| {name} | {f'{size:,} bytes ({size / 1024 / 1024:.2f} MiB)' if size else 'not built here'} | {goal} |")
    return "\n".join(out)


def bare_soak_text():
    """The report's lines for the bare window's soak."""
    if not SOAK_BARE_RECORDS.exists():
        return ["No soak of the bare window recorded (`bench/run.sh soak-bare 30`)."]
    saved = json.loads(SOAK_BARE_RECORDS.read_text())
    return [f"The same interface in the bare window (the server started beforehand; the engine set "
            f"{saved.get('engine', 'defaults')}), for what the engine does on its own:", "", soak_table(saved)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--out", type=Path, default=HERE)
    parser.add_argument("--report-only", action="store_true", help="write the report from the last run's records")
    parser.add_argument("--soak", type=float, metavar="MINUTES",
                        help="only the soak: the interface left idle this long, every process sampled")
    parser.add_argument("--bare", action="store_true",
                        help="with --soak: the bare window on the same interface instead of the host")
    parser.add_argument("--check", action="store_true",
                        help="one run of each kind, nothing written; fails when a run fails")
    args = parser.parse_args()

    if args.check:
        become_subreaper()
        work = Path(tempfile.mkdtemp(prefix="rovarov-bench-check-"))
        try:
            folders, node = lay_out(work, args.install.resolve())
            failures = check(Runner(work, folders, node))
        finally:
            end_leftovers()
            shutil.rmtree(work, ignore_errors=True)
        print(f"bench check: {len(failures)} failed run(s)")
        sys.exit(1 if failures else 0)

    if args.soak:
        become_subreaper()
        work = Path(tempfile.mkdtemp(prefix="rovarov-soak-"))
        try:
            folders, node = lay_out(work, args.install.resolve())
            runner = Runner(work, folders, node)
            samples = soak(runner, args.soak, bare=args.bare)
        finally:
            end_leftovers()
            shutil.rmtree(work, ignore_errors=True)
        taken = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
        saved = {"minutes": args.soak, "date": taken, "samples": samples,
                 "engine": "as the host" if os.environ.get("BARE_WINDOW_AS_HOST") == "1" else "defaults"}
        (SOAK_BARE_RECORDS if args.bare else SOAK_RECORDS).write_text(json.dumps(saved, indent=1))
        print(soak_table(saved))
        return

    started = time.monotonic()
    node = args.install.resolve() / "resources" / "node" / "node"
    if args.report_only:
        saved = json.loads(RECORDS.read_text())
        results, failures, args.runs, taken = saved["results"], saved["failures"], saved["runs"], saved.get("date")
    else:
        become_subreaper()
        work = Path(tempfile.mkdtemp(prefix="rovarov-bench-"))
        try:
            folders, node = lay_out(work, args.install.resolve())
            runner = Runner(work, folders, node)
            results, failures = measure(runner, args.runs)
        finally:
            end_leftovers()
            shutil.rmtree(work, ignore_errors=True)
        taken = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
        RECORDS.write_text(json.dumps({"runs": args.runs, "date": taken, "results": results, "failures": failures},
                                      indent=1))

    rows = table(results, args.runs)
    main_table = markdown_table(rows, args.runs)
    sizes_table = size_table(sizes())
    counts = ", ".join(f"{kind} {len(records)}" for kind, records in results.items())
    print()
    print(main_table)
    print()
    print(sizes_table)
    print(f"\nruns counted: {counts}; {len(failures)} failed; {time.monotonic() - started:.0f} s")
    for failure in failures:
        print("  failed:", failure)

    svg = args.out / "timeline.svg"
    timeline.write(svg, results)

    description = "\n".join(f"| {k} | {v} |" for k, v in machine(node, taken))
    findings = HERE / "findings.md"
    text = [
        "# Rovarov TV: performance against its baselines",
        "",
        "Written by `bench/run.sh`; every figure below comes from one run of it. Host and baseline runs",
        f"alternate in that run ({args.runs} counted runs of each kind after one warm-up run each), so",
        "whatever else the machine was doing weighs on both; compare ratios, not absolute times.",
        "",
        "| Machine | |", "|---|---|", description,
        "",
        "## Figures",
        "",
        main_table,
        "",
        f"Runs counted: {counts}. Failed runs: {len(failures)}.",
        *[f"- {failure}" for failure in failures],
        "",
        "## Sizes",
        "",
        sizes_table,
        "",
        "## Memory over time (soak)",
        "",
        soak_table(json.loads(SOAK_RECORDS.read_text())) if SOAK_RECORDS.exists() else
        "No soak recorded (`bench/bench.py --install DIR --soak 30`).",
        "",
        *bare_soak_text(),
        "",
        "## Start-up timeline",
        "",
        "![timeline](timeline.svg)",
        "",
        timeline.markdown(results),
        "",
    ]
    if findings.exists():
        text += [findings.read_text().rstrip(), ""]
    (args.out / "RESULTS.md").write_text("\n".join(text))
    print(f"\nwritten: {args.out / 'RESULTS.md'}, {svg}")


if __name__ == "__main__":
    main()
