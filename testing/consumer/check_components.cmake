# Each component of the installed package asked for alone, by a consumer whose machine has only
# the outside libraries that component's users need: find_package finds it and a program linking
# its target generates. The others' libraries are out of reach (outside.cmake).
# PREFIX: the installed tree; BINARY: a folder for the probes; GENERATOR: CMake's generator.
cmake_minimum_required(VERSION 3.25)

# The outside packages a component's headers may use, and the pkg-config modules; the rest are
# out of reach.
set(engine_packages glm Boost fmt Freetype)
set(engine_modules glesv2 harfbuzz)
set(graph_packages Boost fmt)
foreach(component fxengine panopreview panocapture basicrender)
  set(packages_${component} ${engine_packages})
  set(modules_${component} ${engine_modules})
endforeach()
set(packages_arinterfaces ${engine_packages} JNI)
set(modules_arinterfaces ${engine_modules})
set(packages_fxbridge ${engine_packages} JNI OpenCV)
set(modules_fxbridge ${engine_modules})
set(packages_omnil_executor fmt)
set(packages_graphtypes fmt)
foreach(component graphcore graphasync treecache)
  set(packages_${component} ${graph_packages})
endforeach()
foreach(component graphasyncservice graphqldiskcache graphqlutil graphqlpaging graphjni
                  graphproviderjni)
  set(packages_${component} ${graph_packages} JNI)
endforeach()
set(packages_fetchservice fmt JNI)
set(packages_configmodule fmt JNI)
set(packages_filesync JNI)
set(modules_filesync jsoncpp)
include(${CMAKE_CURRENT_LIST_DIR}/outside.cmake)

file(READ ${PREFIX}/lib/cmake/lensfamily/lensfamilyConfig.cmake config)
if(NOT config MATCHES "set\\(_lensfamily_components ([^)]*)\\)")
  message(FATAL_ERROR "the package config lists no components")
endif()
set(components ${CMAKE_MATCH_1})
set(programs hwprobe sndcheck)

set(failures)
foreach(component IN LISTS components)
  set(probe ${BINARY}/${component})
  file(REMOVE_RECURSE ${probe})
  consumer_hide_outside(FOLDER ${probe} PACKAGES ${packages_${component}}
                        MODULES ${modules_${component}} OUT off)
  set(use "")
  if(NOT component IN_LIST programs)
    set(use "add_executable(probe main.cpp)\ntarget_link_libraries(probe PRIVATE lensfamily::${component})\n")
  endif()
  file(WRITE ${probe}/source/main.cpp "int main() { return 0; }\n")
  file(WRITE ${probe}/source/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES CXX)\n"
       "find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS ${component})\n${use}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe}/source -B ${probe}/build -G ${GENERATOR}
                          -DCMAKE_PREFIX_PATH=${PREFIX} ${off}
                  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT configured EQUAL 0)
    list(APPEND failures ${component})
    message("${component}, with ${off} and pkg-config modules ${modules_${component}}:\n${output}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "components that need more than their own outside libraries: ${failures}")
endif()
