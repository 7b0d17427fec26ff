// A persistent key-value store: each entry is one file under the store's directory, written by
// the caller's writer and read by the caller's reader, stamped with the time it was stored.
// File names are hashes of the keys, so a key never reaches the file system as a path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packvault/Future.h"
#include "packvault/PackvaultExport.h"
#include "wemble/Optional.h"

namespace velkor::mobile::omnil::packvault {

struct FileUtils {
  using BinaryData = std::vector<uint8_t>;
};

class PACKVAULT_EXPORT PersistentKeyValueStore {
 public:
  struct FetchResult {
    // When the entry was stored, in seconds since the epoch.
    int32_t storedAtSeconds = 0;
  };
  // Writes the entry's file at the path; returns the bytes written.
  using Writer = std::function<uint32_t(const std::string& path)>;
  using Reader = std::function<wemble::Optional<FileUtils::BinaryData>(const std::string& path)>;
  // Seconds since the epoch.
  using Clock = std::function<int32_t()>;
  static int32_t systemSeconds();

  // The directory must exist.
  explicit PersistentKeyValueStore(std::string directory, Clock clock = &systemSeconds);
  virtual ~PersistentKeyValueStore();

  // The writer writes a new file of its own, which is synced and then renamed over the entry.
  // Fails when the writer throws or the file cannot be put in place; a failed store leaves the
  // previous entry as it was. Of concurrent stores of one key, the last to finish wins whole.
  virtual Future<void> store(const std::string& key, Writer writer, FileUtils::BinaryData extra);
  // A null result when there is no entry; fails when the reader throws.
  virtual Future<std::unique_ptr<FetchResult>> fetch(const std::string& key, Reader reader,
                                                     wemble::Optional<std::string> version);

  // The entry's file.
  std::string pathOf(const std::string& key) const;

 private:
  std::string directory_;
  Clock clock_;
};

}  // namespace velkor::mobile::omnil::packvault
