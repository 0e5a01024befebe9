#!/bin/bash
# The test guest's init (PID 1): mounts what a system has, starts udev, runs the checks of
# tests/stages/guest-test.sh against the installed package through real kernel drivers, and powers
# the guest off. Everything goes to the console (ttyS0), which the host reads; lines for the
# host start with "VEKGUEST":
#   VEKGUEST check N pass|fail SECONDS TEXT   the guest's verdict on check N
#   VEKGUEST dump LABEL                        host: write the flash of the adapter's simulator
#   VEKGUEST pull | replug                     host: unplug or plug the USB adapter (monitor)
#   VEKGUEST decoy                             host: plug in a second adapter (no logger behind it)
#   VEKGUEST plug NAME PORT | unplug NAME      host: plug in the station's adapter NAME (sta1, sta2)
#                                              at the USB controller's PORT, or unplug it
#   VEKGUEST dump-of NAME LABEL                host: write the flash of adapter NAME's simulator
#   VEKGUEST done                              every check has run; powering off
# Every wait is bounded; a check that fails does not stop the later ones.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root

# The initramfs has moved /proc, /sys and /dev over already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp

say() { echo "VEKGUEST $*"; }
now() { date +%s; }
# Bounds, seconds. Generous: this runs under emulation on a loaded 2-core machine.
device_wait=90   # a device to appear after boot or a replug, or to go after an unplug
update_wait=300  # one full update (about 45 s through the adapter, 60 s through the others)
pull_end=15      # the run to end after the host was asked to pull the cable
gui_wait=120     # the desktop program's first port list
station_wait=400 # the station's three units, two of them at once (about 80 s)

# --- helpers ---------------------------------------------------------------------------------
# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when the time runs out.
wait_until() {
  local bound=$1 end
  shift
  end=$(($(now) + bound))
  until "$@"; do
    [ "$(now)" -lt "$end" ] || return 1
    sleep 0.2
  done
}
exists() { [ -e "$1" ]; }
gone() { [ ! -e "$1" ]; }
listed() { vek720-update --list-ports | grep -qx "$1"; }
unlisted() { ! vek720-update --list-ports | grep -qx "$1"; }

# The modem lines of a port as the program holding it left them, as "DTR=d RTS=r". Opening the
# port ourselves would raise both lines again (every open of a tty does), so the holder's own
# descriptor is borrowed with pidfd_getfd (syscalls 434 and 438 on x86-64; TIOCMGET 0x5415,
# TIOCM_DTR 2, TIOCM_RTS 4).
modem_lines() {
  perl -e 'my $port = $ARGV[0];
           for my $link (glob "/proc/[0-9]*/fd/*") {
             my $target = readlink($link);
             next unless defined $target && $target eq $port;
             my ($pid, $fd) = $link =~ m{^/proc/(\d+)/fd/(\d+)$} or next;
             next if $pid == $$;
             my $pidfd = syscall(434, $pid + 0, 0);
             die "pidfd_open: $!\n" if $pidfd < 0;
             my $copy = syscall(438, $pidfd, $fd + 0, 0);
             die "pidfd_getfd: $!\n" if $copy < 0;
             open(my $f, "+<&=", $copy) or die "fdopen: $!\n";
             my $bits = pack("i", 0);
             ioctl($f, 0x5415, $bits) or die "TIOCMGET: $!\n";
             my $m = unpack("i", $bits);
             printf "DTR=%d RTS=%d\n", ($m & 2) ? 1 : 0, ($m & 4) ? 1 : 0;
             exit 0;
           }
           die "no process holds $port\n";' "$1" 2>&1
}

# run_update PORT LOG [--json]: a full update in the background, bounded; its pid in $update_pid.
run_update() {
  local port=$1 log=$2
  shift 2
  timeout -s TERM -k 10 "$update_wait" vek720-update --yes --port "$port" "$@" >"$log" 2>&1 &
  update_pid=$!
}

