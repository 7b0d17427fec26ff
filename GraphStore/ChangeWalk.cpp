/*
 * Walks an old and a new version of a record side by side along a tree shape, tells whether
 * anything reached has changed, and copies the records it meets into the target. Each field gets
 * its own sub-walk with the field's shape as resolver, and the type proxies use that sub-walk to
 * go on into referenced records. Changes come back as return values, while missing data comes back
 * through each sub-walk's complete flag, which its parent must read. Sub-walks write to the root's
 * target and share its list of resolved shapes, so the root must outlive them.
 */
#include "GraphStore/ChangeWalk.h"

#include <typeinfo>

#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/BufferedNodeStore.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

namespace {
constexpr util::StringPiece kTypeField("__type__", 8);
// Shapes searched one by one; past this many, others are asked for every time.
constexpr size_t kMaxResolvedShapes = 32;
}  // namespace

// newBuffer_ stays null for any other kind of new side, which switches lending off. The typeid
// test wants exactly EmptyNodeStore; a class derived from it would be queried like any other old
// side.
ChangeWalk::ChangeWalk(nodestore::HashedNodeSourceBuilder& target,
                       std::shared_ptr<TreeShape::Resolver> resolver, const NodeSource& newSide,
                       const NodeSource& oldSide, bool strict)
    : target_(target),
      ownedResolver_(std::move(resolver)),
      resolver_(ownedResolver_.get()),
      resolved_(&ownedResolved_),
      newSide_(newSide),
      oldSide_(oldSide),
      newBuffer_(dynamic_cast<const nodestore::BufferedNodeStore*>(&newSide)),
      oldEmpty_(typeid(oldSide) == typeid(nodestore::EmptyNodeStore)),
      strict_(strict) {}

// The resolver is borrowed and the owned members stay empty. complete_ is not copied: it starts
// true, so it speaks for this sub-walk alone.
ChangeWalk::ChangeWalk(const ChangeWalk& parent, TreeShape::Resolver* resolver)
    : target_(parent.target_),
      resolver_(resolver),
      resolved_(parent.resolved_),
      newSide_(parent.newSide_),
      oldSide_(parent.oldSide_),
      newBuffer_(parent.newBuffer_),
      oldEmpty_(parent.oldEmpty_),
      strict_(parent.strict_) {}

const std::shared_ptr<const Record>& ChangeWalk::fetchNew(
    const NodeKey& key, std::shared_ptr<const Record>& holder) const {
  // The reference points into the buffer here and to `holder` otherwise, so callers must keep
  // `holder` alive as long as they use the result.
  if (newBuffer_ != nullptr) return newBuffer_->lend(key);
  holder = newSide_.fetchNode(key);
  return holder;
}

const std::shared_ptr<const Record>& ChangeWalk::fetchOld(
    const NodeKey& key, std::shared_ptr<const Record>& holder) const {
  // With an empty old side `holder` comes back as it was passed in, so it has to be null on entry
  // to mean "no record".
  if (!oldEmpty_) holder = oldSide_.fetchNode(key);
  return holder;
}

void ChangeWalk::lendNew(const RecordReference* references, size_t count, Lent* lent) const {
  const NodeKey* keys[kLendBatch];
  size_t keyed[kLendBatch];
  size_t keyCount = 0;
  for (size_t i = 0; i < count; ++i) {
    lent[i] = Lent();
    if (const auto* record = boost::get<std::shared_ptr<const Record>>(&references[i])) {
      // This lends the address of the pointer inside `references`, so that array must outlive
      // `lent`.
      lent[i].record = record;
    } else if (newBuffer_ != nullptr) {
      keys[keyCount] = boost::get<NodeKey>(&references[i]);
      // Remembers which slot each key came from. For an inline record followed by two keys, keyed
      // is {1, 2}, and records[0] later lands in lent[1].
      keyed[keyCount++] = i;
    }
  }
  // Keys are gathered only when there is a buffer, so this return also keeps newBuffer_ from being
  // used while null.
  if (keyCount == 0) return;
  const std::shared_ptr<const Record>* records[kLendBatch];
  size_t hashes[kLendBatch];
  newBuffer_->lendAll(keys, keyCount, records, hashes);
  for (size_t k = 0; k < keyCount; ++k) {
    Lent& one = lent[keyed[k]];
    one.record = records[k];
    one.key = keys[k];
    one.keyHash = hashes[k];
  }
}

void ChangeWalk::markIncomplete() {
  // Nothing sets the flag back to true. In a strict walk the throw ends the whole walk, with the
  // records added so far still in the target.
  complete_ = false;
  if (strict_) throw IncompleteFragmentException();
}

bool ChangeWalk::walk(const std::shared_ptr<const Record>& oldRecord,
                      const std::shared_ptr<const Record>& newRecord, const Lent* lent) {
  if (newRecord) addNew(newRecord, lent);
  return walkFields(oldRecord, newRecord);
}

