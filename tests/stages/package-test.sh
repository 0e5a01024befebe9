#!/usr/bin/env bash
# Builds the Debian packages and checks them as a technician gets them:
#   1. builds them (preset release: Debian's build flags, warnings as errors) into
#      build/release: vek720-update, vek720-firmware-update and vek720-sim, <version>_amd64.deb;
#   2. each package lintian-clean (no error, no warning), every packaged program passing
#      hardening-check, vek720-update and vek720-sim holding their shell completions (bash, zsh,
#      fish), no Qt, X or Mesa library in vek720-update's or vek720-sim's Depends,
#      desktop-file-validate and appstreamcli on the desktop program's files;
#   3. installs each package on its own with apt into a copy of a clean Debian 12 root
#      (debootstrap --variant=minbase), its dependencies from Debian, and checks there, as a
#      user outside every group:
#        vek720-update: no Qt, X or Mesa package installed with it, --version, --info, the
#          manual page;
#        vek720-sim: --version, then with vek720-update beside it a full update of the
#          installed simulator;
#        vek720-firmware-update: the desktop program up to its main window (on an Xvfb display
#          outside the root, so that nothing installed for the test can stand in for a missing
#          dependency), closed with its "Close" button;
#   4. purges the packages of each root and checks that nothing of them is left.
# `--prepare` makes only the clean root.
# Needs root (debootstrap, chroot, mounts) and the network (the Debian mirror of this machine's
# apt sources). Environment:
#   VEK_DEBOOTSTRAP_CACHE  the clean root and the downloaded packages, kept between runs
#                          (default /var/cache/vek720-debootstrap; the root is made when missing)
#   VEK_PACKAGE_BUILD_DIR  build folder (default build/release, the preset's)
#   VEK_DEBIAN_MIRROR      mirror for a fresh root (default: from /etc/apt/sources*)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: needs root (debootstrap, chroot, mount)" >&2
  exit 2
fi
tools/install-deps.sh
source tests/stages/stage-lib.sh
source tests/stages/debian-root.sh
stage_init package-test.sh

build=${VEK_PACKAGE_BUILD_DIR:-build/release}
cache=${VEK_DEBOOTSTRAP_CACHE:-/var/cache/vek720-debootstrap}
suite=bookworm
base=$cache/$suite-minbase
archives=$cache/archives
packages=(vek720-update vek720-sim vek720-firmware-update)
# What a machine without a desktop must not get: Qt, the X and Wayland client libraries, Mesa.
desktop_libraries='^(libqt6|qt6-|libx11-|libxcb|libxkb|libwayland|libgl1|libglx|libegl|libgbm|libdrm|libvulkan|mesa-)'
x_wait=60      # seconds for the desktop program's main window, or for it to end after "Close"
sim_wait=10    # seconds for the simulator's link to appear
update_wait=300  # seconds for the full update of the simulator

