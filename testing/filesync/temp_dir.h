// A temporary folder for one test, removed with everything in it when the test ends; the sync
// client's store and file tests put their real files here.
#pragma once

#include <string>

namespace brannic::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brannic::testing
