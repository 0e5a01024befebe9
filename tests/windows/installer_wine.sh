# The Windows packages, as a user gets them. Sourced by tools/windows-test.sh once its Wine
# prefix and Xvfb are up; uses its $bin, $work, fail and step.
#   - the zip holds both programs, the README and the licence notices;
#   - the installer installs silently (/S) into Program Files, with a Start-menu entry and
#     an "Apps & features" entry; the installed programs run;
#   - the uninstaller removes every file it installed, the entry and the shortcut.

step "6. the Windows packages: zip and installer"
installed_caption='VEK720 Firmware Update v2017-10-25'
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
zip=$bin/vek720-update-$version-windows-x64.zip
setup=$bin/vek720-update-$version-windows-x64-setup.exe
if ! cmake --build --preset windows --target package >"$work/package.log" 2>&1; then
  tail -n 20 "$work/package.log"
  fail "cmake --build --preset windows --target package"
  return
fi
for file in "$zip" "$setup"; do [ -f "$file" ] || fail "no $file"; done

listing=$(unzip -Z1 "$zip")
for entry in vek720-firmware-update.exe vek720-update.exe README.txt licenses/notices.txt \
  licenses/qt/LGPL-3.0-only.txt licenses/qt/GPL-3.0-only.txt; do
  grep -qx "vek720-update-$version-windows-x64/$entry" <<<"$listing" || fail "the zip has no $entry"
done
# Shipped stripped: the static Qt's symbols alone would double the desktop program's size.
unzip -p "$zip" "vek720-update-$version-windows-x64/vek720-firmware-update.exe" >"$work/shipped.exe"
x86_64-w64-mingw32-objdump -h "$work/shipped.exe" | grep -q '\.debug_' && fail "the zip's desktop program is not stripped"

programs='C:\Program Files\VEK720 Firmware Update'
programs_unix=$WINEPREFIX/drive_c/Program\ Files/VEK720\ Firmware\ Update
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VEK720 Firmware Update'
wine "$setup" /S || fail "the installer /S: exit status $?"
installed=$(cd "$programs_unix" 2>/dev/null && find . -type f | sort)
for entry in ./vek720-firmware-update.exe ./vek720-update.exe ./Uninstall.exe ./README.txt; do
  grep -qx "$entry" <<<"$installed" || fail "the installer left no $entry in $programs"
done
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$version$" ||
  fail "no \"Apps & features\" entry with version $version"
shortcut=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -name 'VEK720 Firmware Update.lnk')
[ -n "$shortcut" ] || fail "no Start-menu entry"

printed=$(wine "$programs\\vek720-update.exe" --version | tr -d '\r')
[ "$printed" = "vek720-update $version" ] || fail "installed vek720-update.exe --version printed '$printed'"

wine "$programs\\vek720-firmware-update.exe" >/dev/null 2>&1 &
installed_gui=$!
found=
for _ in $(seq 600); do
  found=$(xdotool search --onlyvisible --name "^${installed_caption}\$" 2>/dev/null | head -n 1)
  [ -n "$found" ] && break
  sleep 0.1
done
[ -n "$found" ] || fail "the installed desktop program showed no window"
kill $installed_gui 2>/dev/null
wine taskkill /f /im vek720-firmware-update.exe >/dev/null 2>&1
wait $installed_gui 2>/dev/null

# The uninstaller copies itself away and returns at once; the folder goes when it is done.
wine "$programs\\Uninstall.exe" /S || fail "the uninstaller /S: exit status $?"
for _ in $(seq 600); do [ -e "$programs_unix" ] || break; sleep 0.1; done
[ -e "$programs_unix" ] && fail "left after the uninstall: $(cd "$programs_unix" && find . | tr '\n' ' ')"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the \"Apps & features\" entry is left"
[ -e "$shortcut" ] && fail "the Start-menu entry is left"
