#!/usr/bin/env bash
# Builds and installs Rovarov TV into build/linux/install and starts it. Without a display it runs
# under a virtual one, saves a screenshot of the window once the TV interface shows, prints
# where, and closes the window as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run

cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target rovarov-tv x11_close
cmake --install build/linux --prefix build/linux/install >/dev/null

if [ -n "${DISPLAY:-}" ]; then
  exec build/linux/install/rovarov-tv
fi
exec tools/with-display \
  python3 tools/desktop.py shoot build/linux/install/rovarov-tv build/linux/screenshot.png build/linux/tools
