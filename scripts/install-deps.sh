#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarvolex need, if any is missing, and
# the further packages named as arguments (such as those of the benchmarks or the fuzzer).
set -euo pipefail

# Qt 5 and Qt 6 both: the tool builds with either (Qt 6 with its Core5Compat module). pkg-config
# finds RE2; groff-base renders the manual page in its test.
packages=(cmake make g++ pkg-config qtbase5-dev qt6-base-dev qt6-5compat-dev libjsoncpp-dev
  libre2-dev zlib1g-dev libgtest-dev groff-base "$@")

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
