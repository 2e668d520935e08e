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
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)   # the client's: below
# The one component is all there is: nothing to choose.
set(CPACK_COMPONENT_SERVER_REQUIRED ON)
set(CPACK_COMPONENT_CLIENT_REQUIRED ON)
set(CPACK_COMPONENT_SERVER_DISPLAY_NAME "${title}")
set(CPACK_COMPONENT_CLIENT_DISPLAY_NAME "${title}")

if(BV_NSIS_PROGRAM STREQUAL "server")
  # The customer machines reach the desk on the port of its SetUp.ini,
  # which the cafe may change, and machines without a Setup.ini ask for it
  # over UDP on the same port: the rules let the program in on TCP and UDP
  # whatever port it listens on (one name for both, which one delete
  # removes). Wine and old systems without netsh's firewall go on without
  # them.
  set(rule "name=\"BellVoiceServer\"")
  set(allow "dir=in action=allow program=\"$INSTDIR\\BellVoiceServer.exe\" enable=yes")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  nsExec::Exec 'netsh advfirewall firewall delete rule ${rule}'
  nsExec::Exec 'netsh advfirewall firewall add rule ${rule} protocol=TCP ${allow}'
  nsExec::Exec 'netsh advfirewall firewall add rule ${rule} protocol=UDP ${allow}'")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  nsExec::Exec 'netsh advfirewall firewall delete rule ${rule}'")
else()
  # The desk's address into Setup.ini (/SERVER=, or the page "服务台地址",
  # which takes the place of the components page: there is one component
  # and nothing to choose) and the start at every log-on; see
  # nsis_client.nsh. An earlier installation is removed there, once the
  # address has passed, not by the template before anything is checked.
  # (The page's place is the one hook of the template among the pages and
  # before the sections, so the script comes in there too.)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
  set(CPACK_NSIS_PAGE_COMPONENTS "Page custom BvServerPage BvServerPageLeave
  !define BV_UNINSTALL_KEY \"${folder}\"
  !include \"${CMAKE_CURRENT_LIST_DIR}/nsis_client.nsh\"")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  Call BvFinish")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegValue HKLM \"Software\\Microsoft\\Windows\\CurrentVersion\\Run\" \"BellVoiceClient\"
  Delete \"$INSTDIR\\Setup.ini\"")
endif()
