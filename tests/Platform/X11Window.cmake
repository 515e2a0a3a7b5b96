# The window tests on an X server (X11*) reach Mesa's GLX library, which on a
# fresh machine leaks a few bytes through libraries built without frame
# pointers: LeakSanitizer's fast unwinder loses the stack there, and the Mesa
# entries of lsan.supp cannot match it. These tests alone have every
# allocation's stack unwound in full (slower), so the entries match; leaks of
# our own code stay reported, which the test below shows.
set(FULL_UNWIND_TESTS "X11*")
set(FULL_UNWIND_LEAK_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0")
if(SORVANE_SANITIZE)
  # A leak planted in our code while the window is up must be reported. The
  # sanitizer exits with its own status rather than aborting, so that the
  # report decides. Its leak check, like the suite's, leaves the ranges of
  # loaded libraries' thread-local blocks alone (scripts/test,
  # intercept_tls_get_addr).
  add_test(NAME LeakCheck.ReportsOwnLeakBesideTheX11Window
           COMMAND ${TEST_TARGET} --gtest_also_run_disabled_tests
                   --gtest_filter=X11WindowTest.DISABLED_OwnLeakBesideTheWindowIsReported)
  set_tests_properties(LeakCheck.ReportsOwnLeakBesideTheX11Window PROPERTIES
    ENVIRONMENT "SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0;LSAN_OPTIONS=${FULL_UNWIND_LEAK_OPTIONS}"
    PASS_REGULAR_EXPRESSION "Direct leak of 4242 byte")
endif()
