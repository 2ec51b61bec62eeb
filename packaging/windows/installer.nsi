; Installer of the program for Windows x64, in Dutch: for the current user without administrator
; rights, or for all users. make-installer.cmake passes:
;   PRODUCT_NSH             the product's names and version (generated from host/product.json)
;   PAYLOAD_NSH             the files to install, one by one (generated from the staging folder)
;   STAGE_DIR               the installation layout that cmake --install made
;   OUT_FILE                the installer to write
;   WEBVIEW2_BOOTSTRAPPER   (optional) the WebView2 bootstrapper to carry
;   COMPRESSOR              (optional) lzma, the default, or zlib
;   SIGN_SCRIPT             (optional) signs an executable in place: the uninstaller and the installer
;   PYTHON                  (optional) the Python 3 that runs uninstaller-description.py
;
; Exit codes of the installer (the README lists them for deployment tools):
;   0 installed                       1 cancelled by the user
;   2 the program runs or one of its files is in use: nothing changed
;   3 unusable installation folder: nothing changed
;   4 a newer version is installed and /ALLOWDOWNGRADE was not given: nothing changed
;   5 installed, but the WebView2 runtime could not be installed: the program cannot start yet
;   6 administrator rights needed and not granted: nothing changed
;   7 a file could not be written: the previous state is restored
; and of the uninstaller: 0 removed, 1 cancelled, 2 in use (nothing removed), 6 rights needed.
;
; Command line: /S silent; /ALLUSERS or /CURRENTUSER the scope (NSIS's MultiUser conventions);
; /ALLOWDOWNGRADE lets a silent run replace a newer version; /D=<folder> last and unquoted.
Unicode true
; The program is x64 only; the 64-bit stub also runs where no 32-bit code can (Wine here).
Target amd64-unicode

!include "${PRODUCT_NSH}"
!include "${PAYLOAD_NSH}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!ifndef COMPRESSOR
  !define COMPRESSOR lzma
!endif
SetCompressor /SOLID ${COMPRESSOR}

; The uninstaller's own description in its version resource (the installer's otherwise); the
; two are of the same length, as the script replaces one by the other in place.
!ifndef PYTHON
  !define PYTHON python3
!endif
!uninstfinalize '"${PYTHON}" "${__FILEDIR__}/uninstaller-description.py" "%1" "Installatie van ${PRODUCT_NAME}" "Verwijderen van ${PRODUCT_NAME}"' = 0
!ifdef SIGN_SCRIPT
  ; The uninstaller is signed before it goes into the installer, the installer once written;
  ; a failed signature fails the build.
  !uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
  !finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define UNINSTALLER "Uninstall.exe"
; The list of the files an install wrote, relative to its folder, UTF-16LE, one a line: what a
; later upgrade or the uninstaller removes, and nothing else.
!define FILE_LIST "installed-files.txt"
; Inside the installation folder, so that moving a file there is a rename on the same volume:
; the previous version's files wait here until the new ones are in place.
!define BACKUP_DIR ".rovarov-tv-previous"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Where EdgeUpdate registers the WebView2 runtime (its client id), per machine and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

!define EXIT_CANCELLED 1
!define EXIT_IN_USE 2
!define EXIT_BAD_FOLDER 3
!define EXIT_DOWNGRADE 4
!define EXIT_NO_WEBVIEW2 5
!define EXIT_NEEDS_ADMIN 6
!define EXIT_WRITE_FAILED 7

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
; The folder follows the scope (.onInit); this is only the fallback NSIS itself knows.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; No elevation in the manifest: a standard user installs for himself without a UAC prompt, and the
; installer asks for elevation itself (Elevate) only for an install for all users.
RequestExecutionLevel user
; Sharp text at 125 and 150 %: the manifest declares the installer DPI-aware.
ManifestDPIAware true
; A file that cannot be written ends the install (Retry or Cancel, Cancel in silent mode) instead
; of being skipped, so no install ever reports success with an old file in place.
AllowSkipFiles off
BrandingText "${PRODUCT_NAME} ${PRODUCT_VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Scope            ; "machine" or "user"
Var IsAdmin          ; 1 when the process has administrator rights
Var Parameters       ; the command line without the program and without /D=
Var CommandLineDir   ; what /D= said, as given (NSIS replaces an unusable one by its default)
Var MachineDir       ; the per-machine installation's folder and version ("" when none)
Var MachineVersion
Var UserDir          ; the current user's installation's folder and version
Var UserVersion
Var BackupMade       ; 1 once the previous version's files are in ${BACKUP_DIR}
Var WebView2Failed   ; 1 when the runtime is missing after the install
Var FinishText
Var SkipName         ; a file the walks below leave alone: the running uninstaller's own
Var RemoveBase       ; the folder RemoveOwnFiles empties

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Not elevated: an install for all users runs elevated, and the program should not.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Dutch"

