# Install rules and the package config: `cmake --install` puts the deliverables, the project's
# shared libraries they load, and their headers under <prefix>/lib, bin and include; another
# project finds them with find_package(lensfamily CONFIG COMPONENTS fxengine filesync ...), each
# component a deliverable's target, imported as lensfamily::<name>.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The deliverables, the package's components. omnil_executor holds the executors a program
# hands the engine (fx::GraphicsEngine takes one); the engine itself does not link it.
set(PROJECT_DELIVERABLE_LIBRARIES
  fxengine omnil_executor arinterfaces fxbridge panopreview panocapture basicrender
  graphtypes graphcore graphasync treecache graphasyncservice
  graphqldiskcache graphqlutil graphqlpaging graphjni graphproviderjni
  fetchservice configmodule filesync traceprofiler)
set(PROJECT_DELIVERABLE_PROGRAMS hwprobe sndcheck)

# Header folders of a deliverable outside its target's own folder: the sync client's runtime, its
# shared base pieces and the API client are compiled into libfilesync, the person segmenter
# (which the segmentation provider's header names) into libfxbridge.
set(PROJECT_EXTRA_HEADER_DIRS_filesync messageruntime syncbase sparrin)
set(PROJECT_EXTRA_HEADER_DIRS_fxbridge PersonSegmentation)

# How the package config looks for an outside library that an installed interface names,
# quietly (`${_lensfamily_quiet}`) unless a required component needs it. The ones used only
# inside the libraries are found by the dynamic loader and need nothing.
set(PROJECT_FIND_Threads::Threads [[find_package(Threads ${_lensfamily_quiet})]])
set(PROJECT_FIND_fmt::fmt [[find_package(fmt ${_lensfamily_quiet})]])
set(PROJECT_FIND_glm::glm [[find_package(glm ${_lensfamily_quiet})]])
set(PROJECT_FIND_Boost::headers [[find_package(Boost ${_lensfamily_quiet})]])
foreach(module IN ITEMS GLESV2 EGL HARFBUZZ FILESYNC_JSONCPP)
  string(TOLOWER ${module} name)
  string(REGEX REPLACE "^filesync_" "" name ${name})
  set(PROJECT_FIND_PkgConfig::${module} "find_package(PkgConfig \${_lensfamily_quiet})
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${module} \${_lensfamily_quiet} IMPORTED_TARGET ${name})
  endif()")
endforeach()
unset(module)
unset(name)
# JNI's headers are all the package needs, so a JDK without AWT (a headless one) serves. CMake's
# own search knows few JDK folders (not Debian's OpenJDK 17): with none named (JAVA_HOME), the
# package takes the JDK of the javac on the user's PATH.
set(PROJECT_FIND_JNI::JNI [[if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_INCLUDE_PATH)
    find_program(LENSFAMILY_JAVAC javac)
    if(LENSFAMILY_JAVAC)
      file(REAL_PATH "${LENSFAMILY_JAVAC}" lensfamily_jdk)
      get_filename_component(lensfamily_jdk "${lensfamily_jdk}" DIRECTORY)
      get_filename_component(JAVA_HOME "${lensfamily_jdk}" DIRECTORY)
      unset(lensfamily_jdk)
      set(lensfamily_set_java_home TRUE)
    endif()
  endif()
  find_package(JNI ${_lensfamily_quiet} OPTIONAL_COMPONENTS JVM)
  if(lensfamily_set_java_home)
    unset(JAVA_HOME)
    unset(lensfamily_set_java_home)
  endif()]])
set(PROJECT_FIND_Freetype::Freetype [[find_package(Freetype ${_lensfamily_quiet})]])
set(PROJECT_FIND_opencv_core [[find_package(OpenCV ${_lensfamily_quiet} COMPONENTS core optflow)]])
set(PROJECT_FIND_opencv_optflow "${PROJECT_FIND_opencv_core}")

# The project's own targets among link items, their generator wrappers taken off.
function(project_own_links out)
  set(own)
  foreach(link IN LISTS ARGN)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" link "${link}")
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        list(APPEND own ${link})
      endif()
    endif()
  endforeach()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# Every project target that `target` needs, through the libraries it links and their interfaces.
function(project_install_closure target out)
  set(seen ${${out}})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    project_own_links(own ${links})
    list(APPEND queue ${own})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Header files of a folder, without its tests, benchmarks, demonstrations and fuzz targets.
function(project_install_header_dir dir destination)
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${destination}
          FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp" PATTERN "*.inc"
          PATTERN "tests" EXCLUDE PATTERN "bench" EXCLUDE PATTERN "demo" EXCLUDE
          PATTERN "fuzz" EXCLUDE PATTERN "node_modules" EXCLUDE)
endfunction()

