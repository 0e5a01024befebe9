#!/usr/bin/env bash
# The stage scripts' clean-up of what a killed run left in a cache folder, run as the stages run
# it (set -euo pipefail): a stale run.* folder without mounts (the common case, which once made
# every later run of a stage die), one with a mount (as root only), one whose owner still runs,
# and one whose owner file was never written.
set -euo pipefail
source "$(dirname "$0")/stage-lib.sh"
stage_init stage_lib_test

cache=$(mktemp -d)
trap 'findmnt -rn -o TARGET | awk -v p="$cache/" "index(\$0, p) == 1" | sort -r | xargs -r umount -l; rm -rf "$cache"' EXIT

# A pid that has ended: a child that exited.
sh -c 'exit 0' &
gone=$!
wait "$gone"

make_stale() {  # name, owner ("" for none)
  mkdir -p "$cache/$1/root/proc"
  [ -z "$2" ] || echo "$2" >"$cache/$1/owner"
  touch "$cache/$1/root/file"
}
make_stale run.nomounts "$gone"
make_stale run.noowner ""
live=$(make_run_dir "$cache")
touch "$live/file"
mounted=false
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs tmpfs "$cache/run.noowner/root/proc" 2>/dev/null; then
  touch "$cache/run.noowner/root/proc/inside"
  mounted=true
fi

# In a shell of its own, as a stage runs it: a function called in a condition (`|| fail`) runs
# without set -e, which would hide the fault.
clean_up() { bash -c 'set -euo pipefail; source "$1"; remove_stale_runs "$2"' _ "$(dirname "$0")/stage-lib.sh" "$cache"; }
clean_up || fail "remove_stale_runs ended with $?"
checked "remove_stale_runs ends well under set -e and pipefail"
[ ! -e "$cache/run.nomounts" ] || fail "a stale folder without mounts is left"
checked "a stale folder without mounts is removed"
[ ! -e "$cache/run.noowner" ] || fail "a stale folder without an owner file is left"
checked "a stale folder without an owner file is removed"
if $mounted; then
  findmnt -rn -o TARGET | grep -qF "$cache/run.noowner" && fail "a mount in a stale folder is left"
  checked "the mount in a stale folder is undone"
fi
[ -f "$live/file" ] || fail "the folder of a running owner was removed"
checked "the folder of a running owner stays"
# Twice in a row: a run after a clean-up finds nothing to do and still ends well.
clean_up || fail "a second remove_stale_runs ended with $?"
checked "a second clean-up finds nothing and ends well"
stage_passed
