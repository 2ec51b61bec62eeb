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
;   7 a file could not be written (read-only, disk full): the previous state is restored
;   8 another installation or uninstallation of the program is running: nothing changed
; and of the uninstaller: 0 removed, 1 cancelled, 2 in use (nothing removed), 6 rights needed,
; 7 a file could not be removed (read-only): nothing removed, 8 as the installer's.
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
; Where the files being removed wait (RemoveOwnFiles), and where the new version's files are
; written before they move into place in a few renames (the install section).
!define REMOVING_DIR "${BACKUP_DIR}.removing"
!define NEXT_DIR ".rovarov-tv-next"
; The longest path below the folder: the removal folder and the payload's longest name; with
; the folder itself and the terminating zero it must fit in MAX_PATH (260), as the program, its
; uninstaller and the Windows functions they use take no longer paths.
; Two backslashes and the 29 characters of ${REMOVING_DIR}.
!define /math LONGEST_OWN_PATH ${PAYLOAD_LONGEST} + 31
!define /math FOLDER_MAX_LENGTH 259 - ${LONGEST_OWN_PATH}
; Held by the installer and the uninstaller while they run (CreateMutex), in the global
; namespace, so that a deployment tool's run as SYSTEM and a user's own see each other.
!define SETUP_MUTEX "Global\${PRODUCT_APP_ID}.setup"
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
!define EXIT_OTHER_SETUP 8
; GetLastError values (winerror.h).
!define ERROR_ACCESS_DENIED 5
; GetFileAttributes: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT (a junction, a
; symbolic link) and the two together (winnt.h); it returns -1 for a name that does not exist.
!define ATTRIBUTE_REPARSE_POINT 0x400
!define ATTRIBUTE_DIRECTORY_OR_LINK 0x410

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
Var WebView2Failed   ; 1 when the runtime is missing after the install
Var FinishText
Var SkipName         ; a file the walks below leave alone: the running uninstaller's own
Var RemoveBase       ; the folder RemoveOwnFiles empties
Var Denied           ; 1 when the file in $R7 was refused for lack of rights (read-only), not in use
Var KeepInPlace      ; 1 while MoveOwnFiles copies the program and the uninstaller instead of moving them
                     ; (2 while it moves back what it moved: those two stay)
Var SetupMutex       ; the handle of ${SETUP_MUTEX}
Var FailCode         ; the exit code an aborted install ends with ("" for ${EXIT_WRITE_FAILED})
Var MarkerWritten    ; 1 when this run wrote the list into a folder that had none
Var SwapStarted      ; 1 once the previous version's files are moving into ${BACKUP_DIR}
Var MovedIn          ; 1 once they are all there and the new files are moving in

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
LangString FileReadOnly ${LANG_DUTCH} "Het bestand $R1 kan niet worden gewijzigd: het is alleen-lezen of u hebt er geen schrijfrechten voor. Er is niets gewijzigd."
LangString OtherSetupRunning ${LANG_DUTCH} "Er loopt al een installatie of verwijdering van ${PRODUCT_NAME}. Wacht tot die klaar is en klik op Opnieuw, of klik op Annuleren om te stoppen zonder iets te wijzigen."
LangString FolderTooLong ${LANG_DUTCH} "het pad is te lang (meer dan ${FOLDER_MAX_LENGTH} tekens); Windows kan ${PRODUCT_NAME} daar niet starten of verwijderen."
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
  ; Never a link or junction the user put in its place (RemoveDirectory removes those too).
  System::Call 'kernel32::GetFileAttributesW(w "$R4\${NAME}") i .r1'
  IntOp $1 $1 & ${ATTRIBUTE_REPARSE_POINT}
  ${If} $1 = 0
    RMDir "$R4\${NAME}"
  ${EndIf}
