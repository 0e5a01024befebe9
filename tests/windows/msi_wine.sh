# The MSI, as an IT department deploys it (msiexec /qn, as Group Policy and Intune run it).
# Sourced by tests/stages/windows-test.sh after installer_wine.sh, which leaves no installation
# behind; uses the $bin, $work, $msi, $setup, $version, $unpacked and $packages_built of
# packages_wine.sh, the $certificate_made and check_signed of signatures.sh, fail, step and
# checked.
#   - the MSI holds the zip's files, no more and no fewer, with the same contents; its programs
#     are signed (the zip's are signed separately, so only their signatures differ); it is
#     per machine, its Start-menu entry in the all-users menu;
#   - over the NSIS installer's installation, msiexec /i /qn is refused and changes nothing, and
#     the installer over the MSI's ends with exit status 2 and changes nothing;
#   - msiexec /i /qn: the files in Program Files as the zip has them, the Start-menu entry for
#     the desktop program, one "Apps & features" entry with the version, the publisher and the
#     folder; the installed command-line program runs;
#   - a second MSI of a higher version, packed from the same build, upgrades it: one entry, with
#     the higher version, the older product gone, the files as before; a version an MSI cannot
#     carry fails the packaging;
#   - the first MSI again, now older than what is installed: refused, nothing changed;
#   - msiexec /x /qn leaves nothing: no file, no folder, no Start-menu entry, no entry, no key of
#     the product, no copy of the MSI in Windows Installer's cache.

step "8. the MSI: what it holds, msiexec /i /qn, an upgrade, a refused downgrade, msiexec /x /qn"
$packages_built || return
msi_programs_unix=$WINEPREFIX/drive_c/Program\ Files/VEK720\ Firmware\ Update
msi_uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The same key as reg query names it.
msi_uninstall_listed='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'
msi_vendor_key='HKLM\Software\VEK720 updater developers'
# Windows puts a per-machine product's Start-menu entry in the all-users menu; Wine's Windows
# Installer resolves ProgramMenuFolder to the user's menu whatever ALLUSERS says (a FIXME in its
# msi.dll), so both are searched, and the MSI's own tables show where Windows puts it.
msi_menus=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs)
msi_cache=$WINEPREFIX/drive_c/windows/Installer

if [ -e "$msi_programs_unix" ]; then
  fail "the MSI: $msi_programs_unix is there before it was installed (left by the NSIS installer's step)"
  return
fi

# A table of the MSI as tab-separated rows, without its three header lines.
msi_table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
msi_property() { msi_table "$1" Property | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }

# What the MSI holds: the zip's files, the same bytes but for the signatures of the programs.
extracted=$work/msi-extracted
mkdir -p "$extracted"
if ! msiextract -C "$extracted" "$msi" >"$work/msiextract.log" 2>&1; then
  fail "msiextract $msi: $(tail -n 3 "$work/msiextract.log")"
  return
fi
extracted=$extracted/VEK720\ Firmware\ Update
msi_files=$(cd "$extracted" 2>/dev/null && find . -type f | sort)
zip_files=$(cd "$unpacked" && find . -type f | sort)
if [ "$msi_files" = "$zip_files" ]; then
  checked "the MSI holds the zip's $(wc -l <<<"$zip_files") files"
else
  fail "the MSI's files differ from the zip's: $(diff <(echo "$zip_files") <(echo "$msi_files") | grep '^[<>]' | tr '\n' ' ')"
fi
# The programs of each package are signed on their own: without the signatures, they are the same.
same_program() {  # zip's file, MSI's file
  $certificate_made || { cmp -s "$1" "$2"; return; }
  rm -f "$work/zip-unsigned.exe" "$work/msi-unsigned.exe"
  osslsigncode remove-signature -in "$1" -out "$work/zip-unsigned.exe" >/dev/null 2>&1 &&
    osslsigncode remove-signature -in "$2" -out "$work/msi-unsigned.exe" >/dev/null 2>&1 &&
    cmp -s "$work/zip-unsigned.exe" "$work/msi-unsigned.exe"
}
while read -r file; do
  [ -f "$unpacked/$file" ] || continue
  case $file in
    *.exe)
      $certificate_made && check_signed "$extracted/${file#./}" "the MSI's ${file#./}"
      same_program "$unpacked/$file" "$extracted/$file" || fail "the MSI's ${file#./} is another program than the zip's"
      ;;
    *) cmp -s "$unpacked/$file" "$extracted/$file" || fail "the MSI's ${file#./} differs from the zip's" ;;
  esac
done <<<"$msi_files"

[ "$(msi_property "$msi" ALLUSERS)" = 1 ] || fail "the MSI is not per machine (ALLUSERS is '$(msi_property "$msi" ALLUSERS)')"
shortcut_rows=$(msi_table "$msi" Shortcut | awk -F '\t' '{ print $2 "|" $3 "|" $5 }')
[ "$shortcut_rows" = 'ProgramMenuFolder|VEK720 Firmware Update|[INSTALLDIR]vek720-firmware-update.exe' ] ||
  fail "the MSI has no Start-menu entry for the desktop program: $(msi_table "$msi" Shortcut | tr '\t\n' '| ')"
