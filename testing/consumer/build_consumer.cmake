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
# The package's version file: the consumer asks for 1.0 above; a later major version is refused.
set(probe ${BINARY}-version-probe)
file(WRITE ${probe}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(version_probe LANGUAGES CXX)
find_package(lensfamily 2.0 CONFIG QUIET)
if(lensfamily_FOUND)
  message(FATAL_ERROR "find_package(lensfamily 2.0) took version ${lensfamily_VERSION}")
endif()
find_package(lensfamily 1.0 CONFIG REQUIRED)
message(STATUS "lensfamily ${lensfamily_VERSION}")
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${probe}/build -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${PREFIX}
                COMMAND_ERROR_IS_FATAL ANY)
