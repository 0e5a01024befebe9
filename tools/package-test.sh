#!/usr/bin/env bash
# Builds the Debian package and checks it as a technician gets it:
#   1. builds it (preset release, warnings as errors): build/release/vek720-update_<version>_amd64.deb;
#   2. lintian (no errors), desktop-file-validate and appstreamcli on the files in the package;
#   3. installs it with apt into a clean Debian 12 root (debootstrap --variant=minbase), its
#      dependencies from Debian, and as a user outside every group there: --version, --info, a
#      full update of the installed simulator, the manual page, the desktop program up to its
#      main window (on an Xvfb display outside the root, so that nothing installed for the test
#      can stand in for a missing dependency) and closed with its "Close" button;
#   4. purges it and checks that nothing of it is left.
# Needs root (debootstrap, chroot, mounts) and the network (the Debian mirror of this machine's
# apt sources). Environment:
#   VEK_DEBOOTSTRAP_CACHE  the clean root and the downloaded packages, kept between runs
#                          (default /var/cache/vek720-debootstrap; the root is made when missing)
#   VEK_PACKAGE_BUILD_DIR  build folder (default build/release, the preset's)
#   VEK_DEBIAN_MIRROR      mirror for a fresh root (default: from /etc/apt/sources*)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: needs root (debootstrap, chroot, mount)" >&2
  exit 2
fi
tools/install-deps.sh

build=${VEK_PACKAGE_BUILD_DIR:-build/release}
cache=${VEK_DEBOOTSTRAP_CACHE:-/var/cache/vek720-debootstrap}
base=$cache/bookworm-minbase
suite=bookworm
x_wait=60      # seconds for the desktop program's main window, or for it to end after "Close"
sim_wait=10    # seconds for the simulator's link to appear

# --- timing -------------------------------------------------------------------------------
timings=()
part_start=$(date +%s)
part() {  # ends the running part under the given name
  local now
  now=$(date +%s)
  timings+=("$(printf '%-44s %5d s' "$1" $((now - part_start)))")
  part_start=$now
}
say() { echo; echo "=== $* ($(date +%T))"; }
fail() { echo "package-test.sh: FAIL: $*" >&2; exit 1; }
trap 'echo "package-test.sh: FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

# --- 1. build -------------------------------------------------------------------------------
say "building the package"
cmake --preset release -B "$build" -DVEK_WERROR=ON >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/vek720-update_${version}_amd64.deb
rm -f "$deb"
cmake --build "$build" --target package
[ -f "$deb" ] || fail "no $deb after the build"
part "build (package target)"

