#!/usr/bin/env bash
# Builds tarvolex into the directory given first (default: build); further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DTARVOLEX_WERROR=ON "$@"
cmake --build "$dir" -j"$(nproc)"
