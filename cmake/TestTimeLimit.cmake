# Every test's time limit, where the test declares none of its own (its TIMEOUT property): a
# test that hangs ends there and fails by name, in place of holding its run until the machine
# cuts it. ctest reads the default from DartConfiguration.tcl at the top of the build folder.
# The slowest test, the sync client's killed-client round (82 s plain, 154 s under
# ThreadSanitizer with four tests at once), has four times that before it is cut.
set(PROJECT_TEST_TIMEOUT 600 CACHE STRING "Seconds a test may run unless it declares its own limit")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/DartConfiguration.tcl
     CONTENT "TimeOut: @PROJECT_TEST_TIMEOUT@\n" @ONLY)
