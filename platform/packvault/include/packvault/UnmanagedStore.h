// A directory that a store of its own manages (a database, a key-value store): the packvault
// side only keeps its path, which must exist.
#pragma once

#include <string>
#include <utility>

#include "packvault/PackvaultExport.h"

namespace velkor::mobile::omnil::packvault {

class PACKVAULT_EXPORT UnmanagedStore {
 public:
  explicit UnmanagedStore(std::string directory) : directory_(std::move(directory)) {}
  const std::string& directoryPath() const { return directory_; }

 private:
  std::string directory_;
};

}  // namespace velkor::mobile::omnil::packvault
