# Run after a test program links (cmake -P): lists its tests and writes one
# CTest case per GoogleTest suite, each running only the listed tests of
# that suite. Inputs: EXE (the program), FILTER (a gtest filter, may be
# empty), PROPERTIES (a file holding the cases' property text), OUT (the
# CTest file to write).
set(filter_arg "")
if(FILTER)
  set(filter_arg "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXE}" --gtest_list_tests ${filter_arg}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${status}):\n${listing}")
endif()
file(READ "${PROPERTIES}" properties)

# Parameter comments may hold any character; names hold none of these.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;\\\\]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND suite)
    set(test "${CMAKE_MATCH_1}")
    # Disabled tests stay unrun, as they would be one per case.
    if(NOT "${suite}.${test}" MATCHES "DISABLED_")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      if(NOT DEFINED "tests_${key}")
        list(APPEND suites "${suite}")
        set("tests_${key}" "${suite}.${test}")
      else()
        string(APPEND "tests_${key}" ":${suite}.${test}")
      endif()
    endif()
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  string(APPEND text "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${tests_${key}}]==])\n"
                     "set_tests_properties([==[${suite}]==] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${OUT}" "${text}")