product_code=$(msi_property "$msi" ProductCode)
upgrade_code=$(msi_property "$msi" UpgradeCode)

# Everything an installation could change, for the refused downgrade.
msi_state() {
  (cd "$msi_programs_unix" 2>/dev/null && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
  wine reg query "$msi_uninstall_root" /s 2>/dev/null | tr -d '\r'
  wine reg query "$msi_vendor_key" /s 2>/dev/null | tr -d '\r'
  # The cache's folder itself comes with Windows Installer's first run.
  { find "${msi_menus[@]}"; find "$msi_cache" -type f; } 2>/dev/null | sort
}
# The "Apps & features" entries of the product: their keys, one a line.
product_entries() {
  wine reg query "$msi_uninstall_root" /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ { key = $0 } /^ +DisplayName +REG_SZ +VEK720 Firmware Update$/ { print key }'
}
entry_value() {  # product code, value name
  wine reg query "$msi_uninstall_root\\$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The product installed at $1 (ProductCode) in version $2: its one entry, its files, its
# Start-menu entry.
check_installed() {  # product code, version, what
  local entries installed shortcuts
  entries=$(product_entries)
  [ "$entries" = "$msi_uninstall_listed\\$1" ] ||
    fail "$3: the \"Apps & features\" entries are [$(tr '\n' ' ' <<<"$entries")], not the one of $1"
  [ "$(entry_value "$1" DisplayVersion)" = "$2" ] ||
    fail "$3: the entry names version '$(entry_value "$1" DisplayVersion)', not $2"
  [ "$(entry_value "$1" Publisher)" = "VEK720 updater developers" ] ||
    fail "$3: the entry names the publisher '$(entry_value "$1" Publisher)'"
  [ "$(entry_value "$1" InstallLocation)" = 'C:\Program Files\VEK720 Firmware Update\' ] ||
    fail "$3: the entry names the folder '$(entry_value "$1" InstallLocation)'"
  installed=$(cd "$msi_programs_unix" 2>/dev/null && find . -type f | sort)
  [ "$installed" = "$zip_files" ] ||
    fail "$3: the installed files differ from the zip's: $(diff <(echo "$zip_files") <(echo "$installed") | grep '^[<>]' | tr '\n' ' ')"
  shortcuts=$(find "${msi_menus[@]}" -iname '*VEK720*' 2>/dev/null)
  if [ "$(wc -l <<<"$shortcuts")" -ne 1 ] || [ "${shortcuts##*/}" != "VEK720 Firmware Update.lnk" ] ||
    ! printf '%s\n' "${msi_menus[@]}" | grep -qxF -- "${shortcuts%/*}"; then
    fail "$3: the Start-menu entries are [$(tr '\n' ' ' <<<"$shortcuts")], not one \"VEK720 Firmware Update.lnk\" in the menu's top"
  elif ! grep -qxF 'C:\Program Files\VEK720 Firmware Update\vek720-firmware-update.exe' <<<"$(strings -a "$shortcuts")"; then
    fail "$3: the Start-menu entry does not start the installed vek720-firmware-update.exe"
  fi
}

# Runs the command given, which must end within 120 s with a failure (its exit status, left in
# $refused_status, other than 0) and leave msi_state as it was.
refused_unchanged() {  # what, command...
  local what=$1 before after changes
  shift
  before=$(msi_state)
  timeout 120 "$@" >"$work/msi-refused.log" 2>&1
  refused_status=$?
  if [ $refused_status -eq 0 ] || [ $refused_status -eq 124 ]; then
    fail "$what: exit status $refused_status, not refused"
  else
    checked "$what: refused (exit status $refused_status)"
  fi
  after=$(msi_state)
  changes=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')
  [ -z "$changes" ] ||
    fail "$what changed $(wc -l <<<"$changes") lines of the state, first: $(head -n 6 <<<"$changes" | tr '\n' ' ')"
}

# The NSIS installer's installation and the MSI's go into the same folder under entries of their
# own: neither installs over the other.
nsis_entry="$msi_uninstall_root\\VEK720 Firmware Update"
nsis_installed() { wine reg query "$nsis_entry" /v UninstallString >/dev/null 2>&1; }
wine "$setup" /S || fail "the installer /S, for the MSI over it: exit status $?"
for _ in $(seq 30); do nsis_installed && break; sleep 1; done
if nsis_installed; then
  refused_unchanged "msiexec /i ${msi##*/} /qn over the installer's installation" \
    wine msiexec /i "$msi" /qn /l*v "$work/msi-over-nsis.log"
  # The uninstaller copies itself away and returns at once; the folder goes when it is done.
  wine "$msi_programs_unix/Uninstall.exe" /S || fail "the installer's uninstaller /S: exit status $?"
  for _ in $(seq 600); do [ -e "$msi_programs_unix" ] || break; sleep 0.1; done
fi
if [ -e "$msi_programs_unix" ] || nsis_installed; then
  fail "the installer's installation, for the MSI over it, was not installed and removed"
  return
fi

cached_before=$(find "$msi_cache" -type f 2>/dev/null | sort)
wine msiexec /i "$msi" /qn /l*v "$work/msi-install.log" >/dev/null 2>&1
status=$?
if [ $status -ne 0 ]; then
  fail "msiexec /i ${msi##*/} /qn: exit status $status: $(grep -a -i 'error\|failed' "$work/msi-install.log" | head -n 3 | tr -d '\r' | tr '\n' ' ')"
  return
fi
check_installed "$product_code" "$version" "msiexec /i ${msi##*/} /qn"
printed=$(wine "C:\\Program Files\\VEK720 Firmware Update\\vek720-update.exe" --version 2>&1 | tr -d '\r')
[ "$printed" = "vek720-update $version" ] || fail "vek720-update.exe installed by the MSI: --version printed '$printed'"
if $certificate_made; then
  check_signed "$msi_programs_unix/vek720-firmware-update.exe" "vek720-firmware-update.exe installed by the MSI"
fi
refused_unchanged "the installer /S over the MSI's installation" wine "$setup" /S
[ $refused_status -eq 2 ] || fail "the installer /S over the MSI's installation: exit status $refused_status, not 2"

# A higher version: the same build packed again under the next version number, its
# ProductCode its own, its UpgradeCode the same.
higher_version=${version%.*}.$((${version##*.} + 1))
higher_msi=$work/higher/vek720-update-$higher_version-windows-x64.msi
if ! (cd "$bin" && VEK_SIGN_PKCS12='' VEK_SIGN_PASSWORD_FILE='' cpack -G External -B "$work/higher" \
  -D CPACK_PACKAGE_VERSION=$higher_version -D CPACK_PACKAGE_FILE_NAME=vek720-update-$higher_version-windows-x64) \
  >"$work/higher.log" 2>&1 || [ ! -f "$higher_msi" ]; then
  tail -n 20 "$work/higher.log"
  fail "cpack -G External of the higher version $higher_version"
  return
fi
# A version Windows Installer cannot compare (the build field over 65535) fails the packaging,
# saying so, and leaves no MSI.
bad_version=${version%.*}.65536
(cd "$bin" && VEK_SIGN_PKCS12='' VEK_SIGN_PASSWORD_FILE='' cpack -G External -B "$work/bad-version" \
  -D CPACK_PACKAGE_VERSION=$bad_version) >"$work/bad-version.log" 2>&1
status=$?
if [ $status -eq 0 ] || ! tr -s ' \n' ' ' <"$work/bad-version.log" | grep -qF "version $bad_version is not one an MSI can carry"; then
  fail "cpack -G External of version $bad_version: exit status $status, expected a failure naming the version: $(tail -n 3 "$work/bad-version.log" | tr '\n' ' ')"
elif compgen -G "$work/bad-version/*.msi" >/dev/null; then
  fail "cpack -G External of version $bad_version left an MSI"
else
  checked "refused: the MSI of version $bad_version"
fi

higher_code=$(msi_property "$higher_msi" ProductCode)
[ -n "$higher_code" ] && [ "$higher_code" != "$product_code" ] ||
  fail "the higher version's ProductCode '$higher_code' is not a new one (this version's: $product_code)"
[ "$(msi_property "$higher_msi" UpgradeCode)" = "$upgrade_code" ] ||
  fail "the higher version's UpgradeCode '$(msi_property "$higher_msi" UpgradeCode)' is not this version's $upgrade_code"

wine msiexec /i "$higher_msi" /qn /l*v "$work/msi-upgrade.log" >/dev/null 2>&1
status=$?
[ $status -eq 0 ] || fail "msiexec /i of the higher version $higher_version /qn: exit status $status"
check_installed "$higher_code" "$higher_version" "the upgrade to $higher_version"

# Back to the older MSI: Windows Installer refuses it (ERROR_INSTALL_FAILURE, 1603, of which
# Wine's exit status keeps the low 8 bits) and changes nothing.
refused_unchanged "msiexec /i ${msi##*/} /qn over the higher version $higher_version" \
  wine msiexec /i "$msi" /qn /l*v "$work/msi-downgrade.log"

# Removed by its ProductCode, as the entry's UninstallString does.
wine msiexec /x "$higher_code" /qn /l*v "$work/msi-remove.log" >/dev/null 2>&1
status=$?
[ $status -eq 0 ] || fail "msiexec /x $higher_code /qn: exit status $status"
[ -e "$msi_programs_unix" ] && fail "left after msiexec /x: $(cd "$msi_programs_unix" && find . | tr '\n' ' ')"
left=$(find "${msi_menus[@]}" -iname '*VEK720*' 2>/dev/null)
[ -z "$left" ] || fail "Start-menu entries left after msiexec /x: $left"
[ -z "$(product_entries)" ] || fail "\"Apps & features\" entries left after msiexec /x: $(product_entries | tr '\n' ' ')"
wine reg query "$msi_vendor_key" >/dev/null 2>&1 && fail "$msi_vendor_key is left after msiexec /x"
[ "$(find "$msi_cache" -type f 2>/dev/null | sort)" = "$cached_before" ] ||
  fail "Windows Installer's cache holds other files after msiexec /x than before the installation"
