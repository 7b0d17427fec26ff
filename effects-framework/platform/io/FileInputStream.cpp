/*
 * Wraps a C FILE in the stream interface and turns failures to open, seek or measure into
 * FileIoError. Each operation gets its handle from open(), so whichever runs first opens the file,
 * and the FILE's own offset is the only position kept.
 */
#include "effects-framework/platform/io/FileInputStream.h"

#include <cerrno>
#include <cstring>

#include "effects-framework/platform/io/IoError.h"

namespace plimo::platform {

// Defined out of line, like the two error destructors below: under the Itanium C++ ABI the first
// non-inline virtual function decides which object file holds the vtable and type info.
IInputStream::~IInputStream() {}

IoError::~IoError() = default;

FileIoError::~FileIoError() = default;

FileInputStream::FileInputStream(std::string path) : path_(std::move(path)) {}

FileInputStream::~FileInputStream() = default;

bool FileInputStream::isType(const char* typeId) const {
  return typeId != nullptr && std::strcmp(typeId, kTypeId) == 0;
}

std::FILE* FileInputStream::open() {
  if (!file_) {
    // On failure file_ stays null, which is what makes the next call try again.
    file_.reset(std::fopen(path_.c_str(), "rb"));
    if (!file_) throw FileIoError("Could not open", path_, errno);
  }
  return file_.get();
}

uint32_t FileInputStream::size() {
  std::FILE* file = open();
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) {
    throw FileIoError("Could not calculate size", path_, errno);
  }
  // The old position is restored before the range check, so it survives even the "Offset beyond
  // file size" exception.
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, position, SEEK_SET) != 0) {
    throw FileIoError("Could not reset offset", path_, errno);
  }
  if (static_cast<unsigned long>(position) > static_cast<unsigned long>(end)) {
    throw FileIoError("Offset beyond file size", path_, errno);
  }
  return static_cast<uint32_t>(end - position);
}

uint32_t FileInputStream::read(void* buffer, uint32_t length) {
  std::FILE* file = open();
  return static_cast<uint32_t>(std::fread(buffer, 1, length, file));
}

uint32_t FileInputStream::seek(uint32_t offset) {
  std::FILE* file = open();
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    throw FileIoError("Could not seek", path_, errno);
  }
  return static_cast<uint32_t>(std::ftell(file));
}

}  // namespace plimo::platform
