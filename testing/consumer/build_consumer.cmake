# Configures and builds the consumer project against the installed prefix, as its user would;
# FLAGS, when given, are the compiler and linker options the installed tree needs (its
# sanitizers).
set(flags)
if(FLAGS)
  set(flags "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
# The installed targets name no folder of the build machine's JDK: the package config finds JNI
# where the consumer's machine has it, here a JDK reached through another path.
file(READ ${PREFIX}/lib/cmake/lensfamily/lensfamilyTargets.cmake targets)
file(REAL_PATH ${JDK} jdk_real)
foreach(jdk_path IN ITEMS ${JDK} ${jdk_real})
  string(FIND "${targets}" "${jdk_path}/" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "lensfamilyTargets.cmake names the build machine's JDK, ${jdk_path}")
  endif()
endforeach()
set(other_jdk ${BINARY}-jdk)
file(REMOVE ${other_jdk})
file(CREATE_LINK ${jdk_real} ${other_jdk} SYMBOLIC)
# Configured afresh: a JDK an earlier configure found is not this machine's.
file(REMOVE ${BINARY}/CMakeCache.txt)
set(ENV{JAVA_HOME} ${other_jdk})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=RelWithDebInfo ${flags}
                COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${BINARY}/CMakeCache.txt jni_include REGEX "^JAVA_INCLUDE_PATH:PATH=")
if(NOT jni_include MATCHES "=${other_jdk}/")
  message(FATAL_ERROR "the consumer did not find JNI in its own JDK ${other_jdk}: ${jni_include}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} COMMAND_ERROR_IS_FATAL ANY)
# A machine whose user names no JDK finds the one of its javac; one with a JDK without AWT (a
# headless one, here a JDK's folders less libjawt, and no other JDK's library folders searched)
# serves too: the package needs JNI's headers only.
find_program(javac javac REQUIRED)
file(REAL_PATH ${javac} javac_real)
get_filename_component(path_jdk ${javac_real} DIRECTORY)
get_filename_component(path_jdk ${path_jdk} DIRECTORY)
set(headless_jdk ${BINARY}-headless-jdk)
file(REMOVE_RECURSE ${headless_jdk})
file(MAKE_DIRECTORY ${headless_jdk}/lib)
file(CREATE_LINK ${jdk_real}/include ${headless_jdk}/include SYMBOLIC)
file(GLOB jdk_libraries ${jdk_real}/lib/*)
foreach(library IN LISTS jdk_libraries)
  get_filename_component(library_name ${library} NAME)
  if(NOT library_name STREQUAL "libjawt.so")
    file(CREATE_LINK ${library} ${headless_jdk}/lib/${library_name} SYMBOLIC)
  endif()
endforeach()
file(GLOB other_libraries LIST_DIRECTORIES true /usr/lib/jvm/*/lib /usr/lib/jvm/*/lib/server
     ${jdk_real}/lib ${jdk_real}/lib/server)
foreach(machine IN ITEMS "no JDK named" "a headless JDK")
  set(probe_binary ${BINARY}-probe)
  file(REMOVE_RECURSE ${probe_binary})
  if(machine STREQUAL "no JDK named")
    unset(ENV{JAVA_HOME})
    set(ignore "")
    set(wanted ${path_jdk})
  else()
    set(ENV{JAVA_HOME} ${headless_jdk})
    list(JOIN other_libraries "\\;" ignore)
    set(ignore "-DCMAKE_IGNORE_PATH=${ignore}")
    set(wanted ${headless_jdk})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${probe_binary} -G ${GENERATOR}
                          -DCMAKE_PREFIX_PATH=${PREFIX} ${ignore} ${flags}
                  RESULT_VARIABLE probed OUTPUT_VARIABLE probe_output ERROR_VARIABLE probe_output)
  if(NOT probed EQUAL 0)
    message(FATAL_ERROR "the consumer does not configure on a machine with ${machine}:\n${probe_output}")
  endif()
  file(STRINGS ${probe_binary}/CMakeCache.txt jni_include REGEX "^JAVA_INCLUDE_PATH:PATH=")
  if(NOT jni_include MATCHES "=${wanted}/")
    message(FATAL_ERROR "with ${machine}, the consumer found JNI elsewhere than ${wanted}: ${jni_include}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY}-probe)
# The package's version file: the consumer asks for 2.0 above; 1.0, whose hosts' caches lack
# calls the client now makes, and a later major version are refused.
set(probe ${BINARY}-version-probe)
file(WRITE ${probe}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(version_probe LANGUAGES CXX)
foreach(version IN ITEMS 1.0 1.9 3.0)
  find_package(lensfamily ${version} CONFIG QUIET)
  if(lensfamily_FOUND)
    message(FATAL_ERROR "find_package(lensfamily ${version}) took version ${lensfamily_VERSION}")
  endif()
endforeach()
find_package(lensfamily 2.0 CONFIG REQUIRED)
message(STATUS "lensfamily ${lensfamily_VERSION}")
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${probe}/build -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${PREFIX}
                COMMAND_ERROR_IS_FATAL ANY)
# Each installed shared library names its major version, which a program built against it
# records: the loader refuses one built against another major version.
file(GLOB libraries ${PREFIX}/lib/lib*.so)
if(NOT libraries)
  message(FATAL_ERROR "no shared library in ${PREFIX}/lib")
endif()
foreach(library IN LISTS libraries)
  get_filename_component(name ${library} NAME)
  execute_process(COMMAND readelf -d ${library} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${name}\\.2\\]")
    message(FATAL_ERROR "${name} does not carry the SONAME ${name}.2:\n${dynamic}")
  endif()
endforeach()
execute_process(COMMAND readelf -d ${BINARY}/list_cloud OUTPUT_VARIABLE dynamic
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libfilesync\\.so\\.2\\]")
  message(FATAL_ERROR "list_cloud does not need libfilesync.so.2:\n${dynamic}")
endif()
