#!/usr/bin/env bash
# Installs what the bench needs on Debian 12, if it is missing: what the product's Linux build
# needs, binutils for the stripped size, and perf for the scheduler's view of the handshake.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-deps.sh" run binutils linux-perf
