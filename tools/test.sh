#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the default build: every suite; the fault-campaign sample, which mostly waits, runs
#      beside the other suites and stages 2 and 3, and is waited for before 3b;
#   2. the release build of every target with GCC, built only: GCC's -O2 warnings;
#   3. the Debian packages, each installed and tried in a clean Debian 12 root
#      (tests/stages/package-test.sh);
#   3b. that package in a Debian 12 guest under QEMU, through real kernel serial drivers (a USB
#      adapter, a UART, CDC ACM) with real hot-plug (tests/stages/guest-test.sh);
#   3c. Debian 13 in a clean root: the default build and its suites that need no display, and
#      the packages of stage 3 installed and tried there (tests/stages/debian13-test.sh);
#   4. the asan build (clang at -O2, AddressSanitizer + UndefinedBehaviorSanitizer): clang's
#      warnings, every suite but the campaign,
#   5. and its libFuzzer targets, each for a bounded time, seeded from tests/fuzz/corpus;
#   6. the Windows build (mingw-w64) with the desktop program and its Qt DLLs (unpacked from
#      VEK_QT_WINDOWS_ARCHIVE or built once, then cached), its tests under Wine, its zip and
#      installer (tests/stages/windows-test.sh);
#   7. the tsan build (ThreadSanitizer, -O1): every suite but the campaign. Last, because its
#      build has the Windows stage's waits on Wine to fill, and its suites keep both cores busy.
# As root, the clean Debian roots of stages 3 to 3c are made (when not cached yet) beside
# stages 1 and 2, whose builds leave the network and the disk idle.
# The builds of stages 2, 4, 6 and 7 run one after another beside the stages before them, at
# the lowest priority: those stages mostly wait (on simulated lines, the guest's one emulated
# processor, the network) and leave a core idle. Each stage waits for its build; a build that
# fails fails the run there.
# `tools/test.sh --quick` runs stage 1 only, without the fault-campaign sample (minutes of its
# own; `ctest --preset default -L campaign` runs it). At the end, failed or not, a table gives each
# stage's minutes, result, the tests or checks it ran and its compiler-cache hits. Exit status
# is non-zero when anything fails.
#
# Every compile goes through ccache, kept in /var/cache/vek720-ccache (VEK_CCACHE_ROOT), one
# folder per Debian release, each bounded by VEK_CCACHE_SIZE (default 5G).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
[ "${1:-}" = "--quick" ] && quick=true
run_start=$(date +%s)
tools/install-deps.sh
deps_minutes=$(awk -v s=$(($(date +%s) - run_start)) 'BEGIN { printf "%.1f", s / 60 }')

# Seconds each fuzzer runs in stage 5.
fuzz_seconds=${VEK_FUZZ_SECONDS:-60}

export VEK_CCACHE_ROOT=${VEK_CCACHE_ROOT:-/var/cache/vek720-ccache}
export VEK_CCACHE_SIZE=${VEK_CCACHE_SIZE:-5G}
export CCACHE_DIR=$VEK_CCACHE_ROOT/debian12
export CCACHE_MAXSIZE=$VEK_CCACHE_SIZE
# The same file compiled in another clone (CI's) is the same compile: paths under the clone are
# hashed relative to it, and the folder a compile ran in is not hashed (only the debug
# information then names the clone that filled the cache).
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=true
# Debian's build flags map the clone's own folder to "." (-ffile-prefix-map=CLONE=.): the same
# object in every clone, though the option names the clone. Qt Test gives every test file its
# build and source folders (QT_TESTCASE_BUILDDIR, ..._SOURCEDIR), which only QFINDTESTDATA
# reads, and no test of ours uses it. Our own paths of built programs are in a generated
# source (tools/process/build_paths.h), not in flags.
export CCACHE_IGNOREOPTIONS='-ffile-prefix-map=* -DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*'
mkdir -p "$CCACHE_DIR"

# Absolute: ccache writes the stats of a build's compiles from within its build folder.
logs=$PWD/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

