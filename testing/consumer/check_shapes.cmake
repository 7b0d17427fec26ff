# Consumers that ask for the installed package in the shapes a real project takes, each
# configured, built and linked (or, where a library is missing, configured with what it names):
# components asked in three folders, an outside library reachable from a sub-folder only, an
# exported target that is no component, a consumer's own copy of an outside library, an optional
# component whose library is missing, and a required one whose library is missing.
# PREFIX: the installed tree; BINARY: a folder for the probes; GENERATOR: CMake's generator;
# FLAGS: the compiler and linker options the installed tree needs (its sanitizers).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/outside.cmake)

set(flags)
if(FLAGS)
  set(flags "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
set(head "cmake_minimum_required(VERSION 3.25)\nproject(shape LANGUAGES CXX)\n")
set(program "int main() { return 0; }\n")
set(failures)

# Writes the probe `name`'s folders (`folder|CMakeLists.txt text` pairs), configures it with
# the extra options `ARGN` and, unless MISSING names what the configure must report, builds it.
function(probe name missing folders)
  set(source ${BINARY}/${name}/source)
  file(REMOVE_RECURSE ${BINARY}/${name})
  foreach(folder IN LISTS folders)
    string(REPLACE "|" ";" parts "${folder}")
    list(GET parts 0 dir)
    list(GET parts 1 text)
    file(WRITE ${source}/${dir}/CMakeLists.txt "${text}")
    file(WRITE ${source}/${dir}/main.cpp "${program}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${BINARY}/${name}/build -G ${GENERATOR}
                          -DCMAKE_PREFIX_PATH=${PREFIX} ${flags} ${ARGN}
                  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(missing)
    if(configured EQUAL 0 OR NOT output MATCHES "${missing}")
      set(failures ${failures} ${name} PARENT_SCOPE)
      message("${name} should fail naming ${missing} (${configured}):\n${output}")
    endif()
    return()
  endif()
  if(NOT configured EQUAL 0)
    set(failures ${failures} ${name} PARENT_SCOPE)
    message("${name} does not configure:\n${output}")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/${name}/build
                  RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT built EQUAL 0)
    set(failures ${failures} ${name} PARENT_SCOPE)
    message("${name} does not build:\n${output}")
  endif()
endfunction()

# The sync client at the top, the engine in a folder below, a graph library below that, each
# program linking what its folder asked for and what the folders above did.
set(three_folders
    ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS filesync)
add_executable(top main.cpp)
target_link_libraries(top PRIVATE lensfamily::filesync)
add_subdirectory(engine)
"
    "engine|set(CMAKE_DISABLE_FIND_PACKAGE_glm OFF)
find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS fxengine)
add_executable(engine main.cpp)
target_link_libraries(engine PRIVATE lensfamily::fxengine lensfamily::filesync)
add_subdirectory(graph)
"
    "engine/graph|find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS graphcore omnil_executor)
add_executable(graph main.cpp)
target_link_libraries(graph PRIVATE lensfamily::graphcore lensfamily::omnil_executor
                                    lensfamily::fxengine lensfamily::filesync)
")
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_PATH})
probe(three_folders "" "${three_folders}")
# glm reached from the engine's folder alone: the package's targets, made at the top, see it.
probe(three_folders_glm_below "" "${three_folders}" -DCMAKE_DISABLE_FIND_PACKAGE_glm=ON)

# A graph component asked for, the JNI layer it does not name linked: the exported target
# brings its outside libraries.
probe(exported_target "" ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS graphtypes)
add_executable(jni main.cpp)
target_link_libraries(jni PRIVATE lensfamily::zxjni lensfamily::graphtypes)
")

