/*
 * Runs PKVSTreeCache over a real key-value store in a temporary folder and checks both the results
 * and the exact bytes of the entry files. Broken entries are made by writing straight to the path
 * the store uses for a key. The store's clock is a member of the fixture, so the stored time can
 * be foretold.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <cereal/details/helpers.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../tests/GraphFixture.h"
#include "GraphStore/Exception.h"
#include "GraphStore/treecache/PKVSTreeCache.h"
#include "testing/files/TempDir.h"

namespace {

using namespace graphtest;
using velkor::mobile::omnil::packvault::PersistentKeyValueStore;
using Bytes = std::vector<uint8_t>;

template <class T>
wemble::Try<T> await(wemble::Future<T>&& future) {
  // The store completes its futures before returning, so the result is there at once.
  wemble::Try<T> out;
  // The callback fills a local variable by reference, so it has to run before this function
  // returns.
  future.then([&](wemble::Try<T>&& t) { out = std::move(t); });
  return out;
}

class TreeCacheTest : public ::testing::Test {
 protected:
  TreeCacheTest() {
    // The clock reads seconds_ at each call, so a test sets the time by changing the member before
    // it stores.
    kv_ = std::make_shared<PersistentKeyValueStore>(dir_, [this] { return seconds_; });
    cache_ = std::make_unique<PKVSTreeCache>(kv_, graph_.factory());
  }

  // The path comes from the store, so the tests don't depend on how keys become file names. A
  // missing file gives an empty vector.
  Bytes fileOf(const std::string& key) {
    std::ifstream in(kv_->pathOf(key), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Goes around the cache's writer, to plant blobs that it would never produce.
  void writeFile(const std::string& key, const Bytes& bytes) {
    std::ofstream out(kv_->pathOf(key), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // A missing key also gives "no error", since it yields a null result and no exception.
  std::string fetchError(const std::string& key) {
    auto result = await(cache_->fetch(key, resolver_));
    if (!result.hasException()) return "no error";
    return result.exception().get_exception()->what();
  }

  // A user with a field of every type, a keyed friend and an inline profile.
  std::shared_ptr<Tree> richTree(const std::string& id, const std::string& name) {
    // The friend's id is derived from the user's: "1" gets "1f" and "2" gets "2f", so two rich
    // trees share no record.
    auto user = graph_.user(id, name, 33);
    auto friendUser = graph_.user(id + "f", "Friend");
    Graph::setDouble(*user, "score", 2.5);
    // The character passed to fieldByChar picks the type of the proxy, and the cast must match it.
    // In this method the capitals go with lists and the small letters with single values.
    static_cast<ScalarProxy<bool>*>(user->fieldByChar("verified", 'b'))->set(true);
    static_cast<ScalarProxy<TimePoint>*>(user->fieldByChar("joined", 'c'))
        ->set(TimePoint(std::chrono::nanoseconds(1234567890123)));
    static_cast<ScalarVectorProxy<FancyString>*>(user->fieldByChar("tags", 'S'))
        ->set(std::vector<std::string>{"a", "", "long tag"});
    static_cast<ScalarVectorProxy<double>*>(user->fieldByChar("scores", 'D'))
        ->set(std::vector<double>{1.5, -2});
    static_cast<ScalarVectorProxy<bool>*>(user->fieldByChar("flags", 'B'))
        ->set(std::vector<bool>{true, false});
    static_cast<ScalarVectorProxy<int>*>(user->fieldByChar("counts", 'I'))
        ->set(std::vector<int>{-1, 7});
    // A null list, next to the filled ones, must survive the round trip as well.
    Graph::setNullField(*user, "nicknames", 'S');
    Graph::setRef(*user, "bestFriend", friendUser);
    Graph::setList(*user, "friends", {friendUser});
    auto profile = graph_.make("Profile");
    Graph::setString(*profile, "bio", "hello");
    Graph::setRef(*user, "profile", profile);
    // The friend is referenced twice but listed once in the source. The profile has no place
    // there: it has no key and travels inside the user.
    return std::make_shared<Tree>(user, sourceOf({user, friendUser}), shape_);
  }

  Graph graph_;
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name"), scalar("age")});
  std::shared_ptr<TreeShape::Resolver> resolver_ = std::make_shared<AnyTypeResolver>(shape_);
  // The order of these members matters. The path is taken from the folder, so the folder comes
  // first. Destruction runs backwards: the cache goes before the store, the store before the
  // folder, and the graph, whose factory the cache refers to, goes last.
  testsupport::TempDir folder_{"treecache"};
  std::string dir_ = folder_.path();
  int32_t seconds_ = 1;
  std::shared_ptr<PersistentKeyValueStore> kv_;
  std::unique_ptr<PKVSTreeCache> cache_;
};

TEST_F(TreeCacheTest, EmptyInputIsA13ByteBlob) {
  ASSERT_TRUE(await(cache_->store("k", TreeCache::Input{})).hasValue());
  EXPECT_EQ(fileOf("k"), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  auto result = await(cache_->fetch("k", resolver_));
  ASSERT_NE(result.value(), nullptr);
  EXPECT_EQ(result.value()->storedAt, 1000000000);  // store time of 1 s
  EXPECT_TRUE(result.value()->trees.empty());
  EXPECT_TRUE(result.value()->extra.empty());
}

TEST_F(TreeCacheTest, TreesAndExtraBytesRoundTrip) {
  TreeCache::Input input;
  input.trees = {richTree("1", "Ann"), richTree("2", "Bob")};
  input.extra = {0, 255, 7};
  // Keeps the trees for comparison, as input is moved away by the store call.
  auto original = input.trees;
  seconds_ = 1700000000;
  ASSERT_TRUE(await(cache_->store("query", std::move(input))).hasValue());
  Bytes blob = fileOf("query");
  EXPECT_EQ(blob[0], 1);
  // The count of 2 has its low byte first, so these expected bytes hold on a little-endian
  // machine.
  EXPECT_EQ(Bytes(blob.begin() + 1, blob.begin() + 5), (Bytes{2, 0, 0, 0}));
  // The last 11 bytes are the 8-byte length, 3, followed by the three extra bytes.
  EXPECT_EQ(Bytes(blob.end() - 11, blob.end()), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 255, 7}));

  auto result = await(cache_->fetch("query", resolver_));
  ASSERT_TRUE(result.hasValue()) << result.exception().what();
  const auto& fetched = *result.value();
  EXPECT_EQ(fetched.storedAt, int64_t{1700000000} * 1000000000);
  EXPECT_EQ(fetched.extra, (Bytes{0, 255, 7}));
  ASSERT_EQ(fetched.trees.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(fetched.trees[i]->record()->equals(*original[i]->record())) << i;
    // The same shape object is expected, not an equal one: it comes from the resolver at fetch
    // time.
    EXPECT_EQ(fetched.trees[i]->shape(), shape_);
    EXPECT_EQ(fetched.trees[i]->source()->size(), original[i]->source()->size());
    // With equal sizes and each original key found again, the two sources hold the same set of
    // records.
    for (auto it = original[i]->source()->begin(); it != original[i]->source()->end(); ++it) {
      auto back = fetched.trees[i]->source()->fetchNode((*it)->nodeKeyValue());
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(back->equals(**it));
    }
  }

  // Stored again, the fetched trees make the very same bytes.
  TreeCache::Input again{fetched.trees, fetched.extra};
  ASSERT_TRUE(await(cache_->store("again", std::move(again))).hasValue());
  EXPECT_EQ(fileOf("again"), blob);
}

TEST_F(TreeCacheTest, MissingKeyIsANullResult) {
  auto result = await(cache_->fetch("never stored", resolver_));
  // The fetch succeeds with a null pointer, so callers have to tell apart three outcomes: an
  // error, no entry and a result.
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value(), nullptr);
}

TEST_F(TreeCacheTest, BrokenBlobsFailTheFetchCleanly) {
  TreeCache::Input input;
  input.trees = {richTree("1", "Ann")};
  input.extra = {9, 9, 9, 9};
  ASSERT_TRUE(await(cache_->store("good", std::move(input))).hasValue());
  Bytes good = fileOf("good");

  // The blob of an empty input with only its first byte changed, so nothing but the version can be
  // refused.
  writeFile("v2", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(fetchError("v2"),
            std::string("unknown version while deserializing TreeCache: ") + '\x02');

  // Cuts of a good blob are refused, never read past its end.
  for (size_t cut = 0; cut < good.size(); cut += cut < 16 ? 1 : 13) {
    writeFile("cut", Bytes(good.begin(), good.begin() + cut));
    std::string error = fetchError("cut");
    EXPECT_NE(error, "no error") << cut;
  }
  writeFile("cut", Bytes(good.begin(), good.begin() + 3));
  // Of the three bytes, one is the version, which leaves two of the count's four.
  EXPECT_EQ(fetchError("cut"), "Failed to read 4 bytes from input stream! Read 2");

  // Huge counts and lengths from a corrupt file fail at the end of the input.
  writeFile("count", {1, 0xff, 0xff, 0xff, 0xff});
  // No bytes follow the count, so reading the very first tree fails.
  EXPECT_NE(fetchError("count"), "no error");
  writeFile("extra", {1, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1, 2});
  // The data is asked for in pieces of 64 KiB, so the number in the message is the size of the
  // first piece, not the length in the file. A change of kReadPiece changes this text.
  EXPECT_EQ(fetchError("extra"), "Failed to read 65536 bytes from input stream! Read 2");

  // A broken entry stays broken until stored again.
  EXPECT_NE(fetchError("v2"), "no error");
  ASSERT_TRUE(await(cache_->store("v2", TreeCache::Input{})).hasValue());
  // Storing under the same key replaces the planted file with a good blob.
  EXPECT_EQ(fetchError("v2"), "no error");
}

TEST_F(TreeCacheTest, ATreeWithoutARecordFailsTheStoreAndKeepsThePreviousEntry) {
  ASSERT_TRUE(await(cache_->store("k", TreeCache::Input{})).hasValue());
  Bytes before = fileOf("k");
  TreeCache::Input input;
  // The good tree comes first, so the writer has already put out part of a blob when the second
  // tree throws.
  input.trees = {richTree("1", "Ann"), std::make_shared<Tree>(nullptr, sourceOf({}), shape_)};
  auto result = await(cache_->store("k", std::move(input)));
  ASSERT_TRUE(result.hasException());
  EXPECT_STREQ(result.exception().get_exception()->what(),
               "cannot serialize a tree without a record");
  // The old entry is unchanged because the unfinished blob went to another path than the entry's
  // own.
  EXPECT_EQ(fileOf("k"), before);
}

TEST_F(TreeCacheTest, UnwritablePathFailsTheStore) {
  // Creating a store over a folder that doesn't exist raises nothing here; the failure shows up
  // when the writer opens its file.
  auto missing = std::make_shared<PersistentKeyValueStore>(dir_ + "/no/such/dir");
  PKVSTreeCache cache(missing, graph_.factory());
  auto result = await(cache.store("k", TreeCache::Input{}));
  ASSERT_TRUE(result.hasException());
  // The exception must keep its own type on the way from the writer through the store's future
  // into the wemble one.
  EXPECT_TRUE(result.exception().is_compatible_with<Exception>());
  // The writer names the store's own temporary file beside the entry.
  EXPECT_THAT(result.exception().get_exception()->what(),
              testing::MatchesRegex("Cannot write to '" + missing->pathOf("k") +
                                    "\\.new\\.[0-9]+\\.[0-9]+' while serializing TreeCache"));
}

}  // namespace
