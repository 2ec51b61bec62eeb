#!/usr/bin/env bash
# Creates the private 64-bit Wine prefix the Windows tests run in, once; later calls return at
# once. A lock keeps parallel test runs from building it twice.
#   tools/wine-prefix.sh <prefix-dir>
# Every Wine call of the tests sets XDG_DATA_HOME and XDG_CONFIG_HOME to <prefix-dir>/.xdg/data
# and <prefix-dir>/.xdg/config (wine-run does, and so does installer_test.py): Wine's menu builder
# writes a .desktop entry, icons and a menu file for every Start-menu shortcut, and without these
# into the developer's own ~/.local/share and ~/.config (WINEDLLOVERRIDES=winemenubuilder.exe=d
# alone did not stop it).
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
export XDG_DATA_HOME="$prefix/.xdg/data" XDG_CONFIG_HOME="$prefix/.xdg/config"
# The prefix is made in the locale its programs run in (see wine-run).
export LC_ALL=C.UTF-8
rm -rf "$prefix"
mkdir -p "$prefix" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# wineboot leaves wineserver and services running with our descriptors; send their output to
# files so that no caller's pipe stays open behind them.
log="$prefix.log"
timeout 300 wineboot --init </dev/null >"$log" 2>&1
# Node.js refuses to start on Windows 7, the prefix's default.
timeout 120 wine winecfg -v win10 </dev/null >>"$log" 2>&1
timeout 120 wineserver -w </dev/null >>"$log" 2>&1
touch "$ready"
