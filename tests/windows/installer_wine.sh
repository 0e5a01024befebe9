# The installer, as a user and an administrator meet it. Sourced by tests/stages/windows-test.sh after
# packages_wine.sh and desktop_program_wine.sh; uses their $bin, $work, $setup, $version,
# $packages_built, $serialcomm, $caption, start_sim, stop_sim, check_flash, wait_for_windows,
# check_qt_loaded_from_own_folder, fail and step.
#   - while a program holds the running mark (hold_running_mark.exe, as a program of this user
#     and as one of another user, whose mark may not be opened), the installer run silently
#     over an older version and the uninstaller run silently in place end with exit status 2
#     within 120 s and change no file, no "Apps & features" entry, no Start-menu entry;
#     interactively the installer asks to close it, and Retry once it has ended goes on;
#   - over an older version whose uninstaller gives up (exit status 2), the installer ends with
#     exit status 2 and changes nothing, silently and after its "Uninstall failed." box;
#   - installed (/S) over an older version once the mark is gone: one "Apps & features" entry,
#     with this version, and nothing left of the older version's files; every installed program
#     and the uninstaller verify against the throw-away authority (check_signed, signatures.sh);
#   - the installed programs run: no start creates a registry key, the desktop program loads
#     Qt from its folder and updates a simulated logger;
#   - once the desktop program has ended, the uninstaller removes every file, the entry,
#     the Start-menu entry and every registry key of the product.

step "7. the installer: over an older version and a running program, the installed programs, removal"
$packages_built || return
programs='C:\Program Files\VEK720 Firmware Update'
programs_unix=$WINEPREFIX/drive_c/Program\ Files/VEK720\ Firmware\ Update
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
uninstall_key="$uninstall_root\\VEK720 Firmware Update"
vendor_key='HKLM\Software\VEK720 updater developers'
user_key='HKCU\Software\Pelmarine'

# The older version: this build's files under another version number, with one file of its own
# that an upgrade must take away. It is built from CMake's own NSIS template, as the versions
# before ours was: its uninstaller looks for running programs only in its uninstall section.
old_version=0.0.1
mkdir -p "$work/older/extra"
echo "a file only the older version installed" >"$work/older/extra/older-version-only.txt"
if ! (cd "$bin" && cpack -G NSIS64 -B "$work/older" -D CPACK_PACKAGE_VERSION=$old_version \
  -D "CPACK_NSIS_PACKAGE_NAME=VEK720 Firmware Update $old_version" \
  -D CPACK_PACKAGE_FILE_NAME=vek720-update-$old_version-windows-x64 -D CPACK_MODULE_PATH= \
  -D "CPACK_INSTALLED_DIRECTORIES=$work/older/extra;.") >"$work/older.log" 2>&1; then
  tail -n 20 "$work/older.log"
  fail "cpack of the older version"
  return
fi
old_setup=$(find "$work/older" -maxdepth 1 -name '*-setup.exe' | head -n 1)

