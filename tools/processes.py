"""What the tests and the bench read about running processes, from /proc (Linux).

Everything comes from /proc/<pid>/stat and /proc/<pid>/cmdline as the kernel writes them, so the
names are the kernel's own (at most 15 bytes, as the tests and the bench's records compare them)
and start times are exact to the clock tick. A process that ends while it is being read counts
as gone.
"""
import os
import shutil
import subprocess
from pathlib import Path
from typing import NamedTuple

PROC = Path("/proc")


class Stat(NamedTuple):
    name: str  # the kernel's name of the process (comm)
    state: str  # "R", "S", …; "Z" for one that has ended and not been waited for
    parent: int
    start: int  # clock ticks after boot


def stat(pid):
    """The fields of /proc/<pid>/stat that are read here; OSError once the process is gone."""
    text = (PROC / str(pid) / "stat").read_text(errors="replace")
    # The name sits in parentheses and may itself hold spaces and ")": the fields start after
    # the last ")".
    head, _, rest = text.rpartition(")")
    fields = rest.split()
    return Stat(head.split("(", 1)[1], fields[0], int(fields[1]), int(fields[19]))


def command_line(pid):
    """The process's arguments joined by spaces (and one after the last); OSError once it is gone."""
    return (PROC / str(pid) / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")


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
    return float((PROC / "uptime").read_text().split()[0]) - started / os.sysconf("SC_CLK_TCK")


def table():
    """pid -> Stat of every process there is."""
    found = {}
    for entry in PROC.iterdir():
        if entry.name.isdigit():
            try:
                found[int(entry.name)] = stat(entry.name)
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


def can_unshare(*namespaces):
    """Whether this process may make the given namespaces (unshare(1)'s options). A chroot gives no
    user namespace (unshare(2): EPERM) and no mount namespace with the root's propagation changed
    (its root is no mount point)."""
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", *namespaces, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
