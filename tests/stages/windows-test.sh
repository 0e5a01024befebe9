#!/usr/bin/env bash
# Builds the Windows program and its tests (preset windows: mingw-w64 cross build) and runs
# them under Wine, in a fresh Wine prefix of its own:
#   1. every cross-built test suite (ctest --preset windows);
#   2. the registry readers against Wine's registry: the serial port map and the internal mode
#      (HKEY_CURRENT_USER only); the adapter's identity of a device registered through SetupAPI;
#   3. the Win32 serial backend against vek720-sim on a pseudo-terminal mapped to a COM port:
#      the failed open on a line without modem lines, then, with modem lines lent to the pty
#      by a preload library, the read time-outs, purging and closing; last, on a 9600-baud
#      line put in front of the pty by a second preload library, writes and purges through a
#      driver that completes writes only once sent, one that queues them, and one that queues
#      them without telling;
#   4. full updates of simulated loggers with vek720-update.exe: one port, then two side by side;
#      firmware files named outside the ANSI code page and with paths over 260 characters;
#   5. the zip, the installer and the MSI built, signed with a throw-away certificate; what the
#      zip holds (Qt as DLLs, the notices); the signatures verified with osslsigncode; a package
#      without a certificate says it is unsigned, bad certificates fail the packaging;
#   6. the desktop program from the zip in Xvfb: Qt loaded from its folder, internal mode, port
#      map, hot-plug, a full update; on a port that is not there, the cause and the ports found;
#   7. the installer: refused (exit status 2, nothing changed) while a program holds the running
#      mark, silently and interactively; over an older version, the installed programs run and
#      update, and keep their signatures, as does the uninstaller; removal;
#   8. the MSI: the zip's files, signed; msiexec /i /qn, an upgrade by an MSI of a higher version,
#      a downgrade refused, msiexec /x /qn leaving nothing.
# Exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

tools/install-deps.sh || exit 1
# The Qt the desktop program links, as DLLs; built once (about 30 minutes), then cached.
tools/build-qt-windows.sh || exit 1

export WINEDEBUG=-all
work=$(mktemp -d /tmp/vek-windows-test.XXXXXX)
export WINEPREFIX=$work/wine
sims=()
xvfb_pid=
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Each failure is printed where it happens and again at the end, where a log cut to its last
# lines still shows it.
failures=()
fail() {
  echo "FAILED: $*" >&2
  failures+=("$*")
}
# Every step is a check or a setting-up that can fail; the closing line counts them with the
# tests of the suites.
steps=0
step() { steps=$((steps + 1)); echo "== $*"; }
# A check within a step that counts on its own (one signature verified, one refusal seen).
checks=0
checked() { checks=$((checks + 1)); echo "  ok: $*"; }

step "a display for the windows (Xvfb)"
# The desktop program's suites and the program itself draw through Wine's X11 driver.
mkfifo "$work/display"
exec {displayfd}<>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$displayfd" display || { echo "FAILED: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display

step "a fresh Wine prefix"
mkdir -p "$WINEPREFIX"
# On a loaded machine the first start of a prefix can time out; a second try then succeeds.
if ! wineboot --init >/dev/null 2>&1; then
  wineserver -k >/dev/null 2>&1
  wineboot --init >/dev/null 2>&1 || { echo "FAILED: wineboot --init" >&2; exit 1; }
fi
# One Wine server for the whole run: HKLM\hardware is volatile and lives only as long as it.
# The one wineboot started ends a few seconds after its last program (and refuses -p while it
# runs); without a persistent one, each later program could start a new server, which would
# write its object dump into that program's output when stopped.
timeout 60 wineserver -w || wineserver -k
wineserver -p >"$work/wineserver.log" 2>&1 || { echo "FAILED: wineserver -p" >&2; exit 1; }
# The prefix's background services start with the first program and, under a persistent
# server, stay to the end, holding that program's output open: started here, they hold a file,
# not the pipe of a build step (a hung build) or of a test under ctest (a hung test).
wine cmd /c exit >"$work/services.log" 2>&1 || { echo "FAILED: the prefix's services" >&2; exit 1; }

