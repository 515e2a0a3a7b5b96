# The ray/box self-test must notice a routine that takes the whole line
# through the origin for the ray: this program builds the geometry source
# under another name beside such a routine.
add_executable(raybox_fault_tests ${CMAKE_SOURCE_DIR}/tests/Foundation/RayBoxFaultTest.cc
               ${CMAKE_SOURCE_DIR}/src/Foundation/FoundationSelfTest.cpp)
target_include_directories(raybox_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(raybox_fault_tests PRIVATE -fexceptions)
target_link_libraries(raybox_fault_tests PRIVATE sorvane_foundation GTest::gtest GTest::gtest_main)
sorvane_discover_tests(raybox_fault_tests)
# The program links the foundation only for the objects it lacks: the two
# sources it builds itself stay out of the library's unity batches, whose
# objects would bring in a second copy of them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Foundation/FoundationSelfTest.cpp
                            ${CMAKE_SOURCE_DIR}/src/Foundation/Clipping3d.cpp
                            DIRECTORY ${CMAKE_SOURCE_DIR}/src PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
