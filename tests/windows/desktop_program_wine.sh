# The desktop program under Wine in Xvfb, driven as a user drives it, as it comes in the zip.
# Sourced by tests/stages/windows-test.sh once its Wine prefix, simulator and helpers are set up and
# the zip is unpacked (packages_wine.sh); uses its $bin, $work, $unpacked, $serialcomm,
# start_sim, stop_sim, check_flash, fail and step.
#   - Qt's DLLs and plugins are loaded from the program's own folder, each one the zip holds;
#   - the internal mode from the registry DWORD "intern" shows the report window;
#   - the port of a simulated logger is found in the registry port map;
#   - a WM_DEVICECHANGE arrival, after a new port was added to the map, refreshes the list;
#   - "Update" runs to the success box, the simulator's flash equals the image, and the port
#     field still names the port, for the next logger;
#   - a screenshot of the main window with the report window is left in $bin/artifacts;
#   - started again on a port that does not exist, its box says so on a second line and names
#     the ports found;
#   - --help and --version through a pipe, and in a box when started with no console; an
#     option of vek720-update (--port COM8) named on standard error while the window starts.

gui=$unpacked/vek720-firmware-update.exe
send_device_change=$bin/tests/windows/send_device_change.exe
caption='VEK720 Firmware Update v2017-10-25'
gui_err=$work/gui.err
# A loaded machine takes seconds to show a window under Wine; a full update of the unpaced
# simulator through Wine's serial layer takes about a minute.
window_limit=60
update_limit=600

# Waits until the trace of the desktop program holds a line matching $1 (grep -E).
wait_for_trace() {
  local pattern=$1 limit=$2
  for _ in $(seq $((limit * 10))); do
    tr -d '\r' <"$gui_err" | grep -qE -- "$pattern" && return 0
    sleep 0.1
  done
  return 1
}

# The window ids whose caption is exactly $1, once there are $2 of them.
wait_for_windows() {
  local name=$1 count=$2 ids
  for _ in $(seq $((window_limit * 10))); do
    ids=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null)
    [ "$(printf '%s\n' "$ids" | grep -c .)" -ge "$count" ] && { printf '%s\n' "$ids"; return 0; }
    sleep 0.1
  done
  return 1
}

# Checks, in the WINEDEBUG=+loaddll trace $1, that the DLLs of Qt that the program loaded came
# from its own folder (Unix path $2, as Windows names it $3), and that it loaded every DLL there.
check_qt_loaded_from_own_folder() {
  local trace=$1 folder_unix=$2 folder=$3 loaded dll
  # The trace doubles every backslash of a path.
  loaded=$(tr -d '\r' <"$trace" | sed -n 's/.*Loaded L"\([^"]*\.dll\)".*/\1/p' | sed 's/\\\\/\\/g' | sort -u)
  while read -r dll; do
    [ -z "$dll" ] && continue
    case "${dll,,}" in
      "${folder,,}"\\*) ;;
      *) fail "$folder_unix: Qt loaded from outside the program's folder: $dll" ;;
    esac
  done < <(grep -iE '\\(qt6[a-z]+|qwindows[a-z]*)\.dll$' <<<"$loaded")
  for dll in $(cd "$folder_unix" && find . -name '*.dll' | sed 's|^\./||'); do
    grep -qixF -- "${folder}\\${dll//\//\\}" <<<"$loaded" || fail "$folder_unix: the program did not load its $dll"
  done
}

# Presses Return on the box beside main window $1 until the box has gone. A key can be lost
# while Wine is still settling the new window's focus. False when the box stays.
close_box() {
  local main=$1 box
  for _ in 1 2 3; do
    box=$(xdotool search --onlyvisible --name "^${caption}\$" | grep -vx "$main" | head -n 1)
    [ -z "$box" ] && return 0
    xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^${caption}\$" | grep -qvx "$main" || break; sleep 0.1; done
  done
  [ -z "$(xdotool search --onlyvisible --name "^${caption}\$" | grep -vx "$main")" ]
}

# Presses "Close" of main window $1 (the button after "Update", which has the focus) and waits
# until program $2 has ended. On a busy machine Wine now and then drops both keys while it hands
# the focus back from a closed box (seen in about one run of three: the window stays, the focus
# still on "Update"); pressing them again could pass "Close", so the window is then asked to
# close as the system asks it (WM_CLOSE, taskkill without /F), which it must obey all the same.
close_main_window() {
  local main=$1 pid=$2
  xdotool windowfocus --sync "$main" key --delay 200 Tab space 2>/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "  the keys to \"Close\" were lost; closing the window with WM_CLOSE"
    wine taskkill /IM vek720-firmware-update.exe >/dev/null 2>&1
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if kill -0 "$pid" 2>/dev/null; then
    fail "the desktop program did not close"
    kill "$pid"
  fi
  wait "$pid" 2>/dev/null
}

