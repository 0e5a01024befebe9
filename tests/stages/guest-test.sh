#!/usr/bin/env bash
# Runs the installed Debian package through real kernel serial drivers: a Debian 12 guest
# with Debian's own kernel under QEMU, the package's .deb files installed into it by apt, two
# simulated loggers on this machine (vek720-sim on pseudo-terminals) wired to the guest's
# emulated USB serial adapter and UART (two more for the station's adapters), and a third
# simulator inside the guest on the gadget end of a USB link (dummy_hcd + g_serial). The
# guest's init (tests/guest/guest-init.sh) runs the checks and reports on its console; this
# script does the host's part (the flash dumps, plugging and unplugging the adapters on QEMU's
# monitor) and prints one line per check:
#   1. ftdi_sio: --list-ports lists /dev/ttyUSB0; a full update exits 0; flash = image; the
#      program's DTR and RTS requests took effect (read back from its own descriptor);
#   2. 8250: a full update on /dev/ttyS1; flash = image;
#   3. cdc_acm: a full update on /dev/ttyACM0 against `vek720-sim --device /dev/ttyGS0`;
#   4. the adapter pulled at 20 % of programming: the run ends with 11 or 30 within seconds,
#      the port list drops it; replugged, the next run completes; flash = image;
#   5. the desktop program (offscreen) shows the unplug and the replug in its port list;
#   6. the adapter's latency_timer is 1 during a run and back to its value after it;
#   7. --list-ports shows the adapter's vendor:product and serial number; unplugged, another
#      adapter plugged in, and replugged as ttyUSB1, `--port serial:<its serial>` updates
#      through it (and names it in the JSON events), and naming it twice is a usage error;
#   8. the desktop program on a display of its own (Xvfb, driven with xdotool), given
#      `port:serial:<its serial>` after that rename, opens ttyUSB1 and updates through it; its
#      record entry names the adapter; the logger was erased and programmed again;
#   9. the station (`--station`, two slots by `location:`, `--expect 3 --json`) started with
#      neither of its adapters plugged: two more adapters, each with a simulator of its own,
#      plugged one after the other at the USB ports the guest named, both updated on arrival,
#      one pulled and plugged again as the next unit; exit 0, three passes, two in that slot;
#      each flash = image, the re-plugged one erased again; the record entries carry `slot`.
# Needs root (chroot, mounts) and, while the cache is made, the network. The guest's root (a
# copy of the package test's clean Debian 12 root when there is one, with the kernel, udev and
# the package's dependencies) is made once and kept; each run installs the freshly built
# packages into a copy of it. Environment:
#   VEK_GUEST_CACHE        the guest's cached root (default /var/cache/vek720-guest)
#   VEK_PACKAGE_BUILD_DIR  the build whose `package` target made the .deb files (default
#                          build/release); every .deb of its version there is installed
#   VEK_DEBOOTSTRAP_CACHE  where the package test keeps its clean root (reused when present)
#   VEK_DEBIAN_MIRROR      mirror for a fresh root when there is no clean root to copy
#   VEK_GUEST_UPDATER      a vek720-update to put in place of the installed one, to see the
#                          checks catch a broken program (tests/guest/README.md)
# `tests/stages/guest-test.sh --prepare` makes only the part of the cache that needs no package.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "guest-test.sh: needs root (chroot, mount)" >&2
  exit 2
fi
tools/install-deps.sh
source tests/stages/stage-lib.sh
stage_init guest-test.sh

build=${VEK_PACKAGE_BUILD_DIR:-build/release}
cache=${VEK_GUEST_CACHE:-/var/cache/vek720-guest}
clean_root=${VEK_DEBOOTSTRAP_CACHE:-/var/cache/vek720-debootstrap}/bookworm-minbase
suite=bookworm
image=src/firmware/images/VEK720_V3_26_PF15_PR19_BL3_0.fw
# Bounds, seconds. Measured (2 cores, no KVM): boot 25 to 40, the checks about 5.5 minutes.
boot_wait=240    # from QEMU's start to the guest's "booted"
guest_wait=900   # from QEMU's start to its end
sim_wait=10      # a simulator to start, or to write its flash dump
monitor_wait=10  # QEMU's monitor to answer

