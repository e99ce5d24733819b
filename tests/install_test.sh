#!/usr/bin/env bash
# Builds the tool alone again, installs the build into a scratch prefix and runs the installed tool on the installed sample
# with each installed rule file.
# Usage: install_test.sh build-dir scratch-dir
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
# A build of the tool alone, as the Quick start's first command makes, is enough to install.
rm -f "$build/tarvolex.1.gz"
cmake --build "$build" --target tarvolex >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
examples=$prefix/share/doc/tarvolex/examples
for file in bin/tarvolex share/man/man1/tarvolex.1.gz; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
gzip -t "$prefix/share/man/man1/tarvolex.1.gz"
for preset in tarvolex.cfg:sample.expected.txt html.cfg:sample.expected.html.txt; do
  rules=${preset%%:*}
  expected=${preset#*:}
  "$prefix/bin/tarvolex" "$examples/sample.dsl" "$prefix/out.txt" "$examples/$rules" >/dev/null
  cmp "$prefix/out.txt" "$examples/$expected"
done