# Ends a run that did not end by itself: timeout leads a process group of its own, so the
# updater goes with it even when it no longer heeds SIGTERM.
kill_update() {
  kill -KILL -- "-$update_pid" 2>/dev/null || kill -KILL "$update_pid" 2>/dev/null
  wait "$update_pid" 2>/dev/null
}

# update_with_probe PORT LOG: a full update, the modem lines read once it is programming.
# Sets $status, $lines.
update_with_probe() {
  local port=$1 log=$2
  run_update "$port" "$log"
  lines="never read (the run did not reach programming)"
  if wait_until "$update_wait" grep -q 'Progress 1%' "$log"; then lines=$(modem_lines "$port"); fi
  status=0
  wait "$update_pid" || status=$?
}

flash_matches() {  # dump file: every data record of the image is there
  local records found
  records=$(wc -l </guest/expected_flash.txt)
  found=$(grep -cFxf /guest/expected_flash.txt "$1" 2>/dev/null || true)
  [ "$found" -eq "$records" ]
}

verdict() {  # number, start time, ok (0/1), text
  local result=fail
  [ "$3" -eq 0 ] && result=pass
  say "check $1 $result $(($(now) - $2)) $4"
}

# --- start-up --------------------------------------------------------------------------------
say "init $(uname -r) at $(cut -d ' ' -f 1 /proc/uptime) s"
# The drivers by hand, and udev's coldplug for USB and ttys only: the device nodes come from
# devtmpfs, and replaying every device's events (settling took 47 s under emulation) would
# only load modules for hardware no check uses. udevd runs for the desktop program's hot-plug
# monitor, which hears of devices through it.
modprobe -a xhci_pci ftdi_sio cdc_acm || say "note: modprobe xhci_pci ftdi_sio cdc_acm failed"
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add --subsystem-match=usb --subsystem-match=usb-serial --subsystem-match=tty
wait_until "$device_wait" exists /dev/ttyUSB0 || say "note: no /dev/ttyUSB0 after ${device_wait} s"
wait_until "$device_wait" exists /dev/ttyS1 || say "note: no /dev/ttyS1 after ${device_wait} s"
say "booted at $(cut -d ' ' -f 1 /proc/uptime) s"

latency=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer

# --- 1 and 6: the USB adapter (ftdi_sio); its latency timer during and after the run ------------
start=$(now)
ok=0
notes=()
driver=$(basename "$(readlink -f /sys/class/tty/ttyUSB0/device/driver 2>/dev/null)" 2>/dev/null)
[ "$driver" = ftdi_sio ] || { ok=1; notes+=("driver '$driver', not ftdi_sio"); }
listed /dev/ttyUSB0 || { ok=1; notes+=("--list-ports lacks /dev/ttyUSB0"); }
latency_before=$(cat "$latency" 2>/dev/null || echo none)
latency_during=none
run_update /dev/ttyUSB0 /tmp/update-ftdi.log
lines="never read"
probed=1
while kill -0 "$update_pid" 2>/dev/null; do
  value=$(cat "$latency" 2>/dev/null || echo none)
  [ "$value" = 1 ] && latency_during=1
  [ "$latency_during" = none ] && latency_during=$value
  if [ $probed -ne 0 ] && grep -q 'Progress 1%' /tmp/update-ftdi.log; then
    lines=$(modem_lines /dev/ttyUSB0)
    probed=0
  fi
  sleep 0.5
done
status=0
wait "$update_pid" || status=$?
latency_after=$(cat "$latency" 2>/dev/null || echo none)
[ "$status" -eq 0 ] || { ok=1; notes+=("exit status $status: $(tail -n 2 /tmp/update-ftdi.log | tr '\n' ' ')"); }
[ "$lines" = "DTR=1 RTS=0" ] || { ok=1; notes+=("modem lines during the run: $lines"); }
verdict 1 "$start" $ok "ftdi_sio /dev/ttyUSB0: listed, update exit $status, modem lines $lines${notes:+; ${notes[*]}}"
say "dump ftdi-after-check-1"

