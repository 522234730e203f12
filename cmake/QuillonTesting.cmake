# GoogleTest is built from Debian's source package so that the same framework
# serves the native build and both mingw builds.
include(GoogleTest)

if(QUILLON_TESTS AND NOT TARGET gtest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Warnings of a third-party framework are not ours to fix.
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
  # ctest runs every Windows test through wine64 in the prefix under the build tree.
  set(QUILLON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(QUILLON_WINE64 /usr/lib/wine/wine64)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "" FORCE)
endif()

# Every 32-bit program under wine costs about a minute of processor time before
# its first instruction (the emulator), so the 32-bit build lists no test per
# case: tests/win32 runs the test groups in a few whole processes instead.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUILLON_TESTS_PER_CASE OFF)
else()
  set(QUILLON_TESTS_PER_CASE ON)
endif()

# quillon_add_test(<name> SOURCES ... LIBS ... [NO_MAIN] [LABELS ...] [ENVIRONMENT VAR=value...] [TIMEOUT s]
#                  [WIN32 <group>...])
# One executable per test file group; every TEST becomes its own ctest case,
# labelled with <name> as well, so that one program's cases run by themselves:
#   cmake --build build/native --target <name> && ctest --test-dir build/native -L '^<name>$'
# (scripts/test-one does both). <name> is the folder under tests/ and the first
# source's module: tests/foundation/test_IniFile.cpp builds foundation_IniFile.
# WIN32 says where the 32-bit suite (tests/win32) runs the program's sources:
# `in_process` (the default), `e2e` or `pt`, the runners of those names, or
# `own`, the program itself; `none` leaves them out (say why beside the call).
function(quillon_add_test name)
  cmake_parse_arguments(T "NO_MAIN;RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;WIN32" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  list(GET T_SOURCES 0 first)
  get_filename_component(module ${first} NAME_WE)
  string(REGEX REPLACE "^test_" "" module "${module}")
  if(NOT name STREQUAL "${folder}_${module}")
    message(FATAL_ERROR "test program ${name} of ${first}: name it ${folder}_${module}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_WIN32)
    set(T_WIN32 in_process)
  endif()
  foreach(group ${T_WIN32})
    if(NOT group MATCHES "^(in_process|e2e|pt|own|none)$")
      message(FATAL_ERROR "test program ${name}: no 32-bit group ${group}")
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # What the 32-bit suite needs to run this program's sources elsewhere.
  set_target_properties(${name} PROPERTIES QUILLON_WIN32_GROUPS "${T_WIN32}" QUILLON_NO_MAIN "${T_NO_MAIN}"
                                           QUILLON_ENVIRONMENT "${T_ENVIRONMENT}" QUILLON_TIMEOUT ${T_TIMEOUT})
  set_property(GLOBAL APPEND PROPERTY QUILLON_TEST_PROGRAMS ${name})
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_RUN_SERIAL)
    # It changes what the whole session shares (its dpi, its colours).
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(QUILLON_TESTS_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    # The labels, once the cases are known: gtest_discover_tests passes a
    # property one value only.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file} "foreach(t IN LISTS ${name}_TESTS)\n"
                              "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${name};${T_LABELS}\")\n"
                              "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  else()
    # The 32-bit suite links these sources itself; the group is built on demand.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# quillon_dict_test(<name> ARGS ... EXIT n [DIR dir] [STDOUT text | STDOUT_EMPTY] [STDOUT_HAS ...]
#                   [STDERR_HAS ...] [STDERR_EMPTY])
# One run of quillon-dict in DIR (default: the data/ folder beside the calling
# CMakeLists.txt) with relative names, so the same commands serve under wine.
function(quillon_dict_test name)
  cmake_parse_arguments(T "STDERR_EMPTY;STDOUT_EMPTY" "EXIT;STDOUT;DIR" "ARGS;STDOUT_HAS;STDERR_HAS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/data)
  endif()
  list(JOIN T_ARGS "|" args)
  set(defs -DTOOL=$<TARGET_FILE:quillon-dict> "-DARGS=${args}" -DEXIT=${T_EXIT})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND defs -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(DEFINED T_STDOUT)
    list(APPEND defs "-DSTDOUT=${T_STDOUT}")
  elseif(T_STDOUT_EMPTY)
    list(APPEND defs "-DSTDOUT=")
  endif()
  foreach(v STDOUT_HAS STDERR_HAS)
    if(T_${v})
      list(JOIN T_${v} "|" joined)
      list(APPEND defs "-D${v}=${joined}")
    endif()
  endforeach()
  if(T_STDERR_EMPTY)
    list(APPEND defs -DSTDERR_EMPTY=ON)
  endif()
  add_test(NAME quillon-dict.${name}
           COMMAND ${CMAKE_COMMAND} ${defs} -P ${PROJECT_SOURCE_DIR}/tests/translate/run_quillon_dict.cmake
           WORKING_DIRECTORY ${T_DIR})
  set_tests_properties(quillon-dict.${name} PROPERTIES TIMEOUT 60)
endfunction()
