#!/usr/bin/env bash
# Converts the same dictionaries with a Qt 5 and a Qt 6 build of tarvolex and fails unless both
# write the same bytes and the same message, for each bundled rule file and for no rules.
#
#   scripts/compare-qt-builds.sh QT5_TOOL QT6_TOOL [SOURCE...]
#
# The sources are the bundled sample, made again as UTF-16 (both byte orders) and compressed
# with gzip, and any SOURCE given (a file, or a directory searched for .dsl and .dsl.dz files).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: scripts/compare-qt-builds.sh QT5_TOOL QT6_TOOL [SOURCE...]"; exit 1; }
qt5=$(realpath "$1")
qt6=$(realpath "$2")
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo '{}' >"$scratch/empty.cfg"

sample=examples/sample.dsl
sources=("$sample")
# The sample begins with a UTF-8 byte order mark: the UTF-16 copies carry their own instead.
tail -c +4 "$sample" >"$scratch/sample-nobom.dsl"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$scratch/sample-nobom.dsl"; } >"$scratch/sample-utf16le.dsl"
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$scratch/sample-nobom.dsl"; } >"$scratch/sample-utf16be.dsl"
gzip -9 -n -c "$sample" >"$scratch/sample.dsl.dz"
gzip -9 -n -c "$scratch/sample-utf16le.dsl" >"$scratch/sample-utf16le.dsl.dz"
sources+=("$scratch"/sample-utf16le.dsl "$scratch"/sample-utf16be.dsl "$scratch"/sample.dsl.dz
  "$scratch"/sample-utf16le.dsl.dz)
for source in "$@"; do
  if [ -d "$source" ]; then
    while IFS= read -r -d '' file; do sources+=("$file"); done \
      < <(find "$source" -type f \( -name '*.dsl' -o -name '*.dsl.dz' \) -print0 | sort -z)
  else
    sources+=("$source")
  fi
done

# The message without the time it reports.
message() {
  sed -E 's/[0-9]+\.[0-9]{2} sec\)/TIME sec)/' "$1"
}

compared=0
for source in "${sources[@]}"; do
  for rules in examples/tarvolex.cfg examples/html.cfg "$scratch/empty.cfg"; do
    status5=0 status6=0
    "$qt5" "$source" "$scratch/out5.txt" "$rules" >"$scratch/msg5" 2>&1 || status5=$?
    "$qt6" "$source" "$scratch/out6.txt" "$rules" >"$scratch/msg6" 2>&1 || status6=$?
    if [ "$status5" != "$status6" ] || ! cmp -s "$scratch/out5.txt" "$scratch/out6.txt" ||
        [ "$(message "$scratch/msg5")" != "$(message "$scratch/msg6")" ]; then
      echo "Qt 5 and Qt 6 builds differ on $source with $rules:"
      echo "  Qt 5: status $status5, $(message "$scratch/msg5")"
      echo "  Qt 6: status $status6, $(message "$scratch/msg6")"
      cmp "$scratch/out5.txt" "$scratch/out6.txt" || true
      exit 1
    fi
    compared=$((compared + 1))
  done
done
echo "Qt 5 and Qt 6 builds: the same bytes and messages in $compared conversions"
