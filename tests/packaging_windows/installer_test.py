"""Installs the built installer silently under Wine into a folder with spaces, checks the layout,
the Start-menu shortcut, the uninstall registration and the WebView2 step, then runs the
registered quiet uninstall and checks that nothing is left. Each scenario is one WebView2
situation (or an installation again over an older one, or a signed installer); SCENARIOS lists them.
  installer_test.py <scenario> --prefix DIR --tools DIR --stage DIR --stage-plain DIR --setup-stub EXE
                    --setup-plain EXE --setup-signed EXE --stage-signed DIR --certificate PEM
                    --osslsigncode TOOL --program EXE --engine DIR --product NAME --company NAME
                    --version TEXT --exe NAME"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from checks import SKIP, Checks

WEBVIEW2_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MACHINE = rf"HKLM\SOFTWARE\WOW6432Node\{WEBVIEW2_CLIENT}"
USER = rf"HKCU\Software\{WEBVIEW2_CLIENT}"
INSTALLED = "120.0.2210.91"

# scenario: (installer, pv values to register, stand-in's exit status, installs, bootstrapper runs)
SCENARIOS = {
    "no-runtime": ("stub", [], 0, 1, 1),
    "machine-runtime": ("stub", [(MACHINE, INSTALLED)], 0, 1, 0),
    "machine-runtime-empty": ("stub", [(MACHINE, "")], 0, 1, 1),
    "machine-runtime-zero": ("stub", [(MACHINE, "0.0.0.0")], 0, 1, 1),
    "user-runtime": ("stub", [(USER, INSTALLED)], 0, 1, 0),
    "user-runtime-zero": ("stub", [(USER, "0.0.0.0")], 0, 1, 1),
    # The program reports a missing runtime itself, so the install still completes.
    "bootstrapper-fails": ("stub", [], 5, 1, 1),
    "no-bootstrapper": ("plain", [], 0, 1, 0),
    # Installing again over an installation whose resources hold a file the new one lacks.
    "reinstall": ("stub", [], 0, 2, 2),
    # Signed with a throwaway certificate: the same install, and the signatures checked.
    "signed": ("signed", [], 0, 1, 1),
    # The installed program running (against the test engine): installing again and
    # uninstalling end with exit code 2 and change nothing; once it is closed, both work.
    "running": ("stub", [], 0, 1, 1),
}

parser = argparse.ArgumentParser()
parser.add_argument("scenario", choices=SCENARIOS)
for option in ["prefix", "tools", "stage", "stage-plain", "setup-stub", "setup-plain", "setup-signed", "stage-signed",
               "certificate", "osslsigncode", "program", "engine", "product", "company", "version", "exe"]:
    parser.add_argument(f"--{option}", required=True)
args = parser.parse_args()
installer, presets, stub_status, installs, runs = SCENARIOS[args.scenario]
check = Checks()
if args.scenario == "running" and not Path(args.program).is_file():
    print(f"SKIP: {args.program} is not built")
    sys.exit(SKIP)

prefix = Path(args.prefix).resolve()
# A UTF-8 locale whatever the caller has (see tools/wine-run).
env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH="win64", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
subprocess.run([Path(args.tools) / "wine-prefix.sh", prefix], env=env, check=True)

drive_c = prefix / "drive_c"
work, work_win = drive_c / "rovarov-test", r"C:\rovarov-test"
instdir, instdir_win = drive_c / "Program Files" / args.product, rf"C:\Program Files\{args.product}"
shortcut = drive_c / "ProgramData/Microsoft/Windows/Start Menu/Programs" / f"{args.product}.lnk"
uninstall_key = rf"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{args.product}"
bootstrapper_log, bootstrapper_log_win = work / "bootstrapper.log", rf"{work_win}\bootstrapper.log"
logs = prefix.parent / f"wine-logs-{args.scenario}"
shutil.rmtree(logs, ignore_errors=True)
logs.mkdir()
calls = 0


def wine(*command, extra_env=None, bound=300):
    """Runs a Windows program with its output in a file: the wineserver and services it may start
    keep its descriptors, and must not hold the test runner's pipe open."""
    global calls
    calls += 1
    log = logs / f"{calls:02}-{command[0]}.log"
    with open(log, "wb") as out:
        status = subprocess.run(["timeout", "--kill-after=10", str(bound), "wine", *command],
                                env=dict(env, **(extra_env or {})), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT).returncode
    return status, log.read_text(errors="replace")