# --- the time table ------------------------------------------------------------------------
table=("$(printf '%-50s %6s  %-6s  %-22s %s' "installing what is missing" "$deps_minutes" passed - -)")
stage_name=""
stage_log=""
stage_begin() {  # name, log file name
  stage_name=$1
  stage_log=$logs/$2.log
  stage_start=$(date +%s)
  : >"$stage_log"
  # The stage's own compiles: the builds beside it keep stats logs of their own.
  export CCACHE_STATSLOG=$logs/$2.ccache-stats
  : >"$CCACHE_STATSLOG"
  echo
  echo "=== $stage_name ($(date +%T))"
}
# Hits of the compiles in a ccache stats log (the stage's by default), as "H/N (P%)". The log
# has a line per counter a compile touched: a hit, direct or preprocessed, or a miss.
ccache_hits() {
  awk '/^(direct|preprocessed)_cache_hit$/ { hit++ } /^cache_miss$/ { miss++ }
    END { n = hit + miss; if (n == 0) print "-"; else printf "%d/%d (%d%%)\n", hit, n, 100 * hit / n }' \
    "${1:-$CCACHE_STATSLOG}"
}
stage_end() {  # result, tests or checks, [cache hits]
  local minutes hits=${3:-$(ccache_hits)}
  minutes=$(awk -v s=$(($(date +%s) - stage_start)) 'BEGIN { printf "%.1f", s / 60 }')
  echo "$stage_name: $1 in $minutes min, $2, compiler-cache hits $hits" | tee -a "$stage_log"
  table+=("$(printf '%-50s %6s  %-6s  %-22s %s' "$stage_name" "$minutes" "$1" "$2" "$hits")")
  stage_name=""
}
print_table() {
  local status=$1
  [ -n "$stage_name" ] && stage_end FAILED "see $stage_log"
  echo
  echo "=== time table ($(date +%F), load average $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-50s %6s  %-6s  %-22s %s\n' stage minutes result "tests or checks" "compiler-cache hits"
  printf '%s\n' "${table[@]}"
  printf '%-50s %6s  %-6s\n' "the whole command" \
    "$(awk -v s=$(($(date +%s) - run_start)) 'BEGIN { printf "%.1f", s / 60 }')" \
    "$([ "$status" -eq 0 ] && echo passed || echo FAILED)"
}
# A background job and everything it started, children first so that none is left orphaned.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  # One that has ended meanwhile is no failure: the table must still be printed.
  kill -TERM "$1" 2>/dev/null || true
}
finish() {
  local status=$?
  # Roots half made by a stopped run are made again next time; their job must not outlive it.
  # Nor the campaign sample, with its simulators.
  local job
  for job in "${roots_pid:-}" "${campaign_pid:-}" "${builds_pid:-}"; do
    [ -n "$job" ] || continue
    kill_tree "$job"
    wait "$job" 2>/dev/null || true
  done
  print_table "$status"
  exit "$status"
}
trap finish EXIT

# Runs a command with its output shown and kept in the stage's log.
logged() { "$@" 2>&1 | tee -a "$stage_log"; }
# The number in ctest's closing line, "... tests failed out of N", of the stage's log.
ctest_count() { sed -n 's/.*tests failed out of \([0-9]*\)$/\1/p' "$stage_log" | awk '{ n += $1 } END { print n + 0 }'; }
# The number in a stage script's closing line, "NAME: N checks passed".
checks_count() { sed -n 's/^[^ ]*: \([0-9]*\) checks passed.*/\1/p' "$stage_log" | tail -n 1; }

build_preset() {  # preset
  logged cmake --preset "$1" -DVEK_WERROR=ON >/dev/null
  logged cmake --build --preset "$1"
}

# --- the Debian roots, beside the first builds ----------------------------------------------
roots_pid=""
if ! $quick && [ "$(id -u)" -eq 0 ]; then
  roots_log=$logs/roots.log
  roots_start=$(date +%s)
  (
    # Below the default build and its suites, which come first; above the builds of later
    # stages (nice 19), since stage 3 needs these roots before it needs any of those builds.
    renice -n 10 -p "$BASHPID" >/dev/null
    set -e
    tests/stages/package-test.sh --prepare
    tests/stages/guest-test.sh --prepare
    tests/stages/debian13-test.sh --prepare
    date +%s >"$logs/roots.end"
  ) >"$roots_log" 2>&1 &
  roots_pid=$!
  echo "making the clean Debian roots that are not cached yet, beside the builds: $roots_log"