# A consumer with its own copy of an outside library the package's targets name, made after the
# package is found: in a folder below (an alias, seen everywhere) or beside the package's targets
# (an imported target). It is the one linked, the package's search giving way to it.
set(own_glm_program "add_executable(top main.cpp)
target_link_libraries(top PRIVATE lensfamily::filesync lensfamily::fxengine glm::glm)
")
set(own_glm_below
    ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS filesync)
add_subdirectory(glm)
${own_glm_program}"
    "glm|add_library(vendored_glm INTERFACE)
add_library(glm::glm ALIAS vendored_glm)
")
probe(own_glm_below "" "${own_glm_below}")
probe(own_glm_beside ""
      ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS filesync)
add_library(glm::glm INTERFACE IMPORTED)
${own_glm_program}")

# fmt reached from a folder below alone, where a component needs it, and asked for again in a
# folder beside it: that finds fmt whole, its header-only target too.
set(package_found_below
    ".|${head}set(CMAKE_DISABLE_FIND_PACKAGE_fmt ON)
find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS filesync)
set(CMAKE_DISABLE_FIND_PACKAGE_fmt OFF)
add_subdirectory(graph)
add_subdirectory(format)
"
    "graph|find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS graphcore)
add_executable(graph main.cpp)
target_link_libraries(graph PRIVATE lensfamily::graphcore)
"
    "format|find_package(fmt CONFIG REQUIRED)
add_executable(format main.cpp)
target_link_libraries(format PRIVATE fmt::fmt fmt::fmt-header-only)
")
probe(package_found_below "" "${package_found_below}")

# The engine asked for in three folders, glm reachable from the last alone: optional at the top
# and required but quiet below it, it is not found and that says so without failing; required in
# the last, it is found there and links; with glm reachable nowhere that configure names it.
set(asked_thrice
    ".|${head}find_package(lensfamily 2.0 CONFIG QUIET COMPONENTS filesync
             OPTIONAL_COMPONENTS fxengine)
if(NOT lensfamily_FOUND OR lensfamily_fxengine_FOUND)
  message(FATAL_ERROR \"top: \${lensfamily_FOUND} \${lensfamily_fxengine_FOUND}\")
endif()
add_subdirectory(quiet)
"
    "quiet|find_package(lensfamily 2.0 CONFIG QUIET COMPONENTS fxengine)
if(lensfamily_FOUND OR lensfamily_fxengine_FOUND)
  message(FATAL_ERROR \"quiet: \${lensfamily_FOUND} \${lensfamily_fxengine_FOUND}\")
endif()
add_subdirectory(engine)
"
    "quiet/engine|set(CMAKE_DISABLE_FIND_PACKAGE_glm \${UNREACHABLE})
find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS fxengine)
add_executable(engine main.cpp)
target_link_libraries(engine PRIVATE lensfamily::fxengine lensfamily::filesync)
")
probe(asked_thrice "" "${asked_thrice}" -DCMAKE_DISABLE_FIND_PACKAGE_glm=ON -DUNREACHABLE=OFF)
probe(asked_thrice_missing "component fxengine needs glm::glm, not found on this machine"
      "${asked_thrice}" -DCMAKE_DISABLE_FIND_PACKAGE_glm=ON -DUNREACHABLE=ON)

# No component named on a machine without glm: each component needing it is named.
probe(every_component_missing
      "component fxengine needs glm::glm, not found on this machine.*component arinterfaces needs"
      ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED)
" -DCMAKE_DISABLE_FIND_PACKAGE_glm=ON)

# The engine asked for as optional on a machine with only the sync client's libraries: the
# package is found, the engine is not, and the sync client links; with every library there the
# engine is found too.
set(optional
    ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS filesync
             OPTIONAL_COMPONENTS fxengine)
if(NOT lensfamily_filesync_FOUND OR NOT \"\${lensfamily_fxengine_FOUND}\" STREQUAL \"\${ENGINE}\")
  message(FATAL_ERROR \"filesync found: \${lensfamily_filesync_FOUND}, fxengine found: \"
                      \"\${lensfamily_fxengine_FOUND}, not \${ENGINE}\")
endif()
add_executable(sync main.cpp)
target_link_libraries(sync PRIVATE lensfamily::filesync)
if(lensfamily_fxengine_FOUND)
  target_link_libraries(sync PRIVATE lensfamily::fxengine)
endif()
")
probe(optional_everything "" "${optional}" -DENGINE=TRUE)
consumer_hide_outside(FOLDER ${BINARY}/outside PACKAGES JNI MODULES jsoncpp OUT off)
probe(optional_missing "" "${optional}" -DENGINE=FALSE ${off})

# The engine required on that machine: the configure names the library it lacks.
probe(required_missing "glm"
      ".|${head}find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS fxengine)
" -DCMAKE_DISABLE_FIND_PACKAGE_glm=ON)

if(failures)
  message(FATAL_ERROR "consumers the package fails: ${failures}")
endif()
