# Writes the build's date and source revision for the flight log's Header,
# run on every build: the file is rewritten only when the revision changed,
# so an unchanged tree neither recompiles nor relinks. The date is the
# revision's commit time; outside a git checkout the revision reads as 40
# zeros and the date is the time this file was first written.
# Expects SOURCE_DIR, TEMPLATE and OUTPUT.
set(SORVANE_BUILD_COMMIT "0000000000000000000000000000000000000000")
set(SORVANE_BUILD_UNIX_SECONDS "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} show -s --format=%H:%ct HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE head_result ERROR_QUIET)
  if(head_result EQUAL 0 AND head MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+):([0-9]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" commit_length)
    if(commit_length EQUAL 40)
      set(SORVANE_BUILD_COMMIT ${CMAKE_MATCH_1})
      set(SORVANE_BUILD_UNIX_SECONDS ${CMAKE_MATCH_2})
    endif()
  endif()
endif()
if(SORVANE_BUILD_UNIX_SECONDS STREQUAL "")
  if(EXISTS ${OUTPUT})
    file(STRINGS ${OUTPUT} kept REGEX "^const i64 BuildDateMsSince1601 = \\(([0-9]+) ")
    if(kept MATCHES "\\(([0-9]+) ")
      set(SORVANE_BUILD_UNIX_SECONDS ${CMAKE_MATCH_1})
    endif()
  endif()
  if(SORVANE_BUILD_UNIX_SECONDS STREQUAL "")
    string(TIMESTAMP SORVANE_BUILD_UNIX_SECONDS "%s" UTC)
  endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