step "build (preset windows)"
if ! { cmake --preset windows -DVEK_WERROR=ON >/dev/null && cmake --build --preset windows; }; then
  echo "FAILED: the Windows build" >&2
  exit 1
fi

step "the simulator (Linux build) and the modem-line preload library"
if [ ! -f build/default/CMakeCache.txt ]; then cmake --preset default -DVEK_WERROR=ON >/dev/null || exit 1; fi
cmake --build --preset default --target vek720-sim >/dev/null || exit 1
sim=$root/build/default/sim/vek720-sim
preload=$work/libvek_pty_modem_lines.so
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -shared -fPIC \
  tests/windows/pty_modem_lines_preload.cpp -o "$preload" -ldl || exit 1
paced=$work/libvek_pty_paced_line.so
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -shared -fPIC -pthread \
  tests/windows/pty_paced_line_preload.cpp -o "$paced" -ldl || exit 1

bin=$root/build/windows
tests=$bin/tests/windows/win32_wine_tests.exe
update=$bin/cli/vek720-update.exe

step "1. the test suites under Wine"
# Now and then, with the desktop program's suites running beside them, a test's Wine process
# ends at once with no output (in 0.01 s, before any of our code could run): in two of five
# full passes on the 2-core machine; once, one printed nothing until its 300 s time-out. Such a
# test, and only such a one, runs once more; any other failure, or one that fails again, fails
# the step, and each second run is named.
if ! ctest --preset windows --output-junit "$work/ctest.xml" | tee "$work/ctest.log"; then
  unstarted=$(tests/stages/unstarted_tests.py "$work/ctest.xml") || unstarted=""
  if [ -z "$unstarted" ]; then
    fail "ctest --preset windows"
  else
    echo "printed nothing, so run again: $unstarted"
    if ctest --preset windows -R "^($unstarted)\$" | tee "$work/ctest-again.log"; then
      checked "passed when run again after their Wine process printed nothing: $unstarted"
    else
      fail "ctest --preset windows (run again: $unstarted)"
    fi
  fi
fi
suite_tests=$(sed -n 's/.*tests failed out of \([0-9]*\)$/\1/p' "$work/ctest.log")

step "2. the registry: serial port map"
serialcomm='HKLM\hardware\devicemap\serialcomm'
# Wine lists its own \Device\Serial0 = COM1 there already. Wine enumerates the values sorted by
# name; the COM names are out of order on purpose, so a list sorted by port shows.
for value in '\Device\VCP0=COM7' '\Device\VCP1=COM3' '\Device\VCP2=COM9' '\DEVICE\VCP3=COM4' \
  '\device\vcp4=COM5' '\Device\Serial1=COM2' 'USB\Device\VCP5=COM6'; do
  wine reg add "$serialcomm" /v "${value%%=*}" /t REG_SZ /d "${value#*=}" /f >/dev/null ||
    fail "reg add $value"
done
expected_ports=COM7,COM3,COM9,COM4,COM5
VEK_EXPECTED_COM_PORTS=$expected_ports wine "$tests" --gtest_filter='PortMapWineTest.*' ||
  fail "port map"
listed=$(wine "$update" --list-ports | tr -d '\r' | grep -v '^ ' | paste -sd, -)
[ "$listed" = "$expected_ports" ] || fail "vek720-update --list-ports gave '$listed', not '$expected_ports'"

step "2. SetupAPI: the adapter's identity of a COM port"
wine "$tests" --gtest_filter='AdapterIdentityWineTest.*' || fail "adapter identity"