fi
# Work done beside the stages, now waited for: its log joins the stage's, a failure ends the
# run with the log's last lines, and the row gets the work's own minutes, not the wait's.
take_work_done_beside() {  # log, exit status, what it was, its start and end (seconds)
  cat "$1" >>"$stage_log"
  if [ "$2" -ne 0 ]; then
    tail -n 40 "$1"
    echo "$3 failed (exit $2); the whole log: $1"
    exit 1
  fi
  stage_start=$(($4 + $(date +%s) - $5))
}
campaign_pid=""
wait_for_campaign() {
  [ -n "$campaign_pid" ] || return 0
  stage_begin "1b. fault-campaign sample, beside stages 1 to 3" campaign-wait
  wait "$campaign_pid" || true
  campaign_pid=""
  take_work_done_beside "$campaign_log" "$(cat "$logs/campaign.status")" \
    "the fault-campaign sample" "$campaign_start" "$(cat "$logs/campaign.end")"
  stage_end passed "$(ctest_count) tests" "-"
}
wait_for_roots() {
  [ -n "$roots_pid" ] || return 0
  local status=0
  stage_begin "clean Debian roots (made beside stages 1, 2)" roots-wait
  wait "$roots_pid" || status=$?
  roots_pid=""
  # The end is written only by roots made.
  take_work_done_beside "$roots_log" "$status" "making the clean Debian roots" "$roots_start" \
    "$(cat "$logs/roots.end" 2>/dev/null || echo 0)"
  stage_end passed "3 roots" "-"
}

# --- the builds of later stages, beside the earlier ones -----------------------------------
builds_pid=""
start_builds() {  # preset...
  (
    # Lowest priority: a suite waiting on a simulated line or the guest's processor gets the
    # core back as soon as it wakes.
    renice -n 19 -p "$BASHPID" >/dev/null
    for preset in "$@"; do
      begin=$(date +%s)
      status=0
      {
        if [ "$preset" = windows ]; then tools/build-qt-windows.sh; fi &&
          cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null &&
          CCACHE_STATSLOG=$logs/build-$preset.ccache-stats cmake --build --preset "$preset"
      } >"$logs/build-$preset.log" 2>&1 || status=$?
      # Whole or not at all: the stage waiting for it reads it as soon as it is there.
      echo "$begin $(date +%s) $status" >"$logs/build-$preset.done.new"
      mv "$logs/build-$preset.done.new" "$logs/build-$preset.done"
      [ "$status" -eq 0 ] || exit "$status"
    done
  ) &
  builds_pid=$!
  builds_last=${!#}
  echo "building $* beside the stages before theirs: $logs/build-*.log"
}
wait_for_build() {  # preset, row name
  local done=$logs/build-$1.done begin end status
  stage_begin "$2" "build-$1-wait"
  until [ -f "$done" ]; do
    if ! kill -0 "$builds_pid" 2>/dev/null && [ ! -f "$done" ]; then
      echo "the builds beside the stages ended before building $1"
      exit 1
    fi
    sleep 2
  done
  read -r begin end status <"$done"
  if [ "$1" = "$builds_last" ] || [ "$status" -ne 0 ]; then
    # The job has ended or is ending: reaped here, its number is no longer ours to kill.
    wait "$builds_pid" || true
    builds_pid=""
  fi
  take_work_done_beside "$logs/build-$1.log" "$status" "the $1 build" "$begin" "$end"
  stage_end passed "1 build" "$(ccache_hits "$logs/build-$1.ccache-stats")"
}

# --- the stages ----------------------------------------------------------------------------
if $quick; then
  stage_begin "1. default build, every suite but the campaign" default
  build_preset default
  logged ctest --preset default -LE campaign
  stage_end passed "$(ctest_count) tests"
  exit 0
fi
stage_begin "1. default build, every suite but the campaign" default
build_preset default
# The campaign sample mostly waits on simulated lines (minutes at a load of about 1.5): it runs
# beside the other suites and stage 2, and is waited for before the guest, which wants the CPU.
campaign_log=$logs/campaign.log
campaign_start=$(date +%s)
( ctest --preset default -L campaign >"$campaign_log" 2>&1; echo $? >"$logs/campaign.status"
  date +%s >"$logs/campaign.end" ) &
campaign_pid=$!
start_builds release asan windows tsan
logged ctest --preset default -LE campaign
stage_end passed "$(ctest_count) tests"

wait_for_build release "2. release build, GCC -O2, beside stage 1"

wait_for_roots

stage_begin "3. Debian packages, clean Debian 12 roots" packages
logged tests/stages/package-test.sh
stage_end passed "$(checks_count) checks"

wait_for_campaign

stage_begin "3b. guest: real serial drivers, hot-plug" guest
logged tests/stages/guest-test.sh
stage_end passed "$(checks_count) checks"

stage_begin "3c. Debian 13: build, suites, packages" debian13
logged tests/stages/debian13-test.sh
stage_end passed "$(checks_count) checks" \
  "$(sed -n 's/^ccache: \([0-9]*\) hits, \([0-9]*\) misses$/\1 \2/p' "$stage_log" |
    awk '{ n = $1 + $2; if (n == 0) print "-"; else printf "%d/%d (%d%%)\n", $1, n, 100 * $1 / n }')"

