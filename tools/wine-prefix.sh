#!/usr/bin/env bash
# Creates the private 64-bit Wine prefix the Windows tests run in, once; later calls return at
# once. A lock keeps parallel test runs from building it twice.
#   tools/wine-prefix.sh <prefix-dir>
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix-dir>}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
ready="$prefix/.rovarov-ready"
[ -f "$ready" ] && exit 0

exec 9>"$prefix.lock"
flock 9
[ -f "$ready" ] && exit 0

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made in the locale its programs run in (see wine-run).
export LC_ALL=C.UTF-8
rm -rf "$prefix"
mkdir -p "$prefix"
# wineboot leaves wineserver and services running with our descriptors; send their output to
# files so that no caller's pipe stays open behind them.
log="$prefix.log"
timeout 300 wineboot --init </dev/null >"$log" 2>&1
# Node.js refuses to start on Windows 7, the prefix's default.
timeout 120 wine winecfg -v win10 </dev/null >>"$log" 2>&1
timeout 120 wineserver -w </dev/null >>"$log" 2>&1
touch "$ready"
