# Read at the end of platform/ (see CMakeLists.txt), once zxjni's jar exists: paths spelled out.
find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)
add_jar(packvault_java
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/java/com/velkor/packvault/PersistentKeyValueStore.java
          ${CMAKE_CURRENT_LIST_DIR}/java/com/velkor/packvault/UnmanagedStore.java
  INCLUDE_JARS zxjni_java
  OUTPUT_DIR ${PROJECT_BINARY_DIR}/platform/packvault)
