# One static library per subsystem; most are one folder, a few join folders
# that call each other (FOLDERS). Sources are picked up by glob so a new
# component file needs no edit here.
function(sorvane_subsystem name folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPENDS;EXTRA_SOURCES;FOLDERS" ${ARGN})
  set(srcs)
  foreach(each ${folder} ${ARG_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${each}/*.cpp ${CMAKE_SOURCE_DIR}/src/${each}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${ARG_EXCLUDE}/")
  endif()
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  sorvane_unity(${name})
endfunction()

# In a unity build (SORVANE_UNITY) a target's sources are compiled in batches
# of SORVANE_UNITY_BATCH files: the standard library's headers (<atomic> alone
# brings in <string> and <system_error>) and the project's records are parsed
# once a batch instead of once a file. File-local names must therefore differ
# between the files of one library or test folder, except widgetSourceFile,
# which each file keeps: in a batch each file's copy gets the file's own
# unit-wide unique suffix.
function(sorvane_unity target)
  if(NOT SORVANE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SORVANE_UNITY_BATCH}
    UNITY_BUILD_UNIQUE_ID SORVANE_UNITY_FILE_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE
      "#define SORVANE_UNITY_PASTE(a, b) a##b\n#define SORVANE_UNITY_NAME(a, b) SORVANE_UNITY_PASTE(a, b)\n#define widgetSourceFile SORVANE_UNITY_NAME(widgetSourceFile_, SORVANE_UNITY_FILE_ID)"
    UNITY_BUILD_CODE_AFTER_INCLUDE "#undef widgetSourceFile")
endfunction()

# One GoogleTest program per tests/ folder (see sorvane_discover_tests for
# its CTest cases). WAITING is a gtest filter of the suites that mostly wait
# (on peers, the network, the program's own timers): their cases take no
# core of ctest's "cpu" resource, so scripts/test can run them beside as many
# busy cases as there are cores.
function(sorvane_tests name folder)
  cmake_parse_arguments(ARG "LINK_HANDLERS" "EXCLUDE;WAITING" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${ARG_EXCLUDE}/")
  endif()
  if(NOT srcs)
    return()
  endif()
  # LINK_HANDLERS: the program runs the drone link, with the cameras' and
  # payloads' handlers installed before its first case.
  if(ARG_LINK_HANDLERS)
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/InstalledLinkHandlers.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -fexceptions)
  sorvane_unity(${name})
  if(SORVANE_UNITY)
    # GCC takes a unit's included .cpp files for headers and warns about a
    # TEST_F whose fixture sits in the file's anonymous namespace; each such
    # fixture is still used by its own file only.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # SDL.h would bring every x86 intrinsic header into each screen test,
  # which uses none: a quarter of such a file's compile time.
  target_compile_definitions(${name} PRIVATE SDL_DISABLE_IMMINTRIN_H
    SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SORVANE_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A folder may add peer libraries or data steps in its own *.cmake files,
  # which see the test target as TEST_TARGET.
  set(TEST_TARGET ${name})
  file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
  # An extra may name test suites (FULL_UNWIND_TESTS, a gtest filter) whose
  # leak check unwinds stacks in full, with FULL_UNWIND_LEAK_OPTIONS, and
  # tests (SERIAL_TESTS) that time the program itself and so run alone; and
  # a lock (TESTS_RESOURCE_LOCK) that the folder's tests take one at a time,
  # such as fixed ports.
  set(environment "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
  set(others "")
  if(FULL_UNWIND_TESTS)
    sorvane_discover_tests(${name} FILTER "${FULL_UNWIND_TESTS}" LOCK "${TESTS_RESOURCE_LOCK}"
      ENVIRONMENT "${environment};LSAN_OPTIONS=${FULL_UNWIND_LEAK_OPTIONS}")
    list(APPEND others ${FULL_UNWIND_TESTS})
  endif()
  if(SERIAL_TESTS)
    sorvane_discover_tests(${name} FILTER "${SERIAL_TESTS}" LOCK "${TESTS_RESOURCE_LOCK}" SERIAL
      ENVIRONMENT "SDL_VIDEODRIVER=offscreen")
    list(APPEND others ${SERIAL_TESTS})
  endif()
  if(ARG_WAITING)
    sorvane_discover_tests(${name} FILTER "${ARG_WAITING}" LOCK "${TESTS_RESOURCE_LOCK}" WAITING
      ENVIRONMENT "${environment}")
    list(APPEND others ${ARG_WAITING})
  endif()
  set(rest "")
  if(others)
    list(JOIN others ":" excluded)
    set(rest "-${excluded}")
  endif()
  sorvane_discover_tests(${name} FILTER "${rest}" LOCK "${TESTS_RESOURCE_LOCK}" ENVIRONMENT "${environment}")
endfunction()

# Registers a GoogleTest program's tests with CTest: in the optimised build
# each TEST is its own case, so that `ctest -R Suite.Test` finds one test;
# under the sanitizers each suite is one case, because there every process
# costs over a second before its first test (the sanitizers' start and the
# leak check's scan of all loaded libraries at exit), a third of the suite's
# time when every test was its own process. A whole run (scripts/test) takes
# one case a suite in the optimised build too: there a process costs about
# 0.2 s of CPU besides its test (loading SDL, Mesa and GoogleTest, and
# unloading them), a third of the time of a program of short tests. A
# failed case's output still names each failed test.
option(SORVANE_SUITE_CASES "One CTest case per GoogleTest suite in the optimised build too" OFF)
#
# Every case but a WAITING one takes one core of ctest's "cpu" resource
# (scripts/test's resource file has one a core); without a resource file
# ctest ignores it.
function(sorvane_discover_tests target)
  cmake_parse_arguments(ARG "SERIAL;WAITING" "FILTER;LOCK" "ENVIRONMENT" ${ARGN})
  if(NOT SORVANE_SANITIZE AND NOT SORVANE_SUITE_CASES)
    set(props "")
    if(NOT ARG_WAITING)
      list(APPEND props RESOURCE_GROUPS cpu:1)
    endif()
    if(ARG_LOCK)
      list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
    endif()
    if(ARG_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    endif()
    # The environment goes last: its list spreads over the arguments after it.
    if(ARG_ENVIRONMENT)
      list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(props)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_FILTER}" PROPERTIES ${props})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_FILTER}")
    endif()
    return()
  endif()
  get_property(count TARGET ${target} PROPERTY SORVANE_SUITE_LISTS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY SORVANE_SUITE_LISTS ${count})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}")
  set(properties "WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]")
  if(NOT ARG_WAITING)
    string(APPEND properties " RESOURCE_GROUPS cpu:1")
  endif()
  if(ARG_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${ARG_LOCK}]==]")
  endif()
  if(ARG_SERIAL)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  if(ARG_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
  endif()
  file(WRITE "${base}_properties.txt" "${properties}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${target}>" -D "FILTER=${ARG_FILTER}"
            -D "PROPERTIES=${base}_properties.txt" -D "OUT=${base}.cmake"
            -P ${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake
    BYPRODUCTS "${base}.cmake" VERBATIM)
  # Before the program is built, CTest shows that it is missing.
  file(WRITE "${base}_include.cmake"
    "if(EXISTS [==[${base}.cmake]==])\n"
    "  include([==[${base}.cmake]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
