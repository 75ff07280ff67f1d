; kavu's installer: for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\kavu, with a Start menu folder, an optional start with Windows and an
; entry in Settings > Apps. scripts/pack-installer.sh compiles it with makensis from the folder the
; release zip is packed from, so that both carry the same files. It expects these defines:
;   KAVU_VERSION    the project's version (1.0.0)
;   KAVU_PLATFORM   win64 (a 64-bit installer) or win32
;   KAVU_FILES      the folder with kavu.exe, kavu-probe.exe, kavu-send.exe, README.txt, LICENSE.txt
;   KAVU_ICON       kavu's icon
;   KAVU_COPYRIGHT  the copyright line of the licence
;   KAVU_OUTFILE    the installer to write
;
; Command line, besides NSIS's own /S (silent) and /D=FOLDER (where to install):
;   /AUTOSTART=1 or /AUTOSTART=0   start kavu when Windows starts, or not. Without it the choice
;                                  is the one an installed kavu has (off for a first install).
; The uninstaller takes /S too; silent, it keeps kavu's settings.

Unicode true
!if "${KAVU_PLATFORM}" == "win64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define kUninstallKey "Software\Microsoft\Windows\CurrentVersion\Uninstall\kavu"
!define kRunKey "Software\Microsoft\Windows\CurrentVersion\Run"
; Where Task Manager keeps a start that the user switched off there.
!define kStartupApprovedKey "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define kSettingsKey "Software\KAVU"
!define kPublisher "the kavu authors"
; kavu's main window; the class tells it from other programs with the same caption.
!define kWindowClass "KavuMainWindow"
!define kWindowCaption "MORLIX ICOM PTT V3"
!define kHostMessage "MORLIXFUNC"
!define kExitCommand 1
!define kProgramsFolder "$SMPROGRAMS\kavu"

Name "kavu"
Caption "kavu ${KAVU_VERSION} Setup"
OutFile "${KAVU_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\kavu"
; An upgrade goes where the installed kavu is.
InstallDirRegKey HKCU "${kUninstallKey}" "InstallLocation"
BrandingText "kavu ${KAVU_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${KAVU_VERSION}.0"
VIFileVersion "${KAVU_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "kavu"
VIAddVersionKey /LANG=1033 "CompanyName" "${kPublisher}"
VIAddVersionKey /LANG=1033 "FileDescription" "kavu ${KAVU_VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${KAVU_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${KAVU_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${KAVU_COPYRIGHT}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "kavu-${KAVU_VERSION}-setup-${KAVU_PLATFORM}.exe"

!define MUI_ICON "${KAVU_ICON}"
!define MUI_UNICON "${KAVU_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

; The licence asks nothing of the user: the page says so and goes on with Next.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which kavu is given to you."
!define MUI_LICENSEPAGE_TEXT_TOP "kavu is free software under the MIT licence:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy, change and pass on kavu as the licence says. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${KAVU_FILES}/LICENSE.txt"
!define MUI_COMPONENTSPAGE_TEXT_TOP "kavu, its two tools, the guide and the Start menu folder are always installed. kavu can also start by itself each time you sign in to Windows."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "kavu is installed. Its Start menu folder holds kavu, Find my radio (kavu-probe) and the kavu guide.$\r$\n$\r$\nClick Finish to close Setup."
!define MUI_FINISHPAGE_RUN "$INSTDIR\kavu.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start kavu now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartKavu
; The page's second box finds the radio; the guide has a box of its own below it (FinishShow).
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Find my radio now"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION FindMyRadio
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FinishLeave
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var closedKavu  ; 1 when setup closed a running kavu, which it then starts again
Var showGuide   ; the Finish page's "Show the guide" box

