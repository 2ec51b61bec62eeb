#!/usr/bin/env bash
# Installs what the bench needs on Debian 12, if it is missing: what the product's Linux build
# needs, binutils for the stripped size, perf for the scheduler's view of the handshake, and Google
# Benchmark for policy_bench.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-deps.sh" run binutils linux-perf libbenchmark-dev
