# Checks the installed package's headers (tools/pkgcheck): what each component's headers reach
# must be installed and in a library the component brings; then compiles every component's
# headers in a project of its own that links lensfamily::<component> alone.
execute_process(COMMAND ${PYTHON} ${CHECK} ${MANIFEST} ${PREFIX} --probe ${BINARY}/source
                RESULT_VARIABLE walked)
# The JDK named as its user names one, for the package config's JNI.
set(ENV{JAVA_HOME} ${JDK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${BINARY}/source -B ${BINARY}/build -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE configured)
set(built 1)
if(configured EQUAL 0)
  # Every component's failure is shown, not the first one's alone.
  set(keep_going)
  if(GENERATOR MATCHES "Ninja")
    set(keep_going -- -k 0)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/build --parallel 4 ${keep_going}
                  RESULT_VARIABLE built)
endif()
set(faults)
if(NOT walked EQUAL 0)
  list(APPEND faults "a component's headers reach what it does not bring (the lensfamily:: lines)")
endif()
if(NOT configured EQUAL 0 OR NOT built EQUAL 0)
  string(CONCAT fault "a component's headers do not compile against its target alone (the errors "
                      "of probe_<component>)")
  list(APPEND faults "${fault}")
endif()
if(faults)
  list(JOIN faults "; " faults)
  message(FATAL_ERROR "${faults}")
endif()
