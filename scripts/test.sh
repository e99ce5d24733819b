#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: as released, and
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

buildAndTest() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DTARVOLEX_WERROR=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
}

buildAndTest build
buildAndTest build-sanitize -DTARVOLEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
