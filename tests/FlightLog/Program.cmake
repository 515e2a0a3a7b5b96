# The program test flies the built program.
add_dependencies(${TEST_TARGET} sorvane)
# It runs the whole program, which times its frames: alone, as the other
# program tests do.
set(SERIAL_TESTS "FlightLogProgram.*:HostileLinkSoak.*")
