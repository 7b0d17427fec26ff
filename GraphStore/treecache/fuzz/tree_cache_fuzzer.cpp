// An entry file of the tree cache read back through PKVSTreeCache::fetch over the sample schema:
// the version byte, the tree count, the trees and the extra bytes give a result or fail the
// fetch. A result stored again and fetched makes the same blob a second time.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GraphStore/tests/GraphFixture.h"
#include "GraphStore/treecache/PKVSTreeCache.h"
#include "testing/files/TempDir.h"

namespace {

using namespace velkor::mobile::graphstore;
using velkor::mobile::omnil::packvault::PersistentKeyValueStore;
using Bytes = std::vector<char>;

struct Cache {
  graphtest::Graph graph;
  std::shared_ptr<TreeShape::Resolver> resolver = std::make_shared<graphtest::AnyTypeResolver>(
      graphtest::shapeOf({graphtest::scalar("name"), graphtest::scalar("age")}));
  testsupport::TempDir folder{"treecache-fuzz"};
  std::shared_ptr<PersistentKeyValueStore> store =
      std::make_shared<PersistentKeyValueStore>(folder.path(), [] { return 1; });
  PKVSTreeCache cache{store, graph.factory()};

  Bytes fileOf(const std::string& key) const {
    std::ifstream in(store->pathOf(key), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The fetched result, or null when the fetch failed; aborts on a missing entry.
  std::unique_ptr<TreeCache::Result> fetch(const std::string& key) {
    wemble::Try<std::unique_ptr<TreeCache::Result>> out;
    // The store completes its futures before returning.
    cache.fetch(key, resolver).then([&](wemble::Try<std::unique_ptr<TreeCache::Result>>&& done) {
      out = std::move(done);
    });
    if (out.hasException()) return nullptr;
    if (!out.hasValue() || out.value() == nullptr) abort();
    return std::move(out.value());
  }
  // The blob a result writes.
  Bytes restore(const std::string& key, TreeCache::Result& result) {
    wemble::Try<wemble::Unit> out;
    cache.store(key, TreeCache::Input{result.trees, result.extra})
        .then([&](wemble::Try<wemble::Unit>&& done) { out = std::move(done); });
    if (!out.hasValue()) abort();
    return fileOf(key);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Destroyed at exit, taking its folder along.
  static Cache cache;
  {
    std::ofstream out(cache.store->pathOf("entry"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<TreeCache::Result> result = cache.fetch("entry");
  if (!result) return 0;
  const Bytes blob = cache.restore("again", *result);
  std::unique_ptr<TreeCache::Result> again = cache.fetch("again");
  if (!again || again->trees.size() != result->trees.size() || again->extra != result->extra) {
    abort();
  }
  if (cache.restore("again", *again) != blob) abort();
  return 0;
}