step "6. the desktop program from the zip under Wine: Qt from its folder, internal mode, port map, hot-plug, a full update"
[ -f "$gui" ] || { fail "no $gui: the zip was not built or holds no desktop program"; return; }
wine reg add 'HKCU\Software\Pelmarine\Vek' /v intern /t REG_DWORD /d 9173 /f >/dev/null || fail "reg add intern"
for value in '\Device\VCP0' '\Device\VCP1' '\Device\VCP2' '\DEVICE\VCP3' '\device\vcp4' '\Device\Serial1' \
  'USB\Device\VCP5'; do
  wine reg delete "$serialcomm" /v "$value" /f >/dev/null 2>&1
done
wine reg add "$serialcomm" /v '\Device\VCP8' /t REG_SZ /d COM8 /f >/dev/null || fail "reg add COM8"
start_sim 8

VEK_GUI_TRACE=1 WINEDEBUG=-all,+loaddll LD_PRELOAD=$preload wine "$gui" >/dev/null 2>"$gui_err" &
gui_pid=$!
main=$(wait_for_windows "$caption" 1 | head -n 1)
[ -n "$main" ] || { fail "no window \"$caption\""; kill $gui_pid 2>/dev/null; return; }
check_qt_loaded_from_own_folder "$gui_err" "$unpacked" "$(winepath -w "$unpacked" 2>/dev/null | tr -d '\r')"
wait_for_windows Report 1 >/dev/null || fail "the registry DWORD intern=9173 did not show the report window"
wait_for_trace '^vek720-firmware-update: ports \[COM8\]$' "$window_limit" ||
  fail "COM8 of the registry port map is not in the list: $(tr -d '\r' <"$gui_err" | grep ports)"

wine reg add "$serialcomm" /v '\Device\VCP9' /t REG_SZ /d COM9 /f >/dev/null || fail "reg add COM9"
wine "$send_device_change" arrival COM9 "$caption" || fail "send_device_change"
wait_for_trace '^vek720-firmware-update: ports \[COM8, COM9\]$' "$window_limit" ||
  fail "the arrival of COM9 did not refresh the list: $(tr -d '\r' <"$gui_err" | grep ports)"

# The arrival opened the port list's drop-down, as it does for a user who may want the new
# port: Escape closes it. The port field keeps the focus and shows COM8; Tab goes on to
# "Update", the space bar presses it.
xdotool windowfocus --sync "$main" key --delay 300 Escape Tab space || fail "xdotool pressing Update"
if ! wait_for_trace 'Update VEK720 V3\.26 succesfully completed\.' "$update_limit"; then
  fail "no success box: $(tail -n 5 "$gui_err")"
