#!/usr/bin/env bash
# Configures and builds tarvolex in the directory given first (default: build).
# Further arguments go to the build step, e.g. "--target tarvolex".
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
configure=(-DTARVOLEX_WERROR=ON)
[ "$dir" = build-sanitize ] && configure+=(-DTARVOLEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
cmake -S . -B "$dir" "${configure[@]}"
cmake --build "$dir" -j"$(nproc)" "$@"
