#!/usr/bin/env bash
# Renders a manual page with groff and man and fails on any warning they print or on a section
# that it lacks.
# Usage: manpage_test.sh path/to/page.1 SECTION...
set -euo pipefail
page=$1
shift
if ! command -v groff >/dev/null; then
  echo "groff is not installed (Debian: groff-base); skipping"
  exit 77
fi
export LC_ALL=C.UTF-8
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if command -v man >/dev/null; then
  warnings+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null | sed "1s/^/\n/")
fi
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
# The page must have rendered its sections, not an empty document.
rendered=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
for section in "$@"; do
  grep -qx "$section" <<<"$rendered" || { echo "section $section missing"; exit 1; }
done
