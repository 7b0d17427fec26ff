// The hash of primary keys in the store's own tables (the buffer's and the walks' builders),
// one function for all of them, so that a key hashed once on a lookup serves each table it
// meets. It is std::hash's, whose order the buffer's write-back follows.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace velkor::mobile::graphstore::util {

inline size_t hashKey(std::string_view key) { return std::hash<std::string_view>()(key); }

}  // namespace velkor::mobile::graphstore::util
