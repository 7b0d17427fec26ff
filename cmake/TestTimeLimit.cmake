# Every test's time limit, where the test declares none of its own (its TIMEOUT property): a
# test that hangs ends there and fails by name, in place of holding its run until the machine
# cuts it. The limit is a property of each test, so it holds whichever folder of the build ctest
# runs in (a default of ctest's own is read only at the top of the build folder).
# The slowest test, the sync client's killed-client round (82 s plain, 154 s under
# ThreadSanitizer with four tests at once), has four times that before it is cut.
set(PROJECT_TEST_TIMEOUT 600 CACHE STRING "Seconds a test may run unless it declares its own limit")

# What a test discovered from a GoogleTest binary is given (gtest_discover_tests' PROPERTIES).
set(PROJECT_TEST_LIMIT_PROPERTIES TIMEOUT ${PROJECT_TEST_TIMEOUT})

# Every other test: add_test gives the limit as it adds one; a later set_tests_properties that
# declares a TIMEOUT of the test's own replaces it.
function(add_test)
  # Each argument passed on as it was given, a list or an empty one included.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND call " [===[${ARGV${i}}]===]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
  if(ARGV0 STREQUAL "NAME")
    set(test ${ARGV1})
  else()
    set(test ${ARGV0})
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${PROJECT_TEST_TIMEOUT})
endfunction()
