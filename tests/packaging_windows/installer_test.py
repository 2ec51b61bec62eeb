"""Runs the built installer under Wine as a user and a deployment tool would and checks the result
from outside: the files, the uninstall registration in the 64-bit and the 32-bit registry view,
the Start-menu shortcut, the exit codes. Each scenario (SCENARIOS) runs in a private Wine prefix;
Wine's menu entries go into the prefix too (XDG_DATA_HOME, XDG_CONFIG_HOME), and the test checks
that the user's own ~/.local/share and ~/.config stay as they were.
  installer_test.py <scenario> --prefix DIR --tools DIR --stage DIR --stage-plain DIR --setup-stub EXE
                    --setup-plain EXE --setup-signed EXE --stage-signed DIR --setup-newer EXE
                    --stage-newer DIR --lock EXE --certificate PEM --osslsigncode TOOL --program EXE
                    --engine DIR --product NAME --company NAME --version TEXT --exe NAME"""
import argparse
import filecmp
import getpass
import hashlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from checks import SKIP, Checks

WEBVIEW2_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MACHINE = rf"HKLM\SOFTWARE\WOW6432Node\{WEBVIEW2_CLIENT}"
USER = rf"HKCU\Software\{WEBVIEW2_CLIENT}"
INSTALLED = "120.0.2210.91"
NEWER = "9.0.0"  # the version of --setup-newer
FILE_LIST = "installed-files.txt"

# The exit codes the README documents.
OK, IN_USE, BAD_FOLDER, DOWNGRADE, NO_WEBVIEW2, WRITE_FAILED, OTHER_SETUP = 0, 2, 3, 4, 5, 7, 8

# One install and uninstall per WebView2 situation:
# scenario: (installer, scope switch, pv values, stand-in's exit status, exit code, bootstrapper runs)
WEBVIEW2 = {
    "no-runtime": ("stub", "", [], "0", OK, 1),
    "machine-runtime": ("stub", "", [(MACHINE, INSTALLED)], "0", OK, 0),
    "machine-runtime-empty": ("stub", "", [(MACHINE, "")], "0", OK, 1),
    "machine-runtime-zero": ("stub", "", [(MACHINE, "0.0.0.0")], "0", OK, 1),
    # A runtime of the installing user's serves a per-user install, not one for all users.
    "user-runtime": ("stub", "/CURRENTUSER", [(USER, INSTALLED)], "0", OK, 0),
    "user-runtime-all-users": ("stub", "/ALLUSERS", [(USER, INSTALLED)], "0", OK, 1),
    "user-runtime-zero": ("stub", "/CURRENTUSER", [(USER, "0.0.0.0")], "0", OK, 1),
    # No network (WININET_E_CANNOT_CONNECT): installed, but exit code 5 says it cannot start.
    "bootstrapper-fails": ("stub", "", [], "0x80072EE7", NO_WEBVIEW2, 1),
    "no-bootstrapper": ("plain", "", [], "0", OK, 0),
    # Signed with a throwaway certificate: the same install, and the signatures checked.
    "signed": ("signed", "", [], "0", OK, 1),
    # A standard user's install: for the current user only, below %LOCALAPPDATA%\Programs.
    "per-user": ("stub", "/CURRENTUSER", [], "0", OK, 1),
}
SCENARIOS = [*WEBVIEW2, "reinstall", "running", "foreign-folder", "unusable-folder", "locked-file",
             "scopes-and-folders", "downgrade", "links", "interrupted-install", "interrupted-upgrade", "two-at-once",
             "copied-folder", "read-only-and-full", "both-scopes"]

parser = argparse.ArgumentParser()
parser.add_argument("scenario", choices=SCENARIOS)
for option in ["prefix", "tools", "stage", "stage-plain", "setup-stub", "setup-plain", "setup-signed", "stage-signed",
               "setup-newer", "stage-newer", "lock", "certificate", "osslsigncode", "program", "engine", "product",
               "company", "version", "exe"]:
    parser.add_argument(f"--{option}", required=True)
args = parser.parse_args()
check = Checks()
if args.scenario == "running" and not Path(args.program).is_file():
    print(f"SKIP: {args.program} is not built")
    sys.exit(SKIP)

prefix = Path(args.prefix).resolve()
# The developer's own menu folders, which no Wine call of the test may touch.
home = Path.home()
own_menus = [home / ".local/share/applications", home / ".local/share/icons", home / ".config/menus"]


def listing(folders):
    return {str(p): p.stat().st_mtime_ns for folder in folders if folder.exists() for p in folder.rglob("*")}


menus_before = listing(own_menus)
# A UTF-8 locale whatever the caller has, and Wine's menu entries into the prefix (see
# tools/wine-prefix.sh).
env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH="win64", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8",
           XDG_DATA_HOME=str(prefix / ".xdg/data"), XDG_CONFIG_HOME=str(prefix / ".xdg/config"))
subprocess.run([Path(args.tools) / "wine-prefix.sh", prefix], env=env, check=True)

drive_c = prefix / "drive_c"
work, work_win = drive_c / "rovarov-test", r"C:\rovarov-test"
profile, profile_win = drive_c / "users" / getpass.getuser(), rf"C:\users\{getpass.getuser()}"


class Scope:
    """Where an install of one scope goes by default, registers and puts its shortcut."""

    def __init__(self, name, root, folder, folder_win, programs):
        self.name, self.root, self.folder, self.folder_win = name, root, folder, folder_win
        self.key = rf"{root}\Software\Microsoft\Windows\CurrentVersion\Uninstall\{args.product}"
        self.shortcut = programs / f"{args.product}.lnk"


ALL_USERS = Scope("all users", "HKLM", drive_c / "Program Files" / args.product, rf"C:\Program Files\{args.product}",
                  drive_c / "ProgramData/Microsoft/Windows/Start Menu/Programs")