step "2. the registry: internal mode"
vek='HKCU\Software\Pelmarine\Vek'
internal_case() {  # expected, then the reg add arguments (none: no value at all)
  local expected=$1
  shift
  wine reg delete "$vek" /f >/dev/null 2>&1
  if [ $# -gt 0 ]; then wine reg add "$vek" /v intern "$@" /f >/dev/null || fail "reg add intern $*"; fi
  VEK_EXPECTED_INTERNAL=$expected wine "$tests" --gtest_filter='InternalModeWineTest.*' >/dev/null ||
    fail "IsInternal with intern ${*:-missing} is not $expected"
}
internal_case false
internal_case true /t REG_DWORD /d 9173
internal_case false /t REG_DWORD /d 9174
internal_case false /t REG_SZ /d 9173
wine reg delete "$vek" /f >/dev/null 2>&1
# A machine-wide value does not switch every user's internal mode on.
wine reg add 'HKLM\Software\Pelmarine\Vek' /v intern /t REG_DWORD /d 9173 /f >/dev/null || fail "reg add HKLM intern"
internal_case false
wine reg delete 'HKLM\Software\Pelmarine' /f >/dev/null 2>&1

# Starts a simulated logger on $work/tty$1 (answering at once) and maps it to COM$1.
start_sim() {
  local n=$1
  "$sim" --link "$work/tty$n" --baud 0 --flash-dump "$work/flash$n.txt" >"$work/sim$n.log" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -e "$work/tty$n" ] && break; sleep 0.05; done
  [ -e "$work/tty$n" ] || fail "simulator $n did not start"
  ln -sfn "$work/tty$n" "$WINEPREFIX/dosdevices/com$n"
}
# Stops the simulator of COM$1, which then writes its flash dump.
stop_sim() {
  local n=$1 pid
  for pid in "${sims[@]}"; do
    if ps -o args= -p "$pid" 2>/dev/null | grep -q -- "--link $work/tty$n "; then
      kill "$pid"
      wait "$pid" 2>/dev/null
    fi
  done
}
# The flash of the simulator of COM$1 must hold every data record of the embedded image at its
# block's address (64 bytes per block), as the simulator dumps it: "AAAAAA <128 hex digits>".
check_flash() {
  local n=$1 image=src/firmware/images/VEK720_V3_26_PF15_PR19_BL3_0.fw
  perl -ne 's/\r?\n$//;
            printf "%06X %s\n", hex($1) * 64, $2 if /^:40([0-9A-F]{4})00([0-9A-F]{128})[0-9A-F]{2}$/' \
    "$image" >"$work/expected_flash.txt"
  local records found
  records=$(wc -l <"$work/expected_flash.txt")
  found=$(grep -cFxf "$work/expected_flash.txt" "$work/flash$n.txt")
  [ "$records" -eq 1215 ] && [ "$found" -eq "$records" ] ||
    fail "COM$n: $found of $records image records in the flash (expected 1215)"
}

step "3. the serial backend: a pty has no modem lines, so the open fails and closes the port"
start_sim 5
VEK_TEST_PORT=COM5 wine "$tests" --gtest_filter='PtyWithoutModemLinesTest.*' || fail "open without modem lines"

step "3. the serial backend with modem lines: time-outs, purge, close"
VEK_MODEM_LINE_LOG=$work/modem5.log LD_PRELOAD=$preload VEK_TEST_PORT=COM5 \
  wine "$tests" --gtest_filter='SerialPortWineTest.*:FrameAndRecord/*' || fail "serial backend"
# TIOCM_DTR is 0x002: DTR was raised on the line (Wine sets the modem lines with TIOCMSET).
perl -ane '$raised = 1 if ($F[0] eq "TIOCMSET" || $F[0] eq "TIOCMBIS") && (hex($F[1]) & 2);
            END { exit !$raised }' "$work/modem5.log" 2>/dev/null || fail "DTR was never raised"
stop_sim 5

