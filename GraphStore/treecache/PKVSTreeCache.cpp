/*
 * Writes trees and extra bytes as one blob and reads them back, by handing the key-value store a
 * writer or reader callback that works on a path the store supplies. When the store is done, its
 * std::future is turned into a wemble future, with errors from the callbacks passed along. The two
 * callbacks must agree on the order and width of each value, since the blob carries no field
 * names.
 */
#include "GraphStore/treecache/PKVSTreeCache.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <utility>

#include <cereal/archives/binary.hpp>

#include "GraphStore/Exception.h"
#include "GraphStore/serial/TreeSerializer.h"

namespace velkor::mobile::graphstore {

namespace {

namespace packvault = omnil::packvault;

// Counts and lengths come from the file: memory is taken as the bytes arrive, so a corrupt
// count fails at the end of the input instead of allocating its size.
constexpr uint32_t kReserveLimit = 1024;
constexpr size_t kReadPiece = 64 * 1024;

// Rethrowing is the way to learn what the pointer holds. For a std::exception the wrapper is also
// given the object itself, inside the handler where the reference is valid; other types travel as
// the bare pointer. The error must not be null.
template <class T>
void fulfil(wemble::Promise<T>& promise, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (std::exception& e) {
    promise.setException(wemble::exception_wrapper(std::current_exception(), e));
  } catch (...) {
    promise.setException(wemble::exception_wrapper(std::current_exception()));
  }
}

}  // namespace

TreeCache::~TreeCache() = default;

PKVSTreeCache::PKVSTreeCache(std::shared_ptr<packvault::PersistentKeyValueStore> store,
                             const NodeFactory& factory)
    : store_(std::move(store)), factory_(factory) {}

PKVSTreeCache::~PKVSTreeCache() = default;

wemble::Future<wemble::Unit> PKVSTreeCache::store(const std::string& key, Input&& input) {
  // Shared with the callback, so the promise lives until it is settled even if this call has
  // returned by then.
  auto promise = std::make_shared<wemble::Promise<wemble::Unit>>();
  auto future = promise->getFuture();
  // The writer captures the factory and not `this`, so it needs the factory to stay alive but not
  // the cache.
  const NodeFactory& factory = factory_;
  auto writer = [input = std::move(input), &factory](const std::string& path) -> uint32_t {
    std::ofstream stream(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.good()) {
      throw Exception("Cannot write to '" + path + "' while serializing TreeCache");
    }
    auto begin = stream.tellp();
    {
      cereal::BinaryOutputArchive archive(stream);
      // The types fix the layout: one byte for the version and four for the count. The archive
      // writes numbers in the machine's own byte order.
      archive(kVersion, static_cast<uint32_t>(input.trees.size()));
      // Each tree pointer must be non-null. A throw from save leaves the writer at once and fails
      // the whole store.
      for (const auto& tree : input.trees) save(archive, *tree, factory);
      archive(static_cast<uint64_t>(input.extra.size()));
      archive(cereal::binary_data(input.extra.data(), input.extra.size()));
    }
    // Flushing first brings out write errors that buffering would hide, such as a full disk,
    // before the state is checked.
    stream.flush();
    if (!stream.good()) {
      throw Exception("Cannot write to '" + path + "' while serializing TreeCache");
    }
    // The size of the blob in bytes: 1 + 4 + 8 = 13 for an empty input.
    return static_cast<uint32_t>(stream.tellp() - begin);
  };
  store_->store(key, std::move(writer), packvault::FileUtils::BinaryData())
      .setCallback([promise](std::future<void> done) {
        try {
          done.get();
          promise->setValue(wemble::Unit{});
        } catch (...) {
          fulfil(*promise, std::current_exception());
        }
      });
  return future;
}

wemble::Future<std::unique_ptr<TreeCache::Result>> PKVSTreeCache::fetch(
    const std::string& key, const std::shared_ptr<TreeShape::Resolver>& resolver) {
  auto promise = std::make_shared<wemble::Promise<std::unique_ptr<Result>>>();
  auto future = promise->getFuture();
  // The outer pointer lets reader and callback share the result; the inner one can be moved into
  // the promise at the end.
  auto result = std::make_shared<std::unique_ptr<Result>>(std::make_unique<Result>());
  const NodeFactory& factory = factory_;
  auto reader = [&factory, resolver, result](
                    const std::string& path) -> wemble::Optional<packvault::FileUtils::BinaryData> {
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.good()) {
      throw Exception("Cannot read from '" + path + "' while deserializing TreeCache");
    }
    Result& out = **result;
    cereal::BinaryInputArchive archive(stream);
    uint8_t version = 0;
    archive(version);
    if (version != kVersion) {
      // The version goes into the message as a raw character, so version 2 shows as the byte 2 and
      // not as the digit.
      throw Exception(std::string("unknown version while deserializing TreeCache: ") +
                      static_cast<char>(version));
    }
    uint32_t count = 0;
    archive(count);
    // A count of 4294967295 reserves 1024 slots. Larger genuine counts simply grow the vector in
    // the loop.
    out.trees.reserve(std::min(count, kReserveLimit));
    for (uint32_t i = 0; i < count; ++i) out.trees.push_back(loadTree(archive, factory, resolver));
    uint64_t extraLength = 0;
    archive(extraLength);
    auto length = static_cast<uint32_t>(extraLength);
    out.extra.clear();
    // Grows by one piece at a time: 70000 bytes are read as 65536 and then 4464. When the input
    // ends early, the archive throws after at most one piece too many was allocated.
    while (out.extra.size() < length) {
      size_t at = out.extra.size();
      size_t piece = std::min<size_t>(kReadPiece, length - at);
      out.extra.resize(at + piece);
      archive(cereal::binary_data(out.extra.data() + at, piece));
    }
    return packvault::FileUtils::BinaryData();
  };
  store_->fetch(key, std::move(reader), wemble::Optional<std::string>())
      .setCallback(
          [promise, result](
              std::future<std::unique_ptr<packvault::PersistentKeyValueStore::FetchResult>> done) {
            try {
              auto fetched = done.get();
              // Null means nothing is stored under the key, which is passed on as a null result
              // and not as an error. For an entry, the seconds are widened to 64 bits before the
              // multiplication, since a 32-bit product would overflow from 3 seconds on.
              if (fetched) {
                (*result)->storedAt = static_cast<int64_t>(fetched->storedAtSeconds) * 1000000000;
                promise->setValue(std::move(*result));
              } else {
                promise->setValue(std::unique_ptr<Result>());
              }
            } catch (...) {
              // A reader that threw may have left a half-filled result; it is dropped here and
              // never reaches the caller.
              fulfil(*promise, std::current_exception());
            }
          });
  return future;
}

}  // namespace velkor::mobile::graphstore
