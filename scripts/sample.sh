#!/usr/bin/env bash
# Installs what is missing, builds tarvolex and converts the bundled sample dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build --target tarvolex
build/tarvolex examples/sample.dsl build/sample.txt examples/tarvolex.cfg
echo
echo "--- build/sample.txt ---"
cat build/sample.txt
