# The benchmark starts the built program.
add_dependencies(${BENCH_TARGET} sorvane)