def settle():
    """Waits until every program in the prefix has ended (uninstallers return at once)."""
    subprocess.run(["timeout", "300", "wineserver", "-w"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_batch(name, line, extra_env=None, wait_for_all=True):
    """Runs one Windows command line through cmd, free of Unix argument quoting."""
    (work / f"{name}.bat").write_bytes(f"@echo off\r\n{line}\r\nexit /b %ERRORLEVEL%\r\n".encode())
    status, output = wine("cmd", "/c", rf"{work_win}\{name}.bat", extra_env=extra_env)
    if wait_for_all:
        settle()
    return status, output


def registry_values(key):
    status, output = wine("reg", "query", key)
    values = {}
    for line in output.splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = (m.group(2), m.group(3))
    return status, values


def reset():
    """Leaves the prefix as before any install: no leftovers of an earlier failed run."""
    settle()
    for key in [uninstall_key, MACHINE, USER]:
        wine("reg", "delete", key, "/f")
    shutil.rmtree(instdir, ignore_errors=True)
    shortcut.unlink(missing_ok=True)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)


def tree(root):
    return sorted(str(p.relative_to(root)) + ("/" if p.is_dir() else "") for p in root.rglob("*"))


def snapshot():
    """What a run that changes nothing leaves as it was: every installed file with its bytes and
    time, the shortcut, the uninstall registration."""
    files = {str(p.relative_to(instdir)): (p.stat().st_mtime_ns, p.read_bytes()) for p in instdir.rglob("*") if p.is_file()}
    link = (shortcut.stat().st_mtime_ns, shortcut.read_bytes()) if shortcut.is_file() else None
    return files, link, registry_values(uninstall_key)


def while_running(setup_win):
    """Starts the installed program and tries to install over it and to uninstall it."""
    engine_log = work / "engine.log"
    with open(logs / "program.log", "wb") as out:
        program = subprocess.Popen(["timeout", "--kill-after=10", "600", "wine", rf"{instdir_win}\{args.exe}"],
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
        before = snapshot()
        status, output = run_batch("install-running", rf'"{setup_win}" /S /D={instdir_win}', wait_for_all=False)
        check.equal("silent install over the running program: exit status", status, 2)
        check.true("silent install over the running program changes nothing", snapshot() == before)
        # In place (_?=), so that the uninstaller itself reports; the registered command line
        # hands over to a copy of itself and returns 0 at once.
        status, output = run_batch("uninstall-running", rf'"{instdir_win}\Uninstall.exe" /S _?={instdir_win}',
                                   wait_for_all=False)
        check.equal("silent uninstall of the running program: exit status", status, 2)
        check.true("silent uninstall of the running program changes nothing", snapshot() == before)

        # Closed as a user would (taskkill without /F asks its windows to close).
        wine("taskkill", "/im", args.exe)
        try:
            check.equal("the program's exit status after closing", program.wait(timeout=120), 0)
        except subprocess.TimeoutExpired:
            check.true("the program ends when asked to close", False)
        settle()
        status, output = run_batch("install-closed", rf'"{setup_win}" /S /D={instdir_win}')
        check.equal("silent install once the program is closed: exit status", status, 0)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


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


reset()
try:
    for key, value in presets:
        status, output = wine("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", value, "/f")
        check.equal(f"registering pv {value!r} under {key}", status, 0)
    setup = Path({"stub": args.setup_stub, "plain": args.setup_plain, "signed": args.setup_signed}[installer])
    shutil.copy(setup, work / "setup.exe")

    for install in range(installs):
        if install:
            (instdir / "resources" / "app" / "left-from-older-version.js").write_text("")
        # /D= must come last and unquoted.
        status, output = run_batch("install", rf'"{work_win}\setup.exe" /S /D={instdir_win}',
                                   {"ROVAROV_STUB_BOOTSTRAPPER_LOG": bootstrapper_log_win,
                                    "ROVAROV_STUB_BOOTSTRAPPER_EXIT": str(stub_status)})
        check.equal(f"silent install {install + 1} exit status", status, 0)
    if args.scenario == "running":
        while_running(rf"{work_win}\setup.exe")

    # Layout: the staged files exactly, plus the uninstaller.
    # Compared with the folder the installer was made from.
    stage = Path({"stub": args.stage, "plain": args.stage_plain, "signed": args.stage_signed}[installer])
    check.equal("installed files", tree(instdir) if instdir.is_dir() else [], sorted(tree(stage) + ["Uninstall.exe"]))
    for relative in [args.exe, r"resources/node/node.exe", r"resources/app/server.js"]:
        check.true(f"{relative} installed", (instdir / relative).is_file())
    for path in stage.rglob("*"):
        installed = instdir / path.relative_to(stage)
        if path.is_file() and installed.is_file():
            check.true(f"{path.relative_to(stage)} installed unchanged", filecmp.cmp(path, installed, shallow=False))

    check.true("Start-menu shortcut exists", shortcut.is_file(), str(shortcut))
    if shortcut.is_file():
        link = shortcut.read_bytes()
        target = rf"{instdir_win}\{args.exe}"
        check.true("shortcut points at the program", target.encode() in link or target.encode("utf-16-le") in link, target)

    status, values = registry_values(uninstall_key)
    check.equal("uninstall key readable", status, 0)
    size = values.pop("EstimatedSize", ("", "0"))
    uninstaller = rf'"{instdir_win}\Uninstall.exe"'
    check.equal("uninstall registration", values, {
        "DisplayName": ("REG_SZ", args.product),
        "DisplayVersion": ("REG_SZ", args.version),
        "Publisher": ("REG_SZ", args.company),
        "DisplayIcon": ("REG_SZ", rf"{instdir_win}\{args.exe}"),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S"),
        "InstallLocation": ("REG_SZ", instdir_win),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    })
    kib = sum(p.stat().st_size for p in instdir.rglob("*") if p.is_file()) / 1024 if instdir.is_dir() else 0
    check.equal("EstimatedSize type", size[0], "REG_DWORD")
    estimated = int(size[1], 16) if size[1].startswith("0x") else 0
    check.true("EstimatedSize is the installed size in KiB", abs(estimated - kib) <= kib * 0.02 + 8,
               f"{estimated} KiB registered, {kib:.0f} KiB installed")

    # The WebView2 step: run silently from the plug-ins folder only when no runtime is registered.
    lines = bootstrapper_log.read_text().splitlines() if bootstrapper_log.exists() else []
    print("bootstrapper command lines:", lines)
    check.equal("bootstrapper runs", len(lines), runs)
    pattern = r'^"([A-Z]:\\.+\\ns[^\\]*\.tmp)\\MicrosoftEdgeWebview2Setup\.exe" /silent /install$'
    for line in lines:
        m = re.match(pattern, line)
        check.true("bootstrapper command line", m, line)
        if m:
            plugins = drive_c / m.group(1)[3:].replace("\\", "/")
            check.true("plug-ins folder removed after install", not plugins.exists(), str(plugins))

    if installer == "signed":
        check_signatures([setup, instdir / args.exe, instdir / "Uninstall.exe"])

    # Uninstall as Windows does: the registered quiet command line.
    quiet = values.get("QuietUninstallString", ("", f"{uninstaller} /S"))[1]
    status, output = run_batch("uninstall", quiet)
    check.equal("silent uninstall exit status", status, 0)
    check.true("installation folder removed", not instdir.exists(), "\n".join(tree(instdir)) if instdir.exists() else "")
    check.true("Start-menu shortcut removed", not shortcut.exists())
    status, values = registry_values(uninstall_key)
    check.true("uninstall key removed", status != 0, str(values))
finally:
    if check.failures:
        for log in sorted(logs.glob("*.log")):
            print(f"--- {log.name}\n{log.read_text(errors='replace')[-2000:]}")
    reset()
check.finish()