!macroend
!macro _REFUSE_IF_IN STRING PART
  ${WordFind} "${STRING}" "${PART}" "E#" $2
  ${IfNot} ${Errors}
    Return
  ${EndIf}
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
  ; The elevated run takes over the mutex; this one only waits for it.
  System::Call 'kernel32::ReleaseMutex(p $SetupMutex)'
  System::Call 'kernel32::CloseHandle(p $SetupMutex)'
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

; Takes ${SETUP_MUTEX}, or, while another installer or uninstaller holds it, asks in interactive
; mode to wait for it (Retry) and ends the run with exit code 8 on Cancel or in silent mode: two
; runs at once would each take the other's files for someone else's. The handle stays open until
; the process ends, which releases it; one of a run that was killed counts as free
; (WAIT_ABANDONED).
Function ${un}HoldSetupMutex
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0'
  StrCpy $SetupMutex $0
  ${Do}
    System::Call 'kernel32::WaitForSingleObject(p $SetupMutex, i 0) i .r1'
    ; WAIT_OBJECT_0 and WAIT_ABANDONED.
    ${If} $1 = 0
    ${OrIf} $1 = 0x80
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(OtherSetupRunning)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_OTHER_SETUP}
    Quit
    retry:
  ${Loop}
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
        Call ${un}CallIfSafe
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
    Call ${un}CallIfSafe
  ${EndIf}
  ${If} $R7 == ""
    StrCpy $R6 "${FILE_LIST}"
    Call ${un}CallIfSafe
  ${EndIf}
FunctionEnd

; Calls $R5 for $R4\$R6 only when that is a file this program may have put there: a name below
; the folder (no drive, no root, no way up, no forward slash, stream or wildcard), no folder on
; its way below $R4 a junction or link (a reparse point, which would lead out of the folder
; whatever its name), and not itself a folder or reparse point. The list is only trusted as far.
Function ${un}CallIfSafe
  StrCpy $0 $R6 1
  ${If} $R6 == ""
  ${OrIf} $0 == "\"
    Return
  ${EndIf}
  !insertmacro _REFUSE_IF_IN $R6 ".."
  !insertmacro _REFUSE_IF_IN $R6 ":"
  !insertmacro _REFUSE_IF_IN $R6 "/"
  !insertmacro _REFUSE_IF_IN $R6 "*"
  !insertmacro _REFUSE_IF_IN $R6 "?"
  StrCpy $1 "$R4\$R6"
  System::Call 'kernel32::GetFileAttributesW(w r1) i .r2'
  ${If} $2 <> -1
    IntOp $2 $2 & ${ATTRIBUTE_DIRECTORY_OR_LINK}
    ${If} $2 <> 0
      Return
    ${EndIf}
  ${EndIf}
  ${Do}
    ${GetParent} $1 $1
    ${If} $1 == $R4
    ${OrIf} $1 == ""
      ${Break}
    ${EndIf}
    System::Call 'kernel32::GetFileAttributesW(w r1) i .r2'
    ${If} $2 <> -1
      IntOp $2 $2 & ${ATTRIBUTE_REPARSE_POINT}
      ${If} $2 <> 0
        Return
      ${EndIf}
    ${EndIf}
  ${Loop}
  Call $R5
FunctionEnd

