# Shared build conventions: warnings, sanitizers, export headers, tests and benchmarks.
include(GenerateExportHeader)
include(GoogleTest)

add_compile_options(-Wall -Wextra)
# CI turns this on so a new warning fails the build instead of being lost in the log. Outside
# headers come in as system headers, whose warnings GCC leaves out.
if(PROJECT_WERROR)
  add_compile_options(-Werror)
endif()
# __FILE__ names a source by its path inside the repository, which is how soft errors name sites.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# ccache with a base_dir hands the compiler sources relative to the build folder; map that form too.
file(RELATIVE_PATH project_source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" project_source_from_build "${project_source_from_build}")
if(project_source_from_build)
  add_compile_options(-fmacro-prefix-map=${project_source_from_build}/=)
endif()

# Every build keeps line tables only: a sanitizer's report, a crash's stack and a profile name
# file and line by them. Full debug info costs a third of the compile time and most of the disk.
string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
# -O1 is all AddressSanitizer's reports need, and its instrumented code compiles faster than at
# -O2 (a third faster for a test file of many cases).
if(PROJECT_SANITIZE)
  string(REGEX REPLACE "(^| )-O2( |$)" "\\1-O1\\2" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(REGEX REPLACE "(^| )-O2( |$)" "\\1-O1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()
# The sanitizers of the sanitized build; the consumer project (testing/consumer) is built with
# them too.
set(PROJECT_SANITIZE_OPTIONS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
if(PROJECT_SANITIZE)
  add_compile_options(${PROJECT_SANITIZE_OPTIONS})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(PROJECT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz build: every library gets coverage hooks and the sanitizers, the targets libFuzzer's
# main. Outside code the sanitizers must not judge is named in fuzz/ubsan_ignore.txt.
if(PROJECT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PROJECT_FUZZ needs clang (CMAKE_C_COMPILER=clang CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(fuzz_ignorelist ${PROJECT_SOURCE_DIR}/fuzz/ubsan_ignore.txt)
  # ccache keys an object by the command line, which names the list but not what it holds: the
  # list's content joins the key, so an object made under an older list is never reused.
  if(CCACHE_PROGRAM)
    set(fuzz_launcher ${CMAKE_COMMAND} -E env CCACHE_EXTRAFILES=${fuzz_ignorelist}
                      ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${fuzz_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${fuzz_launcher})
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow
                      -fsanitize-ignorelist=${fuzz_ignorelist})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The JNI libraries and Java tests build against JDK 17 (Debian's openjdk-17-jdk), which
# CMake's search does not prefer over another JDK or a runtime alone: JAVA_HOME, given or set in
# the environment, wins.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  file(GLOB project_jdks LIST_DIRECTORIES true /usr/lib/jvm/java-17-openjdk-*)
  foreach(jdk IN LISTS project_jdks)
    if(EXISTS ${jdk}/include/jni.h)
      set(JAVA_HOME ${jdk} CACHE PATH "The JDK the JNI libraries and Java tests build against")
      break()
    endif()
  endforeach()
endif()

include_directories(${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/exports)

# Installed files find the project's libraries beside them ($ORIGIN; programs one folder up, see
# cmake/Install.cmake), and the build tree's run paths are relative too, so no build folder's
# path is baked into a library.
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# The test binaries labelled tsan, all that the ThreadSanitizer build needs.
add_custom_target(tsan_tests)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# OpenGL ES 2.0 and EGL (Mesa): PkgConfig::GLESV2 and PkgConfig::EGL for every GL user.
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET GLOBAL glesv2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET GLOBAL egl)

# project_export_header(<target> <BASE_NAME> <header path under exports/>)
# Writes the export macro header of one deliverable, e.g. TRACEPROFILER_EXPORT.
function(project_export_header target base header)
  generate_export_header(${target} BASE_NAME ${base}
                         EXPORT_FILE_NAME ${PROJECT_BINARY_DIR}/exports/${header})
endfunction()

# project_test(<name> SOURCES ... [LIBS ...] [LABEL <label>] [ENVIRONMENT <VAR=value>])
# One GoogleTest binary; every test case becomes a ctest test. LABEL marks tests that need a
# runtime (gl: the GL driver, jvm: the embedded JVM), or concurrency tests that the
# ThreadSanitizer build also runs (tsan; scripts/test --tsan builds only the target tsan_tests,
# which holds them).
function(project_test name)
  cmake_parse_arguments(PT "" "LABEL;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PT_SOURCES})
  target_link_libraries(${name} PRIVATE ${PT_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props ${PROJECT_TEST_LIMIT_PROPERTIES})
  if(PT_LABEL)
    list(APPEND props LABELS ${PT_LABEL})
  endif()
  if(PT_LABEL STREQUAL "tsan")
    add_dependencies(tsan_tests ${name})
  endif()
  if(PT_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${PT_ENVIRONMENT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}." PROPERTIES ${props})
endfunction()

# project_benchmark(<name> SOURCES ... [LIBS ...] [MAIN <library>])
# One Google Benchmark program; also registered as a one-pass smoke test labelled bench, which
# the plain suite runs. MAIN replaces the library's own main (testing_benchmark_repeated_runs
# repeats every benchmark).
function(project_benchmark name)
  cmake_parse_arguments(PB "" "MAIN" "SOURCES;LIBS" ${ARGN})
  if(NOT PB_MAIN)
    set(PB_MAIN benchmark::benchmark_main)
  endif()
  add_executable(${name} ${PB_SOURCES})
  target_link_libraries(${name} PRIVATE ${PB_LIBS} ${PB_MAIN} Threads::Threads)
  # The sanitizer runs leave the smoke runs out (scripts/test): their builds make a benchmark
  # only when asked for it by name.
  if(PROJECT_SANITIZE OR PROJECT_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY PROJECT_BENCHMARKS ${name})
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001
           --benchmark_repetitions=1)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()

# project_add_subtree(<dir> [<binary dir>])
# Adds every folder below <dir> that has a CMakeLists.txt, parents before children. Those files
# must not add their own subfolders: a folder's code and its tests/ join by being found here.
function(project_add_subtree dir)
  set(binary_base ${CMAKE_CURRENT_BINARY_DIR})
  if(ARGC GREATER 1)
    set(binary_base ${ARGV1})
  endif()
  file(GLOB_RECURSE lists RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  list(FILTER lists EXCLUDE REGEX "(^|/)node_modules/")
  # Without BUILD_TESTING the tests, benchmarks, fuzz targets and the demonstrations (which stand
  # on the test support) stay out.
  if(NOT BUILD_TESTING)
    list(FILTER lists EXCLUDE REGEX "(^|/)(tests|bench|fuzz|demo)/")
  endif()
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(sub ${list_file} DIRECTORY)
    add_subdirectory(${dir}/${sub} ${binary_base}/${sub})
  endforeach()
endfunction()

# project_fuzz_target(<name> SOURCES ... [LIBS ...] [DICT <file>])
# One libFuzzer target, built only by the fuzz build (target fuzz_targets). Its seed corpus is
# corpus/<name>/ beside the sources; scripts/fuzz and CI read fuzz_targets.list.
add_custom_target(fuzz_targets)
function(project_fuzz_target name)
  if(NOT PROJECT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PF "" "DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${PF_SOURCES})
  target_link_libraries(${name} PRIVATE ${PF_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set(line "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  if(PF_DICT)
    string(APPEND line " ${CMAKE_CURRENT_SOURCE_DIR}/${PF_DICT}")
  endif()
  set_property(GLOBAL APPEND PROPERTY PROJECT_FUZZ_TARGETS "${line}")
endfunction()
