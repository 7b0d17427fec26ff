# Fails unless LIBRARY's own dynamic symbols are exactly the four the profiler exports.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [TDBVW] [^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(NOT name MATCHES "^_(init|fini|edata|end)$|^__bss_start$")
    list(APPEND found "${name}")
  endif()
endforeach()
list(SORT found)
set(expected "GlobalProfilingLog::save(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"
             "Profile::Profile(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"
             "Profile::~Profile()" "global_profiling_log")
list(SORT expected)
# Constructors and destructors come in complete and base variants with the same demangled name.
list(REMOVE_DUPLICATES found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found: ${found}\n  expected: ${expected}")
endif()
