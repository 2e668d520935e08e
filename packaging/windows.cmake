# The Windows side of packaging (cross builds with MinGW-w64, see
# tools/windows/build.sh): each program's folder holds the program, the
# DLLs it loads and Qt's plugins, both in the build's bin/ (so the programs
# run where they were built, under Wine for the tests) and in the installed
# folder; one NSIS installer per program.
#
#   cmake --build build-win --target bv_windows_installers
#     -> build-win/bellvoice-server-<version>-win64.exe
#        build-win/bellvoice-client-<version>-win64.exe

# The libraries come from the prefix Qt was found in (tools/windows/build.sh
# builds them all into one), the compiler's own run-time from the compiler.
set(BV_WIN_PREFIX ${QT6_INSTALL_PREFIX})
function(bv_compiler_dll name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    # The posix thread library sits beside the target's other libraries.
    find_file(path ${name} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${name} of the compiler's run-time was not found")
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

set(runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  bv_compiler_dll(${dll} path)
  list(APPEND runtime ${path})
endforeach()
set(qt_common Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6Widgets.dll)
list(TRANSFORM qt_common PREPEND ${BV_WIN_PREFIX}/bin/)
# Qt6PrintSupport: the shift report's printing and PDF (Qt 6 has the Windows
# print engine inside it, no plugin).
set(server_only SDL2.dll SDL2_mixer.dll libsqlite3-0.dll libxlsxwriter.dll libzlib.dll Qt6PrintSupport.dll)
# The phone page: CivetWeb's DLL, its HTTP and WebSocket server (it loads
# only Windows' own DLLs and the thread library installed above).
list(APPEND server_only libcivetweb.dll)
list(TRANSFORM server_only PREPEND ${BV_WIN_PREFIX}/bin/)
set(plugins ${BV_WIN_PREFIX}/${QT6_INSTALL_PLUGINS})
# Plugins by folder: the window system, the native look, and JPEG (and GIF
# where this Qt built it) for the goods pictures the desk loads (the
# server only; PNG and BMP are inside Qt itself).
set(plugins_common platforms/qwindows.dll styles/qwindowsvistastyle.dll)
set(plugins_server imageformats/qjpeg.dll)
if(EXISTS ${plugins}/imageformats/qgif.dll)
  list(APPEND plugins_server imageformats/qgif.dll)
endif()
# For the tests under Wine only: the offscreen platform and Qt Test. Not
# installed.
set(plugins_tests platforms/qoffscreen.dll)
set(dlls_tests)
if(BUILD_TESTING)
  set(dlls_tests ${BV_WIN_PREFIX}/bin/Qt6Test.dll)
endif()

# Into the build's bin/, so that the programs start where they were built.
set(copies)
foreach(f ${runtime} ${qt_common} ${server_only} ${dlls_tests})
  get_filename_component(name ${f} NAME)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${CMAKE_BINARY_DIR}/bin/${name})
endforeach()
foreach(p ${plugins_common} ${plugins_server} ${plugins_tests})
  get_filename_component(dir ${p} DIRECTORY)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plugins}/${p} ${CMAKE_BINARY_DIR}/bin/${dir}/)
endforeach()
# Qt's own Chinese translations (its file, colour and print dialogs and
# standard buttons, common/ui/chineseqttexts.h): the Windows Qt of the
# library cache has none, so the catalogue comes from the build machine's
# Debian package qt6-translations-l10n (a .qm file is the same on every
# system, and Debian's is of the same Qt version) and goes into a
# "translations" folder beside each program, where the programs look first.
find_file(BV_QT_ZH_CATALOGUE qtbase_zh_CN.qm PATHS /usr/share/qt6/translations
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(translations)
if(BV_QT_ZH_CATALOGUE)
  set(translations ${BV_QT_ZH_CATALOGUE})
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/translations
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BV_QT_ZH_CATALOGUE} ${CMAKE_BINARY_DIR}/bin/translations/)
else()
  message(WARNING "qtbase_zh_CN.qm was not found (install the Debian package qt6-translations-l10n): "
    "Qt's own dialogs of the Windows programs will be partly English")
endif()
add_custom_target(bv_windows_runtime ALL ${copies} COMMENT "Placing the DLLs and plugins beside the programs" VERBATIM)

# Each program's file carries its icon (Explorer, the Start menu, the
# taskbar before the window is up), rendered from the picture it shows, and
# the manifest declaring Windows 7 to 11 (packaging/windows.manifest), so
# that the version record it reads is the system's own. A compiler that
# links a default manifest of its own (MinGW's default-manifest.o) keeps it:
# two manifests cannot be linked into one program.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=default-manifest.o
  OUTPUT_VARIABLE bv_default_manifest OUTPUT_STRIP_TRAILING_WHITESPACE)
