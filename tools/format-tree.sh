#!/usr/bin/env bash
# Formats the C and C++ sources in place with .clang-format; with --check, changes nothing and
# fails, naming each file and line, if any source is not formatted.
#   tools/format-tree.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
# Formatting differs from one clang-format version to the next: the one Debian 12 has.
clang_format=clang-format-14
# Laid out by hand: the WebView2 interface's slot tables, one slot a line with its number.
keep=(./shell/src/win32/webview2_abi.hpp)

files=()
while IFS= read -r -d '' f; do
  [[ " ${keep[*]} " == *" $f "* ]] || files+=("$f")
done < <(find . \( -name .git -o -name build -o -name node_modules \) -prune -o \
  -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)

if [ "${1:-}" = --check ]; then
  "$clang_format" --dry-run --Werror "${files[@]}"
else
  "$clang_format" -i "${files[@]}"
fi
