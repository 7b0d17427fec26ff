// Layered information: records of any kind held under their type names, riding on queries and
// result summaries. Assigning under a name replaces the record held there.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "ferlan/FerlanExport.h"

namespace velkor::ferlan {

class FERLAN_EXPORT LayeredObject {
 public:
  virtual ~LayeredObject();
};

class FERLAN_EXPORT FerlanLayeredInformation {
 public:
  void set(const std::string& name, std::shared_ptr<LayeredObject> record);
  std::shared_ptr<LayeredObject> get(const std::string& name) const;
  // The record under T::kName when it is a T, else null.
  template <class T>
  std::shared_ptr<T> getAs() const {
    return std::dynamic_pointer_cast<T>(get(T::kName));
  }
  size_t size() const { return records_.size(); }

 private:
  // 32-bit FNV-1.
  struct Hash {
    size_t operator()(const std::string& name) const {
      uint32_t hash = 0x811c9dc5u;
      for (unsigned char c : name) hash = (hash * 16777619u) ^ c;
      return hash;
    }
  };
  std::unordered_map<std::string, std::shared_ptr<LayeredObject>, Hash> records_;
};

}  // namespace velkor::ferlan
