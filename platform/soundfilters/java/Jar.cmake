# Read at the end of the top-level folder (see ../CMakeLists.txt): paths are spelled out.
include(UseJava)
add_jar(soundfilters_java
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/com/velkor/soundfilters/AudioProcessorConfiguration.java
  INCLUDE_JARS zxjni_java
  OUTPUT_DIR ${PROJECT_BINARY_DIR}/platform/soundfilters)