; --- A running kavu and programs in use ----------------------------------------------------------
; Both the installer and the uninstaller need these, under names of their own.
!macro KavuRunningFunctions un purpose
  ; Closes every kavu window of this session through the host's exit command, after asking; kavu
  ; switches the radio to receive as it closes. Leaves $closedKavu 1 when it closed one. Ends
  ; setup when the user chooses not to close kavu.
  Function ${un}CloseRunningKavu
    StrCpy $closedKavu 0
    FindWindow $0 "${kWindowClass}" "${kWindowCaption}"
    ${If} $0 = 0
      Return
    ${EndIf}
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION \
      "kavu is running and must close so that its files can be ${purpose}. kavu switches the radio to receive as it closes.$\n$\nClick OK to close kavu now, or Cancel to stop." \
      /SD IDOK IDOK close
    Quit
  close:
    System::Call 'user32::RegisterWindowMessageW(w "${kHostMessage}") i .r1'
    StrCpy $closedKavu 1
    ${Do}
      ; The exit command goes to each window found until none is left; a kavu that does not
      ; close within the time allowed is left to the user.
      StrCpy $2 0
      ${Do}
        FindWindow $0 "${kWindowClass}" "${kWindowCaption}"
        ${If} $0 = 0
          ${ExitDo}
        ${EndIf}
        ${If} $2 = 0
          SendMessage $0 $1 ${kExitCommand} 0 /TIMEOUT=2000
        ${EndIf}
        IntOp $2 $2 + 1
        ${If} $2 > 50
          ${ExitDo}
        ${EndIf}
        Sleep 200
      ${Loop}
      ${If} $0 = 0
        ${ExitDo}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONSTOP \
        "kavu did not close. Close its window ($\"${kWindowCaption}$\") yourself, then click Retry." \
        /SD IDCANCEL IDRETRY +2
      Quit
    ${Loop}
  FunctionEnd

  ; Waits until no installed program is in use (a program that runs cannot be replaced or
  ; removed), asking the user to close the one that is. A kavu that has just closed its window
  ; may take a moment to end, so each program gets a few seconds before the question.
  Function ${un}WaitForProgramsToEnd
    ${ForEach} $3 0 2 + 1
      ${Select} $3
        ${Case} 0
          StrCpy $4 "kavu.exe"
        ${Case} 1
          StrCpy $4 "kavu-probe.exe"
        ${Default}
          StrCpy $4 "kavu-send.exe"
      ${EndSelect}
      StrCpy $2 0
      ${DoWhile} ${FileExists} "$INSTDIR\$4"
        ClearErrors
        FileOpen $0 "$INSTDIR\$4" a
        ${IfNot} ${Errors}
          FileClose $0
          ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
        ${If} $2 > 50
          MessageBox MB_RETRYCANCEL|MB_ICONSTOP \
            "$4 is in use, so setup cannot replace or remove it. Close it, then click Retry." \
            /SD IDCANCEL IDRETRY +2
          Quit
          StrCpy $2 0
        ${EndIf}
        Sleep 200
      ${Loop}
    ${Next}
  FunctionEnd
!macroend
!insertmacro KavuRunningFunctions "" "replaced"
!insertmacro KavuRunningFunctions "un." "removed"

; --- Install -------------------------------------------------------------------------------------
Section "kavu (program, tools, guide, Start menu)" SecKavu
  SectionIn RO
  Call CloseRunningKavu
  Call WaitForProgramsToEnd

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${KAVU_FILES}/kavu.exe"
  File "${KAVU_FILES}/kavu-probe.exe"
  File "${KAVU_FILES}/kavu-send.exe"
  File "${KAVU_FILES}/README.txt"
  File "${KAVU_FILES}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts start in the program's folder.
  CreateDirectory "${kProgramsFolder}"
  CreateShortCut "${kProgramsFolder}\kavu.lnk" "$INSTDIR\kavu.exe" "" "$INSTDIR\kavu.exe" 0 \
    SW_SHOWNORMAL "" "Keys the radio for the digital-mode program"
  ; --save: it asks whether to use the radio found, stores it, and moves or starts kavu onto it.
  CreateShortCut "${kProgramsFolder}\Find my radio (kavu-probe).lnk" "$INSTDIR\kavu-probe.exe" "--save" \
    "$INSTDIR\kavu-probe.exe" 0 SW_SHOWNORMAL "" "Finds the radio's COM port, CI-V baud rate and address"
  CreateShortCut "${kProgramsFolder}\kavu guide.lnk" "$INSTDIR\README.txt" "" "" 0 SW_SHOWNORMAL \
    "" "How to set up and use kavu"
SectionEnd

; A Run entry of the user's: Windows starts it at sign-in, Task Manager and Settings > Apps >
; Startup list it under kavu's name and let the user switch it off there, and no folder the user
; tidies can lose it.
Section /o "Start kavu when Windows starts" SecAutostart
SectionEnd

