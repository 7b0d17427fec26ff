# The outside libraries the package's interfaces name, and how a probe puts them out of a
# consumer's reach: their find_package calls turned off and pkg-config seeing none of their
# modules. Threads and PkgConfig are everywhere.
set(consumer_outside_packages glm Boost fmt Freetype JNI OpenCV)
set(consumer_outside_modules glesv2 egl harfbuzz jsoncpp)

# Keeps of the outside libraries only the PACKAGES and MODULES given for the configure steps that
# follow: points pkg-config at a folder under FOLDER holding every module but the others (with
# whatever else those modules require), and sets OUT to the options that turn the other
# packages off.
function(consumer_hide_outside)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER;OUT" "PACKAGES;MODULES")
  execute_process(COMMAND pkg-config --variable pc_path pkg-config OUTPUT_VARIABLE pc_path
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ":" ";" pc_path "${pc_path}")
  file(REMOVE_RECURSE ${arg_FOLDER}/pkgconfig)
  file(MAKE_DIRECTORY ${arg_FOLDER}/pkgconfig)
  foreach(dir IN LISTS pc_path)
    file(GLOB modules RELATIVE ${dir} ${dir}/*.pc)
    foreach(module_file IN LISTS modules)
      string(REGEX REPLACE "\\.pc$" "" module ${module_file})
      if(module IN_LIST consumer_outside_modules AND NOT module IN_LIST arg_MODULES)
        continue()
      endif()
      if(NOT EXISTS ${arg_FOLDER}/pkgconfig/${module_file})
        file(CREATE_LINK ${dir}/${module_file} ${arg_FOLDER}/pkgconfig/${module_file} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  set(off)
  foreach(package IN LISTS consumer_outside_packages)
    if(NOT package IN_LIST arg_PACKAGES)
      list(APPEND off -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} ${arg_FOLDER}/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(${arg_OUT} ${off} PARENT_SCOPE)
endfunction()
