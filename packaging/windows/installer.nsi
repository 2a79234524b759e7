; Per-user installer of desktop-shell.exe: no administrator rights, into the
; user's own programs folder, a Start menu shortcut, and an uninstaller
; registered under the user's Uninstall key. It refuses to install where the
; program could not open its window for want of the WebView2 runtime, and it
; never leaves a mixed install: while the program runs or one of its files is
; held open it changes nothing, and the new files replace the old ones all
; together or not at all.
;   makensis -DVERSION=x.y.z -DPROGRAM=desktop-shell.exe -DICON=app.ico
;            -DOUTFILE=setup.exe installer.nsi
;
; Exit statuses of the installer and the uninstaller (docs/windows.md lists them);
; 1 (cancelled by the user) and 2 (stopped by NSIS itself) are NSIS's own.
!define STATUS_NO_RUNTIME 3    ; no WebView2 runtime the program can use: nothing installed
!define STATUS_IN_USE 4        ; the program runs or a file of it is held open: nothing changed
!define STATUS_WRITE_FAILED 5  ; a new file could not be written: the old install stays as it was

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"

!define PRODUCT "VA Dorodu Dedudoz"
!define EXE "desktop-shell.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\DesktopShell"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the desktop-shell authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; --- The runtime check -------------------------------------------------------
; The same test as the webview header's own WebView2 loader
; (webview.h, mswebview2::loader::find_available_client and
; find_installed_client), which is what decides whether the program opens its
; window: the stable channel's ClientState key, read through the 32-bit
; registry view, per machine first and per user only when that gives no
; usable runtime. Its value "EBWebView" is the runtime's folder; the folder's
; name after the last "\" is the runtime's version, whose third number must be
; at least the loader's api_version. (A WebView2Loader.dll that the program
; could load would take over from that code; none is shipped.) The test
; installer.runtime_check_agrees_with_the_program holds the two together.
!define WEBVIEW2_CLIENT_STATE "SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_MIN_BUILD 1150

; $0: 1 when the runtime folder $1 passes the loader's test, else 0. Uses $1-$5.
Function runtimeFolderUsable
  StrCpy $0 0
  StrLen $2 $1
  ${Do}
    IntOp $2 $2 - 1
    ${If} $2 < 0
      Return
    ${EndIf}
    StrCpy $3 $1 1 $2
  ${LoopUntil} $3 == "\"
  IntOp $2 $2 + 1
  StrCpy $1 $1 "" $2
  ; The third of the "."-separated numbers.
  StrCpy $2 0
  StrCpy $4 0
  StrCpy $5 ""
  ${Do}
    StrCpy $3 $1 1 $2
    ${If} $3 == ""
      ${ExitDo}
    ${ElseIf} $3 == "."
      IntOp $4 $4 + 1
    ${ElseIf} $4 = 2
      StrCpy $5 "$5$3"
    ${EndIf}
    IntOp $2 $2 + 1
  ${LoopUntil} $4 > 2
  ; Read as the loader's std::stol reads it: white space, a sign, the digits
  ; up to any other character; a number that does not fit a long (32 bits on
  ; Windows) or no number at all counts as 0.
  System::Call 'msvcrt::_wcstoi64(w r5, p 0, i 10) l .r3'
  ${If} $3 L>= ${WEBVIEW2_MIN_BUILD}
  ${AndIf} $3 L<= 2147483647
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; $0: 1 when the program's loader finds a runtime it can use, else 0.
Function findWebView2
  SetRegView 32
  ReadRegStr $1 HKLM "${WEBVIEW2_CLIENT_STATE}" "EBWebView"
  Call runtimeFolderUsable
  ${If} $0 = 0
    ReadRegStr $1 HKCU "${WEBVIEW2_CLIENT_STATE}" "EBWebView"
    Call runtimeFolderUsable
  ${EndIf}
  SetRegView default
FunctionEnd

; --- A program in use ----------------------------------------------------------
; Windows lets no one write to the file of a running program, nor open a file
; without sharing while another program holds it open: so a file that cannot
; be opened that way now is one that cannot be replaced or removed.
!macro fileFunctions un
; $0: 1 when the file $1 exists and cannot be opened alone for writing and
; deleting, else 0. Uses $2.
Function ${un}fileInUse
  StrCpy $0 0
  ${IfNot} ${FileExists} "$1"
    Return
  ${EndIf}
  ; GENERIC_WRITE | DELETE, no sharing, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w r1, i 0x40010000, i 0, p 0, i 3, i 0, p 0) p .r2'
  ${If} $2 P= -1
    StrCpy $0 1
  ${Else}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
FunctionEnd

; Returns when neither the program nor (for the installer) the uninstaller is
; in use. Until then it asks the user to close the program, and ends with
; STATUS_IN_USE when they cancel, or at once when silent: either way having
; changed nothing. Uses $0-$2.
Function ${un}waitUntilFree
  ${Do}
    StrCpy $1 "$INSTDIR\${EXE}"
    Call ${un}fileInUse
    !if "${un}" == ""
      ${If} $0 = 0
        StrCpy $1 "$INSTDIR\${UNINSTALLER}"
        Call fileInUse
      ${EndIf}
    !endif
    ${If} $0 = 0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running, or one of its files is open in another \
program:$\r$\n$\r$\n$1$\r$\n$\r$\nClose ${PRODUCT}, then choose Retry. \
Nothing has been changed." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${STATUS_IN_USE}
    Quit
  retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro fileFunctions ""
!insertmacro fileFunctions "un."