CURRENT_USER = Scope("current user", "HKCU", profile / "AppData/Local/Programs" / args.product,
                     rf"{profile_win}\AppData\Local\Programs\{args.product}",
                     profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
SCOPES = [ALL_USERS, CURRENT_USER]
bootstrapper_log, bootstrapper_log_win = work / "bootstrapper.log", rf"{work_win}\bootstrapper.log"
logs = prefix.parent / f"wine-logs-{args.scenario}"
shutil.rmtree(logs, ignore_errors=True)
logs.mkdir()
calls = 0


def start_wine(*command, extra_env=None, bound=300, preexec_fn=None):
    """Starts a Windows program with its output in a file: the wineserver and services it may
    start keep its descriptors, and must not hold the test runner's pipe open."""
    global calls
    calls += 1
    log = logs / f"{calls:02}-{Path(command[0]).name}.log"
    with open(log, "wb") as out:
        process = subprocess.Popen(["timeout", "--kill-after=10", str(bound), "wine", *command],
                                   env=dict(env, **(extra_env or {})), stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, preexec_fn=preexec_fn)
    process.log = log
    return process


def finish(process):
    """The exit status and output of a program start_wine started, once it has ended."""
    status = process.wait()
    return status, process.log.read_text(errors="replace")


def wine(*command, **options):
    return finish(start_wine(*command, **options))


def settle():
    """Waits until every program in the prefix has ended (the uninstaller's clean-up copy too)."""
    subprocess.run(["timeout", "300", "wineserver", "-w"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_batch(name, line, extra_env=None, preexec_fn=None):
    """Starts one Windows command line through cmd, free of Unix argument quoting."""
    (work / f"{name}.bat").write_bytes(f"@echo off\r\n{line}\r\nexit /b %ERRORLEVEL%\r\n".encode())
    return start_wine("cmd", "/c", rf"{work_win}\{name}.bat", extra_env=extra_env, preexec_fn=preexec_fn)


def run_batch(name, line, extra_env=None, wait_for_all=True, preexec_fn=None):
    """Runs one Windows command line through cmd and returns its exit status and output."""
    status, output = finish(start_batch(name, line, extra_env, preexec_fn))
    if wait_for_all:
        settle()
    return status, output


def install_line(setup, options="", folder_win=None):
    """A silent install's command line; /D= must come last and unquoted."""
    return f'"{setup}" /S {options}'.rstrip() + (f" /D={folder_win}" if folder_win else "")


STUB_ENV = {"ROVAROV_STUB_BOOTSTRAPPER_LOG": bootstrapper_log_win}


def install(setup, options="", folder_win=None, stub_status="0", wait_for_all=True, preexec_fn=None):
    """A silent install. Returns the exit code."""
    status, _ = run_batch("install", install_line(setup, options, folder_win),
                          dict(STUB_ENV, ROVAROV_STUB_BOOTSTRAPPER_EXIT=stub_status), wait_for_all, preexec_fn)
    return status


def start_install(setup, options="", folder_win=None):
    """A silent install in the background (the stand-in bootstrapper succeeds)."""
    return start_batch("install-background", install_line(setup, options, folder_win),
                       dict(STUB_ENV, ROVAROV_STUB_BOOTSTRAPPER_EXIT="0"))


def registry_values(key, view=64):
    status, output = wine("reg", "query", key, f"/reg:{view}")
    values = {}
    for line in output.splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = (m.group(2), m.group(3))
    return status, values


def registered(scope):
    """The scope's uninstall registration, or None; for all users only in the 64-bit view."""
    status, values = registry_values(scope.key)
    if scope is ALL_USERS:
        status32, values32 = registry_values(scope.key, 32)
        check.true("no registration in the 32-bit view of HKLM", status32 != 0, str(values32))
    return values if status == 0 else None


def reset():
    """Leaves the prefix as before any install: no leftovers of an earlier failed run."""
    settle()
    for key in [*(scope.key for scope in SCOPES), MACHINE, USER]:
        wine("reg", "delete", key, "/f")
    for scope in SCOPES:
        if scope.folder.exists() and os.geteuid() == 0:
            # What an interrupted read-only scenario left immutable.
            subprocess.run(["chattr", "-R", "-i", str(scope.folder)], stderr=subprocess.DEVNULL)
        shutil.rmtree(scope.folder, ignore_errors=True)
        scope.shortcut.unlink(missing_ok=True)
    # The other folders scenarios install into (rmtree removes links, not what they lead to).
    for folder in [drive_c / "Apps", drive_c / "Backup"]:
        shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)


def tree(root):
    root = Path(root)
    return sorted(str(p.relative_to(root)) + ("/" if p.is_dir() else "") for p in root.rglob("*")) if root.is_dir() else []


def own_files(stage):
    """What an install writes: the staged files, the uninstaller and the list of them all."""
    return sorted(tree(stage) + ["Uninstall.exe", FILE_LIST])


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def snapshot(*folders):
    """What a run that changes nothing leaves as it was: every file below the folders with its
    contents and time (the test's own command files and lock files aside), both shortcuts, both
    registrations."""
    files = {str(p): (p.stat().st_mtime_ns, digest(p)) for folder in folders for p in Path(folder).rglob("*")
             if p.is_file() and p.suffix != ".bat" and not p.name.startswith("lock")}
    links = [(s.shortcut.stat().st_mtime_ns, digest(s.shortcut)) if s.shortcut.is_file() else None for s in SCOPES]
    return files, links, [registry_values(s.key) for s in SCOPES]


def check_installed(what, scope, folder, folder_win, stage, version=None, extra=(), alone=True):
    """The installation of scope in folder: exactly its own files (and the extra ones the test put
    there), the shortcut, the registration; none of the other scope unless not alone."""
    version = version or args.version
    check.equal(f"{what}: installed files", tree(folder), sorted(own_files(stage) + list(extra)))
    for path in Path(stage).rglob("*"):
        installed = folder / path.relative_to(stage)
        if path.is_file() and installed.is_file():
            check.true(f"{what}: {path.relative_to(stage)} installed unchanged", filecmp.cmp(path, installed, shallow=False))
    listed = (folder / FILE_LIST).read_bytes().decode("utf-16-le").split("\r\n") if (folder / FILE_LIST).is_file() else []
    check.equal(f"{what}: the list of own files", sorted(n for n in listed if n),
                sorted(p.replace("/", "\\") for p in own_files(stage) if not p.endswith("/")))

    check.true(f"{what}: Start-menu shortcut exists", scope.shortcut.is_file(), str(scope.shortcut))
    if scope.shortcut.is_file():
        link = scope.shortcut.read_bytes()
        target = rf"{folder_win}\{args.exe}"
        check.true(f"{what}: shortcut points at the program", target.encode() in link or target.encode("utf-16-le") in link,
                   target)
        # IShellLink::SetDescription: the description from host/product.json.
        check.true(f"{what}: shortcut has the product's description", "Rovarov TV —".encode("utf-16-le") in link
                   or "Rovarov TV".encode() in link)
    if (folder / "Uninstall.exe").is_file():
        uninstaller_bytes = (folder / "Uninstall.exe").read_bytes()
        check.true(f"{what}: Uninstall.exe describes itself as the uninstaller",
                   f"Verwijderen van {args.product}".encode("utf-16-le") in uninstaller_bytes
                   and f"Installatie van {args.product}".encode("utf-16-le") not in uninstaller_bytes)
    values = registered(scope)
    check.true(f"{what}: registered for the {scope.name}", values is not None)
    values = dict(values or {})
    size = values.pop("EstimatedSize", ("", "0"))
    uninstaller = rf'"{folder_win}\Uninstall.exe"'
    check.equal(f"{what}: uninstall registration", values, {
        "DisplayName": ("REG_SZ", args.product),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", args.company),
        "DisplayIcon": ("REG_SZ", rf"{folder_win}\{args.exe}"),
        "UninstallString": ("REG_SZ", f"{uninstaller} _?={folder_win}"),
        "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S _?={folder_win}"),
        "InstallLocation": ("REG_SZ", folder_win),
        "URLInfoAbout": ("REG_SZ", "https://rovarov.nl/"),
        "HelpLink": ("REG_SZ", "https://rovarov.nl/"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    })
    kib = sum(p.stat().st_size for p in folder.rglob("*") if p.is_file()) / 1024 if folder.is_dir() else 0
    check.equal(f"{what}: EstimatedSize type", size[0], "REG_DWORD")
    estimated = int(size[1], 16) if size[1].startswith("0x") else 0
    check.true(f"{what}: EstimatedSize is the installed size in KiB", abs(estimated - kib) <= kib * 0.02 + 8,
               f"{estimated} KiB registered, {kib:.0f} KiB installed")
    for other in SCOPES:
        if other is not scope and alone:
            check_not_installed(f"{what}: nothing for the {other.name}", other)


def check_not_installed(what, scope, folder=None):
    check.true(f"{what}: not registered", registered(scope) is None)
    check.true(f"{what}: no shortcut", not scope.shortcut.exists())
    folder = folder or scope.folder
    check.true(f"{what}: no folder {folder}", not folder.exists(), "\n".join(tree(folder)))


def uninstall(what, scope, folder_win):
    """Uninstalls as Windows and deployment tools do: the registered quiet command line, which
    returns the uninstaller's own result."""
    values = registered(scope) or {}
    quiet = values.get("QuietUninstallString", ("", rf'"{folder_win}\Uninstall.exe" /S _?={folder_win}'))[1]
    status, _ = run_batch("uninstall", quiet)
    check.equal(f"{what}: silent uninstall exit status", status, OK)
    return status


def bootstrapper_runs():
    lines = bootstrapper_log.read_text().splitlines() if bootstrapper_log.exists() else []
    pattern = r'^"([A-Z]:\\.+\\ns[^\\]*\.tmp)\\MicrosoftEdgeWebview2Setup\.exe" /silent /install$'
    for line in lines:
        m = re.match(pattern, line)
        check.true("bootstrapper command line", m, line)
        if m:
            plugins = drive_c / m.group(1)[3:].replace("\\", "/")
            check.true("plug-ins folder removed after install", not plugins.exists(), str(plugins))
    return len(lines)


def verify(path):
    """osslsigncode's verdict on a file's Authenticode signature, against the test's certificate."""
    result = subprocess.run([args.osslsigncode, "verify", "-CAfile", args.certificate, "-in", str(path)],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout + result.stderr


def check_signatures(paths):
    """Each file carries a SHA-256 signature that verifies against the certificate, and a copy
    with one byte changed inside the signed part does not."""
    for path in paths:
        status, output = verify(path)
        check.true(f"{path.name} verifies", status == 0 and "Signature verification: ok" in output, output[-1500:])
        check.true(f"{path.name} is signed with SHA-256",
                   re.search(r"^Message digest algorithm\s*: SHA256$", output, re.M), output[-1500:])
        if not path.is_file():
            continue
        tampered = work / f"tampered-{path.name}"
        data = bytearray(path.read_bytes())
        data[len(data) // 3] ^= 0xFF  # in the code or the payload, far from the signature at the end
        tampered.write_bytes(data)
        status, output = verify(tampered)
        check.true(f"a tampered {path.name} fails verification", status != 0, output[-1500:])


def copy_setup(kind):
    setup = Path({"stub": args.setup_stub, "plain": args.setup_plain, "signed": args.setup_signed,
                  "newer": args.setup_newer}[kind])
    shutil.copy(setup, work / f"setup-{kind}.exe")
    return rf"{work_win}\setup-{kind}.exe"


def stage_of(kind):
    return Path({"stub": args.stage, "plain": args.stage_plain, "signed": args.stage_signed,
                 "newer": args.stage_newer}[kind])


def webview2_scenario():
    installer, switch, presets, stub_status, expected, runs = WEBVIEW2[args.scenario]
    for key, value in presets:
        status, _ = wine("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", value, "/f")
        check.equal(f"registering pv {value!r} under {key}", status, 0)
    setup = copy_setup(installer)
    scope = CURRENT_USER if switch == "/CURRENTUSER" else ALL_USERS
    status = install(setup, switch, scope.folder_win if args.scenario != "per-user" else None, stub_status)
    check.equal("silent install exit status", status, expected)
    check_installed("install", scope, scope.folder, scope.folder_win, stage_of(installer))
    check.equal("bootstrapper runs", bootstrapper_runs(), runs)
    if args.scenario == "per-user":
        # What Wine cannot show of a standard user: the manifest asks for no elevation (so no UAC
        # prompt), and declares the installer DPI-aware.
        data = (work / "setup-stub.exe").read_bytes()
        check.true("the manifest requests no elevation", re.search(rb'requestedExecutionLevel level="asInvoker"', data))
        check.true("the manifest declares DPI awareness", re.search(rb"<dpiAware[^>]*>true</dpiAware>", data))
    if installer == "signed":
        check_signatures([work / "setup-signed.exe", scope.folder / args.exe, scope.folder / "Uninstall.exe"])
    uninstall("uninstall", scope, scope.folder_win)
    check_not_installed("after uninstall", scope)


def reinstall_scenario():
    """Installing again over an installation: a file the older version's list names but this
    version lacks goes; a file of the user's in the program's folders stays."""
    setup = copy_setup("stub")
    check.equal("first install exit status", install(setup, folder_win=ALL_USERS.folder_win), OK)
    app = ALL_USERS.folder / "resources" / "app"
    (app / "left-from-older-version.js").write_text("")
    with open(ALL_USERS.folder / FILE_LIST, "ab") as listed:
        listed.write("resources\\app\\left-from-older-version.js\r\n".encode("utf-16-le"))
    (app / "mine.txt").write_text("the user's")
    check.equal("second install exit status", install(setup, folder_win=ALL_USERS.folder_win), OK)
    check_installed("reinstall", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage,
                    extra=["resources/app/mine.txt"])
    check.equal("bootstrapper runs", bootstrapper_runs(), 2)
    uninstall("uninstall", ALL_USERS, ALL_USERS.folder_win)
    check.equal("the user's file stays, and only it", tree(ALL_USERS.folder), ["resources/", "resources/app/",
                                                                                "resources/app/mine.txt"])
    check.equal("the user's file unchanged", (app / "mine.txt").read_text(), "the user's")


def foreign_folder_scenario():
    """/D= names a folder of the user's with a resources\\ of its own: the program goes into a
    subfolder and nothing of the user's changes, neither on install nor on uninstall."""
    setup = copy_setup("stub")
    mine, mine_win = work / "Mijn TV", rf"{work_win}\Mijn TV"
    (mine / "resources").mkdir(parents=True)
    (mine / "resources" / "opname.txt").write_text("de gebruiker")
    (mine / "notities.txt").write_text("ook van de gebruiker")
    before = snapshot(mine)
    check.equal("install into a folder of the user's: exit status", install(setup, folder_win=mine_win), OK)
    sub, sub_win = mine / args.product, rf"{mine_win}\{args.product}"
    check_installed("install into a subfolder", ALL_USERS, sub, sub_win, args.stage)
    user_files = {k: v for k, v in snapshot(mine)[0].items() if not k.startswith(str(sub))}
    check.equal("the user's files unchanged", user_files, before[0])
    uninstall("uninstall", ALL_USERS, sub_win)
    check.true("uninstall removes the subfolder", not sub.exists(), "\n".join(tree(sub)))
    check.equal("the user's files unchanged after uninstall", snapshot(mine)[0], before[0])

    # Both the folder and its subfolder hold someone else's files: a refusal, nothing changes.
    (mine / args.product).mkdir()
    (mine / args.product / "iets.txt").write_text("ook van de gebruiker")
    before = snapshot(work)
    check.equal("install where the subfolder is taken too: exit status", install(setup, folder_win=mine_win), BAD_FOLDER)
    check.equal("a refused install changes nothing", snapshot(work), before)


def long_folder(length):
    """A folder below the test's of exactly length characters, in parts of at most 100."""
    name = list("m" * (length - len(work_win) - len("\\lang\\")))
    for i in range(100, len(name) - 1, 101):
        name[i] = "\\"
    return rf"{work_win}\lang\{''.join(name)}"


def unusable_folder_scenario():
    """/D= with a drive that does not exist, through a file, or too long for the program's files
    to fit in MAX_PATH (260 characters with the terminating zero) with the longest path the
    installer uses (its removal folder, 29 characters, and the longest own name): exit code 3, no
    install at all (NSIS itself quietly took its default folder, and cut one past its 1024
    characters). At the limit the installation works, its uninstaller included."""
    setup = copy_setup("stub")
    (work / "bestand.txt").write_text("")
    longest = max(len(name) for name in own_files(args.stage) if not name.endswith("/"))
    limit = 259 - len("\\.rovarov-tv-previous.removing\\") - longest
    for folder in [r"Q:\Programma's\Rovarov TV", rf"{work_win}\bestand.txt\Rovarov TV", "relatief\\pad",
                   long_folder(limit + 1), long_folder(300), long_folder(1100)]:
        before = snapshot(work)
        check.equal(f"install into {folder}: exit status", install(setup, folder_win=folder), BAD_FOLDER)
        for scope in SCOPES:
            check_not_installed(f"after the install into {folder}", scope)
        check.equal(f"install into {folder} changes nothing", snapshot(work), before)
        check.true(f"install into {folder} creates no folder", not (work / "lang").exists())
    folder_win = long_folder(limit)
    folder = drive_c / folder_win[3:].replace("\\", "/")
    check.equal(f"install into a folder of {limit} characters: exit status", install(setup, folder_win=folder_win), OK)
    check_installed(f"install into a folder of {limit} characters", ALL_USERS, folder, folder_win, args.stage)
    uninstall(f"uninstall from a folder of {limit} characters", ALL_USERS, folder_win)
    check_not_installed(f"after uninstall from a folder of {limit} characters", ALL_USERS, folder)


class Lock:
    """A file held open by another program (lock_file.exe) while the block runs."""

    def __init__(self, path_win, share):
        self.path_win, self.share = path_win, share

    def __enter__(self):
        self.ready, self.release = work / "lock-ready", work / "lock-release"
        self.ready.unlink(missing_ok=True)
        self.release.unlink(missing_ok=True)
        shutil.copy(args.lock, work / "lock_file.exe")
        self.process = subprocess.Popen(["timeout", "700", "wine", rf"{work_win}\lock_file.exe", self.path_win,
                                         self.share, rf"{work_win}\lock-ready", rf"{work_win}\lock-release"],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not self.ready.exists() and self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        check.true(f"{self.path_win} locked ({self.share})", self.ready.exists())
        return self

    def __exit__(self, *exc):
        self.release.write_text("")
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def locked_file_scenario():
    """A file of the installation held by another program: a silent upgrade and a silent
    uninstall end with exit code 2 and change nothing, whether the file cannot be opened at all
    or only cannot be moved (the upgrade then puts back what it had moved); once released, both work."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    folder, folder_win = ALL_USERS.folder, ALL_USERS.folder_win
    check.equal("first install exit status", install(setup, folder_win=folder_win), OK)
    node_win = rf"{folder_win}\resources\node\node.exe"
    for share in ["none", "no-delete"]:
        with Lock(node_win, share):
            before = snapshot(folder)
            check.equal(f"silent upgrade with node.exe locked ({share}): exit status",
                        install(newer, folder_win=folder_win, wait_for_all=False), IN_USE)
            check.true(f"silent upgrade with node.exe locked ({share}) changes nothing", snapshot(folder) == before)
            # (Waiting for every program would wait for the lock too.)
            status, _ = run_batch("uninstall-locked", rf'"{folder_win}\Uninstall.exe" /S _?={folder_win}',
                                  wait_for_all=False)
            check.equal(f"silent uninstall with node.exe locked ({share}): exit status", status, IN_USE)
            check.true(f"silent uninstall with node.exe locked ({share}) changes nothing", snapshot(folder) == before)
    settle()
    check.equal("silent upgrade once released: exit status", install(newer, folder_win=folder_win), OK)
    check_installed("upgrade", ALL_USERS, folder, folder_win, args.stage_newer, version=NEWER)
    uninstall("uninstall", ALL_USERS, folder_win)
    check_not_installed("after uninstall", ALL_USERS)


def scopes_and_folders_scenario():
    """An upgrade finds the previous installation in either scope and replaces it in place;
    installing elsewhere removes the old copy (files, registration, shortcut) first."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    check.equal("per-user install exit status", install(setup, "/CURRENTUSER"), OK)
    check_installed("per-user install", CURRENT_USER, CURRENT_USER.folder, CURRENT_USER.folder_win, args.stage)
    # No switch, no folder: the upgrade goes where the installation is, in its scope.
    check.equal("upgrade without switches: exit status", install(newer), OK)
    check_installed("per-user upgrade in place", CURRENT_USER, CURRENT_USER.folder, CURRENT_USER.folder_win,
                    args.stage_newer, version=NEWER)
    # For all users now: the per-user copy goes.
    check.equal("install for all users over the per-user one: exit status", install(newer, "/ALLUSERS"), OK)
    check_installed("all-users install", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage_newer,
                    version=NEWER)
    check_not_installed("the per-user copy", CURRENT_USER)
    # Elsewhere, same scope: the copy in Program Files goes.
    apps, apps_win = drive_c / "Apps" / args.product, rf"C:\Apps\{args.product}"
    check.equal("install elsewhere: exit status", install(newer, folder_win=apps_win), OK)
    check_installed("install elsewhere", ALL_USERS, apps, apps_win, args.stage_newer, version=NEWER)
    check.true("the copy in Program Files is gone", not ALL_USERS.folder.exists(), "\n".join(tree(ALL_USERS.folder)))
    # And back for the current user (an administrator may remove the copy for all users).
    check.equal("per-user install over the all-users one: exit status", install(newer, "/CURRENTUSER"), OK)
    check_installed("per-user install again", CURRENT_USER, CURRENT_USER.folder, CURRENT_USER.folder_win,
                    args.stage_newer, version=NEWER)
    check.true("the copy in C:\\Apps is gone", not apps.exists(), "\n".join(tree(apps)))
    uninstall("uninstall", CURRENT_USER, CURRENT_USER.folder_win)
    check_not_installed("after uninstall", CURRENT_USER)


def downgrade_scenario():
    """A silent downgrade needs /ALLOWDOWNGRADE: without it exit code 4 and nothing changes."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    check.equal("newer install exit status", install(newer), OK)
    before = snapshot(ALL_USERS.folder)
    check.equal("silent downgrade: exit status", install(setup), DOWNGRADE)
    check.true("a refused downgrade changes nothing", snapshot(ALL_USERS.folder) == before)
    check.equal("silent downgrade with /ALLOWDOWNGRADE: exit status", install(setup, "/ALLOWDOWNGRADE"), OK)
    check_installed("downgrade", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage)
    uninstall("uninstall", ALL_USERS, ALL_USERS.folder_win)


def while_running():
    """The installed program running (against the test engine): installing again and uninstalling
    end with exit code 2 and change nothing; once it is closed, both work."""
    setup = copy_setup("stub")
    folder, folder_win = ALL_USERS.folder, ALL_USERS.folder_win
    check.equal("first install exit status", install(setup, folder_win=folder_win), OK)
    engine_log = work / "engine.log"
    with open(logs / "program.log", "wb") as out:
        program = subprocess.Popen(["timeout", "--kill-after=10", "600", "wine", rf"{folder_win}\{args.exe}"],
                                   env=dict(env, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="Z:" + str(Path(args.engine).resolve()),
                                            ROVAROV_TEST_ENGINE_LOG=rf"{work_win}\engine.log"),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        # Up once it has shown the server's interface.
        deadline = time.monotonic() + 180
        while "\nfetched http://127.0.0.1:" not in (engine_log.read_text(errors="replace") if engine_log.exists() else ""):
            check.true("the program keeps running", program.poll() is None)
            if program.poll() is not None or time.monotonic() > deadline:
                check.true("the installed program shows the interface", False, engine_log.read_text(errors="replace")
                           if engine_log.exists() else "no engine log")
                return
            time.sleep(0.2)
        before = snapshot(folder)
        status, _ = run_batch("install-running", rf'"{setup}" /S /D={folder_win}', wait_for_all=False)
        check.equal("silent install over the running program: exit status", status, IN_USE)
        check.true("silent install over the running program changes nothing", snapshot(folder) == before)
        # The registered command line reports the uninstaller's own result.
        quiet = (registered(ALL_USERS) or {}).get("QuietUninstallString", ("", ""))[1]
        status, _ = run_batch("uninstall-running", quiet, wait_for_all=False)
        check.equal("registered silent uninstall of the running program: exit status", status, IN_USE)
        check.true("silent uninstall of the running program changes nothing", snapshot(folder) == before)

        # Closed as a user would (taskkill without /F asks its windows to close).
        wine("taskkill", "/im", args.exe)
        try:
            check.equal("the program's exit status after closing", program.wait(timeout=120), 0)
        except subprocess.TimeoutExpired:
            check.true("the program ends when asked to close", False)
        settle()
        check.equal("silent install once the program is closed: exit status", install(setup, folder_win=folder_win), OK)
        check_installed("install", ALL_USERS, folder, folder_win, args.stage)
        uninstall("uninstall", ALL_USERS, folder_win)
        check_not_installed("after uninstall", ALL_USERS)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()



def setup_pids(setup_win):
    """The Unix processes of this prefix that run the installer setup_win (each Windows process
    is one, its command line starting with the Windows path), found by their WINEPREFIX: only
    processes this test started."""
    name, pids = setup_win.rsplit("\\", 1)[-1].encode(), []
    for proc in Path("/proc").iterdir():
        try:
            if not proc.name.isdigit() or name not in (proc / "cmdline").read_bytes().split(b"\0")[0]:
                continue
            if f"WINEPREFIX={prefix}".encode() in (proc / "environ").read_bytes().split(b"\0"):
                pids.append(int(proc.name))
        except OSError:
            continue
    return pids


def node_exe_being_written(folder, known):
    """A node.exe the running installer writes: in the folder or one level below it (a nested
    copy, a folder of the installer's own), and not one of the files already there."""
    candidates = [folder / "resources/node/node.exe"]
    if folder.is_dir():
        candidates += [Path(entry.path) / "resources/node/node.exe" for entry in os.scandir(folder) if entry.is_dir()]
    for candidate in candidates:
        try:
            if candidate.stat().st_ino not in known:
                return candidate
        except OSError:
            continue
    return None


def inodes(folder):
    return {p.stat().st_ino for p in Path(folder).rglob("*") if p.is_file()} if Path(folder).is_dir() else set()


def interrupt(setup_win, folder, options="", folder_win=None, how=signal.SIGKILL):
    """Starts a silent install and, as soon as it writes node.exe (the largest file, in the middle
    of its work), kills it (SIGKILL of its Wine process stands in for what taskkill /F, a
    deployment tool's time-out or a logoff does: TerminateProcess, no clean-up) or, with SIGSTOP,
    freezes it. Returns the background process and the installer's pids."""
    known = inodes(folder)
    process = start_install(setup_win, options, folder_win)
    deadline = time.monotonic() + 240
    while process.poll() is None and time.monotonic() < deadline:
        if node_exe_being_written(folder, known):
            pids = setup_pids(setup_win)
            for pid in pids:
                os.kill(pid, how)
            check.true("the installer's process found", pids)
            return process, pids
        time.sleep(0.002)
    check.true("the installer stopped in the middle of writing its files", False, f"exit {process.poll()}")
    return process, []


def kill_mid_install(setup_win, folder, options="", folder_win=None):
    process, _ = interrupt(setup_win, folder, options, folder_win)
    finish(process)
    settle()


def links_scenario():
    """A directory link inside the installation folder that points elsewhere (a directory
    symlink, as Wine cannot make junctions; Windows reports both as reparse points), and the list
    naming a file through it (and, once, entries that try to leave the folder by name or name a
    folder): the in-place upgrade, the upgrade into another folder and the uninstall never touch
    what is outside."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    elsewhere = work / "elders"
    through = [r"link\geheim.txt", r"resources\app\link\geheim.txt"]
    by_name = [r"link", rf"{work_win}\elders\geheim.txt", r"\rovarov-test\elders\geheim.txt",
               r"..\..\rovarov-test\elders\geheim.txt", r"resources\..\..\..\rovarov-test\elders\geheim.txt",
               "C:/rovarov-test/elders/geheim.txt", rf"\\?\{work_win}\elders\geheim.txt",
               "/rovarov-test/elders/geheim.txt", r".\...\geheim.txt", r"link/geheim.txt", r"link\*.txt"]

    def poison(folder, escapes):
        """The user's link, and the list naming what lies behind it."""
        elsewhere.mkdir(exist_ok=True)
        (elsewhere / "geheim.txt").write_text("van de gebruiker")
        for link in [folder / "link", folder / "resources/app/link"]:
            if not link.is_symlink():
                link.symlink_to(elsewhere, target_is_directory=True)
        with open(folder / FILE_LIST, "ab") as listed:
            listed.write("".join(f"{e}\r\n" for e in escapes).encode("utf-16-le"))

    def intact(what):
        check.equal(f"{what}: the file behind the link", (elsewhere / "geheim.txt").read_text()
                    if (elsewhere / "geheim.txt").is_file() else None, "van de gebruiker")
        check.equal(f"{what}: nothing else behind the link", sorted(os.listdir(elsewhere)), ["geheim.txt"])

    check.equal("first install exit status", install(setup), OK)
    poison(ALL_USERS.folder, through)
    check.equal("upgrade in place: exit status", install(newer), OK)
    intact("upgrade in place")
    check_installed("upgrade in place", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage_newer,
                    version=NEWER, extra=["link/", "resources/app/link/"])
    poison(ALL_USERS.folder, through + by_name)
    apps, apps_win = drive_c / "Apps" / args.product, rf"C:\Apps\{args.product}"
    check.equal("upgrade into another folder: exit status", install(newer, folder_win=apps_win), OK)
    intact("upgrade into another folder")
    check.equal("the old folder keeps the user's links only", tree(ALL_USERS.folder),
                ["link/", "resources/", "resources/app/", "resources/app/link/"])
    poison(apps, through)
    uninstall("uninstall", ALL_USERS, apps_win)
    intact("uninstall")
    check.equal("the folder keeps the user's links only", tree(apps),
                ["link/", "resources/", "resources/app/", "resources/app/link/"])
    for folder in [ALL_USERS.folder, apps]:
        (folder / "link").unlink()
        (folder / "resources/app/link").unlink()
        shutil.rmtree(folder)


def interrupted_install_scenario():
    """A first install killed while it writes its files, then run again: it completes the
    installation in place (no nested copy) and the uninstall leaves nothing."""
    setup = copy_setup("stub")
    kill_mid_install(setup, ALL_USERS.folder)
    check.true("the killed install registered nothing", registered(ALL_USERS) is None)
    check.equal("the second run: exit status", install(setup), OK)
    check_installed("the second run", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage)
    uninstall("uninstall", ALL_USERS, ALL_USERS.folder_win)
    check_not_installed("after uninstall", ALL_USERS)


def check_usable(what, scope, folder, stages):
    """What deployment tools and the Start menu need at every moment: the registration's
    uninstaller and the shortcut's program exist, whole (as one of the versions has them)."""
    values = registered(scope) or {}
    quiet = values.get("QuietUninstallString", ("", ""))[1]
    check.true(f"{what}: registered", quiet, str(values))
    check.true(f"{what}: the registered uninstaller exists", (folder / "Uninstall.exe").is_file(), "\n".join(tree(folder)))
    program = folder / args.exe
    check.true(f"{what}: the shortcut's program exists whole", program.is_file() and any(
        filecmp.cmp(program, Path(stage) / args.exe, shallow=False) for stage in stages), "\n".join(tree(folder)))
    check.true(f"{what}: the shortcut exists", scope.shortcut.is_file())


def interrupted_upgrade_scenario():
    """An upgrade killed while it writes the new files: the installation stays registered, its
    uninstaller and its program in place; the registered uninstall removes all of it; run again,
    the upgrade completes."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    folder, folder_win = ALL_USERS.folder, ALL_USERS.folder_win
    for then in ["uninstall", "upgrade again"]:
        check.equal(f"{then}: first install exit status", install(setup), OK)
        kill_mid_install(newer, folder)
        check.equal(f"{then}: the killed upgrade's registration",
                    (registered(ALL_USERS) or {}).get("DisplayVersion"), ("REG_SZ", args.version))
        check_usable(f"{then}: after the killed upgrade", ALL_USERS, folder, [args.stage, args.stage_newer])
        if then == "upgrade again":
            check.equal("upgrade again: exit status", install(newer), OK)
            check_installed("upgrade again", ALL_USERS, folder, folder_win, args.stage_newer, version=NEWER)
        uninstall(f"{then}: uninstall", ALL_USERS, folder_win)
        check_not_installed(f"{then}: after uninstall", ALL_USERS)


def two_at_once_scenario():
    """A second installer (another version, and then the registered uninstaller) started while an
    installer is busy (frozen in the middle of writing its files, so that the two overlap for
    sure): it refuses with exit code 8 and changes nothing; the first then completes."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    folder, folder_win = ALL_USERS.folder, ALL_USERS.folder_win
    for second in ["installer", "uninstaller"]:
        first = setup if second == "installer" else newer
        if second == "uninstaller":
            check.equal("an installation to upgrade: exit status", install(setup), OK)
        process, pids = interrupt(first, folder, how=signal.SIGSTOP)
        try:
            before = snapshot(drive_c / "Program Files")
            if second == "installer":
                status, _ = run_batch("second", install_line(newer), STUB_ENV, wait_for_all=False)
            else:
                status, _ = run_batch("second", rf'"{folder_win}\Uninstall.exe" /S _?={folder_win}',
                                      wait_for_all=False)
            check.equal(f"a second {second} during an install: exit status", status, OTHER_SETUP)
            check.true(f"a second {second} during an install changes nothing",
                       snapshot(drive_c / "Program Files") == before)
        finally:
            for pid in pids:
                os.kill(pid, signal.SIGCONT)
        check.equal(f"{second}: the first installer's exit status", finish(process)[0], OK)
        settle()
        check_installed(f"{second}: the first install", ALL_USERS, folder, folder_win,
                        args.stage if first == setup else args.stage_newer,
                        version=args.version if first == setup else NEWER)
        uninstall(f"{second}: uninstall", ALL_USERS, folder_win)
        check_not_installed(f"{second}: after uninstall", ALL_USERS)


def copied_folder_scenario():
    """The uninstaller of a copy of the installation folder (a backup) removes that copy and
    leaves the installation, its registration and its shortcut alone."""
    setup = copy_setup("stub")
    check.equal("install exit status", install(setup), OK)
    backup, backup_win = drive_c / "Backup" / args.product, rf"C:\Backup\{args.product}"
    shutil.copytree(ALL_USERS.folder, backup, symlinks=True)
    status, _ = run_batch("uninstall-copy", rf'"{backup_win}\Uninstall.exe" /S')
    check.equal("the copy's uninstaller: exit status", status, OK)
    check.true("the copy is removed", not backup.exists(), "\n".join(tree(backup)))
    check_installed("the installation after the copy's uninstall", ALL_USERS, ALL_USERS.folder,
                    ALL_USERS.folder_win, args.stage)
    uninstall("uninstall", ALL_USERS, ALL_USERS.folder_win)
    check_not_installed("after uninstall", ALL_USERS)
    shutil.rmtree(drive_c / "Backup", ignore_errors=True)


def immutable(folder, on):
    """Makes every file and folder below folder read-only (the Windows read-only attribute, as
    Wine shows files without write permission) and, for root, whom neither stops, immutable, so
    that writing, renaming and deleting are refused as Windows refuses them for read-only files
    (ERROR_ACCESS_DENIED)."""
    paths = [folder, *Path(folder).rglob("*")]
    if not on and os.geteuid() == 0:
        subprocess.run(["chattr", "-R", "-i", str(folder)], check=True)
    for path in paths:
        path.chmod((path.stat().st_mode & ~0o222) if on else (path.stat().st_mode | 0o200))
    if on and os.geteuid() == 0:
        subprocess.run(["chattr", "-R", "+i", str(folder)], check=True)


def limit_file_size(size):
    """For the Wine process started with it: no file beyond size bytes, as on a drive that is
    full (writing beyond fails; SIGXFSZ ignored, so that the write fails instead of the process)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def read_only_and_full_scenario():
    """Exit codes that say what happened: a read-only installation gives 7 (access denied) on
    upgrade and uninstall, not 2 (in use), and changes nothing; a drive that fills up during an
    install or an upgrade gives 7 and leaves the previous state, without empty folders."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    folder, folder_win = ALL_USERS.folder, ALL_USERS.folder_win
    # Smaller than node.exe and more than any other file: the installer's own, Wine's.
    limit = limit_file_size((Path(args.stage) / "resources/node/node.exe").stat().st_size // 2)
    check.equal("install on a full drive: exit status", install(setup, preexec_fn=limit), WRITE_FAILED)
    check_not_installed("after the install on a full drive", ALL_USERS)
    check.equal("install: exit status", install(setup), OK)
    before = snapshot(drive_c / "Program Files")
    check.equal("upgrade on a full drive: exit status", install(newer, preexec_fn=limit), WRITE_FAILED)
    check.true("the upgrade on a full drive changes nothing", snapshot(drive_c / "Program Files") == before)
    check.equal("what is left after the upgrade on a full drive", tree(folder), own_files(args.stage))
    immutable(folder, True)
    try:
        check.equal("upgrade of a read-only installation: exit status", install(newer), WRITE_FAILED)
        status, _ = run_batch("uninstall-read-only", rf'"{folder_win}\Uninstall.exe" /S _?={folder_win}')
        check.equal("uninstall of a read-only installation: exit status", status, WRITE_FAILED)
    finally:
        immutable(folder, False)
    check.true("read-only: nothing changed", snapshot(drive_c / "Program Files") == before)
    check_installed("after the read-only attempts", ALL_USERS, folder, folder_win, args.stage)
    uninstall("uninstall", ALL_USERS, folder_win)
    check_not_installed("after uninstall", ALL_USERS)


def both_scopes_scenario():
    """A per-user install, then one for all users as a deployment tool runs it as SYSTEM, whose
    HKCU is not the user's: both copies stay, each with one entry in its scope and its shortcut.
    The user's installer (/CURRENTUSER) then updates the user's copy and the deployment tool the
    one for all users, neither touching the other; each uninstalls on its own."""
    setup, newer = copy_setup("stub"), copy_setup("newer")
    saved, saved_win = work / "user-key.reg", rf"{work_win}\user-key.reg"

    def as_system(setup_win):
        """Wine runs everything as the one user: the user's registration goes out of sight (exported,
        removed, imported again) while the install for all users runs, as it is for SYSTEM."""
        check.equal("the user's registration exported", wine("reg", "export", CURRENT_USER.key, saved_win, "/y")[0], 0)
        wine("reg", "delete", CURRENT_USER.key, "/f")
        try:
            return install(setup_win, "/ALLUSERS")
        finally:
            check.equal("the user's registration imported", wine("reg", "import", saved_win)[0], 0)
            saved.unlink()

    def both(what, user_stage, user_version, machine_stage, machine_version):
        check_installed(f"{what}: the user's copy", CURRENT_USER, CURRENT_USER.folder, CURRENT_USER.folder_win,
                        user_stage, version=user_version, alone=False)
        check_installed(f"{what}: the copy for all users", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win,
                        machine_stage, version=machine_version, alone=False)

    check.equal("per-user install: exit status", install(setup, "/CURRENTUSER"), OK)
    check.equal("install for all users as SYSTEM: exit status", as_system(setup), OK)
    both("both installed", args.stage, args.version, args.stage, args.version)
    check.equal("the user's update: exit status", install(newer, "/CURRENTUSER"), OK)
    both("the user's update", args.stage_newer, NEWER, args.stage, args.version)
    check.equal("the deployment tool's update: exit status", as_system(newer), OK)
    both("the deployment tool's update", args.stage_newer, NEWER, args.stage_newer, NEWER)
    uninstall("the user's uninstall", CURRENT_USER, CURRENT_USER.folder_win)
    check_not_installed("after the user's uninstall", CURRENT_USER)
    check_installed("after the user's uninstall", ALL_USERS, ALL_USERS.folder, ALL_USERS.folder_win, args.stage_newer,
                    version=NEWER)
    uninstall("uninstall for all users", ALL_USERS, ALL_USERS.folder_win)
    check_not_installed("after uninstall", ALL_USERS)


reset()
try:
    {"reinstall": reinstall_scenario, "running": while_running, "foreign-folder": foreign_folder_scenario,
     "unusable-folder": unusable_folder_scenario, "locked-file": locked_file_scenario,
     "scopes-and-folders": scopes_and_folders_scenario, "downgrade": downgrade_scenario,
     "links": links_scenario, "interrupted-install": interrupted_install_scenario,
     "interrupted-upgrade": interrupted_upgrade_scenario, "two-at-once": two_at_once_scenario,
     "copied-folder": copied_folder_scenario, "read-only-and-full": read_only_and_full_scenario,
     "both-scopes": both_scopes_scenario,
     }.get(args.scenario, webview2_scenario)()
    # Wine's menu builder wrote into the prefix, and nothing into the developer's own folders.
    check.equal("the user's own menu folders unchanged", listing(own_menus), menus_before)
finally:
    if check.failures:
        for log in sorted(logs.glob("*.log")):
            print(f"--- {log.name}\n{log.read_text(errors='replace')[-2000:]}")
    reset()
check.finish()
