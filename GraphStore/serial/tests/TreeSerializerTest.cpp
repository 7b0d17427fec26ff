/*
 * Checks how saved trees are refused when a boolean byte is corrupt, and how a tree without a
 * record is refused on saving. The fixture turns trees into strings and back, so a test can change
 * one byte at a known offset and load the result.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tests/GraphFixture.h"
#include "GraphStore/Exception.h"
#include "GraphStore/serial/TreeSerializer.h"

namespace {

using namespace graphtest;

class TreeSerializerTest : public ::testing::Test {
 protected:
  std::string saved(const Tree& tree) {
    std::ostringstream out;
    {
      // The inner scope ends the archive before the bytes are taken, as cereal advises, since an
      // archive may finish its output only on destruction.
      cereal::BinaryOutputArchive archive(out);
      save(archive, tree, graph_.factory());
    }
    return out.str();
  }
  std::shared_ptr<Tree> loaded(const std::string& bytes) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    return loadTree(archive, graph_.factory(), resolver_);
  }
  // A user whose boolean field and boolean list are set.
  std::shared_ptr<Tree> flaggedUser() {
    auto user = graph_.user("1", "Ann");
    static_cast<ScalarProxy<bool>*>(user->fieldByChar("verified", 'b'))->set(true);
    static_cast<ScalarVectorProxy<bool>*>(user->fieldByChar("flags", 'B'))
        ->set(std::vector<bool>{false, true});
    return std::make_shared<Tree>(user, sourceOf({user}), shape_);
  }

  Graph graph_;
  // Declared before resolver_, whose initializer uses it.
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name"), scalar("verified")});
  std::shared_ptr<TreeShape::Resolver> resolver_ = std::make_shared<AnyTypeResolver>(shape_);
};

// Where a field's entry starts: its name as the serializer writes it (32-bit length, bytes).
size_t entryOf(const std::string& bytes, const std::string& name) {
  // Only the lowest length byte is filled in, which fits short names on a little-endian host. The
  // user is written as root and again as source record; find returns the root's copy. The result
  // is the offset of the type code.
  std::string written(4, '\0');
  written[0] = static_cast<char>(name.size());
  written += name;
  size_t at = bytes.find(written);
  EXPECT_NE(at, std::string::npos) << name;
  return at + written.size();
}

TEST_F(TreeSerializerTest, ABooleanByteOtherThanZeroOrOneIsACorruptBlob) {
  const std::string good = saved(*flaggedUser());
  // Shows that the unchanged blob loads, so the failures below come from the changed byte.
  ASSERT_TRUE(loaded(good)->record()->equals(*flaggedUser()->record()));
  // After a field's name: its type code, then the set and has-value flags, then the value; a
  // boolean list has a 32-bit count before its elements.
  const size_t verified = entryOf(good, "verified");
  const size_t flags = entryOf(good, "flags");
  struct Case {
    const char* what;
    size_t at;
  } cases[] = {
      {"set flag", verified + 1},
      {"has-value flag", verified + 2},
      {"boolean value", verified + 3},
      {"boolean list element", flags + 3 + 4 + 1},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.at, good.size()) << c.what;
    // Guards the offsets: a boolean's byte must be 0 or 1 before it is corrupted. For the list
    // element, 3 skips code and flags, 4 the count and 1 the first element.
    ASSERT_LE(static_cast<unsigned char>(good[c.at]), 1) << c.what;
    for (char corrupt : {'\x02', '\xff'}) {
      std::string bytes = good;
      bytes[c.at] = corrupt;
      try {
        loaded(bytes);
        ADD_FAILURE() << c.what << " " << int(corrupt) << " was accepted";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "corrupt boolean in a serialized tree") << c.what;
      }
    }
  }
}

TEST_F(TreeSerializerTest, ATreeWithoutARecordIsRefusedBeforeAnythingIsWritten) {
  // The source holds a user, so there would be something to write if the check came later.
  Tree empty(nullptr, sourceOf({graph_.user("1", "Ann")}), shape_);
  std::ostringstream out;
  {
    cereal::BinaryOutputArchive archive(out);
    EXPECT_THROW(save(archive, empty, graph_.factory()), Exception);
  }
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