ok=0
[ "$latency_during" = 1 ] && [ "$latency_after" = "$latency_before" ] && [ "$latency_before" != 1 ] || ok=1
verdict 6 "$start" $ok "latency_timer before $latency_before, during the run $latency_during, after it $latency_after"

# --- 2: the UART (8250) ----------------------------------------------------------------------
start=$(now)
ok=0
notes=()
unlisted /dev/ttyS1 || { ok=1; notes+=("--list-ports offers /dev/ttyS1"); }
update_with_probe /dev/ttyS1 /tmp/update-uart.log
[ "$status" -eq 0 ] || { ok=1; notes+=("$(tail -n 2 /tmp/update-uart.log | tr '\n' ' ')"); }
[ "$lines" = "DTR=1 RTS=0" ] || ok=1
verdict 2 "$start" $ok "8250 /dev/ttyS1: update exit $status, modem lines $lines${notes:+; ${notes[*]}}"

# --- 3: CDC ACM, against the simulator on the gadget end of a USB link inside the guest -------
start=$(now)
ok=0
notes=()
modprobe dummy_hcd && modprobe g_serial || { ok=1; notes+=("modprobe dummy_hcd g_serial failed"); }
wait_until "$device_wait" exists /dev/ttyGS0 || { ok=1; notes+=("no /dev/ttyGS0"); }
wait_until "$device_wait" exists /dev/ttyACM0 || { ok=1; notes+=("no /dev/ttyACM0"); }
driver=$(basename "$(readlink -f /sys/class/tty/ttyACM0/device/driver 2>/dev/null)" 2>/dev/null)
[ "$driver" = cdc_acm ] || { ok=1; notes+=("driver '$driver', not cdc_acm"); }
vek720-sim --device /dev/ttyGS0 --baud 115200 --flash-dump /tmp/flash-acm.txt >/tmp/sim-acm.log 2>&1 &
sim_pid=$!
wait_until 30 grep -q "serving on /dev/ttyGS0" /tmp/sim-acm.log || { ok=1; notes+=("simulator: $(cat /tmp/sim-acm.log)"); }
ports=$(vek720-update --list-ports | grep -v '^ ' | paste -sd ' ')
[ "$ports" = "/dev/ttyACM0 /dev/ttyUSB0" ] || [ "$ports" = "/dev/ttyUSB0 /dev/ttyACM0" ] ||
  { ok=1; notes+=("--list-ports gave '$ports'"); }
update_with_probe /dev/ttyACM0 /tmp/update-acm.log
kill -TERM "$sim_pid" 2>/dev/null
wait_until 10 gone "/proc/$sim_pid" || kill -KILL "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
flash=matches
flash_matches /tmp/flash-acm.txt || { ok=1; flash="differs from the image"; }
[ "$status" -eq 0 ] || { ok=1; notes+=("$(tail -n 2 /tmp/update-acm.log | tr '\n' ' ')"); }
[ "$lines" = "DTR=1 RTS=0" ] || ok=1
verdict 3 "$start" $ok "cdc_acm /dev/ttyACM0 (simulator on /dev/ttyGS0): listed with ttyUSB0, not ttyS*; update exit $status, flash $flash, modem lines $lines${notes:+; ${notes[*]}}"

# --- 4 and 5: the cable pulled mid-programming, with the desktop program watching the list ------
start=$(now)
gui_ok=0
gui_notes=()
QT_QPA_PLATFORM=offscreen VEK_GUI_TRACE=1 timeout -k 5 $((gui_wait + 300)) vek720-firmware-update \
  >/tmp/gui.log 2>&1 &
