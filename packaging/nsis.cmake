# Read by cpack for each run (CPACK_PROJECT_CONFIG_FILE): the installer of
# one program, chosen with -D BV_NSIS_PROGRAM=server|client, holding only
# that program's component.
if(NOT BV_NSIS_PROGRAM MATCHES "^(server|client)$")
  message(FATAL_ERROR "cpack -G NSIS needs -D BV_NSIS_PROGRAM=server or client")
endif()
if(BV_NSIS_PROGRAM STREQUAL "server")
  set(exe BellVoiceServer)
  set(title "BellVoice—服务端")
  set(folder "BellVoice Server")
else()
  set(exe BellVoiceClient)
  set(title "BellVoice")
  set(folder "BellVoice Client")
endif()

set(CPACK_COMPONENTS_ALL ${BV_NSIS_PROGRAM})
set(CPACK_NSIS_MUI_ICON "${CPACK_BV_ICON_DIR}/${exe}.ico")
set(CPACK_NSIS_MUI_UNIICON "${CPACK_BV_ICON_DIR}/${exe}.ico")
set(CPACK_PACKAGE_FILE_NAME "bellvoice-${BV_NSIS_PROGRAM}-${CPACK_PACKAGE_VERSION}-win64")
# A 64-bit installer (the programs are), with Unicode texts: Chinese names
# in the installer, the Start menu and the list of programs.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS "-XTarget\\ amd64-unicode")
set(CPACK_NSIS_PACKAGE_NAME "${title}")
set(CPACK_NSIS_DISPLAY_NAME "${title}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${folder}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${folder}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_PACKAGE_EXECUTABLES "${exe};${title}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${exe}.exe")
set(CPACK_NSIS_MUI_FINISHPAGE_RUN "${exe}.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The one component is all there is: nothing to choose.
set(CPACK_COMPONENT_SERVER_REQUIRED ON)
set(CPACK_COMPONENT_CLIENT_REQUIRED ON)
set(CPACK_COMPONENT_SERVER_DISPLAY_NAME "${title}")
set(CPACK_COMPONENT_CLIENT_DISPLAY_NAME "${title}")

if(BV_NSIS_PROGRAM STREQUAL "server")
  # The customer machines reach the desk on the port of its SetUp.ini,
  # which the cafe may change: the rule lets the program in on TCP
  # whatever port it listens on. Wine and old systems without netsh's
  # firewall go on without it.
  set(rule "name=\"BellVoiceServer\"")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  nsExec::Exec 'netsh advfirewall firewall delete rule ${rule}'
  nsExec::Exec 'netsh advfirewall firewall add rule ${rule} dir=in action=allow protocol=TCP program=\"$INSTDIR\\BellVoiceServer.exe\" enable=yes'")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  nsExec::Exec 'netsh advfirewall firewall delete rule ${rule}'")
endif()