# --- clean-up: QEMU, the simulators and the mounts, on every way out -----------------------
mounts=()
sims=()
qemu_pid=""
work=""
cleanup() {
  local status=$? i
  [ "$BASHPID" = "$$" ] || return 0
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$qemu_pid" 2>/dev/null || true
  fi
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  [ -n "$work" ] && rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in() {  # mount arguments...; the target is remembered for the clean-up
  local target=${*: -1}
  mount "$@"
  mounts+=("$target")
}
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}"; done
  mounts=()
}
in_root() {  # root, command...: as root inside a root, with a clean environment
  local root=$1
  shift
  chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_options=(-q -y -o APT::Sandbox::User=root -o Dpkg::Use-Pty=0 --no-install-recommends)
# What the guest's checks use besides the packages' dependencies: a display for the desktop
# program and a hand on its keys. Written into the cached root's mark, so that a root made
# with other ones is made again.
guest_tools="xvfb xdotool"

# --- the packages ----------------------------------------------------------------------------
debs=()
if [ "${1:-}" != "--prepare" ]; then
  [ -f "$build/CMakeCache.txt" ] || fail "no build in $build: cmake --build --preset release --target package"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  # Only this version's: a build folder keeps the packages of earlier versions too.
  debs=("$build"/*_"${version}"_*.deb)
  [ -f "${debs[0]}" ] || fail "no .deb of version $version in $build: cmake --build $build --target package"
  echo "packages: ${debs[*]}"
  sim=$build/sim/vek720-sim
  [ -x "$sim" ] || fail "no $sim"
fi

remove_stale_runs "$cache"

# --- the cached guest root ---------------------------------------------------------------------
mirror_of_this_machine() {
  apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 'Identifier: Packages' 2>/dev/null |
    awk -v suite="$suite" '$2 == suite && $1 !~ /security/ { print $1; exit }'
}

# The part that does not depend on the packages: Debian, the kernel with its initramfs, udev.
# Kept in root.partial with a mark, so that a run stopped after it (or --prepare) resumes there.
make_kernel_root() {
  local partial=$cache/root.partial
  [ -e "$partial/.kernel-done" ] && return 0
  rm -rf --one-file-system "$partial"
  mkdir -p "$cache/archives/partial"
  if [ -e "$clean_root/.complete" ]; then
    echo "copying the package test's clean root $clean_root"
    cp -a "$clean_root" "$partial"
    rm -f "$partial/.complete"
  else
    local mirror=${VEK_DEBIAN_MIRROR:-$(mirror_of_this_machine)}
    [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources; set VEK_DEBIAN_MIRROR"
    debootstrap --variant=minbase --cache-dir="$cache/archives" "$suite" "$partial" "$mirror"
  fi
  mount_in -t proc proc "$partial/proc"
  mount_in --bind "$cache/archives" "$partial/var/cache/apt/archives"
  cp -L /etc/resolv.conf "$partial/etc/resolv.conf"
  # Nothing is started inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$partial/usr/sbin/policy-rc.d"
  chmod 755 "$partial/usr/sbin/policy-rc.d"
  # A small initramfs with what mounts the root (an ext4 virtio disk), made once here: every
  # other module comes from the root, loaded by udev.
  mkdir -p "$partial/etc/initramfs-tools/conf.d" "$partial/usr/share/initramfs-tools/modules.d"
  printf 'MODULES=list\nCOMPRESS=gzip\n' >"$partial/etc/initramfs-tools/conf.d/vek720-guest"
  printf '%s\n' virtio_pci virtio_blk crc32c_generic ext4 \
    >"$partial/usr/share/initramfs-tools/modules.d/vek720-guest"
  in_root "$partial" apt-get "${apt_options[@]}" update
  in_root "$partial" apt-get "${apt_options[@]}" install linux-image-amd64 udev kmod initramfs-tools
  unmount_all
  local kernels=("$partial"/boot/vmlinuz-*) initrds=("$partial"/boot/initrd.img-*)
  [ -f "${kernels[0]}" ] && [ -f "${initrds[0]}" ] || fail "no kernel or initramfs in the guest root"
  touch "$partial/.kernel-done"
}

# The packages' dependencies, so that a run installs only the packages themselves, offline.
make_guest_root() {
  local partial=$cache/root.partial
  make_kernel_root
  mount_in -t proc proc "$partial/proc"
  mount_in --bind "$cache/archives" "$partial/var/cache/apt/archives"
  mkdir -p "$partial/tmp/packages"
  cp "${debs[@]}" "$partial/tmp/packages/"
  in_root "$partial" sh -c "cd /tmp/packages && apt-get ${apt_options[*]} install ./*.deb $guest_tools"
  local names
  names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done)
  # shellcheck disable=SC2086
  in_root "$partial" dpkg --purge $names
  rm -rf "$partial/tmp/packages"
  unmount_all
  # What no check reads: less to copy and to put on the disk each run. Modules of hardware
  # the guest does not have, documentation, translations.
  local modules
  for modules in "$partial"/lib/modules/*/kernel; do
    rm -rf "$modules"/sound "$modules"/drivers/{gpu,media,infiniband,staging,isdn,iio,net/wireless,net/ethernet} \
      "$modules"/net/{wireless,bluetooth,mac80211}
  done
  rm -rf "$partial"/usr/share/{doc,locale,man}/* "$partial"/var/cache/apt/*.bin
  rm -f "$partial/.kernel-done"
  rm -rf --one-file-system "$cache/root"
  mv "$partial" "$cache/root"
  echo "$guest_tools" >"$cache/root/.complete"
}

if [ "${1:-}" = "--prepare" ]; then
  say "making the kernel part of the guest's root in $cache/root.partial"
  make_kernel_root
  part "guest root: Debian, kernel, udev"
  printf '  %s\n' "${timings[@]}"
  exit 0
fi

if [ "$(cat "$cache/root/.complete" 2>/dev/null)" != "$guest_tools" ]; then
  say "making the guest's root in $cache/root (once, and again when the tools it needs change)"
  make_guest_root
  part "guest root (kernel, udev, dependencies)"
else
  echo "guest root: $cache/root (from an earlier run)"
fi

# --- this run's disk ----------------------------------------------------------------------------
say "installing the packages into a copy of the guest's root"
work=$(make_run_dir "$cache")
root=$work/root
cp -a "$cache/root" "$root"
rm -f "$root/.complete"
mkdir -p "$root/tmp/packages"
cp "${debs[@]}" "$root/tmp/packages/"
mount_in -t proc proc "$root/proc"
mount_in --bind "$cache/archives" "$root/var/cache/apt/archives"
install_packages() { in_root "$root" sh -c "cd /tmp/packages && apt-get ${apt_options[*]} install ./*.deb"; }
if ! install_packages; then
  # A dependency that the cached root lacks and its package lists no longer name.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  in_root "$root" apt-get "${apt_options[@]}" update
  install_packages
fi
unmount_all
rm -rf "$root/tmp/packages"
if [ -n "${VEK_GUEST_UPDATER:-}" ]; then
  echo "vek720-update replaced by $VEK_GUEST_UPDATER"
  install -m 755 "$VEK_GUEST_UPDATER" "$root/usr/bin/vek720-update"
fi
install -m 755 tests/guest/guest-init.sh "$root/guest-init"
mkdir -p "$root/guest"
# Every data record of the image at its block's address, as the simulator dumps its flash.
perl -ne 's/\r?\n$//; printf "%06X %s\n", hex($1) * 64, $2 if /^:40([0-9A-F]{4})00([0-9A-F]{128})[0-9A-F]{2}$/' \
  "$image" >"$work/expected_flash.txt"
[ "$(wc -l <"$work/expected_flash.txt")" -eq 1215 ] || fail "expected 1215 data records in $image"
cp "$work/expected_flash.txt" "$root/guest/"
kernel=$(ls "$root"/boot/vmlinuz-* | head -n 1)
initrd=$(ls "$root"/boot/initrd.img-* | head -n 1)
cp "$kernel" "$work/vmlinuz"
cp "$initrd" "$work/initrd.img"
# No loop device needed: mke2fs writes the tree into the image itself.
mke2fs -q -t ext4 -d "$root" -L vek720-guest "$work/disk.img" 2G
rm -rf --one-file-system "$root"
part "packages installed, disk made"

# --- the simulators on this machine, and the guest ----------------------------------------------
flash_matches() {  # dump file: every data record of the image is there
  local found
  found=$(grep -cFxf "$work/expected_flash.txt" "$1" 2>/dev/null || true)
  [ "$found" -eq 1215 ]
}
start_sim() {  # name [baud]: paced as a line of that rate (115200; 0: unpaced), the flash dumped to $work/flash-NAME.txt
  local name=$1 baud=${2:-115200}
  "$sim" --link "$work/tty-$name" --baud "$baud" --flash-dump "$work/flash-$name.txt" \
    --trace "$work/trace-$name.txt" >"$work/sim-$name.log" 2>&1 &
  sims+=($!)
  for _ in $(seq $((sim_wait * 20))); do [ -L "$work/tty-$name" ] && break; sleep 0.05; done
  [ -L "$work/tty-$name" ] || fail "simulator $name did not start: $(cat "$work/sim-$name.log")"
}
start_sim ftdi
ftdi_sim=${sims[-1]}
start_sim uart
uart_sim=${sims[-1]}
# The station's two adapters, each with a logger of its own; plugged in only when the guest asks.
# Unpaced: the station's check is about units arriving and going, which the line's speed does
# not change, and its three updates would take a minute and a half at 115200 baud.
declare -A sim_of=([ftdi]=$ftdi_sim) station_serial=([sta1]=VEKST0001 [sta2]=VEKST0002)
for name in sta1 sta2; do
  start_sim "$name" 0
  sim_of[$name]=${sims[-1]}
done

# One command on QEMU's human monitor; its answer goes to the log.
monitor() {
  perl -MIO::Socket::UNIX -e '
    my ($path, $command, $bound) = @ARGV;
    local $SIG{ALRM} = sub { die "QEMU monitor: no answer to \"$command\"\n" };
    alarm $bound;
    my $s = IO::Socket::UNIX->new(Peer => $path) or die "QEMU monitor: $!\n";
    my $buffer = "";
    my $prompt = sub { while ($buffer !~ /\(qemu\) $/) { sysread($s, $buffer, 4096, length $buffer) or die "QEMU monitor closed\n" } };
    $prompt->();
    print $s "$command\n";
    $buffer = "";
    $prompt->();
    $buffer =~ s/\e\[[0-9;]*[A-Za-z]//g;
    print $buffer, "\n";' "$work/monitor.sock" "$1" "$monitor_wait" >>"$work/monitor.log" 2>&1
}

# QEMU's adapter shows FTDI's ids (0403:6001); `serial=` is its USB serial number.
ftdi_serial=VEKFT0001
ftdi_device="usb-serial,chardev=ftdi,id=ftdi0,bus=xhci.0,serial=$ftdi_serial"

say "booting the guest"
kernel_version=$(basename "$kernel")
echo "kernel ${kernel_version#vmlinuz-}"
nice -n 5 qemu-system-x86_64 -accel tcg -cpu max -m 1024 -smp 2 -nodefaults -display none -no-reboot \
  -serial "file:$work/console.log" \
  -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/guest-init quiet" \
  -drive "file=$work/disk.img,format=raw,if=virtio" \
  -device qemu-xhci,id=xhci \
  -chardev "serial,id=ftdi,path=$(readlink -f "$work/tty-ftdi")" \
  -device "$ftdi_device" \
  -chardev null,id=decoy \
  -chardev "serial,id=sta1,path=$(readlink -f "$work/tty-sta1")" \
  -chardev "serial,id=sta2,path=$(readlink -f "$work/tty-sta2")" \
  -chardev "serial,id=uart1,path=$(readlink -f "$work/tty-uart")" \
  -device isa-serial,chardev=uart1,index=1 \
  -monitor "unix:$work/monitor.sock,server,nowait" >"$work/qemu.log" 2>&1 &
qemu_pid=$!
qemu_start=$(date +%s)

# The flash of an adapter's simulator (ftdi, sta1, sta2), written now while it serves on, kept
# as flash-LABEL; the length of its trace then, as trace-lines-LABEL.
dump_sim() {
  local name=$1 label=$2 before
  wc -l <"$work/trace-$name.txt" >"$work/trace-lines-$label"
  before=$(grep -cx "flash dump" "$work/trace-$name.txt" || true)
  kill -USR1 "${sim_of[$name]}"
  for _ in $(seq $((sim_wait * 20))); do
    [ "$(grep -cx "flash dump" "$work/trace-$name.txt" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  cp "$work/flash-$name.txt" "$work/flash-$label.txt"
}
station_adapter() {  # name: true for one of the station's adapters
  [ -n "${station_serial[$1]:-}" ]
}

# The guest's complete console lines for the host, without the carriage returns.
guest_lines() {
  perl -e 'local $/; my $text = <STDIN> // ""; $text =~ tr/\r//d;
           my @lines = split /\n/, $text, -1; pop @lines;
           print "$_\n" for grep { /^VEKGUEST / } @lines;' 2>/dev/null <"$work/console.log" || true
}

declare -A verdict seconds text
done_seen=0
booted_at=""
handled=0
while kill -0 "$qemu_pid" 2>/dev/null; do
  elapsed=$(($(date +%s) - qemu_start))
  [ -n "$booted_at" ] || [ "$elapsed" -lt "$boot_wait" ] ||
    fail "the guest did not boot in ${boot_wait} s; its console: $(tail -n 20 "$work/console.log")"
  [ "$elapsed" -lt "$guest_wait" ] ||
    fail "the guest did not finish in ${guest_wait} s; its console: $(tail -n 20 "$work/console.log")"
  mapfile -t lines < <(guest_lines)
  while [ "$handled" -lt "${#lines[@]}" ]; do
    line=${lines[handled]}
    handled=$((handled + 1))
    echo "guest: ${line#VEKGUEST }"
    read -r _ what rest <<<"$line"
    case $what in
      booted)
        booted_at=$elapsed
        part "boot to the first check"
        ;;
      check)
        read -r n result secs detail <<<"$rest"
        verdict[$n]=$result
        seconds[$n]=$secs
        text[$n]=$detail
        ;;
      dump) dump_sim ftdi "$rest" ;;
      dump-of)
        read -r name label <<<"$rest"
        station_adapter "$name" && [[ $label =~ ^[a-z0-9-]+$ ]] && dump_sim "$name" "$label"
        ;;
      # At the port the guest names, so that the adapter has the location it gave its station.
      plug)
        read -r name port <<<"$rest"
        station_adapter "$name" && [[ $port =~ ^[0-9]$ ]] &&
          monitor "device_add usb-serial,chardev=$name,id=$name,bus=xhci.0,port=$port,serial=${station_serial[$name]}"
        ;;
      unplug)
        station_adapter "$rest" && monitor "device_del $rest"
        ;;
      pull) monitor "device_del ftdi0" ;;
      replug) monitor "device_add $ftdi_device" ;;
      # A null chardev never opens, and QEMU plugs an adapter in only once its chardev has.
      decoy) monitor "device_add usb-serial,chardev=decoy,id=decoy0,bus=xhci.0,serial=VEKDECOY,always-plugged=on" ;;
      done) done_seen=1 ;;
    esac
  done
  sleep 0.2
done
wait "$qemu_pid" || true
qemu_pid=""
[ "$done_seen" -eq 1 ] || fail "the guest stopped before its last check; its console: $(tail -n 30 "$work/console.log")"
part "checks in the guest, to power-off"

# The simulators write their flash as they stop.
for pid in "${sims[@]}"; do kill "$pid"; wait "$pid" || fail "a simulator ended with status $?"; done
sims=()

# --- the host's share of the verdicts --------------------------------------------------------------
host_check() {  # number, condition text, command...
  local n=$1 what=$2
  shift 2
  if ! "$@"; then
    verdict[$n]=fail
    text[$n]="${text[$n]:-}; $what: NO"
  else
    text[$n]="${text[$n]:-}; $what"
  fi
}
differs() { ! flash_matches "$1"; }
host_check 1 "flash = image" flash_matches "$work/flash-ftdi-after-check-1.txt"
host_check 2 "flash = image" flash_matches "$work/flash-uart.txt"
host_check 4 "flash partial after the pull" differs "$work/flash-ftdi-after-pull.txt"
host_check 4 "flash = image after the replugged run" flash_matches "$work/flash-ftdi-after-check-4.txt"
host_check 7 "flash = image" flash_matches "$work/flash-ftdi-after-check-7.txt"
# The same image again: only the trace tells that the desktop program's run programmed it.
programmed_after() {  # label [simulator]: it erased its flash after that dump (ftdi's by default)
  local lines
  lines=$(cat "$work/trace-lines-$1" 2>/dev/null) || return 1
  # awk reads to the end: `tail | grep -q` would end tail with SIGPIPE, a failure under pipefail.
  awk -v from="$lines" 'NR > from && $0 == "erase" { found = 1 } END { exit !found }' "$work/trace-${2:-ftdi}.txt"
}
host_check 8 "erased and programmed again" programmed_after ftdi-after-check-7
host_check 8 "flash = image" flash_matches "$work/flash-ftdi.txt"
host_check 9 "slot A's flash = image" flash_matches "$work/flash-sta1-after-check-9.txt"
host_check 9 "slot B's flash = image after its first unit" flash_matches "$work/flash-sta2-after-pass-1.txt"
host_check 9 "slot B's second unit erased and programmed again" programmed_after sta2-after-pass-1 sta2
host_check 9 "slot B's flash = image" flash_matches "$work/flash-sta2-after-check-9.txt"

names=("" "ftdi_sio (USB adapter)" "8250 (UART)" "cdc_acm (USB CDC ACM)" "cable pulled mid-programming"
  "desktop program follows unplug and replug" "low latency during a run, restored after"
  "adapter by its serial number, renamed by a replug" "desktop program by the serial number"
  "station: two slots by location, hot-plugged")
echo
passed=0
for n in 1 2 3 4 5 6 7 8 9; do
  result=${verdict[$n]:-missing}
  [ "$result" = pass ] && passed=$((passed + 1))
  printf 'check %d %-44s %-4s %4s s  %s\n' "$n" "${names[n]}" "${result^^}" "${seconds[$n]:--}" "${text[$n]:-}"
done
[ "$passed" -eq 9 ] || fail "$passed of 9 checks passed"
checks=$passed
stage_passed
