#!/usr/bin/env bash
# What scripts/skipped-tests.sh says of the tests ctest skipped, read from the JUnit file of a
# ctest run (as ctest 3.25 writes it: a GoogleTest skip with its message, one without, a script
# that exits with its SKIP_RETURN_CODE, a test that ran): each skipped test with its reason,
# and nothing at all when none was skipped. Usage: skipped-tests.sh SOURCE_DIR
set -u
source_dir="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/junit.xml" <<'JUNIT'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="vardel" tests="4" failures="0" disabled="0" skipped="3" hostname="" time="0" timestamp="2027-01-05T00:42:57">
	<testcase name="Pty.Hangup" classname="Pty.Hangup" time="0.00223331" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from ./googletest/src/gtest_main.cc
Note: Google Test filter = Pty.Hangup
[ RUN      ] Pty.Hangup
/p/tests/e2e/PtyTest.cpp:31: Skipped
no pseudo-terminals &lt;/dev/pts&gt; &amp; no
&quot;script&quot; here
[  SKIPPED ] Pty.Hangup (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Pty.Hangup
</system-out>
	</testcase>
	<testcase name="Vfat.Full" classname="Vfat.Full" time="0.00179929" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Vfat.Full
/p/tests/e2e/VfatTest.cpp:4: Skipped

[  SKIPPED ] Vfat.Full (0 ms)
</system-out>
	</testcase>
	<testcase name="Runs.Well" classname="Runs.Well" time="0.00267969" status="run">
		<system-out>[ RUN      ] Runs.Well
[       OK ] Runs.Well (0 ms)
</system-out>
	</testcase>
	<testcase name="shell_check" classname="shell_check" time="0.00130135" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>checking the mount
no vfat file system here: left out
</system-out>
	</testcase>
</testsuite>
JUNIT

expected='Skipped tests, and why:
  Pty.Hangup: no pseudo-terminals </dev/pts> & no "script" here
  Vfat.Full: /p/tests/e2e/VfatTest.cpp:4: Skipped
  shell_check: no vfat file system here: left out'
got="$("$source_dir/scripts/skipped-tests.sh" "$work/junit.xml")" || fail "the skips cannot be read"
[ "$got" = "$expected" ] || fail "the skips read as:
$got
instead of:
$expected"

# A run that skipped nothing, and a run that wrote no file, say nothing.
sed '/status="notrun"/,/<\/testcase>/d' "$work/junit.xml" >"$work/none-skipped.xml"
for file in "$work/none-skipped.xml" "$work/missing.xml"; do
  got="$("$source_dir/scripts/skipped-tests.sh" "$file")" || fail "$(basename "$file"): failed"
  [ -z "$got" ] || fail "$(basename "$file"): says $got"
done
echo "skipped tests listed with the reason their output gives"
