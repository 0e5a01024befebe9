# The installer, as a user and an administrator meet it. Sourced by tests/stages/windows-test.sh after
# packages_wine.sh and desktop_program_wine.sh; uses their $bin, $work, $setup, $version,
# $packages_built, $serialcomm, $caption, start_sim, stop_sim, check_flash, wait_for_windows,
# check_qt_loaded_from_own_folder, fail and step.
#   - installed (/S) over an older version: one "Apps & features" entry, with this version, and
#     nothing left of the older version's files;
#   - the installed programs run: no start creates a registry key, the desktop program loads
#     Qt from its folder and updates a simulated logger;
#   - once the desktop program has ended, the uninstaller removes every file, the entry,
#     the Start-menu entry and every registry key of the product.

step "7. the installer: over an older version, the installed programs, removal"
$packages_built || return
programs='C:\Program Files\VEK720 Firmware Update'
programs_unix=$WINEPREFIX/drive_c/Program\ Files/VEK720\ Firmware\ Update
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
uninstall_key="$uninstall_root\\VEK720 Firmware Update"
vendor_key='HKLM\Software\VEK720 updater developers'
user_key='HKCU\Software\Pelmarine'

# The older version: this build's files under another version number, with one file of its own
# that an upgrade must take away.
old_version=0.0.1
mkdir -p "$work/older/extra"
echo "a file only the older version installed" >"$work/older/extra/older-version-only.txt"
if ! (cd "$bin" && cpack -G NSIS64 -B "$work/older" -D CPACK_PACKAGE_VERSION=$old_version \
  -D "CPACK_NSIS_PACKAGE_NAME=VEK720 Firmware Update $old_version" \
  -D CPACK_PACKAGE_FILE_NAME=vek720-update-$old_version-windows-x64 \
  -D "CPACK_INSTALLED_DIRECTORIES=$work/older/extra;.") >"$work/older.log" 2>&1; then
  tail -n 20 "$work/older.log"
  fail "cpack of the older version"
  return
fi
old_setup=$(find "$work/older" -maxdepth 1 -name '*-setup.exe' | head -n 1)

wine "$old_setup" /S || fail "the older installer /S: exit status $?"
[ -f "$programs_unix/older-version-only.txt" ] || fail "the older version did not install its own file"
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$old_version$" ||
  fail "no \"Apps & features\" entry for the older version $old_version"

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
  # its default, Yes.
  if wait_for_trace '^vek720-firmware-update: confirm ' "$window_limit"; then
    for _ in 1 2 3; do
      confirm=$(xdotool search --onlyvisible --name '^Confirm$' | head -n 1)
      [ -z "$confirm" ] && break
      xdotool windowfocus --sync "$confirm" key Return
      sleep 1
    done
  else
    fail "the installed desktop program did not start the update"
  fi
  if wait_for_trace 'Update VEK720 V3\.26 succesfully completed\.' "$update_limit"; then
    for _ in 1 2 3; do
      box=$(xdotool search --onlyvisible --name "^${caption}\$" | grep -vx "$found" | head -n 1)
      [ -z "$box" ] && break
      xdotool windowfocus --sync "$box" key Return
      sleep 1
    done
  else
    fail "the installed desktop program: no success box: $(tail -n 5 "$installed_err")"
  fi
fi
kill $installed_gui 2>/dev/null
wine taskkill /f /im vek720-firmware-update.exe >/dev/null 2>&1
wait $installed_gui 2>/dev/null
stop_sim 8
check_flash 8

# The uninstaller copies itself away and returns at once; the folder goes when it is done.
wine "$programs\\Uninstall.exe" /S || fail "the uninstaller /S: exit status $?"
for _ in $(seq 600); do [ -e "$programs_unix" ] || break; sleep 0.1; done
[ -e "$programs_unix" ] && fail "left after the uninstall: $(cd "$programs_unix" && find . | tr '\n' ' ')"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the \"Apps & features\" entry is left"
wine reg query "$vendor_key" >/dev/null 2>&1 && fail "$vendor_key is left"
wine reg query "$user_key" >/dev/null 2>&1 && fail "$user_key is left"
[ -e "$shortcut" ] && fail "the Start-menu entry is left"
