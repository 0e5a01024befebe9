# The Windows packages as a user gets them, before anything runs from them. Sourced by
# tests/stages/windows-test.sh; uses its $bin, $work, fail and step and the $signing of
# signatures.sh, and leaves the zip unpacked in
# $unpacked for the desktop program's step, the installer in $setup for the installer's and the
# MSI in $msi for the MSI's (msi_wine.sh).
#   - the zip holds both programs, Qt's DLLs and the two plugins the desktop program loads,
#     and no other DLL; the README; the notices with every licence text they name;
#   - the command-line program imports no Qt DLL, the desktop program Qt's three; no program
#     or DLL needs a GCC or mingw-w64 runtime DLL, which are linked in;
#   - the programs are stripped.

step "5. the Windows packages: zip, installer and MSI built, the zip's contents"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
zip=$bin/vek720-update-$version-windows-x64.zip
setup=$bin/vek720-update-$version-windows-x64-setup.exe
msi=$bin/vek720-update-$version-windows-x64.msi
unpacked=$work/unpacked/vek720-update-$version-windows-x64
packages_built=false
# Signed with the throw-away certificate of signatures.sh.
if ! env "${signing[@]}" cmake --build --preset windows --target package >"$work/package.log" 2>&1; then
  tail -n 20 "$work/package.log"
  fail "cmake --build --preset windows --target package"
  return
fi
packages_built=true
for file in "$zip" "$setup" "$msi"; do [ -f "$file" ] || fail "no $file"; done

qt_dlls='Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll'
listing=$(unzip -Z1 "$zip" | sed "s|^vek720-update-$version-windows-x64/||")
for entry in vek720-firmware-update.exe vek720-update.exe README.txt vek720-update-events.schema.json \
  licenses/notices.txt licenses/qt/LGPL-3.0-only.txt licenses/qt/GPL-3.0-only.txt $qt_dlls; do
  grep -qx "$entry" <<<"$listing" || fail "the zip has no $entry"
done
dlls=$(grep -i '\.dll$' <<<"$listing" | sort | paste -sd' ')
[ "$dlls" = "$(tr ' ' '\n' <<<"$qt_dlls" | sort | paste -sd' ')" ] || fail "the zip's DLLs are [$dlls], not [$qt_dlls]"

mkdir -p "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked" || fail "unzip $zip"

# Every part the notices name, with each licence text they point at.
notices=$unpacked/licenses/notices.txt
for part in CLI11 'nlohmann/json' 'Qt ' 'mingw-w64' 'GCC runtime'; do
  grep -qF -- "$part" "$notices" || fail "licenses/notices.txt does not name $part"
done
while read -r text; do
  [ "$text" = none ] && continue  # code Qt calls public domain: no text to give
  [ -s "$unpacked/licenses/$text" ] || fail "licenses/notices.txt names licenses/$text, which the zip lacks"
done < <(sed -n 's/^  Licence: .*\. Text: //p' "$notices" | tr ',' '\n' | sed 's/^ *//')
# Code of others inside Qt Gui, outside its 3rdparty folder: each with a licence text.
for attribution in 'Anti-aliasing rasterizer from FreeType' 'Smooth Scaling Algorithm' 'X Server helper'; do
  awk -v t="- $attribution" 'index($0, t) == 1 { on = 1; next } /^- / { on = 0 } on' "$notices" | grep -q '^  Licence: .*\. Text: qt/' ||
    fail "licenses/notices.txt does not name the licence text of Qt's \"$attribution\""
done
grep -q 'Replacing Qt' "$notices" || fail "licenses/notices.txt does not say how to replace Qt"

imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | paste -sd' '; }
cli_imports=$(imports "$unpacked/vek720-update.exe")
grep -q 'qt6' <<<"$cli_imports" && fail "vek720-update.exe imports Qt: $cli_imports"
gui_imports=$(imports "$unpacked/vek720-firmware-update.exe")
for dll in qt6core.dll qt6gui.dll qt6widgets.dll; do
  grep -qw "$dll" <<<"$gui_imports" || fail "vek720-firmware-update.exe does not import $dll: $gui_imports"
done
for file in vek720-update.exe vek720-firmware-update.exe $qt_dlls; do
  runtime=$(imports "$unpacked/$file" | tr ' ' '\n' | grep -E '^(libstdc\+\+|libgcc|libwinpthread)' | paste -sd' ')
  [ -z "$runtime" ] || fail "$file needs runtime DLLs that are not shipped: $runtime"
  # Shipped stripped: symbols would double the size of the programs and of Qt.
  x86_64-w64-mingw32-objdump -h "$unpacked/$file" | grep -q '\.debug_' && fail "the zip's $file is not stripped"
done
