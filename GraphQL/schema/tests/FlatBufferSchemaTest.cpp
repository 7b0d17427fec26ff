#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GraphQL/schema/FieldSetResolver.h"
#include "GraphQL/schema/FlatBufferSchema.h"
#include "GraphQL/tests/SchemaBytes.h"
#include "GraphStore/TreeShape.h"

namespace {

using namespace graphqltest;
using velkor::graphql::generated::SchemaDataError;
using velkor::graphql::generated::schemaFromLeakedFlatbufferData;
using velkor::graphservice_jni::namedFieldSetTableOf;
using velkor::mobile::graphql::makeFieldSetResolver;
using velkor::mobile::graphstore::TreeShape;
using StringPiece = velkor::mobile::graphstore::util::StringPiece;

std::vector<std::string> aliasesOf(const std::shared_ptr<TreeShape>& shape) {
  std::vector<std::string> names;
  for (const auto& field : shape->fields()) names.push_back(field->aliasName().str());
  return names;
}

TEST(FlatBufferSchemaTest, TypesFieldsKeysAndPossibleTypesComeFromTheBytes) {
  auto bytes = sampleSchemaBytes();
  auto schema = schemaFromLeakedFlatbufferData(bytes.data(), bytes.size());
  auto names = schema->typeNames();
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "String", "Int", "Float", "Boolean", "Time",
                                             "User", "Profile", "Page", "Actor", "Query"}));
  auto user = schema->type(StringPiece("User"));
  ASSERT_NE(user, nullptr);
  EXPECT_FALSE(user->isScalar());
  EXPECT_EQ(user->primaryKeyField()->name(), "id");
  EXPECT_EQ(user->field(StringPiece("friends"))->typeCode(), 'v');
  EXPECT_EQ(user->field(StringPiece("friends"))->fieldType()->name(), "User");
  EXPECT_EQ(user->field(StringPiece("joined"))->typeCode(), 'c');
  EXPECT_TRUE(user->field(StringPiece("age"))->fieldType()->isScalar());
  EXPECT_EQ(user->field(StringPiece("nope")), nullptr);
  EXPECT_EQ(schema->type(StringPiece("Profile"))->primaryKeyField(), nullptr);
  auto actor = schema->type(StringPiece("Actor"));
  EXPECT_TRUE(actor->matchesTypeName(StringPiece("Page")));
  EXPECT_FALSE(actor->matchesTypeName(StringPiece("Profile")));
}

TEST(FlatBufferSchemaTest, NamedFieldSetsResolveShapesPerType) {
  auto bytes = sampleSchemaBytes();
  auto schema = schemaFromLeakedFlatbufferData(bytes.data(), bytes.size());
  auto table = namedFieldSetTableOf(bytes.data());
  ASSERT_EQ(table->count(), 2u);
  EXPECT_STREQ(table->entries[0].name, "Friends");
  EXPECT_STREQ(table->entries[1].name, "Me");

  auto resolver = makeFieldSetResolver(table->entries[1].fieldSet, *schema, nullptr);
  auto root = resolver->resolve(StringPiece("Query"));
  ASSERT_EQ(aliasesOf(root), std::vector<std::string>{"me"});
  auto me = root->find(StringPiece("me"));
  // The Page-only selection shows on pages, not on users.
  auto asUser = aliasesOf(me->resolve(StringPiece("User")));
  auto asPage = aliasesOf(me->resolve(StringPiece("Page")));
  EXPECT_EQ(std::count(asUser.begin(), asUser.end(), "likeCount"), 0);
  EXPECT_EQ(std::count(asPage.begin(), asPage.end(), "likeCount"), 1);
  EXPECT_EQ(std::count(asUser.begin(), asUser.end(), "profile"), 1);
  auto profile = me->resolve(StringPiece("User"))->find(StringPiece("profile"));
  EXPECT_EQ(aliasesOf(profile->resolve(StringPiece("Profile"))), std::vector<std::string>{"bio"});
  // Asked twice, a type gets the same shape.
  EXPECT_EQ(me->resolve(StringPiece("User")), me->resolve(StringPiece("User")));
}

