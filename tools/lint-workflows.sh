#!/usr/bin/env bash
# Checks every GitHub Actions workflow in .github/workflows against the workflow schema with
# the npm package @action-validator/cli (pinned; installed once into a cache folder).
#   tools/lint-workflows.sh <cache-dir>
set -euo pipefail
cache=${1:?usage: lint-workflows.sh <cache-dir>}
version=0.6.0
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool="$cache/action-validator-$version/node_modules/.bin/action-validator"
if [ ! -x "$tool" ]; then
  rm -rf "$cache/action-validator-$version"
  mkdir -p "$cache/action-validator-$version"
  npm install --silent --no-audit --no-fund --prefix "$cache/action-validator-$version" \
    "@action-validator/cli@$version" >/dev/null
fi
status=0
for workflow in "$here"/.github/workflows/*.yml; do
  if "$tool" "$workflow"; then
    echo "ok: ${workflow#"$here"/}"
  else
    echo "FAIL: ${workflow#"$here"/}"
    status=1
  fi
done
exit $status
