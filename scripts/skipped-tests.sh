#!/usr/bin/env bash
# Says which tests ctest skipped and why: scripts/skipped-tests.sh JUNIT.xml, for the file that
# `ctest --output-junit` wrote. ctest's own summary names a skipped test only with "(Skipped)";
# the reason is in the test's output: what GTEST_SKIP() said after "file:line: Skipped", or else
# the last line the test wrote. Prints nothing when no test was skipped.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 JUNIT.xml" >&2; exit 2; }
[ -f "$1" ] || exit 0
awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, name,    value) {
    if (!match(line, name "=\"[^\"]*\"")) return ""
    value = substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return text(value)
  }
  /<testcase / {
    name = attribute($0, "name"); skipped = ($0 ~ /status="notrun"/)
    why = ""; last = ""; message = ""; in_reason = 0
    next
  }
  !skipped { next }
  /<skipped / { message = attribute($0, "message"); next }
  /<\/testcase>/ {
    if (why == "") why = last
    if (why == "") why = message
    if (!count++) print "Skipped tests, and why:"
    print "  " name ": " why
    skipped = 0
    next
  }
  {
    line = $0
    sub(/^[ \t]*<system-out>/, "", line)
    sub(/<\/system-out>$/, "", line)
    if (line ~ /^\[  SKIPPED \]/) in_reason = 0
    else if (in_reason && line != "") why = why (why == "" ? "" : " ") text(line)
    else if (line ~ /: Skipped$/) in_reason = 1
    if (line != "" && line !~ /^\[/) last = text(line)
  }
' "$1"
