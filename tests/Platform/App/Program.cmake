# The program test starts the built program.
add_dependencies(${TEST_TARGET} sorvane)
