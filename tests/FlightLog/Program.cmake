# The program test flies the built program.
add_dependencies(${TEST_TARGET} sorvane)
# It runs the whole program, which times its frames: alone, as the other
# program tests do. The soak runs beside other tests: for its three minutes
# the program, the relay and the vehicles mostly wait (together about half a
# core, optimised or under the sanitizers), a run alone kept the other core
# idle that long, and its checks allow for a loaded machine (the relay's
# stalls, a frame's slack on the silence).
set(SERIAL_TESTS "FlightLogProgram.*")
