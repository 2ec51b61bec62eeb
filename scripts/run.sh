#!/usr/bin/env bash
# Builds and installs Rovarov TV into build/linux/install and starts it. Without a display it runs
# under a virtual one (Xvfb, or weston's headless compositor where only that is installed), saves
# a screenshot of the window once the TV interface shows, prints where, and closes the window as a
# user would.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run

targets=(rovarov-tv x11_close)
# Running needs no test tools: the tests are configured by scripts/test.sh, which turns them back on.
cmake --preset linux -DBUILD_TESTING=OFF >/dev/null
# The weston module is built where its headers are installed (scripts/install-deps.sh test).
if cmake --build build/linux --target help | grep '^weston_control:' >/dev/null; then targets+=(weston_control); fi
cmake --build --preset linux -j2 --target "${targets[@]}"
cmake --install build/linux --prefix build/linux/install >/dev/null

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/linux/install/rovarov-tv
fi
display=()
if ! command -v Xvfb >/dev/null && command -v weston >/dev/null && [ -f build/linux/tools/weston_control.so ]; then
  display=(--wayland build/linux/tools/weston_control.so)
fi
exec tools/with-display "${display[@]}" \
  python3 tools/desktop.py shoot build/linux/install/rovarov-tv build/linux/screenshot.png build/linux/tools
