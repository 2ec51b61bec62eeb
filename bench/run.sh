#!/usr/bin/env bash
# Measures Rovarov TV against its baselines and writes bench/RESULTS.md and bench/timeline.svg.
#   bench/run.sh [runs of each kind, default 11]
#   bench/run.sh soak [minutes, default 30]   the interface left idle, every process sampled; the
#                                            next report includes it
#   bench/run.sh soak-bare [minutes]         the same interface in the bare window
#   bench/run.sh check                       one run of each kind, nothing written; fails when a
#                                            run fails (the routine checks, scripts/test.sh)
# Run by hand; measuring asserts nothing (check asserts only that every run succeeds). Debian's
# python3 runs it: it has python3-psutil.
set -euo pipefail
cd "$(dirname "$0")/.."
soak='' bare='' check=''
if [ "${1:-}" = soak ]; then soak=${2:-30}; fi
if [ "${1:-}" = soak-bare ]; then soak=${2:-30} bare=--bare; fi
if [ "${1:-}" = check ]; then check=--check; fi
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

if [ -n "$check" ]; then
  # A display of its own (xvfb-run -a may pick a number another test took at the same moment).
  tools/with-display --screen 1920x1080 -- /usr/bin/python3 bench/bench.py --install "$scratch/inst" --check
elif [ -n "$soak" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -br" /usr/bin/python3 bench/bench.py --install "$scratch/inst" --soak "$soak" $bare
else
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -br" /usr/bin/python3 bench/bench.py --install "$scratch/inst" --runs "$runs" --out bench
fi
