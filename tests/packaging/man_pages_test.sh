#!/usr/bin/env bash
# The manual pages as man-db shows them on a terminal of 80 columns: troff must have nothing to
# say of any of them (a line it cannot adjust or break, an unknown request or escape), and
# vek720-update(1) has the sections a reader looks for, each once.
#   man_pages_test.sh PAGE.1...
set -uo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in "$@"; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): man --warnings -l says:"$'\n'"$warnings"
  if [ "$(basename "$page")" = vek720-update.1 ]; then
    for section in '"EXIT STATUS"' ENVIRONMENT FILES EXAMPLES; do
      count=$(grep -c "^\.SH $section\$" "$page")
      [ "$count" = 1 ] || fail "vek720-update.1: section $section $count times, not once"
    done
    # The statuses once: the summary that ends --help's options is not on the page.
    ! grep -q '^\.SS "Exit status:"' "$page" || fail "vek720-update.1: the exit statuses of --help as well"
    for variable in VEK720_PORT XDG_STATE_HOME XDG_CONFIG_HOME NO_COLOR; do
      awk '/^\.SH / { section = $2 } section == "ENVIRONMENT" && $0 == "'$variable'"' "$page" | grep -q . ||
        fail "vek720-update.1: $variable not in ENVIRONMENT"
    done
  fi
done
[ "$failures" -eq 0 ] && echo "the manual pages render without a warning"
exit $((failures > 0))