LangString StartProgram ${LANG_DUTCH} "${PRODUCT_NAME} starten"
LangString Finished ${LANG_DUTCH} "${PRODUCT_NAME} is geïnstalleerd.$\r$\n$\r$\nKlik op Voltooien om deze wizard te sluiten."
LangString FinishedNoRuntime ${LANG_DUTCH} "${PRODUCT_NAME} is geïnstalleerd, maar kan pas starten als de WebView2-runtime van Microsoft is geïnstalleerd.$\r$\n$\r$\nInstalleer de runtime via ${WEBVIEW2_DOWNLOAD} of start deze installatie opnieuw zodra de computer verbinding heeft met internet."
LangString WebView2Present ${LANG_DUTCH} "De WebView2-runtime is al geïnstalleerd."
LangString WebView2Installing ${LANG_DUTCH} "De WebView2-runtime wordt geïnstalleerd…"
LangString WebView2Failed ${LANG_DUTCH} "De WebView2-runtime van Microsoft kon niet worden geïnstalleerd (foutcode $2). ${PRODUCT_NAME} is wel geïnstalleerd, maar start pas als deze runtime op de computer staat.$\r$\n$\r$\nControleer de internetverbinding en start deze installatie opnieuw, of installeer de runtime via ${WEBVIEW2_DOWNLOAD}"
LangString ProgramRunning ${LANG_DUTCH} "${PRODUCT_NAME} is nog geopend. Sluit ${PRODUCT_NAME} en klik op Opnieuw, of klik op Annuleren om te stoppen zonder iets te wijzigen."
LangString FileInUse ${LANG_DUTCH} "Het bestand $R1 is in gebruik door een ander programma. Sluit dat programma en klik op Opnieuw, of klik op Annuleren om te stoppen zonder iets te wijzigen."
LangString FileNotMoved ${LANG_DUTCH} "Het bestand $R1 kon niet worden vervangen: het is in gebruik. Er is niets gewijzigd. Sluit het programma dat het gebruikt en probeer het opnieuw."
LangString WriteFailed ${LANG_DUTCH} "De installatie is mislukt omdat een bestand niet kon worden geschreven (is de schijf vol?). De vorige toestand is hersteld."
LangString FolderUnusable ${LANG_DUTCH} "In de map $R1 kan ${PRODUCT_NAME} niet worden geïnstalleerd: $R2 Kies een andere map."
LangString FolderSyntax ${LANG_DUTCH} "dit is geen volledig pad met een stationsletter (zoals C:\Programma's\${PRODUCT_NAME})."
LangString FolderNoDrive ${LANG_DUTCH} "het station bestaat niet."
LangString FolderThroughFile ${LANG_DUTCH} "$R3 is een bestand, geen map."
LangString FolderNotCreated ${LANG_DUTCH} "de map kan niet worden aangemaakt. Hebt u schrijfrechten in deze map?"
LangString FolderForeign ${LANG_DUTCH} "De map $R1 bevat al andere bestanden. Om die niet aan te raken, wordt ${PRODUCT_NAME} geïnstalleerd in de submap $R2."
LangString FolderForeignTaken ${LANG_DUTCH} "de map en de submap ${PRODUCT_NAME} bevatten al andere bestanden, die de installatie niet aanraakt."
LangString Downgrade ${LANG_DUTCH} "Er is een nieuwere versie van ${PRODUCT_NAME} geïnstalleerd ($R1). Wilt u die vervangen door de oudere versie ${PRODUCT_VERSION}?"
LangString NeedsAdmin ${LANG_DUTCH} "Voor een installatie voor alle gebruikers zijn beheerdersrechten nodig. Er is niets gewijzigd."
LangString MachineCopyNeedsAdmin ${LANG_DUTCH} "${PRODUCT_NAME} is op deze computer voor alle gebruikers geïnstalleerd (in $MachineDir). Alleen een beheerder kan die installatie bijwerken of verwijderen. Er is niets gewijzigd."
LangString RemovingOld ${LANG_DUTCH} "De vorige installatie in $R1 wordt verwijderd…"
LangString UnNeedsAdmin ${LANG_DUTCH} "Alleen een beheerder kan ${PRODUCT_NAME} voor alle gebruikers verwijderen. Er is niets gewijzigd."

VIProductVersion "${PRODUCT_VERSION_FOUR}"
VIFileVersion "${PRODUCT_VERSION_FOUR}"
VIAddVersionKey /LANG=${LANG_DUTCH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_DUTCH} "CompanyName" "${PRODUCT_COMPANY}"
VIAddVersionKey /LANG=${LANG_DUTCH} "LegalCopyright" "${PRODUCT_COMPANY}"
VIAddVersionKey /LANG=${LANG_DUTCH} "FileDescription" "Installatie van ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_DUTCH} "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=${LANG_DUTCH} "ProductVersion" "${PRODUCT_VERSION}"

; ---------------------------------------------------------------------------------------------
; Shared by the installer and the uninstaller ("un." functions): each macro is inserted twice.

; Ends the run with an exit code; in interactive mode after the Dutch message in $R0.
!macro FAIL_WITH CODE
  MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
  SetErrorLevel ${CODE}
  Quit
!macroend

; Per payload file: the callback of ForEachOwnFile; per payload folder: removed if empty.
!macro _WALK_PAYLOAD_FILE NAME
  ${If} $R7 == ""
    StrCpy $R6 "${NAME}"
    Call $R5
  ${EndIf}
!macroend
!macro _REMOVE_PAYLOAD_DIR NAME
  RMDir "$R4\${NAME}"
!macroend

