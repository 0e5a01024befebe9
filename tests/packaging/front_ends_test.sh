#!/usr/bin/env bash
# --version and --help of the three programs as a user or help2man runs them: the project's one
# version number, and answers that need no display (the desktop program's come before Qt
# looks for one: QT_QPA_PLATFORM=xcb without a display would end it).
#   front_ends_test.sh VERSION UPDATE SIM [GUI]
set -uo pipefail
version=$1 update=$2 sim=$3 gui=${4:-}
failures=0

# program|argument|expected exit status|patterns (extended regexes, separated by "|"), each of
# which some line of the standard output must match
cases=(
  "$update|--version|0|^vek720-update ${version//./\\.}\$"
  "$sim|--version|0|^vek720-sim ${version//./\\.}\$"
)
if [ -n "$gui" ]; then
  cases+=(
    "$gui|--version|0|^vek720-firmware-update ${version//./\\.}\$"
    "$gui|-h|0|^Usage: vek720-firmware-update "
    # The key:value parameters, each as the README names it.
    "$gui|--help|0|^  port:NAME |^  mf:\\+ |^  cc:- |^  cf:- |^  cp:- |^  f:\\+ |^  --version "
  )
fi

for c in "${cases[@]}"; do
  IFS='|' read -r program argument status patterns <<<"$c"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$argument" 2>/dev/null)
  got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL: $(basename "$program") $argument: exit status $got, expected $status"
    failures=$((failures + 1))
    continue
  fi
  IFS='|' read -r -a wanted <<<"$patterns"
  for pattern in "${wanted[@]}"; do
    if ! grep -Eq -- "$pattern" <<<"$out"; then
      echo "FAIL: $(basename "$program") $argument: no line matches /$pattern/ in:"
      printf '    %s\n' "$out"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "all ${#cases[@]} cases passed"
exit $((failures > 0))