set(BV_WINDOWS_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows.manifest)
if(IS_ABSOLUTE "${bv_default_manifest}" AND EXISTS "${bv_default_manifest}")
  message(WARNING "${bv_default_manifest} is linked into every program: the programs keep it, "
    "and Windows 8.1 and later report themselves as Windows 8 in the about box")
  set(BV_WINDOWS_MANIFEST)
endif()
# bv_windows_icon(<program target> <icon.svg>)
function(bv_windows_icon program svg)
  set(ico ${PROJECT_BINARY_DIR}/packaging/${program}.ico)
  set(rc ${PROJECT_BINARY_DIR}/packaging/${program}.rc)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${BV_SVG_TO_PNG_COMMAND} ${svg} ${ico} 256x256
    DEPENDS ${BV_SVG_TO_PNG_COMMAND} ${svg}
    COMMENT "Rendering the icon of ${program}.exe"
    VERBATIM)
  add_custom_target(${program}_icon DEPENDS ${ico})
  set(content "1 ICON \"${ico}\"\n")
  if(BV_WINDOWS_MANIFEST)
    # Resource type 24 (RT_MANIFEST), number 1: the program's manifest.
    string(APPEND content "1 24 \"${BV_WINDOWS_MANIFEST}\"\n")
  endif()
  file(GENERATE OUTPUT ${rc} CONTENT "${content}")
  target_sources(${program} PRIVATE ${rc})
  add_dependencies(${program} ${program}_icon)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${program} PROPERTIES OBJECT_DEPENDS "${ico};${BV_WINDOWS_MANIFEST}")
endfunction()
bv_windows_icon(BellVoiceServer ${PROJECT_SOURCE_DIR}/server/app/icons/tray.svg)
bv_windows_icon(BellVoiceClient ${PROJECT_SOURCE_DIR}/client/app/icons/bell.svg)
# The installers show them too (packaging/nsis.cmake).
set(CPACK_BV_ICON_DIR ${PROJECT_BINARY_DIR}/packaging)

# bv_windows_component(<component> <program target> <dlls> <plugins>)
function(bv_windows_component component program dlls plugs)
  install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT ${component})
  install(FILES ${runtime} ${qt_common} ${dlls} DESTINATION . COMPONENT ${component})
  foreach(p ${plugins_common} ${plugs})
    get_filename_component(dir ${p} DIRECTORY)
    install(FILES ${plugins}/${p} DESTINATION ${dir} COMPONENT ${component})
  endforeach()
  if(translations)
    install(FILES ${translations} DESTINATION translations COMPONENT ${component})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt COMPONENT ${component})
endfunction()
bv_windows_component(server BellVoiceServer "${server_only}" "${plugins_server}")
bv_windows_component(client BellVoiceClient "" "")
# CivetWeb's MIT licence asks that its notice travel with its DLL: the
# desk's folder holds it beside the DLL, from the source the DLL was built
# from (tools/windows/build.sh keeps the sources beside the prefix).
set(bv_civetweb_licence ${BV_WIN_PREFIX}/../src/civetweb/LICENSE.md)
if(EXISTS ${bv_civetweb_licence})
  install(FILES ${bv_civetweb_licence} DESTINATION licenses RENAME civetweb-LICENSE.md COMPONENT server)
else()
  message(WARNING "CivetWeb's licence was not found at ${bv_civetweb_licence}; the desk's installer goes without it")
endif()
# nosleep.js is compiled into the desk (the phone page); its MIT notice
# travels with the program too.
install(FILES ${PROJECT_SOURCE_DIR}/server/phone/page/vendor/nosleep/LICENSE DESTINATION licenses
        RENAME nosleep.js-LICENSE.txt COMPONENT server)

# ---- installers -----------------------------------------------------------
# NSIS makes one installer of everything it is given, so each program's is
# made by a cpack run of its own over its component (packaging/nsis.cmake
# picks the names, the shortcut and, for the desk, the firewall rule).
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME BellVoice)
set(CPACK_PACKAGE_VENDOR "BellVoice")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server client)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/nsis.cmake)
include(CPack)

# One after the other: cpack works in one folder of the build.
set(installers)
set(previous)
foreach(program server client)
  set(exe ${PROJECT_BINARY_DIR}/bellvoice-${program}-${PROJECT_VERSION}-win64.exe)
  list(APPEND installers ${exe})
  add_custom_command(OUTPUT ${exe}
    COMMAND cpack -G NSIS -D BV_NSIS_PROGRAM=${program} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    DEPENDS BellVoiceServer BellVoiceClient bv_windows_runtime ${previous}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Making the ${program}'s installer"
    VERBATIM)
  set(previous ${exe})
endforeach()
add_custom_target(bv_windows_installers DEPENDS ${installers})
