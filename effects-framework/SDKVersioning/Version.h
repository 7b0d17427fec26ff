// SDK versions as a tree: every version has a number, a parent and named changes, and inherits
// every change of its ancestors. A change is an empty type; its compile-time name is its
// identity. Script modules ask an effect's version whether a change applies to switch
// behaviour; the version migration brings a document up to every change the engine knows.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <boost/type_index/ctti_type_index.hpp>
#include <boost/unordered_map.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/VersionNumber.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"
#include "effects-framework/common/shared_ref.h"

namespace plimo::versioning {

using ChangeId = boost::typeindex::ctti_type_index;

// One change record: its identity, texts, and the migrations that bring it into a document.
struct ChangeDefinition {
  ChangeId id;
  std::string_view title;
  std::string_view description;
  std::vector<shared_ref<IJsonMigration>> migrations;
};

using ChangeMap = boost::unordered_map<ChangeId, ChangeDefinition, boost::hash<ChangeId>>;

// Immutable; copies share the data.
class FXENGINE_EXPORT Version {
 public:
  // A root version: no parent, no changes.
  explicit Version(VersionNumber number);
  // The parent's changes plus `changes` (an ancestor's definition wins for a repeated id). A
  // major that does not follow the parent's (unless the parent's major is 0) is a soft error.
  Version(VersionNumber number, const Version& parent, const ChangeMap& changes);

  VersionNumber getNumber() const;
  // Own or inherited.
  template <typename Change>
  bool has() const {
    return data_->changes.count(boost::typeindex::ctti_type_index::type_id<Change>()) != 0;
  }
  // Every change of this version and its ancestors, in map order.
  std::vector<ChangeDefinition> getChanges() const;

 private:
  struct VersionData_ {
    VersionNumber number;
    ChangeMap changes;
    std::vector<ChangeId> ownChanges;
  };

  static std::shared_ptr<const VersionData_> derive(VersionNumber number, const Version& parent,
                                                    const ChangeMap& changes);

  shared_ref<const VersionData_> data_;
};

// Used in one chained expression: VersionBuilder(number, parent).addChange<A>().build().
// Requires: `parent` outlives the builder.
class FXENGINE_EXPORT VersionBuilder {
 public:
  VersionBuilder(VersionNumber number, const Version& parent);
  VersionBuilder(VersionBuilder&&) noexcept;
  VersionBuilder& operator=(VersionBuilder&&) = delete;
  ~VersionBuilder();

  // A repeated change is kept once. Throws std::logic_error "Please use VersionBuilder only
  // with method chaining." on a builder that was already moved on or built.
  template <typename Change>
  VersionBuilder addChange() && {
    return std::move(*this).addDefinition(Change::definition());
  }
  // Throws the same std::logic_error on a spent builder.
  Version build() &&;

 private:
  VersionBuilder addDefinition(ChangeDefinition definition) &&;
  void checkNotConsumed() const;

  VersionNumber number_;
  const Version* parent_;
  ChangeMap pending_;
  bool consumed_ = false;
};

// The versions that effects may declare.
class FXENGINE_EXPORT IVersionRegistry {
 public:
  virtual ~IVersionRegistry();
  virtual std::vector<Version> getVersions() const = 0;
};

// The first listed version of the wanted major whose minor is at least the wanted minor.
// Throws std::logic_error "The following major version has two versions defined: N" when two
// listed versions share a major.
FXENGINE_EXPORT std::optional<Version> findVersion(const IVersionRegistry& registry,
                                                   VersionNumber wanted);

}  // namespace plimo::versioning