; --- Installing ----------------------------------------------------------------
Function .onInit
  SetShellVarContext current
  Call findWebView2
  ${If} $0 = 0
    MessageBox MB_YESNO|MB_ICONSTOP \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which this \
computer does not have (or has in too old a version), so ${PRODUCT} has not \
been installed.$\r$\n$\r$\n\
Microsoft offers the runtime at ${WEBVIEW2_URL}$\r$\n$\r$\n\
Open that page now?" \
      /SD IDNO IDNO refused
    ExecShell "open" "${WEBVIEW2_URL}"
  refused:
    SetErrorLevel ${STATUS_NO_RUNTIME}
    Quit
  ${EndIf}
  ; The folder of an earlier install, where a running copy would be.
  Call waitUntilFree
FunctionEnd

; The names the install uses beside the files' own: each new file is written
; under the name with ".new", each old one moved aside to the one with ".old".
; $0: 1 when a leftover under one of them cannot be removed, else 0.
!macro clearSpareName name
  Delete "$INSTDIR\${name}"
  ${If} ${FileExists} "$INSTDIR\${name}"
    StrCpy $0 1
  ${EndIf}
!macroend
Function clearSpareNames
  StrCpy $0 0
  !insertmacro clearSpareName "${EXE}.new"
  !insertmacro clearSpareName "${UNINSTALLER}.new"
  !insertmacro clearSpareName "${EXE}.old"
  !insertmacro clearSpareName "${UNINSTALLER}.old"
FunctionEnd

; Puts the old $1 back in its place if it was moved aside, and removes the new
; one. Only the install itself leaves a file under $1.old (clearSpareNames).
Function restoreOld
  ${If} ${FileExists} "$INSTDIR\$1.old"
    ${If} ${FileExists} "$INSTDIR\$1"
      Rename "$INSTDIR\$1" "$INSTDIR\$1.new"
    ${EndIf}
    Rename "$INSTDIR\$1.old" "$INSTDIR\$1"
  ${EndIf}
  Delete "$INSTDIR\$1.new"
FunctionEnd

; Ends the installer with the status $0 after a failed write or move, with the
; old files in their places.
Function abandon
  StrCpy $1 "${EXE}"
  Call restoreOld
  StrCpy $1 "${UNINSTALLER}"
  Call restoreOld
  RMDir "$INSTDIR"
  SetErrorLevel $0
  Quit
FunctionEnd

!macro moveAside name
  ${If} ${FileExists} "$INSTDIR\${name}"
    Rename "$INSTDIR\${name}" "$INSTDIR\${name}.old"
  ${EndIf}
!macroend

Section
  ; Again: the folder may be another one now, or the program started since.
  Call waitUntilFree
  ; The new files go in beside the old ones first, under names of their own;
  ; then the old ones are moved aside and the new ones take their names. Any
  ; failure puts the old ones back.
  SetOverwrite try
  ClearErrors
  SetOutPath "$INSTDIR"
  Call clearSpareNames
  ${If} ${Errors}
  ${OrIf} $0 = 1
    ; Nothing written or moved yet, and what is there is not the install's.
    RMDir "$INSTDIR"
    SetErrorLevel ${STATUS_WRITE_FAILED}
    Quit
  ${EndIf}
  File "/oname=$INSTDIR\${EXE}.new" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}.new"
  ${If} ${Errors}
    StrCpy $0 ${STATUS_WRITE_FAILED}
    Call abandon
  ${EndIf}
  !insertmacro moveAside "${EXE}"
  !insertmacro moveAside "${UNINSTALLER}"
  ${If} ${Errors}
    StrCpy $0 ${STATUS_IN_USE}
    Call abandon
  ${EndIf}
  Rename "$INSTDIR\${EXE}.new" "$INSTDIR\${EXE}"
  Rename "$INSTDIR\${UNINSTALLER}.new" "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    StrCpy $0 ${STATUS_WRITE_FAILED}
    Call abandon
  ${EndIf}
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${UNINSTALLER}.old"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  ; "_?=": the uninstaller runs in place, so that its caller waits for it and
  ; gets its exit status (NSIS otherwise runs a copy and returns at once).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; --- Uninstalling --------------------------------------------------------------
; The registered commands run the uninstaller in place ("_?="), so that their
; caller gets its exit status; run so, it cannot delete its own file, which a
; copy of it ("/cleanup", started from the temporary folder as NSIS starts
; uninstallers) removes with the folder once this one has ended.
; It waits up to five minutes: an interactive uninstaller ends when the user
; closes its last page.
!define CLEANUP_TRIES 1500

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/cleanup" $1
  ${IfNot} ${Errors}
    Call un.removeUninstaller
    Quit
  ${EndIf}
  Call un.waitUntilFree
FunctionEnd

Function un.removeUninstaller
  ${For} $0 1 ${CLEANUP_TRIES}
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${ExitFor}
    ${EndIf}
    Sleep 200
  ${Next}
  RMDir "$INSTDIR"
  ; The user's programs folder too, when nothing else is left in it.
  RMDir "$LOCALAPPDATA\Programs"
FunctionEnd

; The web engine's profile (%APPDATA%\desktop-shell.exe) is the user's data
; and stays.
Section "Uninstall"
  Call un.waitUntilFree
  ClearErrors
  Delete "$INSTDIR\${EXE}"
  ${If} ${Errors}
    SetErrorLevel ${STATUS_IN_USE}
    Quit
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${UNINSTALLER}.old"
  ${If} $EXEPATH == "$INSTDIR\${UNINSTALLER}"
    Exec '"$INSTDIR\${UNINSTALLER}" /S /cleanup'
  ${Else}
    Call un.removeUninstaller
  ${EndIf}
SectionEnd
