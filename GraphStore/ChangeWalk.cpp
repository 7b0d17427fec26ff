#include "GraphStore/ChangeWalk.h"

#include "GraphStore/Exception.h"
#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

namespace {
constexpr util::StringPiece kTypeField("__type__", 8);
}  // namespace

ChangeWalk::ChangeWalk(NodeStore& target, std::shared_ptr<TreeShape::Resolver> resolver,
                       const NodeSource& newSide, const NodeSource& oldSide, bool strict)
    : target_(target),
      resolver_(std::move(resolver)),
      newSide_(newSide),
      oldSide_(oldSide),
      strict_(strict) {}

void ChangeWalk::markIncomplete() {
  complete_ = false;
  if (strict_) throw IncompleteFragmentException();
}

bool ChangeWalk::walk(const std::shared_ptr<const Record>& oldRecord,
                      const std::shared_ptr<const Record>& newRecord) {
  if (newRecord && newRecord->hasPrimaryKey()) {
    const NodeKey key = newRecord->nodeKeyValue();
    if (!target_.fetchNode(key)) {
      auto oldVersion = oldSide_.fetchNode(key);
      target_.put(!oldVersion || oldVersion == newRecord ? newRecord
                                                         : mergeRecords(oldVersion, newRecord));
    }
  } else if (!newRecord && oldRecord && oldRecord->hasPrimaryKey()) {
    const NodeKey key = oldRecord->nodeKeyValue();
    if (!target_.fetchNode(key)) {
      auto newVersion = newSide_.fetchNode(key);
      target_.put(newVersion && newVersion != oldRecord ? mergeRecords(oldRecord, newVersion)
                                                        : oldRecord);
    }
  }
  if (!oldRecord && !newRecord) {
    markIncomplete();
    return false;
  }

  const Record& typed = newRecord ? *newRecord : *oldRecord;
  auto shape = resolver_->resolve(util::StringPiece(typed.typeName()));
  if (!shape) return false;

  bool changed = false;
  for (const auto& field : shape->fields()) {
    const util::StringPiece alias = field->aliasName();
    const TypeProxy* oldProxy = oldRecord ? oldRecord->findField(alias) : nullptr;
    const TypeProxy* newProxy = newRecord ? newRecord->findField(alias) : nullptr;
    if (!oldProxy && !newProxy) {
      if (alias != kTypeField) markIncomplete();
      continue;
    }
    ChangeWalk sub(target_, field, newSide_, oldSide_, strict_);
    const bool oldSet = oldProxy && oldProxy->isSet();
    const bool newSet = newProxy && newProxy->isSet();
    bool fieldChanged = false;
    if (oldSet && newSet) {
      fieldChanged = oldProxy->differs(*newProxy, sub);
    } else if (oldSet) {
      fieldChanged = oldProxy->differsFromAbsent(sub, true);
    } else if (newSet) {
      fieldChanged = newProxy->differsFromAbsent(sub, false);
    }
    if (!sub.complete() || (!oldSet && !fieldChanged)) markIncomplete();
    if (fieldChanged) changed = true;
  }
  return changed;
}

}  // namespace velkor::mobile::graphstore
