# The program test starts the built program.
add_dependencies(${TEST_TARGET} sorvane)
# It times how fast the program ends: other tests beside it would time the
# machine's load instead.
set(SERIAL_TESTS "Program.EndsWithinASecondOfSigterm")
