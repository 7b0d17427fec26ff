/*
 * Makes a uniquely named folder under the system's temporary path, aborting the process if that
 * fails, and removes it with its contents on destruction.
 */
#include "testing/filesync/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace brannic::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "filesync.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brannic::testing