!macro SHARED_FUNCTIONS un
; Asks for elevation by starting this same program again with ShellExecuteEx "runas" (the UAC
; prompt), waits for it and ends with its exit code. $R0: the parameters for the elevated run.
; Used only for an install for all users, never for a per-user one: elevated over the shoulder,
; the process would be another user's, with that user's profile and HKCU.
Function ${un}Elevate
  ${If} ${Silent}
    StrCpy $R0 "/S $R0"
  ${EndIf}
  ; SHELLEXECUTEINFOW on x64 (112 bytes), padded by hand: SEE_MASK_NOCLOSEPROCESS (0x40),
  ; verb runas, SW_SHOWNORMAL; hProcess is its last member.
  System::Call '*(i 112, i 0x40, p $HWNDPARENT, w "runas", w "$EXEPATH", w R0, p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r9'
  System::Call 'shell32::ShellExecuteExW(p r9) i .r0 ? e'
  Pop $1 ; GetLastError
  System::Call '*$9(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r2)'
  System::Free $9
  ${If} $0 = 0
  ${OrIf} $2 = 0
    ; 1223: the user declined the UAC prompt.
    DetailPrint "ShellExecuteEx runas: $1"
    StrCpy $R0 "$(NeedsAdmin)"
    !insertmacro FAIL_WITH ${EXIT_NEEDS_ADMIN}
  ${EndIf}
  System::Call 'kernel32::WaitForSingleObject(p r2, i -1)'
  System::Call 'kernel32::GetExitCodeProcess(p r2, *i .r3)'
  System::Call 'kernel32::CloseHandle(p r2)'
  SetErrorLevel $3
  Quit
FunctionEnd

; Whether the process has administrator rights ($IsAdmin): an elevated administrator, or a
; service account such as a deployment tool's.
Function ${un}ReadRights
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${Else}
    StrCpy $IsAdmin 0
  ${EndIf}
FunctionEnd

; The installations already there: per machine (HKLM) and for the current user (HKCU).
Function ${un}ReadInstallations
  ReadRegStr $MachineDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $MachineVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $UserDir HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $UserVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
FunctionEnd

; SetShellVarContext follows $Scope: the Start menu of all users or of the current user.
Function ${un}ApplyScope
  ${If} $Scope == "machine"
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Calls the function whose address is in $R5 once per file this program owns in folder $R4, with
; the file's path relative to it in $R6: the ones its list names, then the ones this version's
; payload names (an install without list, or a file the list lacks), then the list itself.
; The list is read from a copy, as the callback may move the list. The callback sets $R7 to
; stop the walk ("" goes on).
Function ${un}ForEachOwnFile
  StrCpy $R7 ""
  ${If} ${FileExists} "$R4\${FILE_LIST}"
    InitPluginsDir
    ClearErrors
    CopyFiles /SILENT "$R4\${FILE_LIST}" "$PLUGINSDIR\walked-list.txt"
    FileOpen $R8 "$PLUGINSDIR\walked-list.txt" r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadUTF16LE $R8 $R6
        ${If} ${Errors}
          ${Break}
        ${EndIf}
        ${Do}
          StrCpy $0 $R6 1 -1
          ${If} $0 != "$\r"
          ${AndIf} $0 != "$\n"
            ${Break}
          ${EndIf}
          StrCpy $R6 $R6 -1
        ${Loop}
        ; Only names below the folder: never an absolute path or a way up out of it.
        StrCpy $0 $R6 1
        StrCpy $1 $R6 1 1
        ${WordFind} $R6 ".." "E#" $2
        ${If} $R6 == ""
        ${OrIf} $0 == "\"
        ${OrIf} $1 == ":"
        ${OrIfNot} ${Errors}
          ${Continue}
        ${EndIf}
        Call $R5
        ${If} $R7 != ""
          ${Break}
        ${EndIf}
      ${Loop}
      FileClose $R8
    ${EndIf}
    Delete "$PLUGINSDIR\walked-list.txt"
  ${EndIf}
  !insertmacro PAYLOAD_FOR_EACH_FILE _WALK_PAYLOAD_FILE
  ${If} $R7 == ""
    StrCpy $R6 "${UNINSTALLER}"
    Call $R5
  ${EndIf}
  ${If} $R7 == ""
    StrCpy $R6 "${FILE_LIST}"
    Call $R5
  ${EndIf}
FunctionEnd

; Callback: stops at the first file in $R4 that exists and cannot be opened for writing (a
; running program's image, a file another program holds), its name in $R7.
Function ${un}CheckWritable
  ${If} ${FileExists} "$R4\$R6"
  ${AndIf} "$R4\$R6" != $SkipName
    ClearErrors
    FileOpen $0 "$R4\$R6" a
    ${If} ${Errors}
      StrCpy $R7 "$R6"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
FunctionEnd

; Waits until every own file in folder $R4 can be written, asking in interactive mode to close
; what holds one; ends the run with exit code 2 on Cancel or in silent mode. Windows lets nobody
; write to the file of a running program (its image is mapped), so this is also the test that
; the program is closed.
Function ${un}EnsureWritable
  ${Do}
    GetFunctionAddress $R5 ${un}CheckWritable
    Call ${un}ForEachOwnFile
    ${If} $R7 == ""
      Return
    ${EndIf}
    StrCpy $R1 "$R4\$R7"
    ${If} $R7 == "${MAIN_EXE}"
      StrCpy $R0 "$(ProgramRunning)"
    ${Else}
      StrCpy $R0 "$(FileInUse)"
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_IN_USE}
    Quit
    retry:
  ${Loop}