step "3. the serial backend on a 9600-baud line: writes, the output queue, purging"
# Three drivers in front of the line: one that completes a write only once its bytes have left
# (Windows' serial driver), one that takes them into a queue at once and sends them afterwards
# (USB adapters), and one like it that cannot tell what it still holds (serial-over-network
# ports). Each suite gets a fresh simulator, as two of them switch the logger into its
# bootloader.
for driver in DriverCompletingOnTheLineWineTest:1:0 DriverQueueingWineTest:4096:0 \
  DriverQueueingSilentlyWineTest:4096:1; do
  IFS=: read -r suite queue silent <<<"$driver"
  start_sim 5
  VEK_PACED_LINE=$work/tty5 VEK_PACED_LINE_QUEUE=$queue VEK_PACED_LINE_SILENT=$silent \
    LD_PRELOAD="$preload $paced" VEK_TEST_PORT=COM5 wine "$tests" --gtest_filter="$suite.*" ||
    fail "serial backend on the paced line: $suite"
  stop_sim 5
done

step "4. input from NUL without --yes: refused (2), not asked and cancelled (20)"
# NUL is a character device, as a console is; nobody answers there. The refusal comes before
# the port is opened, so COM5 needs no logger.
wine cmd /c "$(winepath -w "$update") --port COM5 < NUL" >"$work/nul-input.log" 2>&1
status=$?
if [ $status -ne 2 ] || ! grep -q '^vek720-update: refusing to start: .*(no terminal); pass --yes' "$work/nul-input.log"; then
  fail "vek720-update.exe --port COM5 < NUL: exit status $status: $(tr -d '\r' <"$work/nul-input.log" | tail -n 2)"
fi

step "4. a full update through the Win32 backend"
start_sim 5
LD_PRELOAD=$preload wine "$update" --port COM5 --yes >"$work/update5.log" 2>&1
status=$?
[ $status -eq 0 ] || { tail -5 "$work/update5.log"; fail "vek720-update.exe --port COM5: exit status $status"; }
stop_sim 5
check_flash 5

step "4. two loggers side by side (one child process per port)"
start_sim 6
start_sim 7
LD_PRELOAD=$preload wine "$update" --port COM6 --port COM7 --yes >"$work/update67.log" 2>&1
status=$?
tail -3 "$work/update67.log" | tr -d '\r'
[ $status -eq 0 ] || fail "vek720-update.exe --port COM6 --port COM7: exit status $status"
for n in 6 7; do
  tr -d '\r' <"$work/update67.log" | grep -q "^\[COM$n\] .* -> Update VEK720 V3.26 succesfully completed\.$" ||
    fail "the report lines of COM$n were not relayed line by line"
done
! grep -q $'\r\r' "$work/update67.log" || fail "relayed report lines end in CR CR LF"
stop_sim 6
stop_sim 7
check_flash 6
check_flash 7

step "4. the station: two COM slots whose loggers become present by the identity poll"
# COM3 and COM4 are in the port map (step 2) but lead to no line until their simulators
# start, after the station does: a fixture whose adapters stay plugged, its loggers found
# only by asking each idle slot who is there.
rm -f "$WINEPREFIX/dosdevices/com3" "$WINEPREFIX/dosdevices/com4"
LD_PRELOAD=$preload timeout 150 wine "$update" --station --slot COM3 --slot COM4 --expect 2 --yes --json \
  >"$work/station.log" 2>"$work/station-errors.log" &
station=$!
sleep 3
kill -0 $station 2>/dev/null || fail "the station ended before its loggers were there"
start_sim 3
start_sim 4
wait $station
status=$?
if [ $status -ne 0 ]; then
  tr -d '\r' <"$work/station-errors.log" | tail -n 3
  fail "vek720-update.exe --station --slot COM3 --slot COM4 --expect 2: exit status $status"
fi
# Every line one JSON object; each slot's unit updating and passed, named by its slot; the
# summary last, with both units passed.
python3 - "$work/station.log" <<'PY' || fail "the station's JSON events do not show each slot's unit updating and passed"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
def slots(word):
    return sorted(e.get("slot", "") for e in events if e.get("event") == word)
summary = events[-1] if events else {}
ok = slots("updating") == ["COM3", "COM4"] and slots("passed") == ["COM3", "COM4"]
ok = ok and sorted((s.get("slot"), s.get("passed"), s.get("failed")) for s in summary.get("slots", [])) == \
    [("COM3", 1, 0), ("COM4", 1, 0)]