; Callback: stops at the first file in $R4 that exists and cannot be opened for writing (a
; running program's image, a file another program holds, a read-only file), its name in $R7;
; $Denied 1 for a read-only one (ERROR_ACCESS_DENIED), 0 for one in use (a sharing violation).
Function ${un}CheckWritable
  ${If} ${FileExists} "$R4\$R6"
  ${AndIf} "$R4\$R6" != $SkipName
    ; As FileOpen "a" does: GENERIC_WRITE, sharing reading and writing, OPEN_EXISTING.
    System::Call 'kernel32::CreateFileW(w "$R4\$R6", i 0x40000000, i 3, p 0, i 3, i 0, p 0) p .r0 ? e'
    Pop $1
    ${If} $0 = -1
      StrCpy $R7 "$R6"
      StrCpy $Denied 0
      ${If} $1 = ${ERROR_ACCESS_DENIED}
        StrCpy $Denied 1
      ${EndIf}
    ${Else}
      System::Call 'kernel32::CloseHandle(p r0)'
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
    ${If} $Denied == 1
      StrCpy $R0 "$(FileReadOnly)"
      !insertmacro FAIL_WITH ${EXIT_WRITE_FAILED}
    ${EndIf}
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

; Callback: moves file $R4\$R6 to $R3\$R6 (a rename: same volume), replacing a file there in
; one step; with $KeepInPlace 1 the program and the uninstaller are copied instead, so that they
; stay where the shortcut and the registration point. A file that will not move (held without
; delete sharing, read-only: $Denied) stops the walk with its name in $R7.
Function ${un}MoveOne
  ${If} ${FileExists} "$R4\$R6"
  ${AndIf} "$R4\$R6" != $SkipName
  ${AndIfNot} ${FileExists} "$R4\$R6\*.*"
    ${GetParent} "$R3\$R6" $0
    CreateDirectory "$0"
    StrCpy $2 0
    ${If} $KeepInPlace != 0
      ${If} $R6 == "${MAIN_EXE}"
      ${OrIf} $R6 == "${UNINSTALLER}"
        StrCpy $2 $KeepInPlace
      ${EndIf}
    ${EndIf}
    ${If} $2 == 2
      ; Moving back what moved: these two never left.
      Return
    ${ElseIf} $2 == 1
      System::Call 'kernel32::CopyFileW(w "$R4\$R6", w "$R3\$R6", i 0) i .r0 ? e'
    ${Else}
      ; MOVEFILE_REPLACE_EXISTING.
      System::Call 'kernel32::MoveFileExW(w "$R4\$R6", w "$R3\$R6", i 1) i .r0 ? e'
    ${EndIf}
    Pop $1
    ${If} $0 = 0
      StrCpy $R7 "$R6"
      StrCpy $Denied 0
      ${If} $1 = ${ERROR_ACCESS_DENIED}
        StrCpy $Denied 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; Callback: deletes file $R4\$R6 and then the folders on its way that it leaves empty.
Function ${un}DeleteOne
  Delete "$R4\$R6"
  Call ${un}RemoveEmptyParents
FunctionEnd

; Removes a folder of the installer's own, $R4 (${NEXT_DIR}, ${BACKUP_DIR}, ${REMOVING_DIR}):
; the files its list and the payload name, the folders they leave empty, the folder if then
; empty; nothing else.
Function ${un}RemoveFolder
  StrCpy $RemoveBase $R4
  GetFunctionAddress $R5 ${un}DeleteOne
  Call ${un}ForEachOwnFile
  !insertmacro PAYLOAD_FOR_EACH_DIR _REMOVE_PAYLOAD_DIR
  RMDir "$R4"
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
    ${If} $KeepInPlace == 1
      StrCpy $KeepInPlace 2
    ${EndIf}
    GetFunctionAddress $R5 ${un}MoveOne
    Call ${un}ForEachOwnFile
    ${If} $KeepInPlace == 2
      StrCpy $KeepInPlace 1
    ${EndIf}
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
  StrCpy $R3 "$R4\${REMOVING_DIR}"
  Call ${un}MoveOwnFiles
  Push $R4
  ${If} $R7 == ""
    ; The folders the files leave empty, by the list, which has moved along with them.
    StrCpy $RemoveBase $R4
    StrCpy $R4 $R3
    GetFunctionAddress $R5 ${un}RemoveEmptyParents
    Call ${un}ForEachOwnFile
  ${EndIf}
  ; Only what MoveOwnFiles put there, by name again.
  Push $R7
  StrCpy $R4 $R3
  Call ${un}RemoveFolder
  Pop $R7
  Pop $R4
  ${If} $R7 == ""
    !insertmacro PAYLOAD_FOR_EACH_DIR _REMOVE_PAYLOAD_DIR
    RMDir "$R4"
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
  ; Longer, the registered uninstaller could not start, and past NSIS's own limit of 1024
  ; characters the folder would be cut short.
  ${If} $2 > ${FOLDER_MAX_LENGTH}
    StrCpy $R2 "$(FolderTooLong)"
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

  Call HoldSetupMutex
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
    ${ElseIf} $UserDir != ""
    ${AndIf} $IsAdmin == 0
      ; A standard user updates his own copy, also where one for all users exists.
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
  ; A per-user install cannot remove a copy for all users without the rights that takes; the
  ; update of a per-user copy beside one for all users leaves that one alone (RemoveOtherCopy).
  ${If} $Scope == "user"
  ${AndIf} $MachineDir != ""
  ${AndIf} $UserDir == ""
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
; files go and the previous version's come back from ${BACKUP_DIR}; the folder is as it was.
Function .onInstFailed
  StrCpy $KeepInPlace 0
  ; Out of the folders to remove: Windows removes no process's current folder.
  SetOutPath "$TEMP"
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  Call RemoveFolder
  ${If} $MovedIn == 1
    ; The new files that moved in go (the program and the uninstaller only when no previous one
    ; waits to replace them), then the previous ones move back.
    !macro _DELETE_NEW_FILE NAME
      ${If} "${NAME}" != "${MAIN_EXE}"
        Delete "$INSTDIR\${NAME}"
      ${EndIf}
    !macroend
    !insertmacro PAYLOAD_FOR_EACH_FILE _DELETE_NEW_FILE
    Delete "$INSTDIR\${FILE_LIST}"
    ${IfNot} ${FileExists} "$INSTDIR\${BACKUP_DIR}\${MAIN_EXE}"
      Delete "$INSTDIR\${MAIN_EXE}"
    ${EndIf}
    ${IfNot} ${FileExists} "$INSTDIR\${BACKUP_DIR}\${UNINSTALLER}"
      Delete "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
    StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
    StrCpy $R3 "$INSTDIR"
    Call MoveOwnFiles
  ${EndIf}
  ${If} $SwapStarted == 1
    ; What is left there: the copies of the program and the uninstaller, still in place.
    StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
    Call RemoveFolder
  ${EndIf}
  ${If} $MarkerWritten == 1
    Delete "$INSTDIR\${FILE_LIST}"
  ${EndIf}
  StrCpy $R4 $INSTDIR
  !insertmacro PAYLOAD_FOR_EACH_DIR _REMOVE_PAYLOAD_DIR
  RMDir "$INSTDIR"
  ${If} $FailCode != ""
    SetErrorLevel $FailCode
  ${Else}
    ; Unless an earlier step chose its own code (NSIS ends an aborted install with 2).
    GetErrorLevel $0
    ${If} $0 = 2
    ${OrIf} $0 = -1
      SetErrorLevel ${EXIT_WRITE_FAILED}
    ${EndIf}
  ${EndIf}
FunctionEnd

!macro _LIST_PAYLOAD_FILE NAME
  FileWriteUTF16LE $R2 "${NAME}$\r$\n"
!macroend
; Writes the list of this version's own files into file $R3; aborts the install when it cannot.
!macro WRITE_FILE_LIST
  ClearErrors
  FileOpen $R2 "$R3" w
  ${If} ${Errors}
    Abort
  ${EndIf}
  !insertmacro PAYLOAD_FOR_EACH_FILE _LIST_PAYLOAD_FILE
  FileWriteUTF16LE $R2 "${UNINSTALLER}$\r$\n"
  ClearErrors
  FileWriteUTF16LE $R2 "${FILE_LIST}$\r$\n"
  FileClose $R2
  ${If} ${Errors}
    Abort
  ${EndIf}
!macroend

; After files of folder $R4 would not move: the message and the exit code (7 read-only, else 2)
; for the end of the aborted install.
Function AbortOnFile
  StrCpy $R1 "$R4\$R7"
  StrCpy $R0 "$(FileNotMoved)"
  StrCpy $FailCode ${EXIT_IN_USE}
  ${If} $Denied == 1
    StrCpy $R0 "$(FileReadOnly)"
    StrCpy $FailCode ${EXIT_WRITE_FAILED}
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
  Abort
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
    Call RemoveOwnFiles
    ${If} $R7 != ""
      ; Checked before anything changed; one taken since stays, registered, for its uninstaller.
      DetailPrint "$(FileNotMoved)"
      Pop $Scope
      Call ApplyScope
      Return
    ${EndIf}
    StrCpy $R4 "$R1\${NEXT_DIR}"
    Call RemoveFolder
    StrCpy $R4 "$R1\${BACKUP_DIR}"
    Call RemoveFolder
    RMDir "$R1"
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

; Fails with exit code 3 when folder $R4 of the installer's own is a junction or link.
Function RefuseLinkedFolder
  System::Call 'kernel32::GetFileAttributesW(w "$R4") i .r0'
  ${If} $0 <> -1
    IntOp $0 $0 & ${ATTRIBUTE_REPARSE_POINT}
    ${If} $0 <> 0
      StrCpy $R1 $INSTDIR
      StrCpy $R2 "$(FolderNotCreated)"
      StrCpy $R0 "$(FolderUnusable)"
      !insertmacro FAIL_WITH ${EXIT_BAD_FOLDER}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-Program"
  ; Nothing of the installation here or elsewhere may be in use or read-only; all is checked
  ; before anything changes.
  StrCpy $R4 $INSTDIR
  Call EnsureWritable
  ; (Not the copy for all users that the update of a per-user copy leaves alone: see -Register.)
  ${If} $MachineDir != ""
  ${AndIf} $MachineDir != $INSTDIR
    ${If} $Scope == "machine"
    ${OrIf} $UserDir == ""
      StrCpy $R4 $MachineDir
      Call EnsureWritable
    ${EndIf}
  ${EndIf}
  ${If} $UserDir != ""
  ${AndIf} $UserDir != $INSTDIR
    StrCpy $R4 $UserDir
    Call EnsureWritable
  ${EndIf}
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  Call RefuseLinkedFolder
  StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
  Call RefuseLinkedFolder
  StrCpy $R4 "$INSTDIR\${REMOVING_DIR}"
  Call RefuseLinkedFolder
  ; An unusable folder ends the install before anything changes.
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R1 $INSTDIR
    StrCpy $R2 "$(FolderNotCreated)"
    StrCpy $R0 "$(FolderUnusable)"
    !insertmacro FAIL_WITH ${EXIT_BAD_FOLDER}
  ${EndIf}

  ; The marker: into a folder without one, the list goes before any other file, so that a run
  ; cut short is recognised as this program's (IsOwnInstallation) and completed in place, and
  ; everything it wrote is named for removal.
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    StrCpy $MarkerWritten 1
    StrCpy $R3 "$INSTDIR\${FILE_LIST}"
    !insertmacro WRITE_FILE_LIST
  ${EndIf}

  ; The new files go into ${NEXT_DIR} first (what a run cut short left there goes before): the
  ; installation stays as it is, registered, startable and removable, while they are written.
  ; AllowSkipFiles off: a file not written asks Retry or Cancel (Cancel in silent mode), and
  ; Cancel aborts into .onInstFailed.
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  Call RemoveFolder
  ; (And what an uninstall cut short left in its removal folder.)
  StrCpy $R4 "$INSTDIR\${REMOVING_DIR}"
  Call RemoveFolder
  !insertmacro PAYLOAD_INSTALL "$INSTDIR\${NEXT_DIR}"
  SetOutPath "$INSTDIR\${NEXT_DIR}"
  ClearErrors
  WriteUninstaller "$INSTDIR\${NEXT_DIR}\${UNINSTALLER}"
  ${If} ${Errors}
    Abort
  ${EndIf}
  StrCpy $R3 "$INSTDIR\${NEXT_DIR}\${FILE_LIST}"
  !insertmacro WRITE_FILE_LIST

  ; Then the swap, renames within the folder: the previous version's own files (its list's and
  ; this payload's names) step aside into ${BACKUP_DIR} and the new ones move in. The program and
  ; the uninstaller are copied aside and replaced in one step each, so that the shortcut and the
  ; registration point at files that exist at every moment. Only these files are ever touched:
  ; whatever else the folder holds stays as it is.
  StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
  Call RemoveFolder
  StrCpy $SwapStarted 1
  StrCpy $KeepInPlace 1
  StrCpy $R4 $INSTDIR
  StrCpy $R3 "$INSTDIR\${BACKUP_DIR}"
  Call MoveOwnFiles
  StrCpy $KeepInPlace 0
  ${If} $R7 != ""
    Call AbortOnFile
  ${EndIf}
  StrCpy $MovedIn 1
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  StrCpy $R3 $INSTDIR
  Call MoveOwnFiles
  ${If} $R7 != ""
    Call AbortOnFile
  ${EndIf}
  ; (A folder that is the current one cannot be removed.)
  SetOutPath "$INSTDIR"
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  Call RemoveFolder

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
  ; The install stands: the previous version's files can go, and then a previous installation in
  ; another folder (either scope), with its registration and shortcut. The update of a per-user
  ; copy beside one for all users leaves that one to whoever manages it.
  StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
  Call RemoveFolder
  StrCpy $SwapStarted 0
  StrCpy $MovedIn 0
  StrCpy $MarkerWritten 0
  ${If} $Scope == "machine"
  ${OrIf} $UserDir == ""
    StrCpy $R4 $MachineDir
    StrCpy $R2 "machine"
    Call RemoveOtherCopy
  ${EndIf}
  StrCpy $R4 $UserDir
  StrCpy $R2 "user"
  Call RemoveOtherCopy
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

; Ends the run after file $R1 would not move: exit code 7 when it is read-only ($Denied), else 2
; (in use).
Function un.FailOnFile
  ${If} $Denied == 1
    StrCpy $R0 "$(FileReadOnly)"
    !insertmacro FAIL_WITH ${EXIT_WRITE_FAILED}
  ${EndIf}
  StrCpy $R0 "$(FileNotMoved)"
  !insertmacro FAIL_WITH ${EXIT_IN_USE}
FunctionEnd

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

  Call un.HoldSetupMutex
  Call un.ReadRights
  Call un.ReadInstallations
  ${DoWhile} $INSTDIR != ""
    StrCpy $0 $INSTDIR "" -1
    ${If} $0 != "\"
      ${Break}
    ${EndIf}
    StrCpy $INSTDIR $INSTDIR -1
  ${Loop}
  ; The scope is the registration's whose folder this is; the uninstaller of a copy of the
  ; folder (a backup, a folder moved by hand) removes that copy and no registration, as none
  ; names it ("none").
  ${If} $INSTDIR == $MachineDir
    StrCpy $Scope "machine"
  ${ElseIf} $INSTDIR == $UserDir
    StrCpy $Scope "user"
  ${Else}
    StrCpy $Scope "none"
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
    Call un.FailOnFile
  ${EndIf}
  ; What an install cut short left in the installer's own folders.
  StrCpy $R4 "$INSTDIR\${NEXT_DIR}"
  Call un.RemoveFolder
  StrCpy $R4 "$INSTDIR\${BACKUP_DIR}"
  Call un.RemoveFolder
  ${If} $Scope == "machine"
    Delete "${SHORTCUT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${ElseIf} $Scope == "user"
    Delete "${SHORTCUT}"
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