FunctionEnd

; Callback: moves file $R4\$R6 to $R3\$R6 (a rename: same volume); a file that will not move
; (held without delete sharing) stops the walk with its name in $R7.
Function ${un}MoveOne
  ${If} ${FileExists} "$R4\$R6"
  ${AndIf} "$R4\$R6" != $SkipName
  ${AndIfNot} ${FileExists} "$R4\$R6\*.*"
    ${GetParent} "$R3\$R6" $0
    CreateDirectory "$0"
    ClearErrors
    Rename "$R4\$R6" "$R3\$R6"
    ${If} ${Errors}
      StrCpy $R7 "$R6"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Moves the own files of folder $R4 into $R3; on a file that will not move, moves back what
; moved and leaves its name in $R7.
Function ${un}MoveOwnFiles
  GetFunctionAddress $R5 ${un}MoveOne
  Call ${un}ForEachOwnFile
  ${If} $R7 != ""
    ; Back the other way: $R3 and $R4 swapped, the name that stopped the walk kept.
    Push $R7
    Push $R3
    Push $R4
    Pop $R3
    Pop $R4
    GetFunctionAddress $R5 ${un}MoveOne
    Call ${un}ForEachOwnFile
    Push $R3
    Push $R4
    Pop $R3
    Pop $R4
    Pop $R7
  ${EndIf}
FunctionEnd

; Callback: removes the folders on the way to file $R6 below $RemoveBase that are empty now.
Function ${un}RemoveEmptyParents
  ${GetParent} "$RemoveBase\$R6" $0
  ${Do}
    ${If} $0 == $RemoveBase
    ${OrIf} $0 == ""
      ${Break}
    ${EndIf}
    RMDir "$0"
    ${GetParent} "$0" $0
  ${Loop}
FunctionEnd

; Removes the own files of folder $R4 and then the folders they leave empty; the folder itself
; goes only if empty, since what else it holds is not this program's. Returns in $R7 the file
; that would not go ("" when all went): nothing is removed then.
Function ${un}RemoveOwnFiles
  StrCpy $R3 "$R4\${BACKUP_DIR}.removing"
  Call ${un}MoveOwnFiles
  ${If} $R7 == ""
    ; The folders the files leave empty, by the list, which has moved along with them.
    StrCpy $RemoveBase $R4
    StrCpy $R4 $R3
    GetFunctionAddress $R5 ${un}RemoveEmptyParents
    Call ${un}ForEachOwnFile
    StrCpy $R4 $RemoveBase
    ; Only what MoveOwnFiles put here, in a folder of this program's own name.
    RMDir /r "$R3"
    !insertmacro PAYLOAD_FOR_EACH_DIR _REMOVE_PAYLOAD_DIR
    RMDir "$R4"
  ${Else}
    RMDir /r "$R3"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; ---------------------------------------------------------------------------------------------
; The installer.

; $R0: 1 when folder $R1 exists and holds anything.
Function FolderNotEmpty
  StrCpy $R0 0
  ClearErrors
  FindFirst $0 $1 "$R1\*.*"
  ${DoUntil} ${Errors}
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

; $R0: 1 when folder $R1 is an installation of this program: a registered one, or one with the
; list this installer writes, or (an install older than the list) both of its executables.
Function IsOwnInstallation
  StrCpy $R0 0
  ${If} $R1 == $MachineDir
  ${OrIf} $R1 == $UserDir
  ${OrIf} ${FileExists} "$R1\${FILE_LIST}"
    StrCpy $R0 1
  ${ElseIf} ${FileExists} "$R1\${MAIN_EXE}"
  ${AndIf} ${FileExists} "$R1\${UNINSTALLER}"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd

; Checks $INSTDIR before anything changes. An existing folder that holds other files and is no
; installation of this program gets the program in a subfolder (never is anything in it
; removed); $R9 is 1 then. On an unusable folder returns its message in $R0 ("" when usable).
Function ValidateFolder
  StrCpy $R0 ""
  StrCpy $R9 0
  ; A trailing backslash would make "C:\Apps\" differ from the registered "C:\Apps".
  ${DoWhile} $INSTDIR != ""
    StrCpy $0 $INSTDIR "" -1
    ${If} $0 != "\"
      ${Break}
    ${EndIf}
    StrCpy $INSTDIR $INSTDIR -1
  ${Loop}
  StrCpy $R1 $INSTDIR
  ; A drive letter, a colon and a backslash, then at least one folder; no UNC paths (not for a
  ; per-user program folder, and Program Files is never one) and no characters Windows forbids.
  StrCpy $0 $INSTDIR 1
  StrCpy $1 $INSTDIR 2 1
  StrLen $2 $INSTDIR
  ${WordFind} "$INSTDIR" ":" "*" $3
  ${If} $1 != ":\"
  ${OrIf} $2 < 4
  ${OrIf} $3 != 1
  ${OrIf} "$0" S< "A"
  ${OrIf} "$0" S> "z"
    StrCpy $R2 "$(FolderSyntax)"
    StrCpy $R0 "$(FolderUnusable)"
    Return
  ${EndIf}
  ${WordFind} "$INSTDIR" "\\" "*" $3
  ${If} $3 != "$INSTDIR"
    StrCpy $R2 "$(FolderSyntax)"
    StrCpy $R0 "$(FolderUnusable)"
    Return
  ${EndIf}
  ; GetDriveType: 0 unknown, 1 no such root (a letter no drive has).
  System::Call 'kernel32::GetDriveTypeW(w "$0:\") i .r4'
  ${If} $4 <= 1
    StrCpy $R2 "$(FolderNoDrive)"
    StrCpy $R0 "$(FolderUnusable)"
    Return
  ${EndIf}
  ; Each part of the path that exists must be a folder: C:\file.txt\sub is unusable.
  StrCpy $5 $INSTDIR
  ${Do}
    ${If} $5 == "$0:"
    ${OrIf} $5 == ""
      ${Break}
    ${EndIf}
    ${If} ${FileExists} "$5"
    ${AndIfNot} ${FileExists} "$5\*.*"
      StrCpy $R3 $5
      StrCpy $R2 "$(FolderThroughFile)"
      StrCpy $R0 "$(FolderUnusable)"
      Return
    ${EndIf}
    ${GetParent} $5 $5
  ${Loop}
  ; A folder with someone else's files: the program goes into a subfolder of its own.
  Call FolderNotEmpty
  ${If} $R0 == 1
    Call IsOwnInstallation
    ${If} $R0 == 0
      StrCpy $R1 "$INSTDIR\${PRODUCT_NAME}"
      Call FolderNotEmpty
      StrCpy $6 $R0
      Call IsOwnInstallation
      ${If} $6 == 1
      ${AndIf} $R0 == 0
        StrCpy $R1 $INSTDIR
        StrCpy $R2 "$(FolderForeignTaken)"
        StrCpy $R0 "$(FolderUnusable)"
        Return
      ${EndIf}
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
  StrCpy $R0 ""
FunctionEnd

; The folder a new install of $Scope goes to by default (as MultiUser.nsh has it).
Function DefaultFolder
  ${If} $Scope == "machine"
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT_NAME}"
  ${Else}
    ; FOLDERID_UserProgramFiles: %LOCALAPPDATA%\Programs.
    GetKnownFolderPath $0 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
    ${If} $0 == ""
      StrCpy $0 "$LOCALAPPDATA\Programs"
    ${EndIf}
    StrCpy $INSTDIR "$0\${PRODUCT_NAME}"
  ${EndIf}
FunctionEnd

; The version numbers without a pre-release or build suffix, for VersionCompare.
!macro NUMERIC_VERSION IN OUT
  ${WordFind} "${IN}" "-" "+1{" ${OUT}
  ${WordFind} "${OUT}" "+" "+1{" ${OUT}
!macroend

Function .onInit
  SetRegView 64
  StrCpy $FinishText "$(Finished)"
  StrCpy $WebView2Failed 0
  ${GetParameters} $Parameters
  ; NSIS keeps /D= out of $CMDLINE and replaces a /D= it cannot use by its default folder without
  ; a word; the process's own command line still has it, so that it can be refused instead.
  System::Call 'kernel32::GetCommandLineW() w .r0'
  StrCpy $CommandLineDir ""
  ${WordFind} "$0" " /D=" "E+1}" $1
  ${IfNot} ${Errors}
    StrCpy $CommandLineDir $1
  ${EndIf}

  Call ReadRights
  Call ReadInstallations

  ; The scope: the command line's (MultiUser's switches; /ALLUSERS wins when both are given), or
  ; the previous installation's, or for all users when elevated and for the current user else.
  ClearErrors
  ${GetOptions} $Parameters "/ALLUSERS" $0
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
  ${Else}
    ClearErrors
    ${GetOptions} $Parameters "/CURRENTUSER" $0
    ${IfNot} ${Errors}
      StrCpy $Scope "user"
    ${ElseIf} $MachineDir != ""
      StrCpy $Scope "machine"
    ${ElseIf} $UserDir != ""
      StrCpy $Scope "user"
    ${ElseIf} $IsAdmin == 1
      StrCpy $Scope "machine"
    ${Else}
      StrCpy $Scope "user"
    ${EndIf}
  ${EndIf}

  ${If} $Scope == "machine"
  ${AndIf} $IsAdmin == 0
    ClearErrors
    ${GetOptions} $Parameters "/ELEVATED" $0
    ${IfNot} ${Errors}
      ; Elevated already and still without the rights: ask no second time.
      StrCpy $R0 "$(NeedsAdmin)"
      !insertmacro FAIL_WITH ${EXIT_NEEDS_ADMIN}
    ${EndIf}
    StrCpy $R0 "/ALLUSERS /ELEVATED $Parameters"
    ${If} $CommandLineDir != ""
      StrCpy $R0 "$R0 /D=$CommandLineDir"
    ${EndIf}
    Call Elevate
  ${EndIf}
  ; A per-user install cannot remove a copy for all users without the rights that takes.
  ${If} $Scope == "user"
  ${AndIf} $MachineDir != ""
  ${AndIf} $IsAdmin == 0
    StrCpy $R0 "$(MachineCopyNeedsAdmin)"
    !insertmacro FAIL_WITH ${EXIT_NEEDS_ADMIN}
  ${EndIf}
  Call ApplyScope

  ; A downgrade only when asked: interactively, or with /ALLOWDOWNGRADE.
  StrCpy $R1 $MachineVersion
  ${If} $Scope == "user"
  ${OrIf} $R1 == ""
    ${If} $UserVersion != ""
      StrCpy $R1 $UserVersion
    ${EndIf}
  ${EndIf}
  ${If} $R1 != ""
    !insertmacro NUMERIC_VERSION $R1 $0
    !insertmacro NUMERIC_VERSION "${PRODUCT_VERSION}" $1
    ${VersionCompare} $0 $1 $2
    ${If} $2 == 1
      ClearErrors
      ${GetOptions} $Parameters "/ALLOWDOWNGRADE" $0
      ${If} ${Errors}
        ${If} ${Silent}
          SetErrorLevel ${EXIT_DOWNGRADE}
          Quit
        ${EndIf}
        MessageBox MB_YESNO|MB_ICONQUESTION "$(Downgrade)" /SD IDNO IDYES downgrade
        SetErrorLevel ${EXIT_CANCELLED}
        Quit
        downgrade:
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The folder: the command line's, or where this scope's installation is, or the default.
  ${If} $CommandLineDir != ""
    StrCpy $INSTDIR $CommandLineDir
  ${ElseIf} $Scope == "machine"
  ${AndIf} $MachineDir != ""
    StrCpy $INSTDIR $MachineDir
  ${ElseIf} $Scope == "user"
  ${AndIf} $UserDir != ""
    StrCpy $INSTDIR $UserDir
  ${Else}
    Call DefaultFolder
  ${EndIf}
  ; In silent mode no page checks the folder.
  ${If} ${Silent}
    Call ValidateFolder
    ${If} $R0 != ""
      SetErrorLevel ${EXIT_BAD_FOLDER}
      Quit
    ${EndIf}
    ${If} $R9 == 1
      StrCpy $INSTDIR $R1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call ValidateFolder
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R0"
    Abort
  ${EndIf}
  ${If} $R9 == 1
    StrCpy $R2 $R1
    StrCpy $R1 $INSTDIR
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(FolderForeign)" IDOK subfolder
    Abort
    subfolder:
    StrCpy $INSTDIR $R2
  ${EndIf}
