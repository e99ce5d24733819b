#!/usr/bin/env bash
# Installs what is missing, builds tarvolex and makes the Debian package
# build/tarvolex_<version>_<arch>.deb (install it with: apt-get install ./build/tarvolex_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DTARVOLEX_WERROR=ON
cmake --build build -j"$(nproc)"
cpack --config build/CPackConfig.cmake -B build
ls build/tarvolex_*.deb