# --- 2. static checks -----------------------------------------------------------------------
say "lintian, desktop-file-validate, appstreamcli"
lintian --fail-on error --display-info "$deb"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
desktop=("$unpacked"/usr/share/applications/*.desktop)
metainfo=("$unpacked"/usr/share/metainfo/*.metainfo.xml)
[ -f "${desktop[0]}" ] || fail "no desktop entry in the package"
[ -f "${metainfo[0]}" ] || fail "no metainfo in the package"
report=$(desktop-file-validate "${desktop[@]}") || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
appstreamcli validate --no-net --explain "${metainfo[@]}"
rm -rf "$unpacked"
part "lintian and validators"

# --- 3. a clean Debian root -----------------------------------------------------------------
mirror_from_apt_sources() {
  # deb822 files first (Debian 12's default), then one-line lists; the suite's own entry wins
  # over any other Debian one (security and backports mirrors hold no full suite).
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "") {
          split(uris, u, " ")
          if ((" " suites " ") ~ (" " suite " ")) { print "1 " u[1] }
          else if (u[1] !~ /security/) { print "2 " u[1] }
        }
        types = uris = suites = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
      awk -v suite="$suite" '$1 == "deb" { print ($3 == suite ? "1 " : ($2 ~ /security/ ? "3 " : "2 ")) $2 }'
  done
}

mounts=()
pids=()
xvfb_pid=""
work=""
cleanup() {
  local status=$? i
  # A background job still in the shell's hands when it is stopped would run this too.
  [ "$BASHPID" = "$$" ] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  # --one-file-system: whatever could not be unmounted (the package cache) stays untouched.
  [ -n "$work" ] && rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Left behind by a run that was killed: unmount and remove.
for stale in "$cache"/run.*; do
  [ -d "$stale" ] || continue
  findmnt -rn -o TARGET | grep "^$stale/" | sort -r | while read -r m; do umount -l "$m" || true; done
  rm -rf --one-file-system "$stale"
done

mkdir -p "$cache/archives/partial"
if [ ! -e "$base/.complete" ]; then
  say "making a clean Debian 12 root in $base"
  mirror=${VEK_DEBIAN_MIRROR:-$(mirror_from_apt_sources | sort -s -k1,1n | awk 'NR == 1 { print $2 }')}
  [ -n "$mirror" ] || fail "no Debian mirror in /etc/apt/sources*; set VEK_DEBIAN_MIRROR"
  echo "mirror: $mirror"
  rm -rf --one-file-system "$base" "$base.partial"
  debootstrap --variant=minbase --cache-dir="$cache/archives" "$suite" "$base.partial" "$mirror"
  mv "$base.partial" "$base"
  touch "$base/.complete"
  part "debootstrap (fresh root)"
else
  echo "clean root: $base (from an earlier run)"
fi

say "installing the package into a copy of the clean root"
work=$(mktemp -d "$cache/run.XXXXXX")
root=$work/root
cp -a "$base" "$root"
rm -f "$root/.complete"
bind() {  # mounts with the given options, remembered for the cleanup
  local target=${*: -1}
  mount "$@"
  mounts+=("$target")
}
bind -t proc proc "$root/proc"
bind -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
if [ ! -L "$root/dev/ptmx" ]; then
  bind --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
fi
bind --bind "$cache/archives" "$root/var/cache/apt/archives"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

in_root() {  # command... : as root inside the root, with a clean environment
  chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_options=(-q -y -o APT::Sandbox::User=root -o Dpkg::Use-Pty=0)
in_root apt-get "${apt_options[@]}" update
mkdir -p "$root/tmp/package"
cp "$deb" "$root/tmp/package/"
# Without the recommended packages: the package's own dependencies must be enough.
in_root sh -c "cd /tmp/package && apt-get ${apt_options[*]} --no-install-recommends install ./$(basename "$deb")"
part "apt-get install of the package"
# The manual-page reader is the test's, not a dependency: installed after the package's check.
in_root apt-get "${apt_options[@]}" --no-install-recommends install man-db
in_root useradd --create-home --shell /bin/sh technician
uid=$(in_root id -u technician)
gid=$(in_root id -g technician)
# "${as_user[@]}" [NAME=VALUE...] command...: as the technician, who is in no group but their own.
# chroot and env replace themselves, so a job started with it has the program's own pid.
as_user=(chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i HOME=/home/technician USER=technician
  LOGNAME=technician PATH=/usr/bin:/bin LANG=C.UTF-8)
part "man-db and a user"

say "checks as the user"
got=$("${as_user[@]}" vek720-update --version)
[ "$got" = "vek720-update $version" ] || fail "vek720-update --version: \"$got\""
got=$("${as_user[@]}" vek720-sim --version)
[ "$got" = "vek720-sim $version" ] || fail "vek720-sim --version: \"$got\""
"${as_user[@]}" vek720-update --info | tee "$work/info.txt"
grep -q "VEK720" "$work/info.txt" || fail "vek720-update --info lists no VEK720 image"

sim_dir=/tmp/vek720-sim
"${as_user[@]}" mkdir -p "$sim_dir"
"${as_user[@]}" vek720-sim --link "$sim_dir/ttyVEK720" >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq $((sim_wait * 20))); do [ -L "$root$sim_dir/ttyVEK720" ] && break; sleep 0.05; done
[ -L "$root$sim_dir/ttyVEK720" ] || fail "the simulator's link did not appear: $(cat "$work/sim.log")"
status=0
"${as_user[@]}" vek720-update --yes --port "$sim_dir/ttyVEK720" || status=$?
[ "$status" -eq 0 ] || fail "vek720-update --yes --port $sim_dir/ttyVEK720: exit status $status"
kill "${pids[-1]}"

page=$("${as_user[@]}" man -w vek720-update)
[ "$page" = /usr/share/man/man1/vek720-update.1.gz ] || fail "man -w vek720-update: \"$page\""
for program in vek720-update vek720-firmware-update vek720-sim; do
  "${as_user[@]}" man -P cat "$program" >"$work/$program.txt" 2>/dev/null || fail "man $program"
done
for section in "EXIT STATUS" PERMISSIONS; do
  grep -q "^$section" "$work/vek720-update.txt" || fail "man vek720-update: no $section section"
done
part "version, info, update of the simulator, man"

say "the desktop program on a display"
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
bind --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Bounded by itself: if "Close" does not end it, timeout does, with status 124.
timeout $((x_wait * 2)) "${as_user[@]}" DISPLAY=":$display" vek720-firmware-update >"$work/gui.log" 2>&1 &
gui_pid=$!
pids+=("$gui_pid")
window=$(DISPLAY=":$display" timeout "$x_wait" xdotool search --sync --onlyvisible --name '^VEK720 Firmware Update' |
  head -n 1) || true
[ -n "$window" ] || fail "no main window within ${x_wait} s: $(cat "$work/gui.log")"
echo "main window: \"$(DISPLAY=":$display" xdotool getwindowname "$window")\""
# From the port list the focus moves to "Update", then to "Close", which ends the program.
DISPLAY=":$display" xdotool windowfocus --sync "$window" key --delay 200 Tab Tab space
status=0
wait "$gui_pid" || status=$?
[ "$status" -ne 124 ] || fail "the desktop program did not end on \"Close\""
[ "$status" -eq 0 ] || fail "the desktop program ended with status $status: $(cat "$work/gui.log")"
part "desktop program: main window and Close"

say "purging the package"
in_root dpkg -L vek720-update >"$work/files.txt"
in_root apt-get "${apt_options[@]}" purge vek720-update
left=()
while read -r path; do
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  # A folder that other packages share (/usr/bin, /usr/share/man/man1) stays.
  if [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
part "purge"

echo
echo "package-test.sh: $deb passed"
printf '  %s\n' "${timings[@]}"
