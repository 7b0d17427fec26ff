// Record classes and the keys of keyed records. A class is named by its type value; a keyed
// record by its class's type value and its primary-key string.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "GraphStore/GraphCoreExport.h"

namespace velkor::mobile::graphstore {

// One per record class, owned by the node factory that made it; records point to it.
struct ClassMetadata {
  int32_t typeValue;       // 1..n; 0 never names a class
  const char* typeName;    // the class's type name
  const char* primaryKey;  // name of the primary-key field; empty or null: none
};

struct NodeKey {
  int32_t typeValue = 0;
  std::string primaryKey;

  NodeKey() = default;
  NodeKey(int32_t type, std::string key) : typeValue(type), primaryKey(std::move(key)) {}
};

inline bool operator==(const NodeKey& a, const NodeKey& b) {
  return a.typeValue == b.typeValue && a.primaryKey == b.primaryKey;
}
inline bool operator!=(const NodeKey& a, const NodeKey& b) { return !(a == b); }
// Type value first (as unsigned numbers), then the primary key.
inline bool operator<(const NodeKey& a, const NodeKey& b) {
  const auto ta = static_cast<uint32_t>(a.typeValue);
  const auto tb = static_cast<uint32_t>(b.typeValue);
  if (ta != tb) return ta < tb;
  return a.primaryKey.compare(b.primaryKey) < 0;
}

inline std::ostream& operator<<(std::ostream& out, const NodeKey& key) {
  return out << key.typeValue << ':' << key.primaryKey;
}

}  // namespace velkor::mobile::graphstore
