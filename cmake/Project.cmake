# Shared build rules: build tree = install layout under ${MD_STAGE}.
#
# Every file the product ships lands in the stage tree exactly where the
# installation puts it under the prefix (MD_INSTALL_PREFIX, the default of
# CMAKE_INSTALL_PREFIX):
#   bin/                                  programs
#   lib/                                  shared libraries
#   share/mobiledash/config/              shipped databases
#   share/mobiledash/ressources/          appearance packs
#   share/mobiledash/ressources/plugins/  plug-ins
# so `cmake --install <build> [--prefix p]` (and DESTDIR) reproduces the stage.
# Installed files find each other through $ORIGIN-relative RPATHs, as in the
# build tree. A new deliverable calls one of:
#   md_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#       shared library with include/ as its public headers; installed in lib/
#   md_install_library(<target>)     install a shared library made by add_library
#   md_add_program(<name> SOURCES ... [LIBS ...])   program in bin/, installed
#   md_install_program(<target>)     install a program made by add_executable
#   md_add_plugin(<name> SOURCES ... [LIBS ...] [OUTPUT_NAME n] [OUTPUT_DIR d])
#       <n>.plugin; installed when it lands in the stage (not test plug-ins)
#   md_add_data_files(<target> DESTINATION <config|ressources[/sub]> FILES ...)
#       copies source files into share/mobiledash/<dir> and installs them
#   md_install_staged(<path>...)     install files or folders a custom command
#       builds inside the stage (a database, a generated appearance pack) at
#       the same place relative to the prefix
# Tests and fuzzers:
#   md_add_gtest(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS l])
#   md_register_tests(<dir>)
#   md_add_fuzzer(<name> SOURCES ... LIBS ... [SEEDS <dir|hex-lines.txt>] [MAX_LEN n])
#       libFuzzer target, built only with MD_BUILD_FUZZ (clang)
set(MD_STAGE "${CMAKE_BINARY_DIR}/stage")
set(MD_APP_NAME "mobiledash")
set(MD_SHARE_DIR "${MD_STAGE}/share/${MD_APP_NAME}")
set(MD_CONFIG_DIR "${MD_SHARE_DIR}/config")
set(MD_RESSOURCES_DIR "${MD_SHARE_DIR}/ressources")
set(MD_PLUGINS_DIR "${MD_RESSOURCES_DIR}/plugins")

# GUI tests run each under a private Xvfb: set CMAKE_CROSSCOMPILING_EMULATOR
# to this around md_add_gtest.
find_program(MD_BASH bash REQUIRED)
find_program(MD_XVFB Xvfb REQUIRED)
find_program(MD_XAUTH xauth REQUIRED)
set(MD_XVFB_EMULATOR "${MD_BASH};${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh")

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${MD_STAGE}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${MD_STAGE}/lib")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/archive")
file(MAKE_DIRECTORY "${MD_CONFIG_DIR}" "${MD_PLUGINS_DIR}")

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Installation: the same tree relative to the prefix.
# The install prefix follows MD_INSTALL_PREFIX until it is set on its own.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL MD_INSTALL_PREFIX_FOLLOWED)
  set(CMAKE_INSTALL_PREFIX "${MD_INSTALL_PREFIX}" CACHE PATH "Install path prefix" FORCE)
  set(MD_INSTALL_PREFIX_FOLLOWED "${MD_INSTALL_PREFIX}" CACHE INTERNAL "")
