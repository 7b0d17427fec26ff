// Hash and equality of the short strings records are keyed and named by. The hash of primary
// keys is one function for all the store's own tables (the buffer's and the walks' builders),
// so that a key hashed once on a lookup serves each table it meets; it is std::hash's, whose
// order the buffer's write-back follows. Equality is inline for field names.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace velkor::mobile::graphstore::util {

inline size_t hashKey(std::string_view key) { return std::hash<std::string_view>()(key); }

// a == b, without a library call for short strings.
inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace velkor::mobile::graphstore::util
