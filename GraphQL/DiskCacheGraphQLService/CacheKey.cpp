#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "GraphQL/DiskCacheGraphQLService/DiskCacheGraphQLService.h"
#include "wemble/hash/SpookyHashV2.h"
#include "wemble/json.h"

namespace velkor::graphql {

namespace {
constexpr uint32_t kQueryTextSeed = 0xc70f6907u;
constexpr std::size_t kLongestPlainKey = 255;
}  // namespace

uint32_t detail::hashBytes32(const void* data, std::size_t length, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995u;
  uint32_t hash = seed ^ static_cast<uint32_t>(length);
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length >= 4) {
    uint32_t k;
    std::memcpy(&k, bytes, 4);  // little-endian load, as on the device
    k *= m;
    k ^= k >> 24;
    k *= m;
    hash *= m;
    hash ^= k;
    bytes += 4;
    length -= 4;
  }
  switch (length) {
    case 3:
      hash ^= static_cast<uint32_t>(bytes[2]) << 16;
      [[fallthrough]];
    case 2:
      hash ^= static_cast<uint32_t>(bytes[1]) << 8;
      [[fallthrough]];
    case 1:
      hash ^= bytes[0];
      hash *= m;
  }
  hash ^= hash >> 13;
  hash *= m;
  hash ^= hash >> 15;
  return hash;
}

std::string DiskCacheGraphQLService::cacheKeyOf(const GraphQLQuery& query) {
  std::ostringstream key;
  auto id = query.queryId();
  if (!id.empty()) {
    key << id.str();
  } else {
    auto text = query.queryText();
    key << detail::hashBytes32(text.data(), text.size(), kQueryTextSeed);
  }
  for (const auto& [name, value] : query.queryParameters()) {
    key << '|' << name << '|' << wemble::toJson(value);
  }
  std::string plain = key.str();
  if (plain.size() <= kLongestPlainKey) return plain;
  uint64_t first = 0;
  uint64_t second = 0;
  wemble::hash::SpookyHashV2::Hash128(plain.data(), plain.size(), &first, &second);
  char hashed[48];
  std::snprintf(hashed, sizeof hashed, "%llu-%llu", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return hashed;
}

}  // namespace velkor::graphql
