# What the test command's stage scripts share (sourced, not run): their logging, their error
# trap, a count of the checks they passed, and the folders of one run in a cache that a killed
# run can leave behind.
#
#   source tests/stages/stage-lib.sh
#   stage_init NAME          # before anything can fail: the name in every FAIL line
#   say TEXT / part NAME     # a heading / the end of a timed part under NAME
#   checked TEXT             # one check passed
#   fail TEXT                # the stage fails with TEXT
#   stage_passed             # the timings and the closing line "NAME: N checks passed"

stage_init() {  # name
  stage_name=$1
  stage_start=$(date +%s)
  part_start=$stage_start
  timings=()
  checks=0
  trap 'echo "$stage_name: FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
}

part() {  # ends the running part under the given name
  local now
  now=$(date +%s)
  timings+=("$(printf '%-44s %5d s' "$1" $((now - part_start)))")
  part_start=$now
}
say() { echo; echo "=== $* ($(date +%T))"; }
fail() { echo "$stage_name: FAIL: $*" >&2; exit 1; }
checked() { checks=$((checks + 1)); echo "  ok $checks: $*"; }

# The closing lines; tools/test.sh reads the count from the last one.
stage_passed() {
  echo
  [ ${#timings[@]} -eq 0 ] || printf "  %s\n" "${timings[@]}"
  printf '  %-44s %5d s\n' "the whole stage" $(($(date +%s) - stage_start))
  echo "$stage_name: $checks checks passed"
}

# A folder for one run's files, named run.* in the cache folder and marked with the running
# script's pid, so that a run of another stage at the same time leaves it alone.
make_run_dir() {  # cache
  local dir
  dir=$(mktemp -d "$1/run.XXXXXX")
  echo $$ >"$dir/owner"
  echo "$dir"
}

# Unmounts and removes what a killed run left in the cache folder: run.* folders whose owner is
# gone (or never written). A folder without mounts is the common case, so finding none must not
# count as a failure under `set -e -o pipefail`: awk, unlike grep, ends well when nothing matches.
remove_stale_runs() {  # cache
  local stale m owner
  for stale in "$1"/run.*; do
    [ -d "$stale" ] || continue
    owner=$(cat "$stale/owner" 2>/dev/null || true)
    if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
    findmnt -rn -o TARGET | awk -v prefix="$stale/" 'index($0, prefix) == 1' | sort -r |
      while read -r m; do umount -l "$m" || true; done
    rm -rf --one-file-system "$stale"
  done
}
