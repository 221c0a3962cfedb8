; The Windows installer of the updater: makensis -DVERSION=... -DPROGRAMS=<folder
; with the .exe files> -DICON=<.ico> -DOUTFILE=<setup .exe> installer.nsi
; Per user and into the game folder, never Program Files: the updater
; replaces itself there without asking for administrator rights.
; 64-bit like the programs it installs (and Wine here runs 64-bit programs only).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Korvel Updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvelUpdater"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROFILE\Games\Korvel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Korvel"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Korvel"

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

Page directory
Page instfiles
; The game files are removed only when the player ticks them here (or, in
; silent mode, gives /REMOVEGAMEFILES); never otherwise.
UninstPage components
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  ; The working folder of the shortcuts below: the game folder.
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/korvel-updater.exe"
  WriteUninstaller "$INSTDIR\uninstall-korvel-updater.exe"

  CreateDirectory "$SMPROGRAMS\Korvel"
  CreateShortCut "$SMPROGRAMS\Korvel\${PRODUCT}.lnk" "$INSTDIR\korvel-updater.exe"
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\korvel-updater.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Korvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel-updater.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall-korvel-updater.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall-korvel-updater.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Before the updater goes: it removes the files its list records (the game
; it installed), each a plain file of the game folder reached without a link,
; and its own records. Files it did not record, a player's saves among them,
; stay.
Section /o "un.The game files the updater installed" GameFiles
  ExecWait '"$INSTDIR\korvel-updater.exe" --headless --quiet --remove-game-files --game-dir "$INSTDIR"' $0
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "Some game files could not be removed. Close the game and run the uninstaller again, or remove them by hand." /SD IDOK
  ${EndIf}
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEGAMEFILES" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${GameFiles}
  ${EndIf}
FunctionEnd

; What the installer put there, and the folders only if they are empty
; then: the game's files and the updater's records stay unless the player chose
; to remove them above.
Section "un.Korvel Updater"
  SectionIn RO
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\Korvel\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\Korvel"
  Delete "$INSTDIR\korvel-updater.exe"
  Delete "$INSTDIR\uninstall-korvel-updater.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
