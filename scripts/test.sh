#!/usr/bin/env bash
# Checks the style (tools/lint.sh), builds everything and runs every test: the Linux build natively
# (windows under Xvfb and weston), then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools get a UTF-8 locale whatever the caller has (LANG unset on a minimal system, LANG=C);
# C.UTF-8 is part of every Debian. The window tests start the program itself without any.
export LC_ALL=C.UTF-8
scripts/install-deps.sh test
tools/lint.sh

# On, also where scripts/run.sh configured this build without its tests.
cmake --preset linux -DBUILD_TESTING=ON -DROVAROV_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset linux -j2
ctest --preset linux -j2
# One run of each kind of the bench: each must succeed (its figures are not judged here).
bench/run.sh check

cmake --preset windows -DROVAROV_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset windows -j2
# The Wine tests wait on Wine much of the time; the ones that share a prefix or a setting are
# kept apart in their definitions.
ctest --preset windows -j2
