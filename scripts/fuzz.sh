#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each for the given seconds (default
# 60), as many at once as there are cores, each from a scratch copy of its seed corpus so that
# the repository stays as it is.
# Fails on any finding: a crash, a sanitizer report, a leak, an uncaught exception, or an input
# that runs longer than the timeout. The input that shows it is kept in build-fuzz/findings.
# TARVOLEX_QT=6 builds them with Qt 6 (in build-fuzz-qt6) instead of Qt 5.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
qt=${TARVOLEX_QT:-5}
build=build-fuzz
[ "$qt" = 5 ] || build=build-fuzz-qt$qt
targets=(load_rule_file apply_rules convert_entries re2_search)

# The fuzzer's runtime comes with clang; the normal build needs neither.
scripts/install-deps.sh clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S . -B "$build" -DTARVOLEX_FUZZ=ON -DTARVOLEX_TESTS=OFF -DTARVOLEX_WERROR=ON \
  -DTARVOLEX_QT="$qt"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

root=$PWD
findings=$root/$build/findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one target on its own copy of the seed corpus and keeps its status beside its log.
fuzzTarget() {
  local target=$1
  cp -r "fuzz/corpus/$target" "$scratch/$target"
  # Texts of up to 4 KB keep the slowest regular expressions well inside the timeout, which only
  # a real hang exceeds.
  local status=0
  # libFuzzer checks each input for leaks as it runs it. The check at exit, after minutes of
  # fuzzing, now and then reports objects inside Qt's QRegExp that no input was found to leak.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}leak_check_at_exit=0 \
  "$root/$build/fuzz/fuzz_$target" -max_len=4096 -timeout=30 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "$scratch/$target" >"$scratch/$target.log" 2>&1 ||
    status=$?
  echo "$status" >"$scratch/$target.status"
}

# One target a core: each still fuzzes for the whole time on a core of its own.
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
    wait -n || true
  done
  fuzzTarget "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$scratch/$target.status")" != 0 ]; then
    tail -n 80 "$scratch/$target.log"
    echo "fuzz_$target: finding, its input is in $findings"
    failed=1
  else
    echo "fuzz_$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log") executions in $seconds s, no finding"
  fi
done
exit "$failed"