// A record without a primary key is not stored, but walk still compares its fields. For a stored
// one, the old side's version is merged in, so the target gets both sides' data even when the walk
// reached the record only through the new side.
void ChangeWalk::addNew(const std::shared_ptr<const Record>& newRecord, const Lent* lent) {
  const std::string* key = newRecord->primaryKeyIfSet();
  if (key == nullptr) return;
  // The hash the buffer took serves when the record has the key it was lent under.
  const auto position = lent != nullptr && lent->key != nullptr && lent->record != nullptr &&
                                lent->record->get() == newRecord.get() &&
                                lent->key->primaryKey == *key
                            ? target_.locate(newRecord->typeValue(), *key, lent->keyHash)
                            : target_.locate(newRecord->typeValue(), *key);
  if (position.found) return;
  std::shared_ptr<const Record> oldVersion;
  if (!oldEmpty_) oldVersion = oldSide_.fetchNode(NodeKey(newRecord->typeValue(), *key));
  // The same object on both sides needs no merge and is shared as it is.
  if (!oldVersion || oldVersion == newRecord) {
    target_.addAt(position, *key, newRecord);  // the target is unchanged since locate
  } else {
    target_.put(mergeRecords(oldVersion, newRecord));
  }
}

TreeShape* ChangeWalk::shapeFor(const Record& record, std::shared_ptr<TreeShape>& holder) {
  const char* typeName = record.typeName();
  // Nested walks may grow this list while outer ones hold raw shape pointers. That moves the
  // shared_ptrs but not the shapes, and entries are not removed, so those pointers stay good. A
  // null answer is kept too and is not asked for again.
  for (const auto& known : *resolved_) {
    if (known.resolver == resolver_ && known.typeName == typeName) return known.shape.get();
  }
  holder = resolver_->resolve(util::StringPiece(typeName));
  if (resolved_->size() < kMaxResolvedShapes) {
    resolved_->push_back(ResolvedShape{resolver_, typeName, holder});
  }
  return holder.get();
}

bool ChangeWalk::walkFields(const std::shared_ptr<const Record>& oldRecord,
                            const std::shared_ptr<const Record>& newRecord) {
  // Only the old record was reached, so addNew did not run. The new side may still hold a version
  // under the same key, and that one is merged in before storing.
  if (!newRecord && oldRecord) {
    if (const std::string* key = oldRecord->primaryKeyIfSet()) {
      if (!target_.locate(oldRecord->typeValue(), *key).found) {
        auto newVersion = newSide_.fetchNode(NodeKey(oldRecord->typeValue(), *key));
        target_.put(newVersion && newVersion != oldRecord ? mergeRecords(oldRecord, newVersion)
                                                          : oldRecord);
      }
    }
  }
  if (!oldRecord && !newRecord) {
    markIncomplete();
    return false;
  }

  std::shared_ptr<TreeShape> holder;
  TreeShape* shape = shapeFor(newRecord ? *newRecord : *oldRecord, holder);
  // Without a shape there is nothing to compare: the walk reports no change and stays complete.
  if (shape == nullptr) return false;

  bool changed = false;
  Record::FieldFinder oldFields(oldRecord.get());
  Record::FieldFinder newFields(newRecord.get());
  for (const auto& field : shape->fields()) {
    const util::StringPiece alias = field->aliasName();
    const TypeProxy* oldProxy = oldFields.find(alias);
    const TypeProxy* newProxy = newFields.find(alias);
    if (!oldProxy && !newProxy) {
      // The type field may be absent from both records without making the fragment incomplete.
      if (alias != kTypeField) markIncomplete();
      continue;
    }
    ChangeWalk sub(*this, field.get());
    const bool oldSet = oldProxy && oldProxy->isSet();
    const bool newSet = newProxy && newProxy->isSet();
    bool fieldChanged = false;
    if (oldSet && newSet) {
      fieldChanged = oldProxy->differs(*newProxy, sub);
    } else if (oldSet) {
      // The flag tells which side has the value: true for the old one, false for the new one.
      fieldChanged = oldProxy->differsFromAbsent(sub, true);
    } else if (newSet) {
      fieldChanged = newProxy->differsFromAbsent(sub, false);
    }
    // A field unset on the old side counts as present only if the new side brought a change. Unset
    // on both sides is incomplete; unset before and changed now is complete; set before and unset
    // now depends on the sub-walk alone.
    if (!sub.complete() || (!oldSet && !fieldChanged)) markIncomplete();
    // The loop goes on after a change, because the remaining fields still have records to copy and
    // gaps to report.
    if (fieldChanged) changed = true;
  }
  return changed;
}

}  // namespace velkor::mobile::graphstore