else
  # The success box carries the program's title too; Return presses its OK.
  close_box "$main" || fail "the success box did not close"
  field=$(tr -d '\r' <"$gui_err" | sed -n 's/^vek720-firmware-update: port field \[\(.*\)\]$/\1/p' | tail -n 1)
  [ "$field" = COM8 ] || fail "after the update the port field shows '$field', not COM8"
  mkdir -p "$bin/artifacts"
  shot=$bin/artifacts/desktop-program-wine.png
  # Under Wine the main window paints what the box covered a while after the box has gone: taken
  # at once, or a second later, on a loaded machine the screenshot still showed the box.
  sleep 3
  report=$(xdotool search --onlyvisible --name '^Report$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  mx=$X my=$Y mw=$WIDTH
  eval "$(xdotool getwindowgeometry --shell "$report")"
  bottom=$((Y + HEIGHT))
  import -window root -crop "$(( mw > WIDTH ? mw : WIDTH ))x$((bottom - my))+$mx+$my" +repage "$shot" ||
    fail "screenshot"
fi
close_main_window "$main" "$gui_pid"
stop_sim 8
check_flash 8

# A port that is not there: the box keeps its text and says why on a line below it, with the
# ports the registry's map offers. The port field has the focus at the start; Tab goes on to
# "Update".
VEK_GUI_TRACE=1 WINEDEBUG=-all LD_PRELOAD=$preload wine "$gui" port:COM99 >/dev/null 2>"$gui_err" &
gui_pid=$!
main=$(wait_for_windows "$caption" 1 | head -n 1)
if [ -z "$main" ]; then
  fail "no window \"$caption\" with port:COM99"
  kill $gui_pid 2>/dev/null
else
  wait_for_trace '^vek720-firmware-update: port field \[COM99\]$' "$window_limit" || fail "port:COM99 is not in the field"
  xdotool windowfocus --sync "$main" key --delay 300 Tab space || fail "xdotool pressing Update"
  missing='Aborted because serial port "COM99" is not ready! \| there is no device "COM99": check the name; the ports found are COM8, COM9'
  if wait_for_trace "$missing" "$window_limit"; then
    checked "$(tr -d '\r' <"$gui_err" | grep -m 1 -E "$missing" | sed 's/^vek720-firmware-update: //')"
  else
    fail "no box naming the missing COM99 and the ports found: $(tr -d '\r' <"$gui_err" | grep -E 'message|ports' | tail -n 3)"
  fi
  close_box "$main" || fail "the box of the missing port did not close"
  close_main_window "$main" "$gui_pid"
fi
wine reg delete 'HKCU\Software\Pelmarine\Vek' /f >/dev/null 2>&1

step "6. the desktop program on the command line: --help and --version, with and without a console; an option of vek720-update named"
# Through a pipe, as help2man or "> help.txt" takes them: a program of the window subsystem has
# no console of its own, and must write to the streams it was given.
help=$(wine "$gui" --help </dev/null 2>"$gui_err" | tr -d '\r')
[ "$(head -n 1 <<<"$help")" = 'Usage: vek720-firmware-update [KEY:VALUE]...' ] ||
  fail "--help through a pipe printed: $(head -n 3 <<<"$help")"
[ -s "$gui_err" ] && fail "--help wrote to standard error: $(head -n 3 "$gui_err")"
# (Not "version": the steps after this one, sourced into the same shell, take the package's
# version from that name.)
printed_version=$(wine "$gui" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$printed_version" = "vek720-firmware-update $version" ] || fail "--version printed '$printed_version'"
# Started with no console and no streams (start.exe, as a shortcut starts it): the answer stands
# in a box titled with the program's name, and Return ends it with exit status 0.
rm -f "$work/box.status"
(wine start /wait /unix "$gui" --version </dev/null >/dev/null 2>&1; echo $? >"$work/box.status") &
box=$(wait_for_windows vek720-firmware-update 1 | head -n 1)
if [ -z "$box" ]; then
  fail "--version without a console showed no box"
else
  xdotool windowfocus --sync "$box" key Return 2>/dev/null
  for _ in $(seq $((window_limit * 10))); do [ -s "$work/box.status" ] && break; sleep 0.1; done
  [ "$(cat "$work/box.status" 2>/dev/null)" = 0 ] ||
    fail "--version in a box ended with '$(cat "$work/box.status" 2>/dev/null)', not 0"
fi
# "--port COM8" as vek720-update takes it: one line names it, and the window starts with the
# port of port:COM8 in its field.
VEK_GUI_TRACE=1 WINEDEBUG=-all wine "$gui" --port COM8 port:COM8 >/dev/null 2>"$gui_err" &
gui_pid=$!
main=$(wait_for_windows "$caption" 1 | head -n 1)
if [ -z "$main" ]; then
  fail "no window \"$caption\" after --port COM8"
  kill $gui_pid 2>/dev/null
else
  wait_for_trace '^vek720-firmware-update: port field \[COM8\]$' "$window_limit" || fail "port:COM8 is not in the field"
  named=$(tr -d '\r' <"$gui_err" | grep -c 'is not a parameter')
  tr -d '\r' <"$gui_err" |
    grep -qxF 'vek720-firmware-update: "--port" is not a parameter; the port is given as port:NAME (see --help)' &&
    [ "$named" = 1 ] || fail "--port was not named once on standard error: $(tr -d '\r' <"$gui_err" | head -n 3)"
  # Asked to close as the system asks it (WM_CLOSE): the focus is in the port field, and keys
  # lost to Wine's focus could press "Update" instead.
  wine taskkill /IM vek720-firmware-update.exe >/dev/null 2>&1
  for _ in $(seq 300); do kill -0 "$gui_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$gui_pid" 2>/dev/null; then
    fail "the desktop program did not close"
    kill "$gui_pid"
  fi
  wait "$gui_pid" 2>/dev/null
fi
