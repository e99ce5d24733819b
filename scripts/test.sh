#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: as released, and
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DTARVOLEX_TESTS=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"
scripts/build.sh build-sanitize -DTARVOLEX_TESTS=ON -DTARVOLEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