wait_for_build asan "asan build (clang -O2), beside stages 1 to 3c"
stage_begin "4. asan (clang -O2), every suite but the campaign" asan
logged ctest --preset asan -LE campaign
stage_end passed "$(ctest_count) tests"

stage_begin "5. fuzzers, ${fuzz_seconds} s each, one per core" fuzz
# Each fuzzer is one process on one core and runs for a wall-clock time: one per core at once
# tests as much as one after another.
fuzz_jobs=$(nproc)
fuzz_dir=$(mktemp -d)
fuzz_targets=()
# The fuzzers' own jobs: the builds beside the stages are jobs of this shell too, and are not
# waited for here.
fuzz_pids=()
running_fuzzers() {
  local pid
  for pid in "${fuzz_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then echo "$pid"; fi
  done
}
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  while running=$(running_fuzzers) && [ "$(echo "$running" | grep -c .)" -ge "$fuzz_jobs" ]; do
    # shellcheck disable=SC2086 # one pid per word
    wait -n $running || true
  done
  (
    mkdir "$fuzz_dir/$target"
    status=0
    build/asan/tests/fuzz/"$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      "$fuzz_dir/$target" "$corpus" >"$fuzz_dir/$target.log" 2>&1 || status=$?
    echo "$status" >"$fuzz_dir/$target.status"
  ) &
  fuzz_pids+=($!)
  fuzz_targets+=("$target")
done
wait "${fuzz_pids[@]}"
fuzzers=0
for target in "${fuzz_targets[@]}"; do
  echo "--- $target"
  grep -E '^(stat::number_of_executed_units|Done|==[0-9]+==ERROR|SUMMARY)' "$fuzz_dir/$target.log" |
    tee -a "$stage_log" || true
  status=$(cat "$fuzz_dir/$target.status")
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$fuzz_dir/$target.log"
    echo "$target found a fault (exit $status); its log and inputs: $fuzz_dir"
    exit 1
  fi
  fuzzers=$((fuzzers + 1))
done
rm -rf "$fuzz_dir"
stage_end passed "$fuzzers fuzzers" "-"

wait_for_build windows "Windows build (mingw-w64), beside stages 1 to 5"
stage_begin "6. Windows: Wine suites, zip, installer" windows
logged tests/stages/windows-test.sh
stage_end passed "$(checks_count) checks"

wait_for_build tsan "tsan build, beside stages 1 to 6"
stage_begin "7. tsan, every suite but the campaign" tsan
logged ctest --preset tsan -LE campaign
stage_end passed "$(ctest_count) tests"