endif()
set(MD_INSTALL_BINDIR "bin")
set(MD_INSTALL_LIBDIR "lib")
file(RELATIVE_PATH MD_INSTALL_CONFIGDIR "${MD_STAGE}" "${MD_CONFIG_DIR}")
file(RELATIVE_PATH MD_INSTALL_RESSOURCESDIR "${MD_STAGE}" "${MD_RESSOURCES_DIR}")
file(RELATIVE_PATH MD_INSTALL_PLUGINSDIR "${MD_STAGE}" "${MD_PLUGINS_DIR}")
# The programs derive their paths from MD_INSTALL_PREFIX: an installation
# elsewhere would not find its data.
install(CODE "
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${MD_INSTALL_PREFIX}\")
    message(WARNING \"Installing under \${CMAKE_INSTALL_PREFIX} but the programs look for their data under ${MD_INSTALL_PREFIX}; configure with -DMD_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX}\")
  endif()")

add_compile_options(-Wall -Wextra)
# A unity batch #includes its sources, so gcc takes a test's fixture in an
# anonymous namespace for a header's type shared between files and warns on
# every test of it; file by file (a developer's build) the warning stays on.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  # One batch per target: code generation (at -O0 with the sanitizers, most of
  # a compile) emits each inline function and template instance once per
  # batch; the screen library in eight batches took twice the CPU of one.
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 0)
endif()
if((MD_SANITIZE AND MD_TSAN) OR (MD_BUILD_FUZZ AND MD_TSAN))
  message(FATAL_ERROR "MD_TSAN cannot be combined with MD_SANITIZE or MD_BUILD_FUZZ")
endif()
if(MD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Line tables give the reports their file:line frames; full debug
  # information (for a debugger's view of locals) costs more to compile and link.
  option(MD_FULL_DEBUG_INFO "Full debug information in the sanitizer build (line tables otherwise)" OFF)
  if(NOT MD_FULL_DEBUG_INFO)
    add_compile_options(-g1)
  endif()
endif()
if(MD_TSAN)
  # No optimisation: it compiles in less CPU than -O1 and the suite, whose
  # tests mostly wait on processes and the simulated modem, runs no slower.
  # Line tables are enough for the reports.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O0 -g1)
  add_link_options(-fsanitize=thread)
endif()
if(MD_SANITIZE OR MD_TSAN)
  # The suites start their programs thousands of times. A program linked at a
  # fixed address leaves the loader none of the relative relocations the
  # sanitizers' metadata brings (some 400,000 in a test program): about a
  # sixth of each start.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(MD_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MD_BUILD_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  # Every library is instrumented for coverage; only the fuzzers link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=address,undefined)
  set(MD_FUZZ_DIR "${CMAKE_BINARY_DIR}/fuzz")
  # One description per fuzzer, read by scripts/fuzz.sh; rewritten at each configure.
  file(REMOVE_RECURSE "${MD_FUZZ_DIR}/targets")
  file(MAKE_DIRECTORY "${MD_FUZZ_DIR}/targets")
endif()

# lld links the large debug builds in a fraction of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" MD_HAVE_LLD)
if(MD_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS net core base)
# The interpreter itself rather than whatever launches it: a version manager's
# shim costs seconds per start on a loaded machine, and tests start many.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE MD_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MD_PYTHON)
  set(MD_PYTHON "${Python3_EXECUTABLE}")
endif()
if(MD_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MD_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
endif()

# wxWidgets as an imported target so each deliverable just links it.
if(NOT TARGET md::wx)
  add_library(md_wx INTERFACE)
  add_library(md::wx ALIAS md_wx)
  target_include_directories(md_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(md_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(md_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(md_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()

set(MD_TEST_DIRS "" CACHE INTERNAL "")

function(md_add_optional_subdirectory dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# Tests live in a tests/ folder beside the code; they are added after every
# deliverable so a test can link any of them.
function(md_register_tests dir)
  set(MD_TEST_DIRS "${MD_TEST_DIRS};${dir}" CACHE INTERNAL "")
endfunction()

function(md_add_test_directories)
  if(MD_BUILD_TESTS)
    foreach(dir ${MD_TEST_DIRS})
      if(dir AND EXISTS "${dir}/CMakeLists.txt")
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
        add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/tests/${rel}")
      endif()
    endforeach()
  endif()
endfunction()

# One precompiled header shared by every test (gtest and the standard headers
# are about a third of a test file's compile time). Consumers whose flags
# differ simply parse the header again: GCC ignores a PCH it cannot use.
option(MD_TEST_PCH "Share one precompiled header between the tests" ON)
function(md_use_test_pch target)
  if(NOT MD_TEST_PCH)
    return()
  endif()
  if(NOT TARGET md_test_pch)
    # An executable, so that it is compiled exactly like the tests (-fPIE).
    add_executable(md_test_pch EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/pch/test_pch.cpp")
    # The same definitions as every test (they all reach wx through the toolkit).
    target_link_libraries(md_test_pch PRIVATE GTest::gtest Threads::Threads md::wx)
    target_precompile_headers(md_test_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/test_pch.h")
  endif()
  target_precompile_headers(${target} REUSE_FROM md_test_pch)
endfunction()

# md_add_gtest(name SOURCES a.cpp b.cpp LIBS x y [TIMEOUT s] [LABELS l])
function(md_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # The end-to-end tests (named *_e2e_tests): label "e2e", built by target "e2e".
  if(name MATCHES "_e2e_tests$")
    list(APPEND ARG_LABELS e2e)
    set_property(GLOBAL APPEND PROPERTY MD_E2E_TEST_TARGETS ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gtest testsupport_main Threads::Threads)
  md_use_test_pch(${name})
  if(MD_TSAN AND "gui" IN_LIST ARG_LABELS)
    # GTK, GLib and X11 are not instrumented, so the race check never runs the
    # display tests: not built there (ctest sees a "_NOT_BUILT" entry instead).
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(MD_TESTS_PER_PROCESS GREATER 1)
    md_discover_test_groups(${name} ${ARG_TIMEOUT} "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  endif()
endfunction()

# How many tests of one suite share a process (cmake/TestGroups.cmake). 1: each
# test is its own CTest entry, as `ctest -R Suite.Test` expects; CI groups them
# since a sanitizer test process costs about a second of CPU to start and end.
set(MD_TESTS_PER_PROCESS 1 CACHE STRING "Tests of one suite run by one test process")

function(md_discover_test_groups name timeout labels)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups")
  # One argument whatever the number of labels: a list would be split.
  string(REPLACE ";" "," labels_arg "${labels}")
  get_property(emulator TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>"
            -D "TEST_EXECUTOR=${emulator}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_TIMEOUT=${timeout}"
            -D "TEST_LABELS=${labels_arg}"
            -D "PER_PROCESS=${MD_TESTS_PER_PROCESS}"
            -D "DISCOVERY_TIMEOUT=60"
            -D "CTEST_FILE=${base}_tests.cmake"
            -P "${CMAKE_SOURCE_DIR}/cmake/TestGroups.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Plug-ins are MODULE libraries with the .plugin suffix in the plug-ins directory.
function(md_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${MD_PLUGINS_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".plugin" LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Plug-ins built into the stage ship; test plug-ins built elsewhere do not.
  file(RELATIVE_PATH rel "${MD_STAGE}" "${ARG_OUTPUT_DIR}")
  if(NOT rel MATCHES "^\\.\\.(/|$)")
    md_set_install_rpath(${name} "${ARG_OUTPUT_DIR}")
    install(TARGETS ${name} LIBRARY DESTINATION "${rel}")
  endif()
endfunction()

# md_add_fuzzer(name SOURCES a.cpp LIBS x y [SEEDS <dir|file.txt>] [MAX_LEN n])
# A libFuzzer target in fuzz/bin of the build tree, never installed. SEEDS is a
# folder of inputs, or a text file of inputs written in hexadecimal, one a line
# (blanks inside a line and lines starting with '#' are ignored). Does nothing
# unless MD_BUILD_FUZZ is on, so deliverables may call it unconditionally.
function(md_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT MD_BUILD_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MD_FUZZ_DIR}/bin")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(conf "NAME=${name}\n")
  if(ARG_SEEDS)
    get_filename_component(seeds "${ARG_SEEDS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(APPEND conf "SEEDS=${seeds}\n")
  endif()
  if(ARG_MAX_LEN)
    string(APPEND conf "MAX_LEN=${ARG_MAX_LEN}\n")
  endif()
  file(WRITE "${MD_FUZZ_DIR}/targets/${name}.conf" "${conf}")
  set_property(GLOBAL APPEND PROPERTY MD_FUZZ_TARGETS ${name})
endfunction()

# A target's install RPATH: the staged lib/ seen from the folder it lands in.
function(md_set_install_rpath target output_dir)
  file(RELATIVE_PATH rel "${output_dir}" "${MD_STAGE}/lib")
  if(rel STREQUAL "")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${rel}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# md_install_library(target): a shared library of the stage's lib/.
function(md_install_library target)
  md_set_install_rpath(${target} "${MD_STAGE}/lib")
  install(TARGETS ${target} LIBRARY DESTINATION "${MD_INSTALL_LIBDIR}")
endfunction()

# md_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(md_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  md_install_library(${name})
endfunction()

# md_install_program(target): a program of the stage's bin/.
function(md_install_program target)
  md_set_install_rpath(${target} "${MD_STAGE}/bin")
  install(TARGETS ${target} RUNTIME DESTINATION "${MD_INSTALL_BINDIR}")
endfunction()

# md_add_program(name SOURCES ... [LIBS ...])
function(md_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  md_install_program(${name})
endfunction()

# md_install_staged(path...): files or folders built inside the stage tree,
# installed at the same place relative to the prefix. Name a folder that a
# custom command creates with a trailing "/" (".../ressources/pack/").
function(md_install_staged)
  foreach(path ${ARGN})
    # A folder is one that exists now or is named with a trailing "/".
    set(is_dir OFF)
    if(IS_DIRECTORY "${path}" OR path MATCHES "/$")
      set(is_dir ON)
      string(REGEX REPLACE "/+$" "" path "${path}")
    endif()
    file(RELATIVE_PATH rel "${MD_STAGE}" "${path}")
    if(rel MATCHES "^\\.\\./" OR IS_ABSOLUTE "${rel}")
      message(FATAL_ERROR "md_install_staged: ${path} is outside ${MD_STAGE}")
    endif()
    get_filename_component(dest "${rel}" DIRECTORY)
    if(is_dir)
      install(DIRECTORY "${path}" DESTINATION "${dest}")
    else()
      install(FILES "${path}" DESTINATION "${dest}")
    endif()
  endforeach()
endfunction()

# md_add_data_files(target DESTINATION <config|ressources[/sub]> FILES a b ...)
# Source files copied (when changed) into share/mobiledash/<DESTINATION> of the
# stage by `target`, which is built by default, and installed there.
function(md_add_data_files target)
  cmake_parse_arguments(ARG "" "DESTINATION" "FILES" ${ARGN})
  if(NOT ARG_DESTINATION MATCHES "^(config|ressources)(/.*)?$")
    message(FATAL_ERROR "md_add_data_files: DESTINATION must be config or ressources[/sub], not '${ARG_DESTINATION}'")
  endif()
  set(dir "${MD_SHARE_DIR}/${ARG_DESTINATION}")
  set(outputs)
  foreach(f ${ARG_FILES})
    get_filename_component(src "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(fname "${src}" NAME)
    add_custom_command(OUTPUT "${dir}/${fname}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${src}" "${dir}/${fname}"
      DEPENDS "${src}" VERBATIM)
    list(APPEND outputs "${dir}/${fname}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  md_install_staged(${outputs})
endfunction()

# The race check builds what its tests need and no more: the programs, plug-ins
# and libraries only the display tests use are left out of its default build.
# A test names what it runs or loads with add_dependencies, so that is reached
# from the tests like what they link.
function(md_race_check_targets)
  set(dirs "${CMAKE_SOURCE_DIR}")
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    get_property(own DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND dirs ${sub})
    list(APPEND targets ${own})
  endwhile()
  # The test programs: what lands in tests/bin and was not left out already
  # (the display tests).
  set(tests)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} RUNTIME_OUTPUT_DIRECTORY)
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(type STREQUAL "EXECUTABLE" AND dir STREQUAL "${CMAKE_BINARY_DIR}/tests/bin" AND NOT excluded)
      list(APPEND tests ${t})
    endif()
  endforeach()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT t IN_LIST tests)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  add_custom_target(md_race_tests ALL)
  add_dependencies(md_race_tests ${tests})
endfunction()
if(MD_TSAN)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL md_race_check_targets)
endif()
