# Consumers that ask for the installed package in the shapes a real project takes, each
# configured, built and linked (or, where a library is missing, configured with what it names):
# components asked in three folders, an outside library reachable from a sub-folder only, an
# exported target that is no component, an optional component whose library is missing, and a
# required one whose library is missing.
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