FunctionEnd

; Something failed after files changed (a file not written, Cancel on Retry/Cancel): the new
; files go and the previous version's come back from ${BACKUP_DIR}.
Function .onInstFailed
  !macro _DELETE_NEW_FILE NAME
    Delete "$INSTDIR\${NAME}"
  !macroend
  !insertmacro PAYLOAD_FOR_EACH_FILE _DELETE_NEW_FILE
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${FILE_LIST}"
  ${If} $BackupMade == 1
    StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
    StrCpy $R3 "$INSTDIR"
    Call MoveOwnFiles
    RMDir /r "$INSTDIR\${BACKUP_DIR}"
  ${EndIf}
  !macro _REMOVE_NEW_DIR NAME
    RMDir "$INSTDIR\${NAME}"
  !macroend
  !insertmacro PAYLOAD_FOR_EACH_DIR _REMOVE_NEW_DIR
  RMDir "$INSTDIR"
  ; Unless an earlier step chose its own code (NSIS ends an aborted install with 2).
  GetErrorLevel $0
  ${If} $0 = 2
  ${OrIf} $0 = -1
    SetErrorLevel ${EXIT_WRITE_FAILED}
  ${EndIf}
FunctionEnd

; Removes the installation of scope $R2 ("machine" or "user") in folder $R4 when it is
; elsewhere than $INSTDIR, after the check that nothing of it is in use; with its registration
; and its shortcut. An installation in $INSTDIR itself is replaced in place instead.
Function RemoveOtherCopy
  ${If} $R4 == ""
    Return
  ${EndIf}
  Push $Scope
  StrCpy $Scope $R2
  Call ApplyScope
  ${If} $R4 != $INSTDIR
    StrCpy $R1 $R4
    DetailPrint "$(RemovingOld)"
    Call EnsureWritable
    Call RemoveOwnFiles
    ${If} $R7 != ""
      StrCpy $R1 "$R4\$R7"
      StrCpy $R0 "$(FileNotMoved)"
      MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
      SetErrorLevel ${EXIT_IN_USE}
      Quit
    ${EndIf}
  ${EndIf}
  ; The other scope's registration and shortcut go in either case; this scope's are rewritten.
  Pop $Scope
  ${If} $R2 != $Scope
    ${If} $R2 == "machine"
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    Push $Scope
    StrCpy $Scope $R2
    Call ApplyScope
    Delete "${SHORTCUT}"
    Pop $Scope
  ${EndIf}
  Call ApplyScope
FunctionEnd