pids=()
xvfb_pid=""
work=""
cleanup() {
  local status=$?
  # A background job still in the shell's hands when it is stopped would run this too.
  [ "$BASHPID" = "$$" ] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  root_cleanup
  # --one-file-system: whatever could not be unmounted (the package cache) stays untouched.
  [ -n "$work" ] && rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
remove_stale_runs "$cache"

# `--prepare`: only the clean root, which needs no package (tools/test.sh makes it beside the builds).
if [ "${1:-}" = "--prepare" ]; then
  make_debian_root "$suite" "$base" "$archives"
  exit 0
fi

# --- 1. build -------------------------------------------------------------------------------
say "building the packages"
cmake --preset release -B "$build" -DVEK_WERROR=ON >/dev/null
grep -q '^VEK_DEBIAN_BUILD_FLAGS:BOOL=ON' "$build/CMakeCache.txt" || fail "$build is not built with Debian's build flags"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$build/${package}_${version}_amd64.deb
  rm -f "${deb[$package]}"
done
cmake --build "$build" --target package
for package in "${packages[@]}"; do
  [ -f "${deb[$package]}" ] || fail "no ${deb[$package]} after the build"
done
checked "the package target built ${packages[*]}"
part "build (package target)"

# --- 2. static checks -----------------------------------------------------------------------
say "lintian, hardening-check, dependencies, desktop-file-validate, appstreamcli"
work=$(make_run_dir "$cache")
# hardening-check also asks for control flow protection: IBT and SHSTK marks, which a program
# carries only when every object linked into it does. The C start files of Debian 12 and 13 carry
# none, so no program linked on Debian has them (Debian's own neither, though Debian 13's dpkg
# compiles with -fcf-protection): that one check is left out.
hardening_options=(--quiet --nocfprotection)
for package in "${packages[@]}"; do
  echo "--- $package: $(dpkg-deb -f "${deb[$package]}" Depends)"
  lintian --fail-on error,warning --display-info "${deb[$package]}"
  checked "$package: lintian, no error or warning"
  mkdir "$work/$package"
  dpkg-deb -x "${deb[$package]}" "$work/$package"
  programs=("$work/$package"/usr/bin/*)
  [ -f "${programs[0]}" ] || fail "$package holds no program"
  hardening-check "${programs[@]}" || true  # the whole report, for the log; the verdict next
  hardening-check "${hardening_options[@]}" "${programs[@]}" || fail "hardening-check on the programs of $package"
  checked "$package: hardening-check on ${#programs[@]} program(s)"
done
for package in vek720-update vek720-sim; do
  # Its program's completions, where bash-completion, zsh and fish load those of packages.
  for file in usr/share/bash-completion/completions/$package usr/share/zsh/vendor-completions/_$package \
    usr/share/fish/vendor_completions.d/$package.fish; do
    [ -f "$work/$package/$file" ] || fail "$package holds no /$file"
  done
  checked "$package: its bash, zsh and fish completions"
  depends=$(dpkg-deb -f "${deb[$package]}" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
  if grep -E "$desktop_libraries" <<<"$depends"; then fail "$package depends on desktop libraries"; fi
  checked "$package: no Qt, X or Mesa library in its Depends"
done
desktop=("$work"/vek720-firmware-update/usr/share/applications/*.desktop)
metainfo=("$work"/vek720-firmware-update/usr/share/metainfo/*.metainfo.xml)
[ -f "${desktop[0]}" ] || fail "no desktop entry in vek720-firmware-update"
[ -f "${metainfo[0]}" ] || fail "no metainfo in vek720-firmware-update"
report=$(desktop-file-validate "${desktop[@]}") || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
checked "desktop-file-validate"
appstreamcli validate --no-net --explain "${metainfo[@]}"
checked "appstreamcli validate"
part "lintian, hardening-check and validators"

# --- 3. clean Debian roots ------------------------------------------------------------------
if [ ! -e "$base/.complete" ]; then
  say "making a clean Debian 12 root in $base"
  make_debian_root "$suite" "$base" "$archives"
  part "debootstrap (fresh root)"
else
  echo "clean root: $base (from an earlier run)"
fi

root=""
new_root() {  # name: a fresh copy of the clean root, mounted, with apt's lists
  root=$work/$1-root
  cp -a "$base" "$root"
  rm -f "$root/.complete"
  prepare_root "$root" "$archives"
  in_root "$root" apt-get "${root_apt_options[@]}" update
  mkdir -p "$root/tmp/package"
}
install_packages() {  # package...: with apt, without the recommended packages
  local files=() package
  for package in "$@"; do
    cp "${deb[$package]}" "$root/tmp/package/"
    files+=("./$(basename "${deb[$package]}")")
  done
  in_root "$root" sh -c "cd /tmp/package && apt-get ${root_apt_options[*]} --no-install-recommends install ${files[*]}"
}
check_version() {  # program
  local got
  got=$("${as_user[@]}" "$1" --version)
  [ "$got" = "$1 $version" ] || fail "$1 --version: \"$got\""
  checked "$1 --version"
}
check_manual_page() {  # program [section...]: the page is found and holds the sections
  local program=$1 page section
  shift
  page=$("${as_user[@]}" man -w "$program")
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: \"$page\""
  "${as_user[@]}" man -P cat "$program" >"$work/$program.txt" 2>/dev/null || fail "man $program"
  for section in "$@"; do
    grep -q "^$section" "$work/$program.txt" || fail "man $program: no $section section"
  done
  checked "man $program${*:+: $*}"
}
purge_and_check() {  # package...: purged, and nothing of them left in the root
  local package path left=()
  for package in "$@"; do in_root "$root" dpkg -L "$package"; done >"$work/files.txt"
  in_root "$root" apt-get "${root_apt_options[@]}" purge "$@"
  while read -r path; do
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    # A folder that other packages share (/usr/bin, /usr/share/man/man1) stays.
    if [ -d "$root$path" ] && in_root "$root" dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    left+=("$path")
  done <"$work/files.txt"
  [ ${#left[@]} -eq 0 ] || fail "left after the purge of $*: ${left[*]}"
  checked "purged $*, nothing left"
}
done_with_root() {
  root_cleanup
  rm -rf --one-file-system "$root"
}

say "vek720-update alone in a clean root"
new_root cli
install_packages vek720-update
installed=$(in_root "$root" dpkg-query -W -f='${Package}\n')
if grep -E "$desktop_libraries" <<<"$installed"; then fail "installing vek720-update brought these desktop libraries"; fi
checked "vek720-update installed alone, without a Qt, X or Mesa package"
# The manual-page reader is the test's, not a dependency: installed after the check.
in_root "$root" apt-get "${root_apt_options[@]}" --no-install-recommends install man-db
add_technician "$root"
check_version vek720-update
"${as_user[@]}" vek720-update --info | tee "$work/info.txt"
grep -q "VEK720" "$work/info.txt" || fail "vek720-update --info lists no VEK720 image"
checked "vek720-update --info"
check_manual_page vek720-update "EXIT STATUS" PERMISSIONS
purge_and_check vek720-update
done_with_root
part "vek720-update: install, checks, purge"

say "vek720-sim alone in a clean root, then vek720-update beside it"
new_root sim
install_packages vek720-sim
in_root "$root" apt-get "${root_apt_options[@]}" --no-install-recommends install man-db
add_technician "$root"
check_version vek720-sim
check_manual_page vek720-sim
install_packages vek720-update
update_installed_sim "$root" "$work"
purge_and_check vek720-sim vek720-update
done_with_root
part "vek720-sim: install, update, purge"

say "vek720-firmware-update alone in a clean root"
new_root gui
install_packages vek720-firmware-update
in_root "$root" apt-get "${root_apt_options[@]}" --no-install-recommends install man-db
add_technician "$root"
check_version vek720-firmware-update
check_manual_page vek720-firmware-update PERMISSIONS
display=""
for n in $(seq 90 119); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || fail "no free X display number in 90..119"
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
[ -S "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
mkdir -p "$root/tmp/.X11-unix"
root_mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Bounded by itself: if "Close" does not end it, timeout does, with status 124.
timeout $((x_wait * 2)) "${as_user[@]}" DISPLAY=":$display" vek720-firmware-update >"$work/gui.log" 2>&1 &
gui_pid=$!
pids+=("$gui_pid")
window=$(DISPLAY=":$display" timeout "$x_wait" xdotool search --sync --onlyvisible --name '^VEK720 Firmware Update' |
  head -n 1) || true
[ -n "$window" ] || fail "no main window within ${x_wait} s: $(cat "$work/gui.log")"
echo "main window: \"$(DISPLAY=":$display" xdotool getwindowname "$window")\""
checked "the desktop program's main window"
# From the port list the focus moves to "Update", then to "Close", which ends the program.
DISPLAY=":$display" xdotool windowfocus --sync "$window" key --delay 200 Tab Tab space
status=0
wait "$gui_pid" || status=$?
[ "$status" -ne 124 ] || fail "the desktop program did not end on \"Close\""
[ "$status" -eq 0 ] || fail "the desktop program ended with status $status: $(cat "$work/gui.log")"
checked "the desktop program ends on \"Close\""
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
purge_and_check vek720-firmware-update
done_with_root
part "vek720-firmware-update: install, window, purge"

echo
printf '  %s\n' "${deb[@]}"
stage_passed
