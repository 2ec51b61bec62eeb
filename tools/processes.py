"""What the tests and the bench read about running processes (Linux), through psutil (Debian's
python3-psutil, scripts/install-deps.sh).

Names are psutil's: the kernel's (at most 15 bytes), or the program's file name where the kernel's
is that name cut short. Start times are psutil's creation times, from the kernel's start in clock
ticks, so a pid given to a new process meanwhile has another. A process that ends while it is
being read counts as gone: every psutil error comes out as OSError (ProcessLookupError for one
that has gone), as the tests and the bench expect of the files below /proc.
"""
import contextlib
import shutil
import subprocess
import time
from typing import NamedTuple

import psutil


class Stat(NamedTuple):
    name: str
    state: str  # "R", "S", …; "Z" for one that has ended and not been waited for
    parent: int
    start: float  # seconds since the epoch, exact to the clock tick


@contextlib.contextmanager
def _as_os_error():
    try:
        yield
    except psutil.NoSuchProcess as gone:  # a zombie's ZombieProcess too
        raise ProcessLookupError(gone.pid, str(gone)) from None
    except psutil.AccessDenied as denied:
        raise PermissionError(denied.pid, str(denied)) from None
    except psutil.Error as other:
        raise OSError(str(other)) from None


def _state(status):
    return "Z" if status == psutil.STATUS_ZOMBIE else {"running": "R", "sleeping": "S", "disk-sleep": "D",
                                                        "stopped": "T", "tracing-stop": "t", "dead": "X",
                                                        "idle": "I"}.get(status, "?")


def stat(pid):
    """The process's name, state, parent and start; OSError once it is gone."""
    with _as_os_error():
        process = psutil.Process(int(pid))
        with process.oneshot():
            return Stat(process.name(), _state(process.status()), process.ppid(), process.create_time())


def command_line(pid):
    """The process's arguments joined by spaces (and one after the last); OSError once it is gone."""
    with _as_os_error():
        return "".join(argument + " " for argument in psutil.Process(int(pid)).cmdline())


def alive(pid):
    try:
        return stat(pid).state != "Z"
    except OSError:
        return False


def age(pid):
    """Seconds since the process started; 0 once it is gone."""
    try:
        started = stat(pid).start
    except OSError:
        return 0
    return time.time() - started


def table():
    """pid -> Stat of every process there is."""
    found = {}
    for process in psutil.process_iter():
        try:
            found[process.pid] = stat(process.pid)
        except OSError:
            continue
    return found


def tree(root):
    """root and every process below it, ended ones too: pid -> name."""
    processes = table()
    below, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in processes:
            below[pid] = processes[pid].name
            todo += [child for child, s in processes.items() if s.parent == pid]
    return below


def descendants(pid):
    """The live processes below `pid`: pid -> command line."""
    found = {}
    for child in tree(pid):
        if child != pid and alive(child):
            try:
                found[child] = command_line(child)
            except OSError:
                continue
    return found


def children(pid):
    """Pids of the live processes whose parent is `pid`."""
    return [child for child, s in table().items() if s.parent == pid and s.state != "Z"]


def matching(where):
    """Pids of the live processes whose command line (as command_line gives it) satisfies `where`."""
    found = []
    for pid, s in table().items():
        try:
            cmdline = command_line(pid)
        except OSError:
            continue
        if s.state != "Z" and where(cmdline):
            found.append(pid)
    return found


def namespace_pids(pid):
    """The process's pid in each PID namespace it is in, the machine's first (the NSpid line of
    proc(5), which psutil does not read); OSError once it is gone."""
    with open(f"/proc/{int(pid)}/status") as status:
        for line in status:
            if line.startswith("NSpid:"):
                return [int(field) for field in line.split()[1:]]
    return [int(pid)]


def machine_pid(inside, below):
    """The machine's pid of the process below `below` whose pid in its own PID namespace is
    `inside` (what a server there says of itself); None when there is none."""
    for pid in tree(below):
        try:
            pids = namespace_pids(pid)
        except OSError:
            continue
        if len(pids) > 1 and pids[-1] == inside:
            return pid
    return None


def can_unshare(*namespaces):
    """Whether this process may make the given namespaces (unshare(1)'s options). A chroot gives no
    user namespace (unshare(2): EPERM) and no mount namespace with the root's propagation changed
    (its root is no mount point)."""
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", *namespaces, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0

