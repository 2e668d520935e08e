; The client's installer beyond CPack's template (packaging/nsis.cmake
; includes this for the client only; it defines BV_UNINSTALL_KEY):
;
; - The desk's address, written into Setup.ini in the program's folder, the
;   file the client reads: /SERVER=host or /SERVER=host:port on the command
;   line (host: an IPv4 address or a computer name; port 9000 when left
;   out), or typed on the page "服务台地址", which shows the command line's
;   value or the Setup.ini already there. Empty: no file is written and the
;   client finds the desk on the LAN. A bad address or port is refused with
;   a message on the page; a silent install given one writes nothing and
;   ends with exit code 2.
; - The start at every log-on of every user (the machine's Run key), on
;   unless /NOAUTOSTART is given or the box on the page is unticked. The
;   uninstaller removes it, and Setup.ini.
; - An earlier installation is removed here, once the address has passed,
;   rather than by the template before anything could be checked; its
;   Setup.ini is kept.

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define BV_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define BV_RUN_VALUE "BellVoiceClient"
!define BV_DEFAULT_PORT "9000"
!define BV_HOST_CHARS "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-."
!define BV_DIGITS "0123456789"

Var BvRead       ; 1 once the command line has been read
Var BvGiven      ; 1 when /SERVER= was on it
Var BvServer     ; the address as given or typed
Var BvAutoStart  ; 1 or 0
Var BvHost       ; checked host, "" for no file
Var BvPort       ; checked port
Var BvError      ; why the address is refused, "" when it passed
Var BvEdit
Var BvBox

; Push text, push set; pops both and pushes 1 when every character of the
; text is one of the set's (case counts), else 0. Empty text gives 1.
Function BvOnlyOf
  Exch $R1
  Exch
  Exch $R0
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R6 1
  StrCpy $R2 0
  text:
    StrCpy $R3 $R0 1 $R2
    StrCmp $R3 "" done
    StrCpy $R4 0
    set:
      StrCpy $R5 $R1 1 $R4
      StrCmp $R5 "" miss
      StrCmpS $R5 $R3 next
      IntOp $R4 $R4 + 1
      Goto set
    next:
    IntOp $R2 $R2 + 1
    Goto text
  miss:
    StrCpy $R6 0
  done:
  StrCpy $R0 $R6
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

!macro BvOnlyOf Result Text Set
  Push `${Text}`
  Push `${Set}`
  Call BvOnlyOf
  Pop ${Result}
!macroend

; Push text; pops it and pushes 1 when it is a whole number from 0 to the
; limit written in decimal digits without a leading zero (at most the
; limit's number of digits), else 0.
!macro BvNumberUpTo Result Text Limit Digits
  !insertmacro BvOnlyOf ${Result} `${Text}` "${BV_DIGITS}"
  StrLen $R9 `${Text}`
  ${If} `${Text}` == ""
  ${OrIf} $R9 > ${Digits}
    StrCpy ${Result} 0
  ${ElseIf} ${Result} == 1
    StrCpy $R9 `${Text}` 1
    ${If} $R9 == "0"
    ${AndIf} `${Text}` != "0"
      StrCpy ${Result} 0
    ${ElseIf} `${Text}` > ${Limit}
      StrCpy ${Result} 0
    ${EndIf}
  ${EndIf}
!macroend

; $BvServer -> $BvHost, $BvPort, or $BvError. Blanks around are dropped.
Function BvCheckServer
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $R9
  StrCpy $BvError ""
  StrCpy $BvHost ""
  StrCpy $BvPort ${BV_DEFAULT_PORT}
  ; trim blanks
  ${Do}
    StrCpy $0 $BvServer 1
    ${If} $0 == " "
      StrCpy $BvServer $BvServer "" 1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $0 $BvServer 1 -1
    ${If} $0 == " "
      StrCpy $BvServer $BvServer -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $BvServer == ""
    Goto done
  ${EndIf}
  ; host before the first colon, port after it
  StrCpy $0 0
  StrCpy $1 $BvServer
  StrCpy $2 ""
  ${Do}
    StrCpy $3 $BvServer 1 $0
    ${If} $3 == ""
      ${Break}
    ${ElseIf} $3 == ":"
      StrCpy $1 $BvServer $0
      IntOp $0 $0 + 1
      StrCpy $2 $BvServer "" $0
      ${If} $2 == ""
        StrCpy $2 "(空)"
      ${EndIf}
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  ${If} $2 != ""
    !insertmacro BvNumberUpTo $3 $2 65535 5
    ${If} $3 != 1
    ${OrIf} $2 == "0"
      StrCpy $BvError "服务器端口无效：$2$\r$\n端口必须是 1 到 65535 之间的整数，例如 192.168.1.10:9000。"
      Goto done
    ${EndIf}
    StrCpy $BvPort $2
  ${EndIf}
  StrCpy $BvError "服务器地址无效：$1$\r$\n请填写服务台电脑的 IPv4 地址（如 192.168.1.10：四段，每段 0 到 255，第一段 1 到 223，不以 0 开头）或计算机名（字母、数字、连字符和点），可在冒号后加端口。"
  StrLen $0 $1
  ${If} $0 = 0
  ${OrIf} $0 > 253
    Goto done
  ${EndIf}
  !insertmacro BvOnlyOf $3 $1 "${BV_HOST_CHARS}"
  ${If} $3 != 1
    Goto done
  ${EndIf}
  ; dot-separated parts: none empty, none longer than 63, none starting
  ; or ending with a hyphen; digits only everywhere makes it an address of
  ; exactly four parts from 0 to 255
  !insertmacro BvOnlyOf $4 $1 "${BV_DIGITS}."
  StrCpy $0 0      ; start of the part
  StrCpy $2 0      ; parts
  ${Do}
    ; $3: the part from $0 to the next dot
    StrCpy $3 ""
    ${Do}
      StrCpy $R9 $1 1 $0
      ${If} $R9 == ""
      ${OrIf} $R9 == "."
        ${Break}
      ${EndIf}
      StrCpy $3 "$3$R9"
      IntOp $0 $0 + 1
    ${Loop}
    IntOp $2 $2 + 1
    StrLen $R9 $3
    ${If} $R9 = 0
    ${OrIf} $R9 > 63
      Goto done
    ${EndIf}
    StrCpy $R9 $3 1
    ${If} $R9 == "-"
      Goto done
    ${EndIf}
    StrCpy $R9 $3 1 -1
    ${If} $R9 == "-"
      Goto done
    ${EndIf}
    ${If} $4 == 1
      Push $4
      !insertmacro BvNumberUpTo $4 $3 255 3
      ${If} $4 != 1
        Pop $4
        Goto done
      ${EndIf}
      Pop $4
      ; the first part names a network of machines: 1 to 223
      ${If} $2 = 1
        ${If} $3 = 0
        ${OrIf} $3 > 223
          Goto done
        ${EndIf}
      ${EndIf}
    ${EndIf}
    StrCpy $R9 $1 1 $0
    ${If} $R9 == ""
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1   ; past the dot
  ${Loop}
  ${If} $4 == 1
  ${AndIf} $2 != 4
    Goto done
  ${EndIf}
  StrCpy $BvError ""
  StrCpy $BvHost $1
  done:
  Pop $R9
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function BvReadCommandLine
  ${If} $BvRead == 1
    Return
  ${EndIf}
  StrCpy $BvRead 1
  Push $0
  Push $1
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SERVER=" $1
  ${IfNot} ${Errors}
    StrCpy $BvGiven 1
    StrCpy $BvServer $1
  ${EndIf}
  StrCpy $BvAutoStart 1
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    StrCpy $BvAutoStart 0
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The page "服务台地址": the address and the log-on start.
Function BvServerPage
  Call BvReadCommandLine
  ${If} $BvGiven != 1
  ${AndIf} $BvServer == ""
    ReadINIStr $0 "$INSTDIR\Setup.ini" "Server" "IP"
    ReadINIStr $1 "$INSTDIR\Setup.ini" "Server" "Port"
    StrCpy $BvServer $0
    ${If} $0 != ""
    ${AndIf} $1 != ""
    ${AndIf} $1 != ${BV_DEFAULT_PORT}
      StrCpy $BvServer "$0:$1"
    ${EndIf}
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "服务台地址" "客户端连接的服务台（运行 BellVoiceServer 的电脑）"
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 40u "服务台电脑的 IP 地址或计算机名，可在冒号后加端口（默认 9000），例如 192.168.1.10 或 192.168.1.10:9000。服务台的状态栏上显示这个地址。$\r$\n$\r$\n留空则不写设置文件，客户端启动时在局域网中自动查找服务台。"
  Pop $0
  ${NSD_CreateText} 0 46u 60% 13u "$BvServer"
  Pop $BvEdit
  ${NSD_CreateCheckbox} 0 70u 100% 12u "每次登录 Windows 时自动启动客户端（所有用户）"
  Pop $BvBox
  ${If} $BvAutoStart != 0
    ${NSD_Check} $BvBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function BvServerPageLeave
  ${NSD_GetText} $BvEdit $BvServer
  ${NSD_GetState} $BvBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $BvAutoStart 1
  ${Else}
    StrCpy $BvAutoStart 0
  ${EndIf}
  Call BvCheckServer
  ${If} $BvError != ""
    MessageBox MB_OK|MB_ICONSTOP "$BvError"
    Abort
  ${EndIf}
FunctionEnd

; First of all sections, before any file is written: the address is
; checked (a silent install given a bad one ends here, having written
; nothing), then an earlier installation goes, its Setup.ini kept aside.
Section "-BvCheckServer"
  Call BvReadCommandLine
  Call BvCheckServer
  ${If} $BvError != ""
    MessageBox MB_OK|MB_ICONSTOP "$BvError" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  InitPluginsDir
  ReadRegStr $0 HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\${BV_UNINSTALL_KEY}" "UninstallString"
  StrCpy $1 $INSTDIR
  ${If} $0 != ""
    ; "<folder>\Uninstall.exe", quoted or not
    StrCpy $2 $0 1
    ${If} $2 == '"'
      StrCpy $0 $0 "" 1
    ${EndIf}
    StrCpy $2 $0 1 -1
    ${If} $2 == '"'
      StrCpy $0 $0 -1
    ${EndIf}
    ${GetParent} $0 $1
  ${EndIf}
  IfFileExists "$1\Setup.ini" 0 +2
    CopyFiles /SILENT "$1\Setup.ini" "$PLUGINSDIR\Setup.ini"
  ${If} $0 != ""
    ExecWait '"$0" /S _?=$1'
    Delete $0
    RMDir $1
  ${EndIf}
SectionEnd

; After the files: Setup.ini and the log-on start.
Function BvFinish
  IfFileExists "$PLUGINSDIR\Setup.ini" 0 +2
    CopyFiles /SILENT "$PLUGINSDIR\Setup.ini" "$INSTDIR\Setup.ini"
  ${If} $BvHost != ""
    WriteINIStr "$INSTDIR\Setup.ini" "Server" "IP" "$BvHost"
    WriteINIStr "$INSTDIR\Setup.ini" "Server" "Port" "$BvPort"
  ${EndIf}
  ${If} $BvAutoStart == 1
    WriteRegStr HKLM "${BV_RUN_KEY}" "${BV_RUN_VALUE}" '"$INSTDIR\BellVoiceClient.exe"'
  ${Else}
    DeleteRegValue HKLM "${BV_RUN_KEY}" "${BV_RUN_VALUE}"
  ${EndIf}
FunctionEnd
