#!/usr/bin/env bash
# tools/build-qt-windows.sh with VEK_QT_WINDOWS_ARCHIVE: a sound archive of this very build is
# unpacked, and every other one is refused with its reason before anything is put in place
# (--no-build stops where the script would build Qt instead). The archives are small stand-ins
# made with --pack from a folder that has the script's own stamp.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/stages/stage-lib.sh
stage_init qt_windows_archive_test

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
script=tools/build-qt-windows.sh

# A cache folder as the script leaves it, with the given stamp; packed into NAME.tar.zst by
# --pack, or by hand where --pack would refuse it (another stamp, no Qt in it).
make_archive() {  # name, stamp, [incomplete]
  local folder=$scratch/$1.folder
  mkdir -p "$folder/qt/lib/cmake/Qt6" "$folder/qt/licenses"
  printf '%s\n' "$2" >"$folder/stamp.txt"
  echo "LGPL" >"$folder/qt/licenses/LGPL-3.0-only.txt"
  [ "${3:-}" = incomplete ] || echo "# toolchain" >"$folder/qt/lib/cmake/Qt6/qt.toolchain.cmake"
  if [ "${3:-}" = incomplete ] || [ "$2" != "$stamp" ]; then
    tar -C "$folder" --zstd -cf "$scratch/$1.tar.zst" stamp.txt qt
    (cd "$scratch" && sha256sum "$1.tar.zst") >"$scratch/$1.tar.zst.sha256"
  else
    VEK_QT_WINDOWS_DIR=$folder "$script" --pack "$scratch/$1.tar.zst" >/dev/null
  fi
}
stamp=$("$script" --stamp)
[ -n "$stamp" ] || fail "$script --stamp printed nothing"
make_archive sound "$stamp"
make_archive other "qt6-base 0.0.0
configure -something-else"
make_archive incomplete "$stamp" incomplete
cp "$scratch/sound.tar.zst" "$scratch/damaged.tar.zst"
printf 'x' | dd of="$scratch/damaged.tar.zst" bs=1 seek=100 conv=notrunc 2>/dev/null
cp "$scratch/sound.tar.zst.sha256" "$scratch/damaged.tar.zst.sha256"
sed -i 's/sound/damaged/' "$scratch/damaged.tar.zst.sha256"
cp "$scratch/sound.tar.zst" "$scratch/unsummed.tar.zst"

# Each case: archive, the exit status, a text its output must hold.
cases=(
  "sound.tar.zst|0|unpacked from"
  "damaged.tar.zst|1|SHA-256"
  "unsummed.tar.zst|1|no $scratch/unsummed.tar.zst.sha256 beside it"
  "other.tar.zst|1|built from another Qt or configure line"
  "incomplete.tar.zst|1|holds no complete Qt"
  "missing.tar.zst|1|no such file"
)
for case in "${cases[@]}"; do
  IFS='|' read -r archive want_status want_text <<<"$case"
  dir=$scratch/cache-${archive%.tar.zst}
  mkdir -p "$dir"
  status=0
  output=$(VEK_QT_WINDOWS_DIR=$dir VEK_QT_WINDOWS_ARCHIVE=$scratch/$archive "$script" --no-build 2>&1) || status=$?
  [ "$status" -eq "$want_status" ] || fail "$archive: exit status $status, not $want_status: $output"
  grep -qF "$want_text" <<<"$output" || fail "$archive: no \"$want_text\" in: $output"
  if [ "$want_status" -eq 0 ]; then
    [ "$(cat "$dir/stamp.txt")" = "$stamp" ] || fail "$archive: the stamp was not put in place"
    [ -f "$dir/qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || fail "$archive: no Qt in place"
    again=$(VEK_QT_WINDOWS_DIR=$dir "$script" --no-build 2>&1) || fail "$archive: a second run failed: $again"
    grep -qF "is already in" <<<"$again" || fail "$archive: a second run did not find the unpacked Qt: $again"
  else
    [ ! -e "$dir/stamp.txt" ] && [ ! -e "$dir/qt" ] || fail "$archive: refused, yet something was put in place"
    [ -z "$(find "$dir" -mindepth 1 -maxdepth 1)" ] || fail "$archive: refused, yet left $(ls "$dir")"
  fi
  checked "$archive: exit $want_status, \"$want_text\""
done
stage_passed
