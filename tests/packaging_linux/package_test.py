#!/usr/bin/env python3
"""The Debian package as a user gets it (run as root on a display of its own, tools/with-display).

    package_test.py --build DIR --tools DIR --source DIR --package NAME --version V
                    --identifier ID --product NAME

Builds the package with the build's `package` target, looks inside it, runs lintian, installs it
with dpkg, starts the program the way its desktop entry does, closes its window, and purges the
package again. Whatever happens, the package is purged and the program ended at the end.
"""
import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
from xml.etree import ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import desktop  # noqa: E402
import processes  # noqa: E402

WAIT = 120  # generous bound for a cold web engine on a busy machine
SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*command, timeout=600, ok=True, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=timeout, **kwargs)
    if ok and result.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def installed(package):
    status = run("dpkg-query", "-W", "-f=${Status}", package, ok=False).stdout
    return "installed" in status.split()


def processes_under(folder):
    return processes.matching(lambda cmdline: cmdline.startswith(str(folder)))


def png_size(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    return struct.unpack(">II", data[16:24])


def elf_sections(path):
    return run("readelf", "-S", "-W", path).stdout


class PackageTest:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build)
        self.name = args.package
        self.prefix = Path("/opt") / self.name
        self.exe = self.prefix / self.name
        self.arch = run("dpkg", "--print-architecture").stdout.strip()
        self.deb = self.build / f"{self.name}_{args.version}_{self.arch}.deb"
        self.temp = Path(tempfile.mkdtemp(prefix="rovarov package "))
        self.process = None
        self.passed = 0

    def step(self, what, function):
        print(f"--- {what}", flush=True)
        function()
        self.passed += 1
        print(f"ok: {what}", flush=True)

    # --- the package file -----------------------------------------------------------------------

    def build_package(self):
        self.deb.unlink(missing_ok=True)
        result = run("cmake", "--build", self.build, "--target", "package", timeout=1500, ok=False)
        print(result.stdout[-3000:], result.stderr[-3000:])
        check(result.returncode == 0, "the package target failed")
        check(self.deb.is_file(), f"no {self.deb.name} in {self.build}")
        print(f"{self.deb.name}: {self.deb.stat().st_size} bytes")

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def control_fields(self):
        print(run("dpkg-deb", "-I", self.deb).stdout)
        check(self.field("Package") == self.name, "Package")
        check(self.field("Version") == self.args.version, "Version")
        check(self.field("Architecture") == self.arch, "Architecture")
        check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[a-z]+>", self.field("Maintainer")), "Maintainer")
        check(self.field("Section") and self.field("Priority") == "optional", "Section and Priority")
        check(self.field("Installed-Size").isdigit(), "Installed-Size")
        # Computed from what the binaries link, so it names the web engine the executable needs
        # and never a Node.js package: the runtime is inside.
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        for library in ("libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0"):
            check(library in depends, f"Depends lacks {library}: {depends}")
        check(not [d for d in depends if "node" in d], f"Depends names Node.js: {depends}")
        for helper in ("bubblewrap", "xdg-dbus-proxy"):
            check(helper in depends, f"Depends lacks the sandbox's {helper}: {depends}")
        # What H.264, AAC and HLS need in the engine, also where apt leaves recommends out.
        for plugins in ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad"):
            check(plugins in depends, f"Depends lacks the media's {plugins}: {depends}")
        description = self.field("Description").splitlines()
        check(len(description) >= 2 and description[0] and all(len(l) <= 80 for l in description),
              f"Description: {description}")

    def members(self):
        tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(self.deb)], capture_output=True,
                                   check=True, timeout=300).stdout
        archive = tarfile.open(fileobj=io.BytesIO(tar_bytes))
        return {"/" + m.name.lstrip("./").rstrip("/"): m for m in archive.getmembers() if m.name not in ("./", ".")}, archive

    def expected_icons(self):
        """Every size the icons folder has, as the hicolor theme names it."""
        icons = Path(self.args.source) / "host" / "icons"
        sizes = set()
        for png in list(icons.glob("png/*.png")) + list(icons.glob("*.png")):
            m = re.fullmatch(r"(\d+)(?:x(\d+))?", png.stem)
            if m and (m.group(2) is None or m.group(1) == m.group(2)):
                sizes.add(int(m.group(1)))
        paths = {f"/usr/share/icons/hicolor/{s}x{s}/apps/{self.args.identifier}.png" for s in sizes}
        if (icons / "icon.svg").exists():
            paths.add(f"/usr/share/icons/hicolor/scalable/apps/{self.args.identifier}.svg")
        return paths

    def contents(self):
        members, archive = self.members()
        print("\n".join(f"{m.mode:04o} {m.uname}/{m.gname} {p}" for p, m in sorted(members.items())
                        if "/resources/app/" not in p))
        for path, m in members.items():
            check((m.uid, m.gid, m.uname, m.gname) == (0, 0, "root", "root"), f"{path} not owned by root")
            check(path.startswith((str(self.prefix), "/usr/bin/", "/usr/share/")) or path in ("/opt", "/usr", "/usr/bin", "/usr/share"),
                  f"{path} is outside the package's places")
            if m.isdir():
                check(m.mode == 0o755, f"{path} has mode {m.mode:o}")
            elif m.isfile():
                executable = path in (str(self.exe), str(self.prefix / "resources/node/node"))
                check(m.mode == (0o755 if executable else 0o644), f"{path} has mode {m.mode:o}")
            else:
                check(m.issym(), f"{path} is neither file, folder nor link")

        link = members.get(f"/usr/bin/{self.name}")
        check(link is not None and link.issym() and link.linkname == str(self.exe),
              f"/usr/bin/{self.name} should link to {self.exe}")
        wanted = {f"/usr/share/applications/{self.args.identifier}.desktop",
                  f"/usr/share/doc/{self.name}/copyright", f"/usr/share/doc/{self.name}/changelog.gz",
                  f"/usr/share/man/man1/{self.name}.1.gz", f"/usr/share/lintian/overrides/{self.name}",
                  f"/usr/share/metainfo/{self.args.identifier}.metainfo.xml",
                  str(self.prefix / "resources/app/server.js")} | self.expected_icons()
        missing = sorted(p for p in wanted if p not in members or not members[p].isfile())
        check(not missing, f"missing from the package: {missing}")
        icons = sorted(p for p in members if p.startswith("/usr/share/icons/") and members[p].isfile())
        check(set(icons) == self.expected_icons(), f"icons {icons}")
        for path in icons:
            if path.endswith(".png"):
                size = int(path.split("/")[5].split("x")[0])
                actual = png_size(archive.extractfile(members[path]).read())
                check(actual == (size, size), f"{path} is {actual[0]}x{actual[1]}")

        # The installation folder in the package is the one `cmake --install --prefix` lays out,
        # and that one still holds only the program and its resources (under DESTDIR, so that
        # anything installed to an absolute place would show instead of landing on this machine).
        destdir = self.temp / "destdir"
        run("cmake", "--install", self.build, "--prefix", "/plain", env=dict(os.environ, DESTDIR=str(destdir)))
        plain = destdir / "plain"
        outside = [str(p) for p in destdir.rglob("*") if p != plain and plain not in p.parents]
        check(not outside, f"cmake --install wrote outside its prefix: {outside}")
        laid_out = {"/" + str(p.relative_to(plain)) for p in plain.rglob("*")}
        check({"/" + self.name, "/resources", "/web-process"} == {p for p in laid_out if p.count("/") == 1},
              f"cmake --install laid out {sorted(laid_out)}")
        packaged = {p[len(str(self.prefix)):] for p in members if p.startswith(str(self.prefix) + "/")}
        check(packaged == laid_out, f"the package's {self.prefix} differs from cmake --install: "
                                    f"{sorted(packaged ^ laid_out)}")
        for relative in laid_out:
            source = plain / relative.lstrip("/")
            member = members[str(self.prefix) + relative]
            if source.is_file() and not relative.endswith(("/" + self.name, "/node", ".so")):
                data = archive.extractfile(member).read()
                check(hashlib.sha256(data).digest() == hashlib.sha256(source.read_bytes()).digest(),
                      f"{relative} differs from the installed one")

    def unpacked(self):
        """The files themselves: stripped binaries, a valid desktop entry, the changelog."""
        root = self.temp / "unpacked"
        run("dpkg-deb", "-x", self.deb, root)
        for binary in (self.exe, self.prefix / "resources/node/node", self.prefix / "web-process/first-frame.so"):
            sections = elf_sections(root / binary.relative_to("/"))
            check(not re.search(r"\] \.(symtab|debug_\w+|comment) ", sections), f"{binary} is not stripped")
        entry_file = root / f"usr/share/applications/{self.args.identifier}.desktop"
        result = run("desktop-file-validate", entry_file, ok=False)
        check(result.returncode == 0 and not result.stdout.strip(), f"desktop-file-validate: {result.stdout}")
        entry = dict(line.split("=", 1) for line in entry_file.read_text(encoding="utf-8").splitlines() if "=" in line)
        print(entry)
        check(entry.get("Name") == self.args.product, "Name")
        check(entry.get("Exec") == self.name and (root / "usr/bin" / self.name).is_symlink(),
              "Exec is not the command the package puts on PATH")
        check(entry.get("Icon") == self.args.identifier and entry.get("StartupWMClass") == self.args.identifier,
              "Icon and StartupWMClass should be the identifier")
        check(entry.get("Terminal") == "false", "Terminal")
        self.entry = entry
        self.metainfo(root)
        changelog = gzip.decompress((root / f"usr/share/doc/{self.name}/changelog.gz").read_bytes()).decode()
        check(changelog.startswith(f"{self.name} ({self.args.version}) "), f"changelog starts {changelog[:60]!r}")

    def metainfo(self, root):
        """The AppStream record software centres list: valid, and naming this package's entry."""
        path = root / f"usr/share/metainfo/{self.args.identifier}.metainfo.xml"
        result = run("appstreamcli", "validate", "--no-net", "--pedantic", path, ok=False)
        print(result.stdout, result.stderr)
        check(result.returncode == 0, "appstreamcli validate failed")
        component = ElementTree.parse(path).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"

        def texts(tag):
            return {e.get(lang, "en"): (e.text or "").strip() for e in component.findall(tag)}

        check(component.get("type") == "desktop-application", f"component type {component.get('type')}")
        check(component.findtext("id") == self.args.identifier, f"id {component.findtext('id')}")
        launchables = [(e.get("type"), e.text) for e in component.findall("launchable")]
        check(launchables == [("desktop-id", f"{self.args.identifier}.desktop")], f"launchable {launchables}")
        check(texts("name") == {"en": self.args.product, "nl": self.args.product}, f"name {texts('name')}")
        summaries = texts("summary")
        check(set(summaries) == {"en", "nl"} and summaries["en"] != summaries["nl"] and all(summaries.values()),
              f"summary {summaries}")
        paragraphs = component.findall("description/p")
        check({p.get(lang, "en") for p in paragraphs} == {"en", "nl"}, "description in English and Dutch")
        check(component.find("content_rating") is not None, "no content rating")
        releases = [r.get("version") for r in component.findall("releases/release")]
        check(releases == [self.args.version], f"releases {releases}")
        check(component.findtext("provides/binary") == self.name, "provides the command")

    def lintian(self):
        result = run("lintian", "--tag-display-limit", "0", "--display-info", self.deb,
                     timeout=900, ok=False)
        print(result.stdout, result.stderr)
        tags = result.stdout.splitlines()
        errors = [t for t in tags if t.startswith(("E:", "W:"))]
        check(not errors, "lintian errors or warnings:\n" + "\n".join(errors))
        # An override that no longer matches anything has gone stale.
        stale = [t for t in tags if "unused-override" in t or "mismatched-override" in t]
        check(not stale, "stale lintian overrides:\n" + "\n".join(stale))
        check(result.returncode == 0, f"lintian exited {result.returncode}")

    # --- installed on this machine --------------------------------------------------------------

    def purge_if_installed(self):
        if installed(self.name):
            run("dpkg", "--purge", self.name, timeout=600)

    def install(self):
        self.purge_if_installed()
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        if run("dpkg", "-i", self.deb, ok=False, env=env, timeout=900).returncode != 0:
            # Libraries the package depends on that this machine lacks.
            run("apt-get", "-f", "install", "-y", env=env, timeout=1200)
        check(installed(self.name), "dpkg did not install the package")
        self.files = [line for line in run("dpkg", "-L", self.name).stdout.splitlines() if line not in ("/.", "")]
        check(str(self.exe) in self.files, f"dpkg -L lacks {self.exe}")
        check(os.path.realpath(f"/usr/bin/{self.name}") == str(self.exe), "the /usr/bin link")

    def start_program(self):
        home = self.temp / "home"
        data = home / "data"
        # Private folders, so the run leaves nothing in the real home and reads nothing from it.
        env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(data), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_CONFIG_HOME=str(home / "config"), PATH="/usr/bin:/bin")
        home.mkdir()
        # As a launcher does: the desktop entry's Exec, looked up on PATH.
        command = shutil.which(self.entry["Exec"], path=env["PATH"])
        check(command == f"/usr/bin/{self.name}", f"{self.entry['Exec']} is found as {command}")
        self.process = subprocess.Popen([command], env=env, cwd="/")
        window = desktop.wait_until(desktop.find_window, WAIT, what="the main window")

        lines = desktop.wait_until(lambda: len(desktop.log_lines(data)) >= 2 and desktop.log_lines(data),
                                   WAIT, what="the start-up log")
        print("\n".join(lines))
        check(lines[0].endswith(f" }} resources: {self.prefix}/resources"), lines[0])
        check(re.search(r" \} lokale server op poort \d+$", lines[1]), lines[1])
        desktop.wait_until(lambda: desktop.shows_interface(desktop.capture(window)), WAIT, interval=0.5,
                           what="the TV interface")
        check(processes_under(self.prefix / "resources/node/node"), "no server from the installed runtime")
        # The window's class is what the desktop entry tells the shell to match.
        wm_class = run("xprop", "-id", window.id, "WM_CLASS").stdout
        check(f'"{self.entry["StartupWMClass"]}"' in wm_class, f"window class {wm_class}")

        desktop.close(window, self.args.tools)
        status = self.process.wait(timeout=WAIT)
        check(status == 0, f"exit status {status}")
        desktop.wait_until(lambda: not processes_under(self.prefix), WAIT, what="the server to end")

    def purge(self):
        run("dpkg", "--purge", self.name, timeout=600)
        check(not installed(self.name), "still installed after purge")
        check(not self.prefix.exists(), f"{self.prefix} is left after purge")
        left = []
        for path in self.files:
            if os.path.lexists(path):
                # Only folders that other packages own or fill may stay (our own files in them
                # are checked by themselves).
                shared = os.path.isdir(path) and not os.path.islink(path) and (
                    run("dpkg-query", "-S", path, ok=False).returncode == 0 or any(os.scandir(path)))
                if not shared:
                    left.append(path)
        check(not left, f"left after purge: {left}")

    # --- whatever happened ----------------------------------------------------------------------

    def clean_up(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in processes_under(self.prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if os.geteuid() == 0 and installed(self.name):
            run("dpkg", "--purge", self.name, ok=False, timeout=600)
        shutil.rmtree(self.temp, ignore_errors=True)

    def main(self):
        try:
            self.step("the package target writes the package", self.build_package)
            self.step("control fields, Depends from the binaries", self.control_fields)
            self.step("layout, owners and modes", self.contents)
            self.step("stripped binaries, desktop entry, changelog", self.unpacked)
            self.step("lintian", self.lintian)
            if os.geteuid() != 0:
                print("SKIP: installing with dpkg needs root")
                return SKIP
            self.step("dpkg installs it", self.install)
            self.step("the installed program shows the interface and closes", self.start_program)
            self.step("dpkg --purge removes every file of it", self.purge)
        except (Failure, TimeoutError, subprocess.SubprocessError) as error:
            print(f"FAILED after {self.passed} good steps: {error}", flush=True)
            return 1
        finally:
            self.clean_up()
        print(f"all {self.passed} steps good")
        return 0


def main():
    parser = argparse.ArgumentParser()
    for option in ("build", "tools", "source", "package", "version", "identifier", "product"):
        parser.add_argument("--" + option, required=True)
    # An interrupted or timed-out run still cleans up (the finally above).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return PackageTest(parser.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
