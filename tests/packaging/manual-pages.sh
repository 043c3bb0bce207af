#!/usr/bin/env bash
# The manual pages as man shows them: they format without a single warning, and vardel(1) and
# vardel-gui(1) describe exactly the options that each program's --help lists, so that neither
# drifts from the program. Usage: manual-pages.sh BUILD_DIR
set -euo pipefail
build="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The option names (-o, --output-dir, ...) in the lines that start with one.
option_names() { grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u; }

for page in "$build"/doc/*.1; do
  warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
  [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
  MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | grep . && fail "man complains about $(basename "$page")"
done
[ -f "$build/doc/vardel.1" ] || fail "no vardel.1 in the build"

# The options in the OPTIONS section of PROGRAM's formatted page, up to the next section's
# title, are those its --help lists.
same_options() {
  local program="$1" in_page in_help
  in_page="$(groff -man -Tascii -P-cbou "$build/doc/$program.1" | sed -n '/^OPTIONS$/,/^[A-Z]/p' | option_names)"
  in_help="$("$build/$program" --help | option_names)"
  [ -n "$in_help" ] || fail "no options found in $program --help"
  [ "$in_page" = "$in_help" ] || fail "$program(1) and $program --help list other options:
$(diff <(echo "$in_page") <(echo "$in_help") || true)"
  echo "$program(1) lists the options of --help:" $in_help
}

same_options vardel
# The dialog is built only where Qt is; its --help answers before any window is opened.
if [ -x "$build/vardel-gui" ]; then
  [ -f "$build/doc/vardel-gui.1" ] || fail "vardel-gui is built but not its vardel-gui.1"
  same_options vardel-gui
fi
echo "manual pages format cleanly"
