// A stream over a file on disk, opened at its first use and kept open until destruction. The host
// library wraps downloaded asset files in it; a failed open is retried by the next operation.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::platform {

// Operations throw FileIoError ("Could not open", "Could not seek", ...) with the path and errno.
class FXENGINE_EXPORT FileInputStream : public IInputStream {
 public:
  static constexpr const char* kTypeId = "plimo.platform.FileInputStream";

  // Does not open the file.
  explicit FileInputStream(std::string path);
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;
  ~FileInputStream() override;

  bool isType(const char* typeId) const override;
  // The bytes left to read, not the file's length; the position is unchanged.
  uint32_t size() override;
  // Short reads at the end are not errors.
  uint32_t read(void* buffer, uint32_t length) override;
  uint32_t seek(uint32_t offset) override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::FILE* open();

  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace plimo::platform