TEST(FlatBufferSchemaTest, InconsistentSchemaDataIsRefused) {
  struct Case {
    const char* what;
    std::vector<TypeSpec> types;
    std::vector<QuerySpec> queries;
  };
  const Case cases[] = {
      {"bad type code", {{"T", {{"x", "Int", 'q'}}, {}}}, {}},
      {"zero type code", {{"T", {{"x", "Int", '\0'}}, {}}}, {}},
      {"unknown scalar", {{"T", {{"x", "Decimal", 'i'}}, {}}}, {}},
      {"record field of a scalar", {{"T", {{"x", "Int", 'r'}}, {}}}, {}},
      {"scalar field of a record", {{"T", {{"x", "T", 's'}}, {}}}, {}},
      {"key that is no string", {{"T", {{"id", "Int", 'i', true}}, {}}}, {}},
      {"type named twice", {{"T", {}, {}}, {"T", {}, {}}}, {}},
      {"type named like a scalar", {{"Int", {}, {}}}, {}},
      {"field named twice", {{"T", {{"x", "Int", 'i'}, {"x", "Int", 'i'}}, {}}}, {}},
      {"unknown possible type", {{"T", {}, {"U"}}}, {}},
      {"queries out of order", {{"T", {}, {}}}, {{"B", {}}, {"A", {}}}},
      {"query named twice", {{"T", {}, {}}}, {{"A", {}}, {"A", {}}}},
      {"empty selection name", {{"T", {}, {}}}, {{"A", {{""}}}}},
  };
  for (const auto& c : cases) {
    auto bytes = schemaBytes(sampleScalars(), c.types, c.queries);
    EXPECT_THROW(schemaFromLeakedFlatbufferData(bytes.data(), bytes.size()), SchemaDataError)
        << c.what;
  }
  std::vector<uint8_t> junk(64, 0x41);
  EXPECT_THROW(schemaFromLeakedFlatbufferData(junk.data(), junk.size()), SchemaDataError);
  EXPECT_THROW(schemaFromLeakedFlatbufferData(nullptr, 0), SchemaDataError);
}

// Every prefix and thousands of mutations: refused or usable, never a crash or a read past the
// bytes (the sanitizer build runs this too).
TEST(FlatBufferSchemaTest, TruncatedAndMutatedBytesAreRefusedOrSound) {
  const auto good = sampleSchemaBytes();
  auto exercise = [](const std::vector<uint8_t>& bytes) {
    // Copied to an exact-size heap block, so a read past the end is an ASan error.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    try {
      auto schema = schemaFromLeakedFlatbufferData(copy.get(), bytes.size());
      size_t seen = 0;
      for (const auto& name : schema->typeNames()) {
        if (auto type = schema->type(StringPiece(name))) {
          for (const auto& field : type->fieldNames()) {
            seen += type->field(StringPiece(field)) != nullptr;
          }
        }
      }
      auto table = namedFieldSetTableOf(copy.get());
      for (uint32_t i = 0; i < table->count(); ++i) {
        auto resolver = makeFieldSetResolver(table->entries[i].fieldSet, *schema, nullptr);
        seen += resolver->resolve(StringPiece("User"))->fields().size();
      }
      return seen > 0 ? 1 : 0;
    } catch (const SchemaDataError&) {
      return 0;
    }
  };
  for (size_t cut = 0; cut < good.size(); ++cut) {
    exercise(std::vector<uint8_t>(good.begin(), good.begin() + cut));
  }
  std::mt19937 random(20261227);
  int accepted = 0;
  for (int i = 0; i < 10000; ++i) {
    auto bytes = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    accepted += exercise(bytes);
  }
  // Most single-byte changes hit names or values, which stay valid data.
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(exercise(good), 1);
}

}  // namespace
