/*
 * Implements versions as constant shared data, the builder that derives one version from another,
 * and the lookup in a registry. Each added change moves the pending set into a new builder and
 * marks the old one consumed; build then merges that set with the parent's changes.
 */
#include "effects-framework/SDKVersioning/Version.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::versioning {

namespace {

constexpr const char* kChainingMessage = "Please use VersionBuilder only with method chaining.";

}  // namespace

Version::Version(VersionNumber number)
    : data_(std::make_shared<const VersionData_>(VersionData_{number, {}, {}})) {}

Version::Version(VersionNumber number, const Version& parent, const ChangeMap& changes)
    : data_(derive(number, parent, changes)) {}

std::shared_ptr<const Version::VersionData_> Version::derive(VersionNumber number,
                                                             const Version& parent,
                                                             const ChangeMap& changes) {
  // Starts from a copy of all the parent's changes, so the new version no longer needs the parent
  // once it is built.
  auto data = std::make_shared<VersionData_>(VersionData_{number, parent.data_->changes, {}});
  const uint32_t parentMajor = parent.data_->number.major;
  // Majors must rise by exactly one, so 1 to 2 passes and 1 to 3 does not; a parent with major 0
  // may be followed by any number.
  PLIMO_SOFT_ASSERT(parentMajor == 0 || number.major == parentMajor + 1);
  data->ownChanges.reserve(changes.size());
  data->changes.reserve(data->changes.size() + changes.size());
  for (const auto& [id, definition] : changes) {
    // Recorded even when an ancestor already has the change.
    data->ownChanges.push_back(id);
    // An ancestor's definition of the same change stays.
    data->changes.emplace(id, definition);
  }
  return data;
}

VersionNumber Version::getNumber() const { return data_->number; }

std::vector<ChangeDefinition> Version::getChanges() const {
  std::vector<ChangeDefinition> changes;
  changes.reserve(data_->changes.size());
  for (const auto& [id, definition] : data_->changes) changes.push_back(definition);
  return changes;
}

// Only the parent's address is kept, so the parent must live until build has run.
VersionBuilder::VersionBuilder(VersionNumber number, const Version& parent)
    : number_(number), parent_(&parent) {}

VersionBuilder::VersionBuilder(VersionBuilder&&) noexcept = default;
VersionBuilder::~VersionBuilder() = default;

void VersionBuilder::checkNotConsumed() const {
  if (consumed_) throw std::logic_error(kChainingMessage);
}

VersionBuilder VersionBuilder::addDefinition(ChangeDefinition definition) && {
  checkNotConsumed();
  // Copied first, so the key does not depend on a definition that is being moved from. Adding the
  // same id again keeps the earlier definition.
  const ChangeId id = definition.id;
  pending_.emplace(id, std::move(definition));
  VersionBuilder next(number_, *parent_);
  next.pending_ = std::move(pending_);
  consumed_ = true;
  return next;
}

Version VersionBuilder::build() && {
  checkNotConsumed();
  consumed_ = true;
  return Version(number_, *parent_, pending_);
}

IVersionRegistry::~IVersionRegistry() = default;

std::optional<Version> findVersion(const IVersionRegistry& registry, VersionNumber wanted) {
  const std::vector<Version> versions = registry.getVersions();
  // All pairs are checked before the lookup, so a duplicate major throws even when another major
  // is wanted.
  for (size_t i = 0; i < versions.size(); ++i) {
    for (size_t j = i + 1; j < versions.size(); ++j) {
      const uint32_t major = versions[i].getNumber().major;
      if (versions[j].getNumber().major == major) {
        throw std::logic_error("The following major version has two versions defined: " +
                               std::to_string(major));
      }
    }
  }
  for (const Version& version : versions) {
    const VersionNumber number = version.getNumber();
    // A version serves its own minor and lower ones: 0.1 answers for 0.0, but 1.0 does not answer
    // for 1.1.
    if (number.major == wanted.major && number.minor >= wanted.minor) return version;
  }
  return std::nullopt;
}

}  // namespace plimo::versioning
