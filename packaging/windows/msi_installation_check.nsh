; Whether the MSI of this program is installed, for the installer's .onInit (see
; NSIS.template.in): it installs into the same folder under an "Apps & features" entry of its
; own, so that this installer would take its files and either's removal would break the other.
; Windows Installer finds every version of it by its UpgradeCode. Needs VEK_MSI_UPGRADE_CODE
; and VEK_DISPLAY_NAME defined.

; Returns when no version of the MSI is installed; otherwise says so (run silently, /S, without
; asking anyone) and ends the installer with exit status 2 and nothing changed.
Function VekRefuseOverMsi
  Push $0
  Push $1
  ; ERROR_SUCCESS (0): the first product of that UpgradeCode is in $1; ERROR_NO_MORE_ITEMS
  ; (259): none. Any other answer (no Windows Installer) cannot have installed it either.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${VEK_MSI_UPGRADE_CODE}", i 0, i 0, w .r1) i .r0'
  IntCmp $0 0 0 done done
  MessageBox MB_OK|MB_ICONEXCLAMATION "${VEK_DISPLAY_NAME} is installed from its MSI package (product $1). Uninstall it first (Apps & features), then run this installer again." /SD IDOK
  SetErrorLevel 2
  Quit
done:
  Pop $1
  Pop $0
FunctionEnd
