#!/usr/bin/env bash
# `cmake --install` into an empty prefix installs exactly what a user needs: the three programs,
# the desktop program's menu entry, icons and metainfo, the manual pages and the package's
# documents; nothing of the tests or the build tools.
#   install_tree_test.sh BUILD_DIR APP_ID [gui] [icons] [man]
set -euo pipefail
build=$1 id=$2
shift 2
gui='' icons='' man=''
for flag in "$@"; do
  case $flag in
    gui | icons | man) printf -v "$flag" 1 ;;
    *) echo "unknown flag: $flag" >&2; exit 2 ;;
  esac
done

expected=(
  bin/vek720-update bin/vek720-sim
  share/doc/vek720-update/copyright share/doc/vek720-update/changelog.gz
)
[ -n "$man" ] && expected+=(share/man/man1/vek720-update.1.gz share/man/man1/vek720-sim.1.gz)
if [ -n "$gui" ]; then
  expected+=(
    bin/vek720-firmware-update
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
  )
  [ -n "$man" ] && expected+=(share/man/man1/vek720-firmware-update.1.gz)
  if [ -n "$icons" ]; then
    for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
  fi
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$installed" != "$wanted" ]; then
  echo "FAIL: installed files differ from the expected ones (< installed, > expected):"
  diff <(echo "$installed") <(echo "$wanted") | grep '^[<>]' || true
  exit 1
fi
# Installed programs run from the prefix, not from the build tree.
"$prefix/bin/vek720-update" --version >/dev/null
echo "installed: $(echo "$installed" | wc -l) files, as expected"
