#!/usr/bin/env bash
# The project on Debian 13 (trixie), in a clean root made with debootstrap:
#   1. the root: debootstrap --variant=minbase, then tools/install-deps.sh --build and the
#      tools the suites below use; made once and kept (VEK_DEBOOTSTRAP_CACHE/trixie-build),
#      made again when install-deps.sh or that list changes; every run works in a copy of it;
#   2. the working tree copied in, the default preset built there with warnings as errors
#      (through ccache, its cache in /var/cache/vek720-ccache/debian13);
#   3. its suites that need no display: every test but the two on an Xvfb display (label
#      display) and the fault-campaign sample (label campaign, run in stage 1 of the test command);
#   4. the Debian packages built on this machine (Debian 12) installed there with apt, each
#      program's --version, and as a user a full update of the installed simulator.
# Needs root (debootstrap, chroot, mounts) and the network. Environment:
#   VEK_DEBOOTSTRAP_CACHE  clean roots and downloads (default /var/cache/vek720-debootstrap)
#   VEK_PACKAGE_BUILD_DIR  where the packages are built (default build/release, as the package test)
#   VEK_DEBIAN_MIRROR      mirror for a fresh root (default: from /etc/apt/sources*)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "debian13-test.sh: needs root (debootstrap, chroot, mount)" >&2
  exit 2
fi
tools/install-deps.sh
source tests/stages/stage-lib.sh
source tests/stages/debian-root.sh
stage_init debian13-test.sh

suite=trixie
cache=${VEK_DEBOOTSTRAP_CACHE:-/var/cache/vek720-debootstrap}
base=$cache/$suite-build
archives=$cache/$suite-archives
# Debian 13's compiler cache, in the test command's cache folder beside Debian 12's: another
# ccache version, whose entries Debian 12's could not use anyway.
ccache_dir=${VEK_CCACHE_ROOT:-/var/cache/vek720-ccache}/debian13
ccache_size=${VEK_CCACHE_SIZE:-2G}
# Besides tools/install-deps.sh --build: what the suites without a display use (the outside hex
# decoder, the validators, the JSON schema's checker, the shells and the terminal of the
# completion test), and ccache.
extra_packages=(srecord desktop-file-utils appstream python3-jsonschema bash-completion zsh fish tmux ccache)
# The root is made again when the packages it was made with change (not when only the packages
# of the other stages do).
recipe=$({ tools/install-deps.sh --build --list; echo "${extra_packages[*]}"; } | sha256sum | cut -d' ' -f1)
build=${VEK_PACKAGE_BUILD_DIR:-build/release}
build_wait=3600   # seconds for the whole default build in the root
test_wait=2400    # seconds for its suites (each has its own ctest timeout too)
sim_wait=10       # seconds for the simulator's link to appear
update_wait=300   # seconds for the full update of the simulator

