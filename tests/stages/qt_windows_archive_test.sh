#!/usr/bin/env bash
# tools/build-qt-windows.sh with VEK_QT_WINDOWS_ARCHIVE: a sound archive of this very build is
# unpacked, and every other one is refused with its reason before anything is put in place
# (--no-build stops where the script would build Qt instead); one whose Qt is this build but
# whose notices an older recipe collected is unpacked, and its notices are taken as due to be
# collected again, then and on the next run (--no-build stops before it fetches the Qt sources
# for that). The archives are small stand-ins made with --pack from a folder that has the
# script's own stamp and notices version.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/stages/stage-lib.sh
stage_init qt_windows_archive_test

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
script=tools/build-qt-windows.sh

# A cache folder as the script leaves it, with the given stamp; packed into NAME.tar.zst by
# --pack, or by hand where --pack would refuse it (another stamp, no Qt in it, older notices).
make_archive() {  # name, stamp, [incomplete|old-notices]
  local folder=$scratch/$1.folder
  mkdir -p "$folder/qt/lib/cmake/Qt6" "$folder/qt/licenses"
  printf '%s\n' "$2" >"$folder/stamp.txt"
  echo "LGPL" >"$folder/qt/licenses/LGPL-3.0-only.txt"
  [ "${3:-}" = incomplete ] || echo "# toolchain" >"$folder/qt/lib/cmake/Qt6/qt.toolchain.cmake"
  [ "${3:-}" = old-notices ] || echo "$notices_version" >"$folder/qt/licenses/notices-version.txt"
  if [ -n "${3:-}" ] || [ "$2" != "$stamp" ]; then
    tar -C "$folder" --zstd -cf "$scratch/$1.tar.zst" stamp.txt qt
    (cd "$scratch" && sha256sum "$1.tar.zst") >"$scratch/$1.tar.zst.sha256"
  else
    VEK_QT_WINDOWS_DIR=$folder "$script" --pack "$scratch/$1.tar.zst" >/dev/null
  fi
}
stamp=$("$script" --stamp)
[ -n "$stamp" ] || fail "$script --stamp printed nothing"
notices_version=$("$script" --notices-version)
[ -n "$notices_version" ] || fail "$script --notices-version printed nothing"
make_archive sound "$stamp"
make_archive old-notices "$stamp" old-notices
make_archive other "qt6-base 0.0.0
configure -something-else"
make_archive incomplete "$stamp" incomplete
cp "$scratch/sound.tar.zst" "$scratch/damaged.tar.zst"
printf 'x' | dd of="$scratch/damaged.tar.zst" bs=1 seek=100 conv=notrunc 2>/dev/null
cp "$scratch/sound.tar.zst.sha256" "$scratch/damaged.tar.zst.sha256"
sed -i 's/sound/damaged/' "$scratch/damaged.tar.zst.sha256"
cp "$scratch/sound.tar.zst" "$scratch/unsummed.tar.zst"

# Each case: archive, the exit status, a text its output must hold, and for an archive that is
# unpacked the text of a second run without it (- where nothing may be put in place).
cases=(
  "sound.tar.zst|0|unpacked from|is already in"
  "old-notices.tar.zst|1|not fetched|collected again"
  "damaged.tar.zst|1|SHA-256|-"
  "unsummed.tar.zst|1|no $scratch/unsummed.tar.zst.sha256 beside it|-"
  "other.tar.zst|1|built from another Qt or configure line|-"
  "incomplete.tar.zst|1|holds no complete Qt|-"
  "missing.tar.zst|1|no such file|-"
)
for case in "${cases[@]}"; do
  IFS='|' read -r archive want_status want_text want_again <<<"$case"
  dir=$scratch/cache-${archive%.tar.zst}
  mkdir -p "$dir"
  status=0
  output=$(VEK_QT_WINDOWS_DIR=$dir VEK_QT_WINDOWS_ARCHIVE=$scratch/$archive "$script" --no-build 2>&1) || status=$?
  [ "$status" -eq "$want_status" ] || fail "$archive: exit status $status, not $want_status: $output"
  grep -qF "$want_text" <<<"$output" || fail "$archive: no \"$want_text\" in: $output"
  if [ "$want_again" != "-" ]; then
    grep -qF "unpacked from" <<<"$output" || fail "$archive: not unpacked: $output"
    [ "$(cat "$dir/stamp.txt")" = "$stamp" ] || fail "$archive: the stamp was not put in place"
    [ -f "$dir/qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || fail "$archive: no Qt in place"
    status=0
    again=$(VEK_QT_WINDOWS_DIR=$dir "$script" --no-build 2>&1) || status=$?
    [ "$status" -eq "$want_status" ] || fail "$archive: a second run ended with $status, not $want_status: $again"
    grep -qF "$want_again" <<<"$again" || fail "$archive: no \"$want_again\" in a second run: $again"
  else
    [ ! -e "$dir/stamp.txt" ] && [ ! -e "$dir/qt" ] || fail "$archive: refused, yet something was put in place"
    [ -z "$(find "$dir" -mindepth 1 -maxdepth 1)" ] || fail "$archive: refused, yet left $(ls "$dir")"
  fi
  checked "$archive: exit $want_status, \"$want_text\""
done

# An archive holds notices of this very recipe: a folder with older ones is not packed.
status=0
output=$(VEK_QT_WINDOWS_DIR=$scratch/old-notices.folder "$script" --pack "$scratch/repacked.tar.zst" 2>&1) || status=$?
[ "$status" -ne 0 ] && grep -qF "notices" <<<"$output" || fail "--pack of older notices: exit $status: $output"
[ ! -e "$scratch/repacked.tar.zst" ] || fail "--pack of older notices wrote an archive"
checked "--pack refuses a folder whose notices are older"
stage_passed
