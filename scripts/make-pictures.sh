#!/usr/bin/env bash
# Makes the README's pictures from the real window under a virtual display, with the run
# command's machinery (tools/desktop.py): docs/splash.png (a server that never answers, so the
# splash page stays), docs/error.png (no Node.js runtime: the Dutch reason) and
# docs/interface.png (the TV interface). Builds first, like scripts/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run

cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target rovarov-tv x11_close

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install build/linux --prefix "$work/install" >/dev/null

# One installation folder per picture. The executable is a real copy (it finds resources/
# beside its resolved path); the runtime is linked, it is large.
for picture in splash error interface; do
  mkdir -p "$work/$picture/resources/node"
  cp "$work/install/rovarov-tv" "$work/$picture/"
  cp -r "$work/install/web-process" "$work/$picture/"
  cp -r "$work/install/resources/app" "$work/$picture/resources/"
  ln -s "$work/install/resources/node/node" "$work/$picture/resources/node/node"
done
cp tests/fixtures/servers/unresponsive.js "$work/splash/resources/app/server.js"
rm "$work/error/resources/node/node"

tools/with-display python3 - "$work" build/linux/tools <<'EOF'
import os, subprocess, sys, time
from pathlib import Path
sys.path.insert(0, "tools")
import desktop

work, tools = Path(sys.argv[1]), sys.argv[2]
looks = {"splash": desktop.shows_splash, "error": desktop.shows_error, "interface": desktop.shows_interface}
for picture, looks_right in looks.items():
    env = dict(os.environ, XDG_DATA_HOME=str(work / f"data-{picture}"))
    process = subprocess.Popen([str(work / picture / "rovarov-tv")], env=env)
    try:
        window = desktop.wait_until(desktop.find_window, 120, what="the main window")
        desktop.wait_until(lambda: looks_right(desktop.capture(window)), 120, interval=0.5, what=f"the {picture}")
        time.sleep(0.5)  # let the last frame settle
        desktop.save(window, work / f"{picture}.png")
        desktop.close(window, tools)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
EOF

# Small enough for a README: 800 px wide, 256 colours, no metadata.
mkdir -p docs
for picture in splash error interface; do
  convert "$work/$picture.png" -strip -resize 800x -colors 256 -define png:compression-level=9 "docs/$picture.png"
  echo "docs/$picture.png: $(identify -format '%wx%h' "docs/$picture.png"), $(stat -c %s "docs/$picture.png") bytes"
done
