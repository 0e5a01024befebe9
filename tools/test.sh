#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the default build: every suite, the fault-campaign sample included;
#   2. the release builds of every target, GCC and clang, built only: -O2 warnings;
#   3. the Debian packages, each installed and tried in a clean Debian 12 root (tools/package-test.sh);
#   3b. that package in a Debian 12 guest under QEMU, through real kernel serial drivers (a USB
#      adapter, a UART, CDC ACM) with real hot-plug (tools/guest-test.sh);
#   3c. Debian 13 in a clean root: the default build and its suites that need no display, and
#      the packages of stage 3 installed and tried there (tools/debian13-test.sh);
#   4. the asan build (AddressSanitizer + UndefinedBehaviorSanitizer): every suite but the campaign;
#   5. the tsan build (ThreadSanitizer): every suite but the campaign;
#   6. the fuzz build: each libFuzzer target for a bounded time, seeded from tests/fuzz/corpus;
#   7. the Windows build (mingw-w64) with the desktop program and its Qt DLLs (built once,
#      then cached), its tests under Wine, its zip and installer (tools/windows-test.sh).
# `tools/test.sh --quick` runs stage 1 only. Exit status is non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

# Seconds each fuzzer runs in stage 6.
fuzz_seconds=${VEK_FUZZ_SECONDS:-60}
passed=0

stage() { echo; echo "=== $1 ($(date +%T))"; }

suite() {  # preset, extra ctest arguments...
  local preset=$1; shift
  cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" "$@"
  passed=$((passed + 1))
}

stage "default build, every suite"
suite default
if [ "${1:-}" = "--quick" ]; then
  echo "stages: $passed passed, 0 failed"
  exit 0
fi

stage "release builds of every target: GCC and clang at -O2 (warnings appear only there)"
for preset in release clang-release; do
  cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
done
passed=$((passed + 1))

stage "Debian packages: lintian, hardening-check, validators, each installed into a clean Debian 12 root"
tools/package-test.sh
passed=$((passed + 1))

stage "the installed package in a Debian 12 virtual machine: ftdi_sio, 8250, cdc_acm, hot-plug"
tools/guest-test.sh
passed=$((passed + 1))

stage "Debian 13: the default build and the suites without a display, the packages installed"
tools/debian13-test.sh
passed=$((passed + 1))

stage "asan build"
suite asan -LE campaign
stage "tsan build"
suite tsan -LE campaign

stage "fuzzers, ${fuzz_seconds}s each"
cmake --preset fuzz -DVEK_WERROR=ON >/dev/null
cmake --build --preset fuzz
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  scratch=$(mktemp -d)
  echo "--- $target"
  status=0
  build/fuzz/tests/fuzz/"$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$scratch" "$corpus" \
    >"$scratch.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|Done|==[0-9]+==ERROR|SUMMARY)' "$scratch.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$scratch.log"
    echo "$target found a fault (exit $status)"
    exit 1
  fi
  rm -rf "$scratch" "$scratch.log"
done
passed=$((passed + 1))

stage "Windows build under Wine"
tools/windows-test.sh
passed=$((passed + 1))

echo "stages: $passed passed, 0 failed"
