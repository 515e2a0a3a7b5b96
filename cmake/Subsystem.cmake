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
endfunction()

# One GoogleTest program per tests/ folder; each TEST is its own CTest case.
function(sorvane_tests name folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${ARG_EXCLUDE}/")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -fexceptions)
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
  # such as fixed ports. The lock goes first: the environment's list spreads
  # over the arguments after it.
  set(environment "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
  set(lock "")
  if(TESTS_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${TESTS_RESOURCE_LOCK})
  endif()
  set(others "")
  if(FULL_UNWIND_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${FULL_UNWIND_TESTS}"
      PROPERTIES ${lock} ENVIRONMENT "${environment};LSAN_OPTIONS=${FULL_UNWIND_LEAK_OPTIONS}")
    list(APPEND others ${FULL_UNWIND_TESTS})
  endif()
  if(SERIAL_TESTS)
    # One variable only: a list here would be read as further properties.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${SERIAL_TESTS}"
      PROPERTIES ${lock} ENVIRONMENT "SDL_VIDEODRIVER=offscreen" RUN_SERIAL TRUE)
    list(APPEND others ${SERIAL_TESTS})
  endif()
  if(others)
    list(JOIN others ":" excluded)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${excluded}"
      PROPERTIES ${lock} ENVIRONMENT "${environment}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${lock} ENVIRONMENT "${environment}")
  endif()
endfunction()