Section "-Register"
  ${If} ${SectionIsSelected} ${SecAutostart}
    WriteRegStr HKCU "${kRunKey}" "kavu" '"$INSTDIR\kavu.exe"'
    ; Chosen here again, so a start switched off in Task Manager is on again.
    DeleteRegValue HKCU "${kStartupApprovedKey}" "kavu"
  ${Else}
    DeleteRegValue HKCU "${kRunKey}" "kavu"
  ${EndIf}

  WriteRegStr HKCU "${kUninstallKey}" "DisplayName" "kavu"
  WriteRegStr HKCU "${kUninstallKey}" "DisplayVersion" "${KAVU_VERSION}"
  WriteRegStr HKCU "${kUninstallKey}" "Publisher" "${kPublisher}"
  WriteRegStr HKCU "${kUninstallKey}" "DisplayIcon" "$INSTDIR\kavu.exe,0"
  WriteRegStr HKCU "${kUninstallKey}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${kUninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${kUninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${kUninstallKey}" "NoModify" 1
  WriteRegDWORD HKCU "${kUninstallKey}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${kUninstallKey}" "EstimatedSize" $0
SectionEnd

Function .onInit
  ; The choice an installed kavu has, unless the command line makes one.
  ReadRegStr $0 HKCU "${kRunKey}" "kavu"
  ${If} $0 != ""
    !insertmacro SelectSection ${SecAutostart}
  ${EndIf}
  ${GetOptions} $CMDLINE "/AUTOSTART=" $0
  ${If} $0 == "1"
    !insertmacro SelectSection ${SecAutostart}
  ${ElseIf} $0 == "0"
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

; --- The Finish page ------------------------------------------------------------------------------
; "Find my radio now" is ticked for a first install: kavu has no port stored yet. kavu-probe runs in
; a console of its own, asks whether to use the radio it finds, stores it and moves kavu onto it.
Function FinishShow
  ReadRegStr $0 HKCU "${kSettingsKey}\Com" "ComPort"
  ${If} $0 == ""
    SendMessage $mui.FinishPage.ShowReadme ${BM_SETCHECK} ${BST_CHECKED} 0
  ${Else}
    SendMessage $mui.FinishPage.ShowReadme ${BM_SETCHECK} ${BST_UNCHECKED} 0
  ${EndIf}
  ${NSD_CreateCheckbox} 120u 112u 195u 10u "Show the guide"
  Pop $showGuide
  SetCtlColors $showGuide "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
FunctionEnd

Function FinishLeave
  ${NSD_GetState} $showGuide $0
  ${If} $0 == ${BST_CHECKED}
    ExecShell open "$INSTDIR\README.txt"
  ${EndIf}
FunctionEnd

; kavu first, and its window awaited, so that kavu-probe finds a kavu to move onto the radio
; rather than one that opens its port in the middle of the search.
Function StartKavu
  Exec '"$INSTDIR\kavu.exe"'
  ${ForEach} $1 1 50 + 1
    FindWindow $0 "${kWindowClass}" "${kWindowCaption}"
    ${If} $0 <> 0
      ${ExitFor}
    ${EndIf}
    Sleep 200
  ${Next}
FunctionEnd

; As the shell starts a console program, in a console of its own (NSIS's Exec gives it none under
; Wine).
Function FindMyRadio
  ExecShell "open" "$INSTDIR\kavu-probe.exe" "--save"
FunctionEnd

; A kavu that setup closed runs again; in a silent install there is no finish page to offer it.
Function .onInstSuccess
  ${If} ${Silent}
  ${AndIf} $closedKavu = 1
    Exec '"$INSTDIR\kavu.exe"'
  ${EndIf}
FunctionEnd

; --- Uninstall -----------------------------------------------------------------------------------
Section "Uninstall"
  Call un.CloseRunningKavu
  Call un.WaitForProgramsToEnd

  Delete "$INSTDIR\kavu.exe"
  Delete "$INSTDIR\kavu-probe.exe"
  Delete "$INSTDIR\kavu-send.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the user put there stays.
  RMDir "$INSTDIR"

  Delete "${kProgramsFolder}\kavu.lnk"
  Delete "${kProgramsFolder}\Find my radio (kavu-probe).lnk"
  Delete "${kProgramsFolder}\kavu guide.lnk"
  RMDir "${kProgramsFolder}"

  DeleteRegValue HKCU "${kRunKey}" "kavu"
  DeleteRegValue HKCU "${kStartupApprovedKey}" "kavu"
  DeleteRegKey HKCU "${kUninstallKey}"

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Remove kavu's settings as well (COM port, line settings, radio address and window options, under HKEY_CURRENT_USER\${kSettingsKey})?$\n$\nClick No to keep them for a later installation." \
    /SD IDNO IDNO keep
  DeleteRegKey HKCU "${kSettingsKey}"
keep:
SectionEnd
