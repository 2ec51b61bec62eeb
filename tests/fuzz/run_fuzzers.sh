#!/usr/bin/env bash
# Builds the fuzz targets and runs each briefly. Not with this build's compiler: libFuzzer needs
# clang, so each target is built with clang++-14 -fsanitize=fuzzer,address,undefined. A target
# whose sources clang cannot compile here is built with GCC instead, with
# -fsanitize=address,undefined and standalone_main.cpp as its main: corpus plus random
# mutations, no coverage feedback. (clang 14 with GCC 12's libstdc++ has no std::expected:
# libstdc++ wants __cpp_concepts >= 202002, clang 14 has 201907; so fuzz_handshake goes to GCC.)
#
# Usage: run_fuzzers.sh <source-dir> <build-dir> [fuzz_script_literal|fuzz_handshake ...]
# Environment: CLANGXX (/usr/bin/clang++-14), GXX (g++), PYTHON (python3),
#   UNICODE_DATA_DIR (/usr/share/unicode), FUZZ_RUNS (200000), FUZZ_SECONDS (20),
#   FUZZ_MODE (auto, libfuzzer or standalone).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 <source-dir> <build-dir> [target ...]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
mkdir -p "$2"
build=$(cd "$2" && pwd)
shift 2
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_script_literal fuzz_handshake)

clangxx=${CLANGXX:-/usr/bin/clang++-14}
gxx=${GXX:-g++}
python=${PYTHON:-python3}
runs=${FUZZ_RUNS:-200000}
seconds=${FUZZ_SECONDS:-20}
mode=${FUZZ_MODE:-auto}
here="$src/tests/fuzz"

# Does the compiler take this snippet? (compiler, snippet, flags...)
compiles() {
  local compiler=$1 snippet=$2
  shift 2
  printf '%s\n' "$snippet" | "$compiler" "$@" -fsyntax-only -x c++ - >/dev/null 2>&1
}
has_libfuzzer() {
  command -v "$clangxx" >/dev/null 2>&1 || return 1
  local probe="$build/.libfuzzer-probe"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    "$clangxx" -fsanitize=fuzzer,address,undefined -x c++ - -o "$probe" >/dev/null 2>&1
  local ok=$?
  rm -f "$probe"
  return $ok
}
declare -A feature_snippet=(
  [expected]=$'#include <expected>\nstd::expected<int, int> e{1};'
)

run_target() {
  local target=$1 name=${1#fuzz_}
  local sources needs
  case $target in
    fuzz_script_literal) sources=(host/src/script_literal.cpp system/src/utf8.cpp) needs=() ;;
    fuzz_handshake) sources=(host/src/handshake.cpp system/src/error.cpp system/src/utf8.cpp) needs=(expected) ;;
    *) echo "unknown fuzz target: $target" >&2; return 2 ;;
  esac
  local work="$build/$target"
  rm -rf "$work"
  "$python" "$src/tools/gen_unicode_tables.py" "${UNICODE_DATA_DIR:-/usr/share/unicode}" "$work/generated/unicode_tables.inc"
  local includes=(-I"$src/host/src" -I"$src/system/include" -I"$src/shell/include" -I"$work/generated")
  local files=("${sources[@]/#/$src/}" "$here/$target.cpp")

  local chosen=$mode missing=()
  if [[ $chosen == auto ]]; then
    if has_libfuzzer; then
      for feature in "${needs[@]}"; do
        compiles "$clangxx" "${feature_snippet[$feature]}" -std=c++2b || missing+=("$feature")
      done
      if [[ ${#missing[@]} -eq 0 ]]; then chosen=libfuzzer; else chosen=standalone; fi
    else
      chosen=standalone
      echo "$target: $clangxx with libFuzzer is not usable here"
    fi
  fi
  [[ ${#missing[@]} -eq 0 ]] ||
    echo "$target: $clangxx lacks ${missing[*]} (with $( "$clangxx" -v 2>&1 | sed -n 's/^Selected GCC installation: //p' ) libstdc++), so GCC with the standalone driver instead of libFuzzer"

  local binary="$work/$target" flags=(-O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=all)
  local common=(-seed=1 "-runs=$runs" "-max_total_time=$seconds" -max_len=4096 "-dict=$here/$name.dict"
                "-artifact_prefix=$work/")
  if [[ $chosen == libfuzzer ]]; then
    echo "$target: building with $clangxx and libFuzzer"
    mkdir -p "$work/corpus"  # what libFuzzer finds; the seed corpus stays as it is
    "$clangxx" -std=c++2b "${flags[@]}" -fsanitize=fuzzer,address,undefined "${includes[@]}" "${files[@]}" -o "$binary"
    set -- "$binary" "${common[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus" "$here/corpus/$name"
  else
    echo "$target: building with $gxx and the standalone driver"
    "$gxx" -std=c++23 "${flags[@]}" -fsanitize=address,undefined "${includes[@]}" \
      "${files[@]}" "$here/standalone_main.cpp" -o "$binary"
    set -- "$binary" "${common[@]}" "$here/corpus/$name"
  fi
  echo "$target: running: $*"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"; then
    echo "$target: FAILED; the failing input is in $work/ (crash-*); reproduce with: $binary <that file>" >&2
    return 1
  fi
  echo "$target: passed"
}

status=0
for target in "${targets[@]}"; do
  run_target "$target" || status=1
done
exit $status
