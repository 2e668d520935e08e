# Installing the two programs like any desktop application, and the two
# Debian packages made from one build.
#
#   cmake --install build --prefix /usr         (or DESTDIR=... for a staging tree)
#   cmake --build build && cd build && cpack -G DEB   -> build/packages/*.deb
#
# Each program is an install COMPONENT ("server", "client") and each
# component is one package. Only what a user runs is installed: the two
# programs and their files; the static libraries, tests, benchmarks and the
# documentation tools have no install rule. Icons, desktop entries and
# metadata share one reverse-DNS id per program (net.bellvoice.Server,
# net.bellvoice.Client). The PNG icons are rendered from the programs' own
# SVG icons at build time, so the tree keeps each picture once.
if(NOT BV_BUILD_GUI)
  return()
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
  return()
endif()

include(GNUInstallDirs)

set(BV_PKG_SRC ${PROJECT_SOURCE_DIR}/packaging)
set(BV_PKG_OUT ${PROJECT_BINARY_DIR}/packaging)
set(BV_ICON_SIZES 16 24 32 48 64 128 256)
# The staging tree and the packages get 0755 folders whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# <out> = gzip -9n <in>: no name or time stamp inside, so the same text
# always gives the same bytes (lintian asks for that in a package).
function(bv_gzip in out)
  get_filename_component(name ${out} NAME_WLE)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${in} ${BV_PKG_OUT}/${name}
    COMMAND gzip -9nf ${BV_PKG_OUT}/${name}
    DEPENDS ${in}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

file(MAKE_DIRECTORY ${BV_PKG_OUT})
bv_gzip(${BV_PKG_SRC}/changelog ${BV_PKG_OUT}/changelog.gz)

# bv_package_program(<component> <package> <program target> <id> <icon.svg>)
function(bv_package_program component package program id svg)
  set(pngs)
  set(args)
  foreach(size ${BV_ICON_SIZES})
    set(png ${BV_PKG_OUT}/icons/${size}x${size}/apps/${id}.png)
    list(APPEND pngs ${png})
    list(APPEND args ${png} ${size}x${size})
  endforeach()
  add_custom_command(OUTPUT ${pngs}
    COMMAND ${BV_SVG_TO_PNG_COMMAND} ${svg} ${args}
    DEPENDS ${BV_SVG_TO_PNG_COMMAND} ${svg}
    COMMENT "Rendering the icons of ${id}"
    VERBATIM)
  bv_gzip(${BV_PKG_SRC}/${program}.1 ${BV_PKG_OUT}/${program}.1.gz)
  add_custom_target(bv_${component}_package_files ALL
    DEPENDS ${pngs} ${BV_PKG_OUT}/${program}.1.gz ${BV_PKG_OUT}/changelog.gz)

  set(share ${CMAKE_INSTALL_DATADIR})
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${BV_PKG_SRC}/${id}.desktop DESTINATION ${share}/applications COMPONENT ${component})
  install(FILES ${BV_PKG_SRC}/${id}.metainfo.xml DESTINATION ${share}/metainfo COMPONENT ${component})
  install(FILES ${svg} RENAME ${id}.svg
    DESTINATION ${share}/icons/hicolor/scalable/apps COMPONENT ${component})
  foreach(size ${BV_ICON_SIZES})
    install(FILES ${BV_PKG_OUT}/icons/${size}x${size}/apps/${id}.png
      DESTINATION ${share}/icons/hicolor/${size}x${size}/apps COMPONENT ${component})
  endforeach()
  install(FILES ${BV_PKG_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${BV_PKG_SRC}/copyright ${BV_PKG_OUT}/changelog.gz
    DESTINATION ${doc} COMPONENT ${component})
endfunction()

# The tray icon is the server's face (the bell on the desk); main.svg is the
# picture of its main page button.
bv_package_program(server bellvoice-server BellVoiceServer net.bellvoice.Server
  ${PROJECT_SOURCE_DIR}/server/app/icons/tray.svg)
bv_package_program(client bellvoice-client BellVoiceClient net.bellvoice.Client
  ${PROJECT_SOURCE_DIR}/client/app/icons/bell.svg)

# The built-in clips stay compiled into the server too; the installed copies
# are the files a cafe looks at and replaces through <home>/Voice/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/voice/clips/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bellvoice/voice COMPONENT server
  FILES_MATCHING PATTERN "*.wav")
# An example of the cafe-wide /etc/bellvoice/Setup.ini; the cafe writes its
# own (or none: the client then finds the desk on the LAN).
install(FILES ${BV_PKG_SRC}/Setup.ini.example RENAME Setup.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bellvoice-client/examples COMPONENT client)
# The client starts at every log-on of every user: an XDG autostart entry
# under the same name as the menu's, so that a user's own
# ~/.config/autostart/net.bellvoice.Client.desktop (Hidden=true) turns it
# off. Where session managers look for it whatever the prefix; the one file
# the packages put under /etc, a conffile, so a cafe that edits or removes
# it keeps its choice across upgrades.
set(BV_AUTOSTART_DIR /etc/xdg/autostart CACHE PATH "Folder of the client's log-on autostart entry")
install(FILES ${BV_PKG_SRC}/net.bellvoice.Client.autostart.desktop RENAME net.bellvoice.Client.desktop
  DESTINATION ${BV_AUTOSTART_DIR} COMPONENT client)
file(MAKE_DIRECTORY ${BV_PKG_OUT}/client-control)
file(WRITE ${BV_PKG_OUT}/client-control/conffiles "${BV_AUTOSTART_DIR}/net.bellvoice.Client.desktop\n")

# ---- Debian packages ------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bellvoice)
set(CPACK_PACKAGE_VENDOR "BellVoice developers")
set(CPACK_PACKAGE_CONTACT "BellVoice developers <developers@bellvoice.net>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL server client)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE bellvoice)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The platform plugins (xcb, wayland) are only recommended by Qt's GUI
# library, and a window program cannot start without them. Qt's own
# translations make its dialogs and standard buttons Chinese (the programs
# load qtbase_zh_CN.qm from Qt's translations folder).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# Every text the programs show is Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME bellvoice-server)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME bellvoice-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${BV_PKG_OUT}/client-control/conffiles)
# First line: the synopsis; the rest: the extended description.
set(CPACK_DEBIAN_SERVER_DESCRIPTION "internet cafe voice-call server for the front desk
BellVoice is the voice-call and ordering system of an internet cafe. This
package holds BellVoiceServer, the program of the front desk: it keeps the
list of customer machines on line, announces every call aloud from recorded
voice clips (installed in /usr/share/bellvoice/voice), shows it in a pop-up
notice and records calls and goods orders in its SQLite database.

The desk also pages staff by voice, announces free machines, plays timed
announcements and background music, broadcasts text to every machine and
exports its histories to spreadsheets.

The customer machines run bellvoice-client.")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "internet cafe voice-call client for the customer machines
BellVoice is the voice-call and ordering system of an internet cafe. This
package holds BellVoiceClient, the program of every customer machine: it
calls the network administrator or a waiter, sends text calls and orders
goods from the cafe's catalogue, and shows the cafe's name, a scrolling
notice and the front desk's broadcasts.

The client starts at every log-on (an entry in /etc/xdg/autostart). It
finds the desk through Setup.ini: one file deployed as
/etc/bellvoice/Setup.ini points all the cafe's machines at it (an example is
in /usr/share/doc/bellvoice-client/examples). Without any Setup.ini it asks
the LAN, and takes the desk if exactly one answers.

The front desk runs bellvoice-server.")

include(CPack)
