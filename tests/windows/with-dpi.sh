#!/usr/bin/env bash
# with-dpi.sh <dpi> <command…>: runs the command with the test Wine prefix's display set to
# <dpi> (96 is a scale factor of 1). The setting holds for the whole prefix, so the tests give
# this a prefix of its own (ROVAROV_WINEPREFIX) and keep its users apart with a lock.
set -euo pipefail
dpi=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${ROVAROV_WINEPREFIX:-$here/../../build/windows/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A UTF-8 locale whatever the caller has (see tools/wine-run).
export LC_ALL=C.UTF-8
"$here/../../tools/wine-prefix.sh" "$WINEPREFIX" ||
  { echo "with-dpi.sh: could not make the Wine prefix $WINEPREFIX (its log: $WINEPREFIX.log)" >&2; exit 1; }
# Before the first Wine call: the services it starts keep its environment, and their menu
# builder would write into the user's ~/.config and ~/.local/share otherwise (see wine-prefix.sh).
export XDG_DATA_HOME="$WINEPREFIX/.xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/.xdg/config"
# The test before may have left the prefix's wineserver running; it ends by itself a few seconds
# after its last program. A program started just as it ends finds neither it nor a new one and
# fails at once, silently with its output sent away: wait for it to be gone first.
timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
log="$WINEPREFIX.dpi.log"
if ! timeout 120 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
     </dev/null >"$log" 2>&1; then
  echo "with-dpi.sh: could not set $dpi DPI in $WINEPREFIX; what wine said:" >&2
  cat "$log" >&2
  exit 1
fi
# Running programs keep the DPI they started with: let the prefix go quiet first.
timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
exec "$@"
