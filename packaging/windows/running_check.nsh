; Whether one of the programs runs, for the installer's .onInit and the uninstaller's un.onInit
; (see NSIS.template.in): the files of a running program cannot be replaced or removed, and
; going on regardless leaves a mix of two versions or half a folder. Needs VEK_RUNNING_MARK
; (the mark's name, src/app/running_mark.h) and VEK_DISPLAY_NAME defined.

!macro VEK_RUNNING_CHECK UN

; Takes a mark's name from the stack and leaves 1 there when a program holds it, else 0. The
; same decision as vek::MarkLookupSaysRunning (src/app/running_mark_win32.cpp): only a mark
; that is not there (ERROR_FILE_NOT_FOUND 2, ERROR_PATH_NOT_FOUND 3) means none runs; one we
; may not open (access denied: another user's program) counts as running.
Function ${UN}VekMarkHeld
  Exch $0
  Push $1
  Push $2
  ; SYNCHRONIZE (0x00100000), the one right the programs grant everyone on their mark; ?e
  ; leaves GetLastError() on the stack.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w r0) p .r1 ?e'
  Pop $2
  StrCpy $0 1
  IntPtrCmp $1 0 not_opened
  System::Call 'kernel32::CloseHandle(p r1)'
  Goto done
not_opened:
  IntCmp $2 2 absent
  IntCmp $2 3 absent
  Goto done
absent:
  StrCpy $0 0
done:
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Returns once no program holds the mark, under the session's name or under Global\ (a
; program in another session: fast user switching, a terminal server). While one does, asks
; to close it; Cancel, or a silent run (/S: no one to ask, and a box nobody answers would hang
; a software-distribution tool), ends the installer or uninstaller with exit status 2 and
; nothing changed.
Function ${UN}VekWaitForPrograms
  Push $0
retry:
  Push "Global\${VEK_RUNNING_MARK}"
  Call ${UN}VekMarkHeld
  Pop $0
  StrCmp $0 1 running
  Push "${VEK_RUNNING_MARK}"
  Call ${UN}VekMarkHeld
  Pop $0
  StrCmp $0 0 done
running:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${VEK_DISPLAY_NAME} is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
done:
  Pop $0
FunctionEnd

!macroend

!insertmacro VEK_RUNNING_CHECK ""
!insertmacro VEK_RUNNING_CHECK "un."
