#!/usr/bin/env bash
# Installs what is missing, builds tarvolex and converts the bundled sample dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tool
cmake -S . -B build -DTARVOLEX_WERROR=ON -DTARVOLEX_TESTS=OFF
cmake --build build --target tarvolex tarvolex-rules -j"$(nproc)"
build/tarvolex examples/sample.dsl build/sample.txt examples/tarvolex.cfg
echo
echo "--- build/sample.txt ---"
cat build/sample.txt
