#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times: as released
# with Qt 5, under AddressSanitizer and UndefinedBehaviorSanitizer, and as released with Qt 6;
# checks and tests both presets with tarvolex-rules; then checks that the Qt 5 and Qt 6 builds
# convert the sample, as UTF-8, UTF-16 and gzip, to the same bytes with each bundled rule file.
# The stress tests (ctest label "stress": inputs of gigabytes) are left out; .ci/run runs them
# once, on the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

buildAndTest() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DTARVOLEX_WERROR=ON -DTARVOLEX_TESTS=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -LE stress
}

buildAndTest build
# The presets pass every check and make their own examples.
for preset in examples/tarvolex.cfg examples/html.cfg; do
  build/tarvolex-rules check "$preset"
  build/tarvolex-rules test "$preset"
done
buildAndTest build-sanitize -DTARVOLEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
buildAndTest build-qt6 -DTARVOLEX_QT=6
scripts/compare-qt-builds.sh build/tarvolex build-qt6/tarvolex
