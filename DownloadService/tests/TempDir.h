// Whole-file reads and writes for the download tests, beside the shared temporary folder.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "testing/files/TempDir.h"

namespace testsupport {

inline std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace testsupport
