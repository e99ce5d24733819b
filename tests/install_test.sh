#!/usr/bin/env bash
# Builds the two programs alone again, as the Quick start's first command does, installs the
# build into a scratch prefix, runs the installed tool on the installed sample with each
# installed rule file, and checks and tests each of them with the installed tarvolex-rules.
# Usage: install_test.sh build-dir scratch-dir
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
rm -f "$build/tarvolex.1.gz" "$build/tarvolex-rules.1.gz"
cmake --build "$build" --target tarvolex tarvolex-rules >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
examples=$prefix/share/doc/tarvolex/examples
for file in bin/tarvolex bin/tarvolex-rules share/man/man1/tarvolex.1.gz share/man/man1/tarvolex-rules.1.gz; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
gzip -t "$prefix/share/man/man1/tarvolex.1.gz" "$prefix/share/man/man1/tarvolex-rules.1.gz"
for preset in tarvolex.cfg:sample.expected.txt html.cfg:sample.expected.html.txt; do
  rules=${preset%%:*}
  expected=${preset#*:}
  "$prefix/bin/tarvolex" "$examples/sample.dsl" "$prefix/out.txt" "$examples/$rules" >/dev/null
  cmp "$prefix/out.txt" "$examples/$expected"
  "$prefix/bin/tarvolex-rules" check "$examples/$rules" >/dev/null
  "$prefix/bin/tarvolex-rules" test "$examples/$rules" >/dev/null
done
