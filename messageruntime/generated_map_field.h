// The map field of generated messages whose map goes from strings to messages: a typed hash map
// and, when reflection asks for it, a repeated view of entry messages, kept in step lazily by
// MapFieldBase.
#pragma once

#include <memory>
#include <string>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/map.h"
#include "messageruntime/map_field.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {

// `Entry` is the generated entry class (key string, value message); `Value` is the value class.
template <typename Entry, typename Value>
class StringMessageMapField final : public TypeDefinedMapFieldBase<std::string, Value> {
  using Base = TypeDefinedMapFieldBase<std::string, Value>;
  using TypedMap = Map<std::string, Value>;

 public:
  StringMessageMapField() : map_(nullptr) {}
  explicit StringMessageMapField(Arena* arena) : Base(arena), map_(arena) {}

  const TypedMap& GetMap() const override {
    this->SyncMapWithRepeatedField();
    return map_;
  }
  TypedMap* MutableMap() override {
    this->SyncMapWithRepeatedField();
    this->SetMapDirty();
    return &map_;
  }
  int size() const override { return static_cast<int>(GetMap().size()); }

  bool ContainsMapKey(const MapKey& map_key) const override {
    return GetMap().contains(map_key.GetStringValue());
  }
  bool InsertOrLookupMapValue(const MapKey& map_key, MapValueRef* value) override {
    TypedMap* map = MutableMap();
    const std::string& key = map_key.GetStringValue();
    auto found = map->find(key);
    if (found != map->end()) {
      value->SetValue(&found->second);
      return false;
    }
    value->SetValue(&(*map)[key]);
    return true;
  }
  bool DeleteMapValue(const MapKey& map_key) override {
    return MutableMap()->erase(map_key.GetStringValue()) != 0;
  }

  bool EqualIterator(const MapIterator& a, const MapIterator& b) const override {
    return *static_cast<Iterator*>(a.iter_) == *static_cast<Iterator*>(b.iter_);
  }
  void MapBegin(MapIterator* map_iter) const override {
    *static_cast<Iterator*>(map_iter->iter_) = GetMap().begin();
    SetMapIteratorValue(map_iter);
  }
  void MapEnd(MapIterator* map_iter) const override {
    *static_cast<Iterator*>(map_iter->iter_) = GetMap().end();
  }

 private:
  using Iterator = typename TypedMap::const_iterator;

  void InitializeIterator(MapIterator* map_iter) const override { map_iter->iter_ = new Iterator; }
  void DeleteIterator(MapIterator* map_iter) const override {
    delete static_cast<Iterator*>(map_iter->iter_);
  }
  void CopyIterator(MapIterator* this_iter, const MapIterator& that_iter) const override {
    *static_cast<Iterator*>(this_iter->iter_) = *static_cast<Iterator*>(that_iter.iter_);
    this_iter->key_.SetType(static_cast<FieldDescriptor::CppType>(that_iter.key_.type()));
    this_iter->value_.SetType(static_cast<FieldDescriptor::CppType>(that_iter.value_.raw_type()));
    SetMapIteratorValue(this_iter);
  }
  void IncreaseIterator(MapIterator* map_iter) const override {
    ++*static_cast<Iterator*>(map_iter->iter_);
    SetMapIteratorValue(map_iter);
  }
  void SetMapIteratorValue(MapIterator* map_iter) const override {
    const Iterator& iter = *static_cast<Iterator*>(map_iter->iter_);
    if (iter == static_cast<const TypedMap&>(map_).end()) return;
    map_iter->key_.SetStringValue(iter->first);
    map_iter->value_.SetValue(const_cast<Value*>(&iter->second));
  }

  void SyncRepeatedFieldWithMapNoLock() const override {
    if (this->repeated_field_ == nullptr) {
      this->repeated_field_ = Arena::Create<RepeatedPtrField<Message>>(this->arena_, this->arena_);
    }
    this->repeated_field_->Clear();
    for (const auto& pair : map_) {
      Entry* entry = static_cast<Entry*>(
          this->repeated_field_->AddFromPrototype(Entry::internal_default_instance()));
      entry->set_key(pair.first);
      entry->mutable_value()->CopyFrom(pair.second);
    }
  }
  void SyncMapWithRepeatedFieldNoLock() const override {
    MORRIN_CHECK(this->MapFieldBase::repeated_field_ != NULL);
    map_.clear();
    for (int i = 0; i < this->repeated_field_->size(); ++i) {
      const Entry& entry = static_cast<const Entry&>(this->repeated_field_->Get(i));
      map_[entry.key()].CopyFrom(entry.value());
    }
  }
  size_t SpaceUsedExcludingSelfNoLock() const override {
    size_t total = MapFieldBase::SpaceUsedExcludingSelfNoLock() + sizeof(map_);
    for (const auto& pair : map_) total += sizeof(std::string) + pair.second.SpaceUsedLong();
    return total;
  }

  mutable TypedMap map_;
};

// Reads one length-delimited entry (key 1, value 2) into the map. A new key followed directly by
// its value is parsed straight into the map's slot; any other form (value first, a repeated or
// unknown field, a key already present) goes through a full entry object, whose value then
// replaces the slot's. The key's UTF-8 check, under `key_name`, runs after the entry is stored,
// so a key that fails it stays in the map.
template <typename Entry, typename Value>
bool ParseStringMessageMapEntry(io::CodedInputStream* input,
                                StringMessageMapField<Entry, Value>* field, const char* key_name) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  const int start = input->CurrentPosition();
  std::pair<io::CodedInputStream::Limit, int> limit =
      input->IncrementRecursionDepthAndPushLimit(length);
  if (limit.second < 0) return false;
  Map<std::string, Value>* map = field->MutableMap();
  Arena* arena = map->GetArena();
  std::unique_ptr<Entry> heap_entry;
  Entry* entry = nullptr;
  auto make_entry = [&]() {
    entry = static_cast<Entry*>(Entry::internal_default_instance()->New(arena));
    if (arena == nullptr) heap_entry.reset(entry);
  };
  std::string key;
  bool stored = false;
  if (input->ExpectTag(10)) {
    if (!WireFormatLite::ReadString(input, &key)) return false;
    if (input->ExpectTag(18)) {
      if (!map->contains(key)) {
        Value& slot = (*map)[key];
        if (!WireFormatLite::ReadMessage(input, &slot)) {
          map->erase(key);
          return false;
        }
        if (input->BytesUntilLimit() == 0) {
          stored = true;
        } else {
          make_entry();
          entry->mutable_value()->Swap(&slot);
          map->erase(key);
        }
      } else {
        make_entry();
        if (!WireFormatLite::ReadMessage(input, entry->mutable_value())) return false;
      }
    }
  }
  if (!stored) {
    if (entry == nullptr) make_entry();
    if (!key.empty()) entry->set_key(key);
    if (!entry->MergePartialFromCodedStream(input)) return false;
  }
  if (stored) {
    // At the limit already: no end tag was read to mark it.
    input->DecrementRecursionDepth();
    input->PopLimit(limit.first);
  } else if (!input->DecrementRecursionDepthAndPopLimit(limit.first)) {
    return false;
  }
  if (input->CurrentPosition() - start != length) return false;
  if (!stored) {
    key = entry->key();
    (*map)[key].Swap(entry->mutable_value());
  }
  return WireFormatLite::VerifyUtf8String(key.data(), static_cast<int>(key.size()),
                                          WireFormatLite::PARSE, key_name);
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
