; Installer of the program for Windows x64, per machine, in Dutch. make-installer.cmake passes:
;   PRODUCT_NSH             the product's names and version (generated from host/product.json)
;   STAGE_DIR               the installation layout that cmake --install made
;   OUT_FILE                the installer to write
;   WEBVIEW2_BOOTSTRAPPER   (optional) the WebView2 bootstrapper to carry
;   COMPRESSOR              (optional) lzma, the default, or zlib
;   SIGN_SCRIPT             (optional) signs an executable in place: the uninstaller and the installer
Unicode true
; The program is x64 only; the 64-bit stub also runs where no 32-bit code can (Wine here).
Target amd64-unicode

!include "${PRODUCT_NSH}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef COMPRESSOR
  !define COMPRESSOR lzma
!endif
SetCompressor /SOLID ${COMPRESSOR}

!ifdef SIGN_SCRIPT
  ; The uninstaller is signed before it goes into the installer, the installer once written;
  ; a failed signature fails the build.
  !uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
  !finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define UNINSTALLER "Uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Where EdgeUpdate registers the WebView2 runtime (its client id), per machine and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT_NAME}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT_NAME} ${PRODUCT_VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Dutch"

LangString WebView2Present ${LANG_DUTCH} "De WebView2-runtime is al geïnstalleerd."
LangString WebView2Installing ${LANG_DUTCH} "De WebView2-runtime wordt geïnstalleerd…"
LangString ProgramRunning ${LANG_DUTCH} "${PRODUCT_NAME} is nog geopend. Sluit ${PRODUCT_NAME} en klik op Opnieuw, of klik op Annuleren om te stoppen zonder iets te wijzigen."
LangString WebView2Failed ${LANG_DUTCH} "De WebView2-runtime kon niet worden geïnstalleerd (code $1). ${PRODUCT_NAME} start pas als deze runtime op de computer staat."

VIProductVersion "${PRODUCT_VERSION_FOUR}"
VIFileVersion "${PRODUCT_VERSION_FOUR}"
VIAddVersionKey /LANG=${LANG_DUTCH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_DUTCH} "CompanyName" "${PRODUCT_COMPANY}"
VIAddVersionKey /LANG=${LANG_DUTCH} "LegalCopyright" "${PRODUCT_COMPANY}"
VIAddVersionKey /LANG=${LANG_DUTCH} "FileDescription" "Installatie van ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_DUTCH} "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=${LANG_DUTCH} "ProductVersion" "${PRODUCT_VERSION}"

; Ends the run, changing nothing, while ${MAIN_EXE} in $INSTDIR is running, unless the user closes
; it and retries; a silent run ends with exit code 2. Windows lets nobody write to the file of a
; running program (its image is mapped), so opening it for writing is the test.
!macro ENSURE_NOT_RUNNING un
Function ${un}EnsureNotRunning
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${MAIN_EXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${MAIN_EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro ENSURE_NOT_RUNNING ""
!insertmacro ENSURE_NOT_RUNNING "un."

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "-Program"
  Call EnsureNotRunning
  SetOutPath "$INSTDIR"
  File "${STAGE_DIR}/${MAIN_EXE}"
  ; Replaced whole, so that an upgrade leaves no file of an older version behind.
  RMDir /r "$INSTDIR\resources"
  SetOutPath "$INSTDIR\resources"
  File /r "${STAGE_DIR}/resources/*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${MAIN_EXE}"
SectionEnd

!ifdef WEBVIEW2_BOOTSTRAPPER
; Leaves 1 on the stack when a WebView2 runtime is registered for the machine or for the user;
; a missing or empty version, or 0.0.0.0, means none.
Function WebView2Present
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Push 1
    Return
  ${EndIf}
  ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Push 1
    Return
  ${EndIf}
  Push 0
FunctionEnd

Section "-WebView2"
  Call WebView2Present
  Pop $0
  ${If} $0 == 1
    DetailPrint "$(WebView2Present)"
  ${Else}
    DetailPrint "$(WebView2Installing)"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${WEBVIEW2_BOOTSTRAPPER}"
    ClearErrors
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $1
    ; The program itself reports a missing runtime, so a failure here does not undo the install.
    ${If} ${Errors}
      StrCpy $1 "-"
    ${EndIf}
    ${If} $1 != 0
      DetailPrint "$(WebView2Failed)"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(WebView2Failed)" /SD IDOK
    ${EndIf}
  ${EndIf}
SectionEnd
!endif

Section "-Register"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MAIN_EXE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Windows expects.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.EnsureNotRunning
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${MAIN_EXE}"
  RMDir /r "$INSTDIR\resources"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: what else the folder holds is not ours.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
