#!/usr/bin/env bash
# with-dpi.sh <dpi> <command…>: runs the command with the test Wine prefix's display set to
# <dpi> (96 is a scale factor of 1), then sets it back to 96.
set -euo pipefail
dpi=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${ROVAROV_WINEPREFIX:-$here/../../build/windows/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$here/../../tools/wine-prefix.sh" "$WINEPREFIX"
set_dpi() {
  timeout 120 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
  # Running programs keep the DPI they started with: let the prefix go quiet first.
  timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
}
set_dpi "$dpi"
trap 'set_dpi 96' EXIT
set +e
"$@"
status=$?
set -e
exit $status