# Every target a folder and the folders below it define.
function(project_folder_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    project_folder_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A JSON array of strings.
function(project_json_list out)
  set(items)
  foreach(item IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

# The values of a target's properties, of those it has.
function(project_target_values target out)
  set(values)
  foreach(property IN LISTS ARGN)
    get_target_property(value ${target} ${property})
    if(value)
      list(APPEND values ${value})
    endif()
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()

# What the package header check (tools/pkgcheck) reads beside the installed tree: the
# components, the header folders the install rules copy and whose rule copies them, and every
# target's folder, sources and links, which tell whose code a header declares.
function(project_write_header_manifest file installs)
  project_folder_targets(${PROJECT_SOURCE_DIR} all)
  set(records)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    # Sources are relative to the target's folder unless another folder added them.
    set(sources)
    set(links)
    set(includes)
    project_target_values(${target} values SOURCES INTERFACE_SOURCES)
    foreach(source IN LISTS values)
      if(source MATCHES "^\\$<TARGET_OBJECTS:(.*)>$")
        list(APPEND links ${CMAKE_MATCH_1})
      elseif(NOT source MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        list(APPEND sources ${source})
      endif()
    endforeach()
    project_target_values(${target} values LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    project_own_links(own ${values})
    list(APPEND links ${own})
    project_target_values(${target} values INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    foreach(include IN LISTS values)
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" include "${include}")
      if(NOT include MATCHES "^\\$<")
        list(APPEND includes ${include})
      endif()
    endforeach()
    project_json_list(sources_json ${sources})
    project_json_list(links_json ${links})
    project_json_list(includes_json ${includes})
    string(CONCAT record "    \"${target}\": {\"type\": \"${type}\", \"dir\": \"${source_dir}\",\n"
                         "      \"sources\": ${sources_json},\n"
                         "      \"links\": ${links_json}, \"includes\": ${includes_json}}")
    list(APPEND records "${record}")
  endforeach()
  list(JOIN records ",\n" targets_json)
  project_json_list(components_json ${PROJECT_DELIVERABLE_LIBRARIES})
  set(install_records)
  foreach(install IN LISTS installs)
    string(REPLACE "|" ";" fields "${install}")
    list(GET fields 0 owner)
    list(GET fields 1 source)
    list(GET fields 2 destination)
    string(CONCAT record "    {\"owner\": \"${owner}\", \"source\": \"${source}\",\n"
                         "     \"destination\": \"${destination}\"}")
    list(APPEND install_records "${record}")
  endforeach()
  list(JOIN install_records ",\n" installs_json)
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT [=[{
  "source_root": "@PROJECT_SOURCE_DIR@",
  "binary_root": "@PROJECT_BINARY_DIR@",
  "components": @components_json@,
  "installs": [
@installs_json@
  ],
  "targets": {
@targets_json@
  }
}
]=])
endfunction()

# The outside libraries that `target`'s interface names, through the project's targets it hands
# on to its users.
function(project_interface_outside target out)
  set(outside)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT interface)
      continue()
    endif()
    foreach(link IN LISTS interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^::@")
        continue()
      endif()
      if(NOT TARGET ${link})
        if(link MATCHES "::" OR DEFINED PROJECT_FIND_${link})
          list(APPEND outside ${link})
        endif()
        continue()
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(imported)
        list(APPEND outside ${link})
      else()
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  set(${out} ${outside} PARENT_SCOPE)
endfunction()

# Called once every folder has joined the build.
function(project_install_package)
  set(targets)
  foreach(target IN LISTS PROJECT_DELIVERABLE_LIBRARIES PROJECT_DELIVERABLE_PROGRAMS)
    if(TARGET ${target})
      project_install_closure(${target} targets)
    endif()
  endforeach()
  # Static and object code is inside the shared libraries; interface targets carry usage only.
  set(installed)
  set(header_dirs)
  # owner|source folder|destination below the include folder, for the header check.
  set(header_installs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "EXECUTABLE")
      list(APPEND installed ${target})
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${source_dir})
      foreach(dir IN ITEMS ${folder} ${PROJECT_EXTRA_HEADER_DIRS_${target}})
        list(APPEND header_dirs ${dir})
        if(NOT dir STREQUAL "" AND NOT dir MATCHES "^platform(/|$)")
          list(APPEND header_installs "${target}|${PROJECT_SOURCE_DIR}/${dir}|${dir}")
        endif()
      endforeach()
    endif()
    # Build-tree include folders are not the installed ones: an outside layer's include/ folder
    # is installed as the include folder's top.
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      set(rewritten)
      foreach(include IN LISTS includes)
        if(include MATCHES "^\\$<")
          list(APPEND rewritten "${include}")
          continue()
        endif()
        if(NOT include MATCHES "^(${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR})/")
          list(APPEND rewritten "${include}")
          continue()
        endif()
        if(target IN_LIST installed AND NOT include STREQUAL PROTOGEN_GENERATED_ROOT)
          install(DIRECTORY ${include}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
                  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
          list(APPEND header_installs "${target}|${include}|")
        endif()
        list(APPEND rewritten "$<BUILD_INTERFACE:${include}>")
      endforeach()
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${rewritten}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  foreach(folder IN LISTS header_dirs)
    # An outside layer's headers are its include/ folder, installed above.
    if(NOT folder STREQUAL "" AND NOT folder MATCHES "^platform(/|$)")
      project_install_header_dir(${PROJECT_SOURCE_DIR}/${folder} ${folder})
    endif()
  endforeach()
  # Generated headers: export macros and message classes.
  install(DIRECTORY ${PROJECT_BINARY_DIR}/exports/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  list(APPEND header_installs "|${PROJECT_BINARY_DIR}/exports|")
  if(DEFINED PROTOGEN_GENERATED_ROOT AND EXISTS ${PROJECT_SOURCE_DIR}/client/proto)
    foreach(folder client morrin)
      project_install_header_dir(${PROTOGEN_GENERATED_ROOT}/${folder} ${folder})
      list(APPEND header_installs "|${PROTOGEN_GENERATED_ROOT}/${folder}|${folder}")
    endforeach()
  endif()

  # What the installed interfaces name: outside libraries the package config finds, and the
  # project's interface targets, which are exported with the libraries.
  set(outside)
  set(queue ${installed})
  while(queue)
    list(POP_FRONT queue target)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT interface)
      continue()
    endif()
    foreach(link IN LISTS interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      # The markers of a link made from another folder.
      if(link MATCHES "^::@")
        continue()
      endif()
      # Outside targets found in a folder are not seen from here: a name with :: is one.
      if(NOT TARGET ${link})
        if(link MATCHES "::")
          list(APPEND outside ${link})
        elseif(DEFINED PROJECT_FIND_${link})
          list(APPEND outside ${link})
        endif()
        continue()
      endif()
      get_target_property(imported ${link} IMPORTED)
      get_target_property(link_type ${link} TYPE)
      if(imported)
        list(APPEND outside ${link})
      elseif(NOT link IN_LIST installed)
        if(NOT link_type STREQUAL "INTERFACE_LIBRARY")
          message(FATAL_ERROR "${target} hands ${link} (${link_type}) to its users: link it PRIVATE")
        endif()
        list(APPEND installed ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  list(REMOVE_DUPLICATES installed)
  foreach(link IN LISTS outside)
    if(NOT DEFINED PROJECT_FIND_${link})
      message(FATAL_ERROR "An installed interface names ${link}: say in cmake/Install.cmake how "
                          "the package config finds it (PROJECT_FIND_${link})")
    endif()
  endforeach()
  # The package config finds, for the components asked for, only what their interfaces name: a
  # library a component loads privately is the dynamic loader's business.
  set(PACKAGE_FIND_DEPENDENCIES "")
  foreach(component IN LISTS PROJECT_DELIVERABLE_LIBRARIES PROJECT_DELIVERABLE_PROGRAMS)
    if(TARGET ${component})
      project_interface_outside(${component} needs)
      string(APPEND PACKAGE_FIND_DEPENDENCIES "set(_lensfamily_needs_${component} \"${needs}\")\n")
    endif()
  endforeach()
  # Each outside library an exported target names, looked for when wanted and no target of its
  # name is in sight (the config's _lensfamily_find_outside).
  set(PACKAGE_FIND_OUTSIDE "")
  foreach(link IN LISTS outside)
    string(APPEND PACKAGE_FIND_OUTSIDE
           "  if(\"${link}\" IN_LIST _lensfamily_wanted AND NOT TARGET ${link})\n"
           "    set(_lensfamily_quiet QUIET)\n"
           "    if(\"${link}\" IN_LIST _lensfamily_needed AND NOT lensfamily_FIND_QUIETLY)\n"
           "      set(_lensfamily_quiet)\n"
           "    endif()\n"
           "    ${PROJECT_FIND_${link}}\n"
           "  endif()\n")
  endforeach()
  set(PACKAGE_OUTSIDE "${outside}")

  # A shared library's name carries the major version, which moves whenever what its users build
  # against changes (a call added to a class the host implements among it): a program built
  # against another major version is refused by the loader, not run. Android's are left
  # unversioned: an APK carries only lib<name>.so and System.loadLibrary loads that name, so a
  # library needing lib<name>.so.2 would not be found on the device.
  foreach(target IN LISTS installed)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    elseif(type STREQUAL "SHARED_LIBRARY" AND NOT ANDROID)
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                                 SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
  endforeach()
  install(TARGETS ${installed} EXPORT lensfamilyTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lensfamily)
  install(EXPORT lensfamilyTargets NAMESPACE lensfamily:: DESTINATION ${config_dir})
  set(PACKAGE_COMPONENTS ${PROJECT_DELIVERABLE_LIBRARIES} ${PROJECT_DELIVERABLE_PROGRAMS})
  list(GET installed 0 PACKAGE_FIRST_TARGET)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lensfamilyConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/lensfamilyConfig.cmake
                                INSTALL_DESTINATION ${config_dir})
  # find_package(lensfamily 2.0 ...) takes any 2.x release: a major version changes what hosts
  # build against or implement.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/lensfamilyConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/lensfamilyConfig.cmake
                ${PROJECT_BINARY_DIR}/lensfamilyConfigVersion.cmake DESTINATION ${config_dir})
  project_write_header_manifest(${PROJECT_BINARY_DIR}/consumer/package_headers.json
                                "${header_installs}")
endfunction()
