#!/usr/bin/env bash
# `cmake --install` into an empty prefix installs exactly what a user needs: the three programs,
# the desktop program's menu entry, icons and metainfo, the manual pages, the shell completions
# and the packages' documents; nothing of the tests or the build tools. Each install component
# (one Debian package each) holds exactly its own program's files, so that the command-line
# package brings nothing of the desktop program; together they are the whole install.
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

docs() { echo "share/doc/$1/copyright share/doc/$1/changelog.gz"; }
completions() {
  echo "share/bash-completion/completions/$1 share/zsh/vendor-completions/_$1 share/fish/vendor_completions.d/$1.fish"
}
cli="bin/vek720-update $(docs vek720-update) share/doc/vek720-update/vek720-update-events.schema.json"
cli+=" $(completions vek720-update)"
sim="bin/vek720-sim $(docs vek720-sim) $(completions vek720-sim)"
[ -n "$man" ] && cli+=" share/man/man1/vek720-update.1.gz" && sim+=" share/man/man1/vek720-sim.1.gz"
components=(cli sim)
if [ -n "$gui" ]; then
  components+=(gui)
  gui="bin/vek720-firmware-update $(docs vek720-firmware-update)
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg"
  [ -n "$man" ] && gui+=" share/man/man1/vek720-firmware-update.1.gz"
  if [ -n "$icons" ]; then
    for size in 16 32 48 64 128 256; do gui+=" share/icons/hicolor/${size}x${size}/apps/$id.png"; done
  fi
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
compare() {  # what, prefix, expected files (one word each)
  local what=$1 dir=$2 installed wanted
  shift 2
  installed=$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | sort)
  wanted=$(printf '%s\n' "$@" | sort)
  if [ "$installed" != "$wanted" ]; then
    echo "FAIL: $what: installed files differ from the expected ones (< installed, > expected):"
    diff <(echo "$installed") <(echo "$wanted") | grep '^[<>]' || true
    failed=1
  else
    echo "$what: $(echo "$installed" | wc -l) files, as expected"
  fi
}

all=()
for component in "${components[@]}"; do
  read -r -a files <<<"$(echo ${!component})"
  all+=("${files[@]}")
  cmake --install "$build" --prefix "$prefix/$component" --component "$component" >/dev/null
  compare "component $component" "$prefix/$component" "${files[@]}"
done
cmake --install "$build" --prefix "$prefix/all" >/dev/null
compare "whole install" "$prefix/all" "${all[@]}"
# Installed programs run from the prefix, not from the build tree.
"$prefix/all/bin/vek720-update" --version >/dev/null
exit $failed
