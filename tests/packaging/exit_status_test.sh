#!/usr/bin/env bash
# The exit statuses of vek720-update, told three times: the README's table, the summary at the
# end of --help, and the manual page's EXIT STATUS section (made from the README at build
# time). They must agree, so that a script written from any of them reads the same status.
#   exit_status_test.sh README.md UPDATE MANPAGE.1
set -uo pipefail
readme=$1 update=$2 manpage=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

readme_codes=$(awk '/^\| *Exit status *\| *Meaning *\|/ { table = 1; next }
                    table && /^\|[- |]+\|$/ { next }
                    table && match($0, /^\| *[0-9]+ *\|/) { gsub(/[^0-9]/, "", $2); print $2; next }
                    table { exit }' FS='|' "$readme" | xargs)
man_codes=$(awk '/^\.SH / { section = ($0 ~ /"EXIT STATUS"/); next }
                 section && /^\.B [0-9]+$/ { print $2 }' "$manpage" | xargs)
# Single statuses ("10") and ranges ("40-47") at the start of the summary's lines.
help_entries=$("$update" --help | awk '/^Exit status:/ { section = 1; next }
                                       section && /^$/ { exit }
                                       section && match($0, /^ +[0-9]+(-[0-9]+)? /) { print $1 }')

[ -n "$readme_codes" ] || fail "$readme: no exit status table"
[ -n "$help_entries" ] || fail "vek720-update --help: no \"Exit status:\" summary"
if [ "$man_codes" != "$readme_codes" ]; then
  fail "$manpage: EXIT STATUS lists [$man_codes], the README [$readme_codes]"
fi

covers() {  # entry code: does the summary's entry name this status?
  local low=${1%-*} high=${1#*-}
  [ "$2" -ge "$low" ] && [ "$2" -le "$high" ]
}
for code in $readme_codes; do
  found=0
  for entry in $help_entries; do covers "$entry" "$code" && found=1; done
  [ $found = 1 ] || fail "status $code is in the README but not in the summary of --help"
done
for entry in $help_entries; do
  found=0
  for code in $readme_codes; do covers "$entry" "$code" && found=1; done
  [ $found = 1 ] || fail "status $entry is in the summary of --help but not in the README"
done

[ "$failures" -eq 0 ] && echo "README, --help and the manual page agree: $readme_codes"
exit $((failures > 0))
