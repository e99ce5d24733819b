#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarvolex need, if any is missing, and
# the further packages named as arguments (such as those of the benchmarks or the fuzzer).
# With --tool first, only those that building and running the tool needs.
# Usage: install-deps.sh [--tool] [package...]
set -euo pipefail

# pkg-config finds RE2.
packages=(cmake make g++ pkg-config qtbase5-dev libjsoncpp-dev libre2-dev zlib1g-dev)
if [ "${1:-}" = --tool ]; then
  shift
else
  # The tests build with Qt 6 too (with its Core5Compat module); groff-base renders the manual
  # page in its test.
  packages+=(qt6-base-dev qt6-5compat-dev libgtest-dev groff-base)
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
