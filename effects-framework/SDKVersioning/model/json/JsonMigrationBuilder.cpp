/*
 * Collects pairs of up and down functions by model name and turns them into one migration over a
 * whole JSON tree. build() hands the entries to an up visitor and a down visitor; walk() then
 * offers each node to one of them, and the visitor runs the functions whose name matches. The
 * built migration holds its own entries, so it does not depend on the builder after build().
 */
#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"

#include <memory>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"

namespace plimo::versioning {

namespace {

using Entries = std::vector<std::pair<std::string, JsonMigrationBuilder::Migrator>>;

// Dispatches every JSON object that carries a "modelName" to handleModelObject.
class ModelObjectVisitor {
 public:
  virtual ~ModelObjectVisitor() = default;

  // Nodes that are not objects, and objects without a modelName, are passed over without error;
  // walk() still descends into their children.
  void visit(wemble::dynamic& node) const {
    if (!node.isObject()) return;
    const wemble::dynamic* modelName = node.get_ptr("modelName");
    if (modelName == nullptr) return;
    if (!modelName->isString()) {
      throw InvariantException("Found a modelName key that has a non-string value");
    }
    // A copy: the functions may rename the object.
    const std::string name = modelName->getString();
    handleModelObject(name, node);
  }

 protected:
  virtual void handleModelObject(const std::string& name, wemble::dynamic& node) const = 0;
};

class UpVisitor final : public ModelObjectVisitor {
 public:
  explicit UpVisitor(Entries entries) : entries_(std::move(entries)) {}

 private:
  void handleModelObject(const std::string& name, wemble::dynamic& node) const override {
    // Every matching entry runs, not just the first, so one name can be registered several times.
    // The comparison uses the name read before the first function ran: if an entry for "old"
    // renames the object to "new", later "old" entries still run and "new" entries do not.
    for (const auto& [entryName, migrator] : entries_) {
      if (entryName == name) migrator.up(node);
    }
  }

  const Entries entries_;
};

class DownVisitor final : public ModelObjectVisitor {
 public:
  explicit DownVisitor(Entries entries) : entries_(std::move(entries)) {}

 private:
  void handleModelObject(const std::string& name, wemble::dynamic& node) const override {
    // Reverse order lets a later entry undo its work before the earlier one it built upon.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->first == name) it->second.down(node);
    }
  }

  const Entries entries_;
};

// Parents before children, so the walk descends into what a function added. Parsed documents
// nest at most json::kMaxNestingDepth levels, which bounds the recursion.
void walk(wemble::dynamic& node, const ModelObjectVisitor& visitor) {
  // The visit comes before the type tests because the function may add, remove or replace children
  // of this node, and the walk must follow the result.
  visitor.visit(node);
  if (node.isArray()) {
    for (size_t i = 0; i < node.size(); ++i) walk(node[i], visitor);
  } else if (node.isObject()) {
    // A function is handed its own object, not the parent, so the key set being iterated here
    // stays the same while the values change.
    for (auto& [key, value] : node.items()) walk(value, visitor);
  }
}

// Keeps no state between calls: the visitors are const and the document is a by-value parameter,
// so one migration can be run repeatedly in both directions.
class ModelObjectMigration final : public IJsonMigration {
 public:
  ModelObjectMigration(std::shared_ptr<const UpVisitor> up, std::shared_ptr<const DownVisitor> down)
      : up_(std::move(up)), down_(std::move(down)) {}

  wemble::dynamic migrateUp(wemble::dynamic document) const override {
    walk(document, *up_);
    return document;
  }
  wemble::dynamic migrateDown(wemble::dynamic document) const override {
    walk(document, *down_);
    return document;
  }

 private:
  std::shared_ptr<const UpVisitor> up_;
  std::shared_ptr<const DownVisitor> down_;
};

}  // namespace

JsonMigrationBuilder::JsonMigrationBuilder() = default;

// The spent state travels along: moving from a spent builder gives another spent builder.
JsonMigrationBuilder::JsonMigrationBuilder(JsonMigrationBuilder&& other) noexcept
    : entries_(std::move(other.entries_)), valid_(other.valid_) {
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  other.entries_.clear();
  other.valid_ = false;
}

JsonMigrationBuilder::~JsonMigrationBuilder() = default;

JsonMigrationBuilder& JsonMigrationBuilder::migrateModelObject(const std::string& name,
                                                               Migrator migrator) & {
  PLIMO_SOFT_ASSERT(valid_);
  // Both functions are checked before the entry is added, so a refusal leaves the earlier
  // registrations intact and the builder usable.
  if (!migrator.up) throw InvariantException("Please specify an up-path for the migration");
  if (!migrator.down) throw InvariantException("Please specify a down-path for the migration");
  entries_.emplace_back(name, std::move(migrator));
  return *this;
}

JsonMigrationBuilder&& JsonMigrationBuilder::migrateModelObject(const std::string& name,
                                                                Migrator migrator) && {
  // Inside the body *this is an lvalue, so this call picks the & overload and does not recurse.
  // The result refers to this same builder, so a temporary must be used within its full
  // expression.
  return std::move(migrateModelObject(name, std::move(migrator)));
}

JsonMigrationBuilder& JsonMigrationBuilder::migrateModelObject(
    const std::vector<std::string>& names, const Migrator& migrator) & {
  // An empty list registers nothing and also skips the check for missing functions.
  for (const std::string& name : names) migrateModelObject(name, migrator);
  return *this;
}

JsonMigrationBuilder&& JsonMigrationBuilder::migrateModelObject(
    const std::vector<std::string>& names, const Migrator& migrator) && {
  return std::move(migrateModelObject(names, migrator));
}

// Past the soft error, a spent builder still yields a migration, made of whatever was registered
// since it was spent; with no entries it leaves documents as they are.
unique_ref<IJsonMigration> JsonMigrationBuilder::build() {
  PLIMO_SOFT_ASSERT(valid_);
  valid_ = false;
  // The up visitor must copy the entries before the next line moves them away.
  auto up = std::make_shared<const UpVisitor>(entries_);
  auto down = std::make_shared<const DownVisitor>(std::move(entries_));
  entries_.clear();
  return unique_ref<IJsonMigration>(
      std::make_unique<ModelObjectMigration>(std::move(up), std::move(down)));
}

}  // namespace plimo::versioning
