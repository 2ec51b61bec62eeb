#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build natively (windows under Xvfb), then the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

cmake --preset linux >/dev/null
cmake --build --preset linux -j2
ctest --preset linux -j2

cmake --preset windows >/dev/null
cmake --build --preset windows -j2
ctest --preset windows
