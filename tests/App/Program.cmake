# The program test starts the built program.
add_dependencies(${TEST_TARGET} sorvane)
# Each case runs the whole program, which times its own start and end and,
# under the sanitizers, checks for leaks as it exits: other tests beside it
# would time the machine's load instead, and the leak checker's stop of the
# program's threads is not reliable on a machine that busy.
set(SERIAL_TESTS "Program.*")
