#!/usr/bin/env bash
# The style checks, run by scripts/test.sh before the build; each fails on any finding:
# pyflakes on every Python file, shellcheck on every shell script, and (once switched on below)
# clang-format on the C and C++ sources.
#   tools/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
check_format=on  # off only while a tree is being brought to the layout

python=() shell=()
while IFS= read -r -d '' f; do
  case "${f##*/}" in
    *.py) python+=("$f") ;;
    *.sh) shell+=("$f") ;;
    *.*) ;;
    *)  # no extension: the #! line says what it is
      if [ "$(head -c 2 "$f" | tr -d '\0')" = '#!' ]; then
        case "$(head -n 1 "$f")" in
          *python*) python+=("$f") ;;
          *sh) shell+=("$f") ;;
        esac
      fi ;;
  esac
done < <(find . \( -name .git -o -name build -o -name node_modules \) -prune -o -type f -print0 | sort -z)

echo "lint: ${#python[@]} Python files, ${#shell[@]} shell scripts, C and C++ layout check $check_format"
status=0
pyflakes3 "${python[@]}" || status=1
shellcheck "${shell[@]}" || status=1
if [ "$check_format" = on ]; then
  tools/format-tree.sh --check || status=1
fi
exit $status
