# bv_library(<name> <sources...>)
# A static library whose headers are included by their path in the tree
# ("server/net/servercore.h") and only by targets that link it: each library
# declares one include folder of its own, under the build tree, holding a link
# to its source folder and nothing else. An include of a library that is not
# linked therefore fails to compile, which keeps the layers as drawn in
# docs/ARCHITECTURE.md. A folder inside another library's folder
# (server/desk/grid) is reachable through the outer one as well, which is
# below it anyway.
#
# A library's sources are compiled a few at a time as one unit (CMake's unity
# build): most of the time of a file goes to reading Qt's headers, which a
# batch then reads once. Files of one library must therefore not define the
# same name in their anonymous namespaces.
function(bv_library name)
  add_library(${name} STATIC ${ARGN})
  bv_own_include_folder(${name} PUBLIC)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# bv_own_include_folder(<target> PUBLIC|PRIVATE)
# The include folder described above, for a target made elsewhere.
function(bv_own_include_folder target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# bv_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# One Qt Test executable, registered with ctest under its own name.
function(bv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # The code under test is the libraries', built with the release flags;
  # the test's own file is compiled for a short build (a third less time
  # for the big suites than -O3, and they mostly wait for replies anyway).
  target_compile_options(${name} PRIVATE -O1)
  # Tests include their shared helpers by path ("tests/server/data/testdb.h").
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/include/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  bv_test_environment(${name})
endfunction()

# bv_fuzz_corpus(<test> <executable> CORPUS <folder> SOURCES <files...> LIBS <targets...>)
# A fuzz target's checked-in corpus replayed by the ordinary build on every
# run (the fuzzing itself needs clang: tools/fuzz.sh), through the shared
# replay driver.
function(bv_fuzz_corpus name exe)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${PROJECT_SOURCE_DIR}/tests/common/protocol/fuzz/fuzz_replay.cpp ${F_SOURCES})
  target_link_libraries(${exe} PRIVATE ${F_LIBS})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${exe} ${F_CORPUS})
  bv_test_environment(${name})
endfunction()

# bv_test_environment(<test>)
# What every test runs with: no display, no sound device, the build's
# folders.
function(bv_test_environment name)
  set(env "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;BV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;BV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Run under Wine (the tool chain's emulator): the DLLs and plugins are
    # in bin/, and Qt's variables reach the program with a WINE prefix.
    # Without a console Qt Test would report to the debugger only.
    list(APPEND env "WINEPATH=Z:${CMAKE_BINARY_DIR}/bin" "WINEQT_PLUGIN_PATH=Z:${CMAKE_BINARY_DIR}/bin"
      "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_FORCE_STDERR_LOGGING=1" "WINEDEBUG=-all")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# bv_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(bv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Include a sub-folder only once it has its own CMakeLists.txt, so that
# pieces can land one at a time.
macro(bv_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()

# bv_pictures(<target> <resource> PREFIX <prefix> [ICONS <svg>...] [IMAGES <svg>...])
# The target's pictures, compiled in as the resource <resource> under
# <prefix> and read with common/pictures: each icon rendered at every size
# below (icons/tray.svg -> :<prefix>/icons/tray-16.png ...), each image at
# twice its own size (:<prefix>/icons/splash.png), sharp on a dense screen.
# The SVG files stay the only drawing in the tree; the programs read PNG,
# which every Qt build reads (the Windows build has no SVG module).
set(BV_PICTURE_ICON_SIZES 16 24 32 48 64 128)
function(bv_pictures target resource)
  cmake_parse_arguments(P "" "PREFIX" "ICONS;IMAGES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/pictures_${resource})
  set(files)
  foreach(svg IN LISTS P_ICONS P_IMAGES)
    get_filename_component(dir ${svg} DIRECTORY)
    get_filename_component(name ${svg} NAME_WE)
    if(dir)
      set(name ${dir}/${name})
    endif()
    set(outs)
    set(args)
    if(svg IN_LIST P_ICONS)
      foreach(size ${BV_PICTURE_ICON_SIZES})
        list(APPEND outs ${out}/${name}-${size}.png)
        list(APPEND args ${out}/${name}-${size}.png ${size}x${size})
      endforeach()
    else()
      list(APPEND outs ${out}/${name}.png)
      list(APPEND args ${out}/${name}.png @2)
    endif()
    add_custom_command(OUTPUT ${outs}
      COMMAND ${BV_SVG_TO_PNG_COMMAND} ${CMAKE_CURRENT_SOURCE_DIR}/${svg} ${args}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${svg} ${BV_SVG_TO_PNG_COMMAND}
      COMMENT "Rendering ${svg}"
      VERBATIM)
    list(APPEND files ${outs})
  endforeach()
  qt_add_resources(${target} ${resource} PREFIX ${P_PREFIX} BASE ${out} FILES ${files})
endfunction()