gui_pid=$!
gui_lists() { grep -c "ports \[" /tmp/gui.log 2>/dev/null || true; }
gui_last_has() { grep "ports \[" /tmp/gui.log | tail -n 1 | grep -q "ttyUSB0"; }
gui_last_lacks() { grep "ports \[" /tmp/gui.log | tail -n 1 | grep -vq "ttyUSB0"; }
wait_until "$gui_wait" gui_last_has || { gui_ok=1; gui_notes+=("first list without ttyUSB0: $(tail -n 3 /tmp/gui.log)"); }
gui_start=$(now)

ok=0
notes=()
run_update /dev/ttyUSB0 /tmp/update-pull.log --json
if wait_until "$update_wait" grep -q '"text":"Progress 20%"' /tmp/update-pull.log; then
  say "pull"
  pulled=$(now)
  if wait_until "$pull_end" gone "/proc/$update_pid"; then
    status=0
    wait "$update_pid" || status=$?
    took=$(($(now) - pulled))
    [ "$status" -eq 11 ] || [ "$status" -eq 30 ] || { ok=1; notes+=("ended with $status, not 11 or 30"); }
    end_text="ended with $status ${took} s after the pull was asked for"
  else
    ok=1
    end_text="still running ${pull_end} s after the pull: hung"
    kill_update
  fi
else
  ok=1
  end_text="never reached 20% before the pull: $(tail -n 2 /tmp/update-pull.log | tr '\n' ' ')"
  kill_update
  say "pull"
fi
wait_until "$device_wait" gone /dev/ttyUSB0 || { ok=1; notes+=("/dev/ttyUSB0 still there"); }
wait_until "$device_wait" unlisted /dev/ttyUSB0 || { ok=1; notes+=("--list-ports still lists /dev/ttyUSB0"); }
wait_until 30 gui_last_lacks || { gui_ok=1; gui_notes+=("the list kept ttyUSB0 after the unplug"); }
lists_unplugged=$(gui_lists)
say "dump ftdi-after-pull"
say "replug"
wait_until "$device_wait" exists /dev/ttyUSB0 || { ok=1; notes+=("no /dev/ttyUSB0 after the replug"); }
wait_until "$device_wait" listed /dev/ttyUSB0 || { ok=1; notes+=("--list-ports lacks /dev/ttyUSB0 after the replug"); }
wait_until 30 gui_last_has || { gui_ok=1; gui_notes+=("the list lacked ttyUSB0 after the replug"); }
lists_replugged=$(gui_lists)
run_update /dev/ttyUSB0 /tmp/update-replugged.log
status=0
wait "$update_pid" || status=$?
[ "$status" -eq 0 ] || { ok=1; notes+=("the run after the replug: $(tail -n 2 /tmp/update-replugged.log | tr '\n' ' ')"); }
verdict 4 "$start" $ok "cable pulled at 20%: $end_text; port list dropped it; after the replug update exit $status${notes:+; ${notes[*]}}"
say "dump ftdi-after-check-4"

kill -TERM "$gui_pid" 2>/dev/null
wait_until 10 gone "/proc/$gui_pid" || kill -KILL "$gui_pid" 2>/dev/null
wait "$gui_pid" 2>/dev/null
say "gui-trace $(grep "ports \[" /tmp/gui.log | paste -sd '|')"
verdict 5 "$gui_start" $gui_ok "desktop program's port list: with ttyUSB0, then without it after the unplug (fill $lists_unplugged), then with it after the replug (fill $lists_replugged)${gui_notes:+; ${gui_notes[*]}}"

# --- 7: the adapter known by its serial number, also after a replug that renames it ---------------
# The host gives the adapter the serial number below. While it is unplugged a second adapter
# (nothing behind it) is plugged in and takes ttyUSB0, so the logger's adapter comes back as
# ttyUSB1: --port serial:... must find it there.
start=$(now)
ok=0
notes=()
adapter_serial=VEKFT0001
listing=$(vek720-update --list-ports)
identity=$(printf '%s\n' "$listing" | sed -n '\|^/dev/ttyUSB0$|,/^[^ ]/{/^  adapter:/p}')
case $identity in
  *"usb 0403:6001"*"serial number $adapter_serial"*) ;;
  *) ok=1; notes+=("--list-ports: '$(printf '%s' "$listing" | tr '\n' '|')'") ;;
