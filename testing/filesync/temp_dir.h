// A temporary folder for one test, removed with everything in it when the test ends; the sync
// client's store and file tests put their real files here.
#pragma once

#include <string>

#include "testing/files/TempDir.h"

namespace brannic::testing {

class TempDir {
 public:
  TempDir() : dir_("filesync") {}

  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return dir_.file(name); }
  const std::string& path() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
};

}  // namespace brannic::testing