wine "$old_setup" /S || fail "the older installer /S: exit status $?"
[ -f "$programs_unix/older-version-only.txt" ] || fail "the older version did not install its own file"
# Its entry is its last write. Once, on a fresh machine, the query right after the installer's
# end did not see it yet, while everything after found that version installed: it is waited for.
old_entry() { wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$old_version$"; }
for _ in $(seq 30); do old_entry && break; sleep 1; done
old_entry || fail "no \"Apps & features\" entry for the older version $old_version: $(wine reg query "$uninstall_key" 2>&1 | tr -d '\r' | tr '\n' ' ')"

# "A program runs", without a window: hold_running_mark.exe holds the mark until $holder_end
# appears. Its first argument, when not empty, is its option (--refused).
holder_end=$work/holder.end
start_holder() {
  rm -f "$holder_end"
  wine "$bin/tests/windows/hold_running_mark.exe" $1 "Z:${holder_end//\//\\}" >"$work/holder.out" 2>&1 &
  holder=$!
  for _ in $(seq 300); do
    grep -q '^holding' "$work/holder.out" && return 0
    kill -0 $holder 2>/dev/null || break
    sleep 0.1
  done
  fail "hold_running_mark.exe $1 did not take the mark: $(tr -d '\r' <"$work/holder.out")"
  return 1
}
stop_holder() {
  touch "$holder_end"
  wait $holder || fail "hold_running_mark.exe $1: exit status $?"
}
# Everything an installer or uninstaller could change: the installed files and their contents,
# the "Apps & features" entry, the vendor's key, the Start-menu entries.
installed_state() {
  (cd "$programs_unix" 2>/dev/null && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r'
  wine reg query "$vendor_key" /s 2>/dev/null | tr -d '\r'
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" | sort
}
# Runs the command given while the mark is held (with $1 as hold_running_mark.exe's option): it
# must end within 120 s, silently, with exit status 2, and leave everything as it was.
refused_while_running() {  # holder option, what, command...
  local option=$1 what="$2 over a running program${1:+ ($1)}" before after changes status
  shift 2
  start_holder "$option" || return
  before=$(installed_state)
  timeout 120 "$@" >"$work/refused.log" 2>&1
  status=$?
  if [ $status -eq 124 ]; then
    fail "$what: still running after 120 s (a message box nobody answers?)"
    for exe in "${setup##*/}" Uninstall.exe Au_.exe Un_A.exe; do wine taskkill /f /im "$exe" >/dev/null 2>&1; done
  elif [ $status -ne 2 ]; then
    fail "$what: exit status $status, not 2"
  fi
  after=$(installed_state)
  changes=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')
  [ -z "$changes" ] ||
    fail "$what changed $(wc -l <<<"$changes") lines of the state, first: $(head -n 6 <<<"$changes" | tr '\n' ' ')"
  stop_holder "$option"
}
for option in '' --refused; do
  refused_while_running "$option" "the installer /S over the older version" wine "$setup" /S
done

# Interactively, the installer asks to close the program; Retry, once it has ended, goes on to
# the question about the older version, whose Cancel ends the installer (exit status 2) with
# nothing changed. Wine's msgbox trace gives each box's text.
setup_boxes=$work/interactive-setup.log
wait_for_box() {  # text (a regular expression), seconds (60 unless given): true once a box shows it
  for _ in $(seq $((${2:-60} * 10))); do
    grep -aq "MSGBOX_OnInit .*$1" "$setup_boxes" && return 0
    sleep 0.1
  done
  return 1
}
# Sends a key to the installer's box until the installer's process $interactive has gone or the
# next box shows (a key sent while Wine moves the focus can be lost, and on a busy machine a
# box can take seconds to be shown after Wine traced it). The keys chosen do nothing on the
# box after. Gives up after about 30 s, naming the windows then shown.
press_on_box() {  # key, the text of the next box (empty: none)
  local box
  for _ in $(seq 10); do
    box=$(xdotool search --onlyvisible --name "^VEK720 Firmware Update $version Setup\$" | head -n 1)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key "$1"
    sleep 1
    kill -0 $interactive 2>/dev/null || return 0
    [ -n "$2" ] && wait_for_box "$2" 2 && return 0
  done
  echo "  windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | paste -sd '|')"
  echo "  boxes traced: $(grep -a MSGBOX_OnInit "$setup_boxes" | tail -n 2 | tr -d '\r' | paste -sd '|')"
  return 1
}
if start_holder ''; then
  before=$(installed_state)
  WINEDEBUG=-all,+msgbox timeout 300 wine "$setup" >"$setup_boxes" 2>&1 &
  interactive=$!
  if wait_for_box 'is running\. Close it, then choose Retry\.'; then
    stop_holder ''
    # R, Retry's mnemonic; the next box has no such button.
    press_on_box r 'is already installed' || fail "Retry after the program ended did not go on to the older version"
    press_on_box Escape '' || fail "Cancel on the question about the older version did not end the installer"
  else
    fail "the installer over a running program did not ask to close it: $(grep -a MSGBOX_OnInit "$setup_boxes" | head -n 2)"
    stop_holder ''
    press_on_box Escape ''
  fi
  wait $interactive
  status=$?
  [ $status -eq 2 ] || fail "the installer cancelled interactively: exit status $status, not 2"
  [ "$(installed_state)" = "$before" ] || fail "the installer cancelled interactively changed the installation"
fi

# An older version whose uninstaller gives up (exit status 2, nothing removed: a stand-in in
# its place) ends the installer with exit status 2 and nothing changed: silently at once,
# interactively after its "Uninstall failed." box. The older version's own uninstaller is put
# back afterwards.
cp "$programs_unix/Uninstall.exe" "$work/older-uninstaller.exe"
cp "$bin/tests/windows/refusing_uninstaller.exe" "$programs_unix/Uninstall.exe"
before=$(installed_state)
timeout 120 wine "$setup" /S >"$work/refused-uninstall.log" 2>&1
status=$?
[ $status -eq 2 ] || fail "the installer /S over an older version whose uninstaller gave up: exit status $status, not 2"
[ "$(installed_state)" = "$before" ] ||
  fail "the installer /S over an older version whose uninstaller gave up changed the installation"
setup_boxes=$work/interactive-refused-uninstall.log
WINEDEBUG=-all,+msgbox timeout 300 wine "$setup" >"$setup_boxes" 2>&1 &
interactive=$!
if wait_for_box 'is already installed'; then
  # Y: Yes, remove the older version first; Return then closes "Uninstall failed.".
  press_on_box y 'Uninstall failed\.' || fail "an uninstaller that gave up did not end in \"Uninstall failed.\""
  # Return there is now and then lost whatever the tries (the box stays, and so does the focus
  # Wine gave it); the box is then closed as the system closes it (WM_CLOSE, taskkill without
  # /F), which for a box with only OK is OK all the same.
  if ! press_on_box Return ''; then
    echo "  the key to \"Uninstall failed.\" was lost; closing the box with WM_CLOSE"
    wine taskkill /IM "$(basename "$setup")" >/dev/null 2>&1
    for _ in $(seq 300); do kill -0 $interactive 2>/dev/null || break; sleep 0.1; done
    kill -0 $interactive 2>/dev/null && fail "the installer did not end after \"Uninstall failed.\""
  fi
else
  fail "the installer over the older version did not ask about it: $(grep -a MSGBOX_OnInit "$setup_boxes" | head -n 2)"
  press_on_box Escape ''
fi
wait $interactive
status=$?
[ $status -eq 2 ] || fail "the installer after \"Uninstall failed.\": exit status $status, not 2"
[ "$(installed_state)" = "$before" ] ||
  fail "the installer after \"Uninstall failed.\" changed the installation"
cp "$work/older-uninstaller.exe" "$programs_unix/Uninstall.exe"

wine "$setup" /S || fail "the installer /S over the older version: exit status $?"
entries=$(wine reg query "$uninstall_root" 2>/dev/null | tr -d '\r' | grep -c 'VEK720 Firmware Update')
[ "$entries" -eq 1 ] || fail "$entries \"Apps & features\" entries after the upgrade, not 1"
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$version$" ||
  fail "the \"Apps & features\" entry does not name version $version after the upgrade"
[ -e "$programs_unix/older-version-only.txt" ] && fail "the upgrade left the older version's file"
installed=$(cd "$programs_unix" 2>/dev/null && find . -type f | sort)
for entry in ./vek720-firmware-update.exe ./vek720-update.exe ./Uninstall.exe ./README.txt ./Qt6Core.dll \
  ./platforms/qwindows.dll ./styles/qwindowsvistastyle.dll ./licenses/notices.txt; do
  grep -qx "$entry" <<<"$installed" || fail "the installer left no $entry in $programs"
done
# This version's files, as the zip has them, and nothing more but the uninstaller.
zip_files=$(cd "$unpacked" && find . -type f | sort)
[ "$(grep -vx ./Uninstall.exe <<<"$installed")" = "$zip_files" ] ||
  fail "the installed files differ from this version's: $(diff <(echo "$zip_files") <(echo "$installed") | grep '^[<>]' | tr '\n' ' ')"
# Every program installed, the uninstaller the installer wrote among them, as signed as in the
# package: a copy that lost its signature or a program nobody signed shows here.
installed_programs=$(grep -i '\.exe$' <<<"$installed")
grep -qx ./Uninstall.exe <<<"$installed_programs" || fail "no Uninstall.exe among the installed programs"
while read -r program; do
  [ -n "$program" ] && $certificate_made && check_signed "$programs_unix/${program#./}" "installed ${program#./}"
done <<<"$installed_programs"
shortcut=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -name 'VEK720 Firmware Update.lnk')
[ -n "$shortcut" ] || fail "no Start-menu entry"

# A start reads the internal mode and writes nothing: no key appears where there was none.
wine reg delete "$user_key" /f >/dev/null 2>&1
printed=$(wine "$programs\\vek720-update.exe" --version | tr -d '\r')
[ "$printed" = "vek720-update $version" ] || fail "installed vek720-update.exe --version printed '$printed'"
wine "$programs\\vek720-update.exe" --info >/dev/null 2>&1 || fail "installed vek720-update.exe --info: exit status $?"
wine reg query "$user_key" >/dev/null 2>&1 && fail "a start of vek720-update.exe created $user_key"

# The installed desktop program: Qt from its own folder, a full update on the one mapped port.
start_sim 8
installed_err=$work/installed-gui.err
VEK_GUI_TRACE=1 WINEDEBUG=-all,+loaddll LD_PRELOAD=$preload wine "$programs\\vek720-firmware-update.exe" \
  >/dev/null 2>"$installed_err" &
installed_gui=$!
found=$(wait_for_windows "$caption" 1 | head -n 1)
if [ -z "$found" ]; then
  fail "the installed desktop program showed no window"
else
  check_qt_loaded_from_own_folder "$installed_err" "$programs_unix" "$programs"
  wine reg query "$user_key" >/dev/null 2>&1 && fail "a start of vek720-firmware-update.exe created $user_key"

  # The first key after the focus moves can be lost while Wine settles it: Escape, which does
  # nothing here, goes first. The port field has the focus; Tab goes on to "Update".
  xdotool windowfocus --sync "$found" key --delay 300 Escape Tab space || fail "xdotool pressing Update"
  gui_err=$installed_err
  # Outside the internal mode the program first asks about saved measurements: Return takes
  # its default, Yes. Pressed again only when the box still stands after 5 s: a Return after it
  # has gone would reach "Cancel", which has the focus once the run starts.
  if wait_for_trace '^vek720-firmware-update: confirm ' "$window_limit"; then
    for _ in 1 2 3; do
      confirm=$(xdotool search --onlyvisible --name '^Confirm$' | head -n 1)
      [ -z "$confirm" ] && break
      xdotool windowfocus --sync "$confirm" key Return
      for _ in $(seq 50); do xdotool search --onlyvisible --name '^Confirm$' >/dev/null || break; sleep 0.1; done
    done
  else
    fail "the installed desktop program did not start the update"
  fi
  if wait_for_trace 'Update VEK720 V3\.26 succesfully completed\.' "$update_limit"; then
    close_box "$found" || fail "the installed desktop program: its success box stayed"
  else
    fail "the installed desktop program: no success box: $(tail -n 5 "$installed_err")"
  fi
fi
kill $installed_gui 2>/dev/null
wine taskkill /f /im vek720-firmware-update.exe >/dev/null 2>&1
wait $installed_gui 2>/dev/null
stop_sim 8
check_flash 8

# The uninstaller run in place ("_?=" and the folder, as an installer runs the older version's),
# so that its exit status is its own: copied away, it would return at once. Through cmd: the
# folder must follow "_?=" unquoted, which wine would quote for its spaces.
printf '@"%s\\Uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$programs" "$programs" >"$work/uninstall-in-place.bat"
for option in '' --refused; do
  refused_while_running "$option" "the uninstaller /S" wine cmd /c "Z:${work//\//\\}\\uninstall-in-place.bat"
done

# The uninstaller copies itself away and returns at once; the folder goes when it is done.
wine "$programs\\Uninstall.exe" /S || fail "the uninstaller /S: exit status $?"
for _ in $(seq 600); do [ -e "$programs_unix" ] || break; sleep 0.1; done
[ -e "$programs_unix" ] && fail "left after the uninstall: $(cd "$programs_unix" && find . | tr '\n' ' ')"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the \"Apps & features\" entry is left"
wine reg query "$vendor_key" >/dev/null 2>&1 && fail "$vendor_key is left"
wine reg query "$user_key" >/dev/null 2>&1 && fail "$user_key is left"
[ -e "$shortcut" ] && fail "the Start-menu entry is left"