esac
printf '%s\n' "$listing" | grep -qx "  --port serial:$adapter_serial" || { ok=1; notes+=("no serial: name listed"); }
say "pull"
wait_until "$device_wait" gone /dev/ttyUSB0 || { ok=1; notes+=("/dev/ttyUSB0 still there after the pull"); }
say "decoy"
wait_until "$device_wait" exists /dev/ttyUSB0 || { ok=1; notes+=("the second adapter did not come as ttyUSB0"); }
say "replug"
wait_until "$device_wait" exists /dev/ttyUSB1 || { ok=1; notes+=("the replugged adapter did not come as ttyUSB1"); }
# Two names of one device stay a usage error, whatever their form.
same=0
vek720-update --yes --port "serial:$adapter_serial" --port /dev/ttyUSB1 >/tmp/same.log 2>&1 || same=$?
[ "$same" -eq 2 ] && grep -q "name the same device" /tmp/same.log ||
  { ok=1; notes+=("serial: and its device together: exit $same, $(tr '\n' ' ' </tmp/same.log)"); }
run_update "serial:$adapter_serial" /tmp/update-serial.log --json
status=0
wait "$update_pid" || status=$?
[ "$status" -eq 0 ] || { ok=1; notes+=("$(tail -n 2 /tmp/update-serial.log | tr '\n' ' ')"); }
grep -q "\"adapter\":{\"device\":\"/dev/ttyUSB1\"[^}]*\"serial_number\":\"$adapter_serial\"" /tmp/update-serial.log ||
  { ok=1; notes+=("the JSON events lack the adapter on ttyUSB1: $(head -n 1 /tmp/update-serial.log)"); }
verdict 7 "$start" $ok "identity listed ($identity); renamed to ttyUSB1 by a replug: --port serial:$adapter_serial update exit $status, two names of it exit $same${notes:+; ${notes[*]}}"
say "dump ftdi-after-check-7"

# --- 8: the desktop program, given the adapter's serial number, after the rename ----------------
# On a display of its own, driven by keys as a user drives it; in the internal mode, which asks
# nothing before the run. The adapter is still ttyUSB1, the decoy ttyUSB0.
start=$(now)
ok=0
notes=()
caption='VEK720 Firmware Update v2017-10-25'
record=/root/.local/state/vek720/updates.jsonl
mkdir -p /root/.config/Pelmarine
printf '[General]\nintern=9173\n' >/root/.config/Pelmarine/Vek.conf
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb_pid=$!
x_ready() { DISPLAY=:7 xdotool getdisplaygeometry >/dev/null 2>&1; }
main_window() { DISPLAY=:7 xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(main_window)" ]; }
holds() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q " -> $2\$"; }
gui_says() { grep -qF "$1" /tmp/gui-serial.log; }
if ! wait_until 60 x_ready; then
  ok=1
  notes+=("Xvfb did not start: $(tail -n 2 /tmp/xvfb.log | tr '\n' ' ')")