; Gives the shortcut ${SHORTCUT} the AppUserModelID the program sets for itself, so that the
; taskbar groups its window with the shortcut and pins it as one (IPropertyStore on the shell
; link; NSIS's CreateShortcut has no option for it).
Function SetShortcutAppId
  !define CLSID_ShellLink {00021401-0000-0000-C000-000000000046}
  !define IID_IShellLinkW {000214F9-0000-0000-C000-000000000046}
  !define IID_IPersistFile {0000010B-0000-0000-C000-000000000046}
  !define IID_IPropertyStore {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r1) i .r0'
  ${If} $0 <> 0
    DetailPrint "AppUserModelID: CoCreateInstance $0"
    Return
  ${EndIf}
  System::Call '$1->0(g "${IID_IPersistFile}", *p .r2) i .r0'
  ${If} $0 = 0
    ; IPersistFile::Load (5) with STGM_READWRITE.
    System::Call '$2->5(w "${SHORTCUT}", i 2) i .r0'
    ${If} $0 = 0
      System::Call '$1->0(g "${IID_IPropertyStore}", *p .r3) i .r0'
      ${If} $0 = 0
        ; PKEY_AppUserModel_ID and a PROPVARIANT of VT_LPWSTR (31), 24 bytes on x64.
        System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
        System::Call '*(&w64 "${PRODUCT_APP_ID}") p .r5'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
        ; IPropertyStore::SetValue (6) and Commit (7), then IPersistFile::Save (6) in place.
        System::Call '$3->6(p r4, p r6) i .r0'
        ${If} $0 = 0
          System::Call '$3->7() i .r0'
        ${EndIf}
        ${If} $0 = 0
          System::Call '$2->6(p 0, i 1) i .r0'
        ${EndIf}
        DetailPrint "AppUserModelID ${PRODUCT_APP_ID}: $0"
        System::Call '$3->2()'
        System::Free $4
        System::Free $5
        System::Free $6
      ${EndIf}
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

Section "-Program"
  ; The folder first: an unusable one ends the install before anything changes.
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R1 $INSTDIR
    StrCpy $R2 "$(FolderNotCreated)"
    StrCpy $R0 "$(FolderUnusable)"
    !insertmacro FAIL_WITH ${EXIT_BAD_FOLDER}
  ${EndIf}
  ; Nothing of the installation here or elsewhere may be in use (the program running).
  StrCpy $R4 $INSTDIR
  Call EnsureWritable
  ; A previous installation in another folder (either scope) goes first.
  StrCpy $R4 $MachineDir
  StrCpy $R2 "machine"
  Call RemoveOtherCopy
  StrCpy $R4 $UserDir
  StrCpy $R2 "user"
  Call RemoveOtherCopy

  ; The previous version's own files (its list's and this payload's names) step aside into
  ; ${BACKUP_DIR}; .onInstFailed moves them back if anything below fails. Only these files are
  ; ever touched: whatever else the folder holds stays as it is.
  RMDir /r "$INSTDIR\${BACKUP_DIR}"
  StrCpy $R4 $INSTDIR
  StrCpy $R3 "$INSTDIR\${BACKUP_DIR}"
  Call MoveOwnFiles
  ${If} $R7 != ""
    RMDir /r "$INSTDIR\${BACKUP_DIR}"
    StrCpy $R1 "$INSTDIR\$R7"
    StrCpy $R0 "$(FileNotMoved)"
    !insertmacro FAIL_WITH ${EXIT_IN_USE}
  ${EndIf}
  StrCpy $BackupMade 1

  ; AllowSkipFiles off: a file not written asks Retry or Cancel (Cancel in silent mode), and
  ; Cancel aborts into .onInstFailed.
  !insertmacro PAYLOAD_INSTALL
  SetOutPath "$INSTDIR"
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    Abort
  ${EndIf}
  ClearErrors
  FileOpen $R2 "$INSTDIR\${FILE_LIST}" w
  ${If} ${Errors}
    Abort
  ${EndIf}
  !macro _LIST_PAYLOAD_FILE NAME
    FileWriteUTF16LE $R2 "${NAME}$\r$\n"
  !macroend
  !insertmacro PAYLOAD_FOR_EACH_FILE _LIST_PAYLOAD_FILE
  FileWriteUTF16LE $R2 "${UNINSTALLER}$\r$\n"
  ClearErrors
  FileWriteUTF16LE $R2 "${FILE_LIST}$\r$\n"
  FileClose $R2
  ${If} ${Errors}
    Abort
  ${EndIf}

  ClearErrors
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${MAIN_EXE}" "" "$INSTDIR\${MAIN_EXE}" 0 SW_SHOWNORMAL "" "${PRODUCT_DESCRIPTION}"
  ${If} ${Errors}
    Abort
  ${EndIf}
  Call SetShortcutAppId
SectionEnd

Section "-Register"
  ; Both in place (_?=), so that the uninstaller itself runs and its exit code is the result, not
  ; that of NSIS's hand-over to a copy in the temporary folder, which returns 0 at once.
  !macro _REGISTER ROOT
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_COMPANY}"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MAIN_EXE}"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "URLInfoAbout" "${PRODUCT_URL_INFO_ABOUT}"
    WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "HelpLink" "${PRODUCT_HELP_LINK}"
    WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $5
  !macroend
  ; In KiB, as Windows expects; without the previous version's files, which go below.
  ${GetSize} "$INSTDIR" "/S=0K" $5 $2 $3
  StrCpy $4 0
  ${If} ${FileExists} "$INSTDIR\${BACKUP_DIR}\*.*"
    ${GetSize} "$INSTDIR\${BACKUP_DIR}" "/S=0K" $4 $2 $3
  ${EndIf}
  IntOp $5 $5 - $4
  ClearErrors
  ${If} $Scope == "machine"
    !insertmacro _REGISTER HKLM
  ${Else}
    !insertmacro _REGISTER HKCU
  ${EndIf}
  ${If} ${Errors}
    Abort
  ${EndIf}
  ; The install stands: the previous version's files can go.
  RMDir /r "$INSTDIR\${BACKUP_DIR}"
  StrCpy $BackupMade 0
