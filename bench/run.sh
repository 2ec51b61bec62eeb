#!/usr/bin/env bash
# Measures Rovarov TV against its baselines and writes bench/RESULTS.md and bench/timeline.svg.
#   bench/run.sh [runs of each kind, default 11]
#   bench/run.sh soak [minutes, default 30]   the interface left idle, every process sampled; the
#                                            next report includes it
#   bench/run.sh soak-bare [minutes]         the same interface in the bare window
# Run by hand; it is not a test and asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
soak='' bare=''
if [ "${1:-}" = soak ]; then soak=${2:-30}; fi
if [ "${1:-}" = soak-bare ]; then soak=${2:-30} bare=--bare; fi
runs=${1:-11}
bench/install-deps.sh

# The product in Release, only what the bench runs (its tests are not needed here).
cmake --preset bench -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset bench -j2 --target rovarov-tv x11_close
# The bench's own programs, a CMake project of their own beside the product's build.
cmake -S bench -B build/bench/bench-tools -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench/bench-tools -j2

# -br: a black root, so a window that maps where the last run's was shows no stale picture of it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install build/bench --prefix "$scratch/inst" >/dev/null

if [ -n "$soak" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -br" python3 bench/bench.py --install "$scratch/inst" --soak "$soak" $bare
else
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -br" python3 bench/bench.py --install "$scratch/inst" --runs "$runs" --out bench
fi