else
  # Not under timeout, whose pid would be the one holding nothing; every wait here is bounded
  # and the program is ended below whatever happened.
  DISPLAY=:7 VEK_GUI_TRACE=1 vek720-firmware-update "port:serial:$adapter_serial" >/tmp/gui-serial.log 2>&1 &
  gui_pid=$!
  if ! wait_until "$gui_wait" has_main_window; then
    ok=1
    notes+=("no window: $(tail -n 3 /tmp/gui-serial.log | tr '\n' ' ')")
  else
    # The port field has the focus; Tab goes on to "Update". A key pressed while the window
    # still settles can be lost: pressed again when the port was not opened.
    for _ in 1 2; do
      DISPLAY=:7 xdotool windowfocus --sync "$(main_window)" key --delay 300 Tab space
      wait_until 30 holds "$gui_pid" /dev/ttyUSB1 && break
    done
    holds "$gui_pid" /dev/ttyUSB1 || { ok=1; notes+=("ttyUSB1 was never opened: $(tail -n 3 /tmp/gui-serial.log | tr '\n' ' ')"); }
    success="message [$caption] Update VEK720 V3.26 succesfully completed."
    if wait_until "$update_wait" gui_says "$success"; then
      last=$(tail -n 1 "$record")
      for field in '"program":"vek720-firmware-update"' "\"port\":\"serial:$adapter_serial\"" \
        "\"serial_number\":\"$adapter_serial\"" '"exit_status":0'; do
        case $last in *"$field"*) ;; *) ok=1; notes+=("the record's last entry lacks $field: $last") ;; esac
      done
    else
      ok=1
      notes+=("no success box: $(grep -E 'message|port field' /tmp/gui-serial.log | tail -n 2 | tr '\n' ' ')")
    fi
  fi
  kill -TERM "$gui_pid" 2>/dev/null
  wait_until 10 gone "/proc/$gui_pid" || kill -KILL "$gui_pid" 2>/dev/null
  wait "$gui_pid" 2>/dev/null
fi
kill -TERM "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
verdict 8 "$start" $ok "port:serial:$adapter_serial with the adapter renamed to ttyUSB1: opened it, success box, record entry${notes:+; ${notes[*]}}"
say "dump ftdi-after-check-8"

# --- 9: the station, two slots by location, its adapters hot-plugged ---------------------------
# Started with neither of its adapters plugged; the host then plugs the one of slot A, and once
# it has arrived the one of slot B, each with a logger (a simulator on the host) of its own; both
# are updated on arrival. B's adapter is then pulled and plugged again: the next unit. The
# station ends by itself once 3 units passed.
start=$(now)
ok=0
notes=()
station_json=/tmp/station.json
station_record=/tmp/station-record.jsonl
# The station's adapters go to the first two free ports of the root hub that holds the logger's
# adapter (QEMU numbers a controller's ports as the guest's root hub does; the replugs before
# moved the adapter and the decoy to ports of QEMU's choosing). udev names a port by its
# controller's PCI address and its number on the root hub, so their locations are the adapter's
# own with the port changed.
here=$(vek720-update --list-ports | sed -n '\|^/dev/ttyUSB1$|,/^[^ ]/{s/^  --port location://p}')
root_hub=$(readlink -f /sys/class/tty/ttyUSB1/device 2>/dev/null | sed -En 's|^(.*/usb([0-9]+))/\2-[0-9]+/.*$|\1|p')
free_ports=()
if [ -n "$root_hub" ]; then
  for ((n = 1; n <= $(cat "$root_hub/maxchild" 2>/dev/null || echo 0); n++)); do
    [ -e "$root_hub/${root_hub##*/usb}-$n" ] || free_ports+=("$n")
  done
fi
port_a=${free_ports[0]:-none}
port_b=${free_ports[1]:-none}
slot_a=${here/-usb-0:[0-9]:1.0-port0/-usb-0:$port_a:1.0-port0}
slot_b=${here/-usb-0:[0-9]:1.0-port0/-usb-0:$port_b:1.0-port0}
serial_a=VEKST0001
serial_b=VEKST0002
station_going=0
if [ "$port_b" = none ] || [ -z "$here" ] || [ "$slot_a" = "$here" ] || [ "$slot_b" = "$here" ]; then
  ok=1
  station_going=1
  notes+=("no two free ports beside ttyUSB1 ('$here', root hub '$root_hub', free: ${free_ports[*]})")
