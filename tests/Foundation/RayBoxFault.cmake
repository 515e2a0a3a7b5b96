# The ray/box self-test must notice a routine that takes the whole line
# through the origin for the ray: this program builds the geometry source
# under another name beside such a routine.
add_executable(raybox_fault_tests ${CMAKE_SOURCE_DIR}/tests/Foundation/RayBoxFaultTest.cc
               ${CMAKE_SOURCE_DIR}/src/Foundation/FoundationSelfTest.cpp)
target_include_directories(raybox_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(raybox_fault_tests PRIVATE -fexceptions)
target_link_libraries(raybox_fault_tests PRIVATE sorvane_foundation GTest::gtest GTest::gtest_main)
sorvane_discover_tests(raybox_fault_tests)