pids=()
work=""
cleanup() {
  local status=$?
  [ "$BASHPID" = "$$" ] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  root_cleanup
  # --one-file-system: whatever could not be unmounted stays untouched.
  [ -n "$work" ] && rm -rf --one-file-system "$work"
  [ -d "$base.partial" ] && rm -rf --one-file-system "$base.partial"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
remove_stale_runs "$cache"
# An older run kept the compiler cache beside the roots.
rm -rf --one-file-system "$cache/$suite-ccache"

# --- 1. the clean Debian 13 root with what the build needs ---------------------------------
if [ "$(cat "$base/.complete" 2>/dev/null)" != "$recipe" ]; then
  say "making a Debian 13 root with the build dependencies in $base"
  rm -rf --one-file-system "$base.partial"
  make_debian_root "$suite" "$base.partial" "$archives"
  rm "$base.partial/.complete"
  prepare_root "$base.partial" "$archives"
  cp tools/install-deps.sh "$base.partial/tmp/install-deps.sh"
  # The script itself, as a user on Debian 13 runs it.
  in_root "$base.partial" /tmp/install-deps.sh --build
  in_root "$base.partial" apt-get "${root_apt_options[@]}" --no-install-recommends install "${extra_packages[@]}"
  in_root "$base.partial" apt-get clean
  rm "$base.partial/tmp/install-deps.sh"
  root_cleanup
  rm -rf --one-file-system "$base"
  mv "$base.partial" "$base"
  echo "$recipe" >"$base/.complete"
  part "Debian 13 root (debootstrap, build dependencies)"
else
  echo "Debian 13 root: $base (from an earlier run)"
fi
# `--prepare`: only the root, which needs neither the tree nor a package (tools/test.sh makes it
# beside the builds).
[ "${1:-}" = "--prepare" ] && exit 0

say "copying the root and the working tree"
work=$(make_run_dir "$cache")
root=$work/root
cp -a "$base" "$root"
rm -f "$root/.complete"
prepare_root "$root" "$archives"
mkdir -p "$ccache_dir" "$root/ccache"
root_mount --bind "$ccache_dir" "$root/ccache"
echo "$(in_root "$root" sh -c '. /etc/os-release && echo "$PRETTY_NAME"'), $(in_root "$root" g++ --version | head -n 1)," \
  "cmake $(in_root "$root" cmake --version | sed -n '1s/.* //p')," \
  "Qt $(in_root "$root" dpkg-query -W -f='${Version}' qt6-base-dev)"
# The tracked files and the new ones not ignored: what the other stages build, without build/.
mkdir "$root/src"
git ls-files -z --cached --others --exclude-standard | xargs -0 -I{} sh -c '[ -e "$1" ] && printf "%s\0" "$1"' _ {} |
  tar --null -T - -cf - | tar -C "$root/src" -xf -
part "copies of the root and the working tree"

# --- 2. the default build --------------------------------------------------------------------
say "the default preset on Debian 13, warnings as errors"
in_root "$root" sh -c "cd /src && cmake --preset default -B /build -DVEK_WERROR=ON >/dev/null"
in_ccache=(chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
  CCACHE_DIR=/ccache CCACHE_MAXSIZE="$ccache_size" CCACHE_BASEDIR=/src)
"${in_ccache[@]}" ccache --zero-stats >/dev/null
timeout "$build_wait" "${in_ccache[@]}" cmake --build /build -j "$(nproc)" ||
  fail "the default build on Debian 13 (or it took longer than ${build_wait} s)"
checked "the default build with warnings as errors: $(in_root "$root" g++ --version | head -n 1)"
echo "ccache: $("${in_ccache[@]}" ccache --print-stats | awk -F'\t' '
  $1 ~ /_cache_hit$/ { hit += $2 } $1 == "cache_miss" { miss += $2 }
  END { printf "%d hits, %d misses", hit, miss }')"
part "default build"

# --- 3. the suites without a display ---------------------------------------------------------
say "the suites that need no display"
timeout "$test_wait" chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  ctest --test-dir /build --output-on-failure -j "$(nproc)" -LE 'display|campaign' | tee "$work/ctest.log" ||
  fail "the suites on Debian 13 (or they took longer than ${test_wait} s)"
suite_tests=$(sed -n 's/.*tests failed out of \([0-9]*\)$/\1/p' "$work/ctest.log")
[ -n "$suite_tests" ] || fail "no closing line from ctest"
checks=$((checks + suite_tests))
echo "  ok $checks: $suite_tests tests of the suites"
part "suites without a display"

# --- 4. the Debian 12 packages ---------------------------------------------------------------
say "the Debian 12 packages: built here (up to date after the package test), installed there"
cmake --preset release -B "$build" -DVEK_WERROR=ON >/dev/null
cmake --build "$build" --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
debs=("$build"/vek720-*_"${version}"_amd64.deb)
[ -f "${debs[0]}" ] || fail "no vek720-*_${version}_amd64.deb in $build"
printf '  %s\n' "${debs[@]}"
part "Debian 12 packages (build)"

mkdir -p "$root/tmp/package"
cp "${debs[@]}" "$root/tmp/package/"
in_root "$root" apt-get "${root_apt_options[@]}" update
in_root "$root" sh -c "cd /tmp/package && apt-get ${root_apt_options[*]} --no-install-recommends install ./*.deb"
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  for program in $(dpkg-deb -c "$deb" | sed -n 's|.* \./usr/bin/||p'); do
    got=$(in_root "$root" "$program" --version)
    [ "$got" = "$program $version" ] || fail "$program --version (package $package): \"$got\""
    checked "$program --version: $got"
  done
done
add_technician "$root"
update_installed_sim "$root" "$work"
part "Debian 12 packages: install, --version, update"

stage_passed