fi
# station_event WORD SLOT: the station has told of WORD (a regular expression) in that slot.
station_event() {
  grep -E "\"event\":\"($1)\"" "$station_json" 2>/dev/null | grep -qF "\"slot\":\"location:$2\""
}
# station_step SECONDS WHAT WORD SLOT: waits for the event; on a timeout, the steps after it are
# left out (they would only wait in vain) and WHAT is noted.
station_step() {
  [ "$station_going" -eq 0 ] || return 0
  wait_until "$1" station_event "$3" "$4" && return 0
  ok=1
  station_going=1
  notes+=("$2 not seen: $(tail -n 2 "$station_json" 2>/dev/null | tr '\n' ' ') $(tail -n 2 /tmp/station.err | tr '\n' ' ')")
}
status=none
if [ "$station_going" -eq 0 ]; then
  timeout -s TERM -k 10 "$station_wait" vek720-update --station --slot "location:$slot_a" --slot "location:$slot_b" \
    --expect 3 --yes --json --record "$station_record" >"$station_json" 2>/tmp/station.err &
  station_pid=$!
  # Its first look at the ports before the first adapter comes: an arrival, not one found there.
  sleep 5
  say "plug sta1 $port_a"
  station_step "$device_wait" "slot A's adapter arriving" arrived "$slot_a"
  [ "$station_going" -eq 0 ] && say "plug sta2 $port_b"
  station_step "$update_wait" "slot A's unit passing" passed "$slot_a"
  station_step "$update_wait" "slot B's unit passing" passed "$slot_b"
  if [ "$station_going" -eq 0 ]; then
    say "dump-of sta2 sta2-after-pass-1"
    say "unplug sta2"
  fi
  station_step "$device_wait" "slot B's adapter going" "removed|unit-gone" "$slot_b"
  [ "$station_going" -eq 0 ] && say "plug sta2 $port_b"
  if [ "$station_going" -ne 0 ]; then
    update_pid=$station_pid
    kill_update
    status="killed"
  else
    status=0
    wait "$station_pid" || status=$?
  fi
fi
[ "$status" = 0 ] || { ok=1; notes+=("station exit $status: $(tail -n 2 /tmp/station.err | tr '\n' ' ')"); }
# Three passes: one in slot A, two in slot B, each by its own adapter; a summary of 3 passed.
passes() { grep -F '"event":"passed"' "$station_json" 2>/dev/null | grep -F "\"slot\":\"location:$1\"" |
  grep -cF "\"serial_number\":\"$2\"" || true; }
passes_a=$(passes "$slot_a" "$serial_a")
passes_b=$(passes "$slot_b" "$serial_b")
passes_all=$(grep -cF '"event":"passed"' "$station_json" 2>/dev/null || true)
[ "$passes_a" -eq 1 ] && [ "$passes_b" -eq 2 ] && [ "$passes_all" -eq 3 ] ||
  { ok=1; notes+=("passes: slot A $passes_a, slot B $passes_b, in all $passes_all"); }
summary=$(grep -F '"summary":true' "$station_json" 2>/dev/null)
case $summary in
  *'"failed":0'*'"passed":3'*) ;;
  *) ok=1; notes+=("summary: '$summary'") ;;
esac
# Every unit's record entry names its slot as the station was given it.
entries() { grep -F "\"slot\":\"location:$1\"" "$station_record" 2>/dev/null | grep -cF '"exit_status":0' || true; }
entries_a=$(entries "$slot_a")
entries_b=$(entries "$slot_b")
entries_all=$(wc -l <"$station_record" 2>/dev/null || echo 0)
[ "$entries_a" -eq 1 ] && [ "$entries_b" -eq 2 ] && [ "$entries_all" -eq 3 ] ||
  { ok=1; notes+=("record entries: slot A $entries_a, slot B $entries_b, in all $entries_all"); }
verdict 9 "$start" $ok "station, slots location:${slot_a##*-usb-} and location:${slot_b##*-usb-}, adapters plugged after its start: exit $status; passes A $passes_a, B $passes_b (re-plugged); record entries with slot A $entries_a, B $entries_b${notes:+; ${notes[*]}}"
say "dump-of sta1 sta1-after-check-9"
say "dump-of sta2 sta2-after-check-9"

say "done"
sync
echo o >/proc/sysrq-trigger
sleep 30
