// The instances of the property template after the model registration, by kind of member. A
// binary of its own: every instance that test code makes of the template counts as well.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"

namespace plimo::fx::model {
namespace {

TEST(PropertyTemplate, OneInstancePerClassAndMemberType) {
  createModelTypeSystem();
  const std::map<std::string, int> expected = {
      {"bool", 12},          {"int32", 1},          {"int64", 9},          {"float", 9},
      {"double", 8},         {"string", 31},        {"optional bool", 1},  {"optional float", 2},
      {"optional int64", 2}, {"optional enum", 3},  {"optional dimen", 3}, {"enum", 19},
      {"object", 22},        {"string list", 1}};
  const std::map<std::string, int> found = propertyTemplateInstances();
  EXPECT_EQ(found, expected);
  int total = 0;
  for (const auto& [kind, count] : found) total += count;
  EXPECT_EQ(total, 123);
  // A second registration makes no new instances.
  createModelTypeSystem();
  EXPECT_EQ(propertyTemplateInstances(), found);
}

}  // namespace
}  // namespace plimo::fx::model