if not ok:
    print("\n".join(json.dumps(e) for e in events[-6:]), file=sys.stderr)
sys.exit(0 if ok else 1)
PY
stop_sim 3
stop_sim 4
check_flash 3
check_flash 4

step "4. the station's two stops: the first lets the running update go on, the second cancels it (20)"
# Wine turns a SIGINT to a console program into its Ctrl-C. The unit's update runs in a process
# group of its own, so only the station sees it; the second stop must end the child's update
# (a Ctrl-Break, or the child ended where it has no console to share), and the station ends
# only after the child did.
rm -f "$WINEPREFIX/dosdevices/com3"
LD_PRELOAD=$preload timeout 150 wine "$update" --station --slot COM3 --yes </dev/null >"$work/station-stop.log" 2>&1 &
station=$!
"$sim" --link "$work/tty3" --baud 115200 --flash-dump "$work/flash3.txt" >"$work/sim3.log" 2>&1 &
sims+=($!)
for _ in $(seq 100); do [ -e "$work/tty3" ] && break; sleep 0.05; done
ln -sfn "$work/tty3" "$WINEPREFIX/dosdevices/com3"
for _ in $(seq 300); do grep -q 'unit 1 updating' "$work/station-stop.log" && break; sleep 0.1; done
station_exe=$(pgrep -f '^[^ ]*vek720-update\.exe --station --slot COM3' | head -n 1)
if [ -z "$station_exe" ]; then
  fail "the station's stops: no station running an update ($(tr -d '\r' <"$work/station-stop.log" | tail -n 1))"
else
  kill -INT "$station_exe"
  sleep 1
  kill -INT "$station_exe"
  wait $station
  status=$?
  tr -d '\r' <"$work/station-stop.log" | tail -n 2
  [ $status -eq 20 ] || fail "the station's second stop: exit status $status, not 20"
  tr -d '\r' <"$work/station-stop.log" | grep -q '^stopping: no new units' || fail "the station's first stop was not said"
  tr -d '\r' <"$work/station-stop.log" | grep -q '^slot COM3: unit 1 failed: cancelled' ||
    fail "the station's second stop did not cancel the running update"
  ! pgrep -f 'vek720-update\.exe .*--record-station-run' >/dev/null || fail "a unit's update outlived the station"
fi
stop_sim 3

step "4. firmware files named outside the ANSI code page and with paths over 260 characters"
# Wine hands the programs their arguments as the locale's text: UTF-8 here.
names=$work/names
long=$names$(printf '/firmware-files-kept-for-the-service-technicians-bench%.0s' 1 2 3 4 5 6)
mkdir -p "$long"
image=src/firmware/images/VEK720_V3_26_PF15_PR19_BL3_0.fw
cp "$image" "$names/Łódź.fw"
cp "$image" "$long/v.fw"
wine reg add "$vek" /v intern /t REG_DWORD /d 9173 /f >/dev/null || fail "reg add intern"
for file in "$names/Łódź.fw" "$long/v.fw"; do
  # By hand: winepath cuts its answer at 260 characters.
  output=$(LC_ALL=C.UTF-8 wine "$update" --info --file "Z:${file//\//\\}" 2>&1 | tr -d '\r')
  status=$?
  if [ $status -ne 0 ] || ! grep -q 'VEK720' <<<"$output"; then
    fail "vek720-update.exe --info --file ${file#"$work"/} (${#file} characters): exit status $status: $(tail -n 2 <<<"$output")"
  fi
done
wine reg delete "$vek" /f >/dev/null 2>&1

source tests/windows/signatures.sh
source tests/windows/packages_wine.sh
check_package_signatures
source tests/windows/desktop_program_wine.sh
source tests/windows/installer_wine.sh
source tests/windows/msi_wine.sh

if [ ${#failures[@]} -gt 0 ]; then
  echo "windows-test: ${#failures[@]} step(s) failed:" >&2
  printf '  FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "windows-test.sh: $((steps + checks + ${suite_tests:-0})) checks passed (${suite_tests:-0} tests of the suites, $steps steps, $checks checks within them)"
