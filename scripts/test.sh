#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: as released, and
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for dir in build build-sanitize; do
  scripts/build.sh "$dir"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done
