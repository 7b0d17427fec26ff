#include "wemble/Demangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace wemble {

std::string demangle(const char* mangled) {
  if (mangled == nullptr) return std::string();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  if (status != 0 || readable == nullptr) return mangled;
  return readable.get();
}

}  // namespace wemble