SectionEnd

!ifdef WEBVIEW2_BOOTSTRAPPER
; Leaves 1 on the stack when a WebView2 runtime serves this install: for all users only one
; registered for the machine, for the current user also one registered for that user.
; A missing or empty version, or 0.0.0.0, means none.
Function WebView2Present
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Push 1
    Return
  ${EndIf}
  ${If} $Scope == "user"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
      Push 1
      Return
    ${EndIf}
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
    ; Run with this process's rights, so it installs the runtime for the scope: elevated for all
    ; users, for the current user otherwise.
    ClearErrors
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $1
    ${If} ${Errors}
      StrCpy $2 "het installatieprogramma van de runtime start niet"
      StrCpy $1 "-"
    ${Else}
      ; An HRESULT such as 0x80072EE7 (no network) reads as one only in hexadecimal.
      IntFmt $2 "0x%08X" $1
    ${EndIf}
    ${If} $1 != 0
      StrCpy $WebView2Failed 1
      DetailPrint "$(WebView2Failed)"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(WebView2Failed)" /SD IDOK
      ; The program stays installed (it reports the missing runtime itself when started); the
      ; exit code says it cannot start yet.
      SetErrorLevel ${EXIT_NO_WEBVIEW2}
    ${EndIf}
  ${EndIf}
SectionEnd
!endif

Function FinishShow
  ${If} $WebView2Failed == 1
    ; The program cannot start: no offer to start it, and the page says why.
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    SendMessage $mui.FinishPage.Text ${WM_SETTEXT} 0 "STR:$(FinishedNoRuntime)"
  ${EndIf}
FunctionEnd

; An installer elevated for all users would give the program its administrator rights; the
; shell (Explorer) starts it with the user's own instead.
Function StartProgram
  ${If} $IsAdmin == 1
  ${AndIf} $Scope == "machine"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${MAIN_EXE}"'
  ${Else}
    Exec '"$INSTDIR\${MAIN_EXE}"'
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller. It runs in place (_?= in the registered command lines) so that its exit code
; is the result; it cannot delete its own running file, so a copy of it in the temporary
; folder (/CLEANUP) waits for it to end and removes it and the then empty folder.

Function un.onInit
  SetRegView 64
  ${GetParameters} $Parameters
  ClearErrors
  ${GetOptions} $Parameters "/CLEANUP" $0
  ${IfNot} ${Errors}
    SetSilent silent
    ${For} $1 1 120
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        ${Break}
      ${EndIf}
      Sleep 500
    ${Next}
    RMDir "$INSTDIR"
    ; Itself: once it has ended, at the latest at the next start of Windows.
    Delete /REBOOTOK "$EXEPATH"
    SetErrorLevel 0
    Quit
  ${EndIf}

  Call un.ReadRights
  Call un.ReadInstallations
  ; The scope is the registration's whose folder this is.
  ${If} $INSTDIR == $MachineDir
    StrCpy $Scope "machine"
  ${ElseIf} $INSTDIR == $UserDir
    StrCpy $Scope "user"
  ${ElseIf} $IsAdmin == 1
    StrCpy $Scope "machine"
  ${Else}
    StrCpy $Scope "user"
  ${EndIf}
  ${If} $Scope == "machine"
  ${AndIf} $IsAdmin == 0
    ClearErrors
    ${GetOptions} $Parameters "/ELEVATED" $0
    ${IfNot} ${Errors}
      StrCpy $R0 "$(UnNeedsAdmin)"
      !insertmacro FAIL_WITH ${EXIT_NEEDS_ADMIN}
    ${EndIf}
    StrCpy $R0 "/ELEVATED $Parameters _?=$INSTDIR"
    Call un.Elevate
  ${EndIf}
  Call un.ApplyScope
FunctionEnd

Section "Uninstall"
  ; Run in place, the uninstaller's own file is mapped: it stays for the clean-up below.
  StrCpy $SkipName "$EXEPATH"
  StrCpy $R4 $INSTDIR
  Call un.EnsureWritable
  ; Its own files only, by the list the install wrote; nothing is removed if one will not go.
  Call un.RemoveOwnFiles
  ${If} $R7 != ""
    StrCpy $R1 "$INSTDIR\$R7"
    StrCpy $R0 "$(FileNotMoved)"
    !insertmacro FAIL_WITH ${EXIT_IN_USE}
  ${EndIf}
  Delete "${SHORTCUT}"
  ${If} $Scope == "machine"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; The uninstaller itself: directly when it runs from elsewhere, else by a copy that waits.
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    GetTempFileName $0
    Delete $0
    StrCpy $0 "$0.exe"
    CopyFiles /SILENT "$EXEPATH" "$0"
    Exec '"$0" /CLEANUP _?=$INSTDIR'
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
