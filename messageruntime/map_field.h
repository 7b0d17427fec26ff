// Keys and value references of dynamic map fields, with the hash and order the map container
// needs for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/map.h"
#include "messageruntime/repeated_field.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

class Message;
class MapIterator;
namespace internal {
class DynamicMapField;
template <typename Entry, typename Value>
class StringMessageMapField;
}  // namespace internal

// A key of one of the six key storage types; a string key is held on the heap.
class MapKey {
 public:
  MapKey() : type_(0) {}
  MapKey(const MapKey& other);
  MapKey& operator=(const MapKey& other);
  ~MapKey();

  FieldDescriptor::CppType type() const;

  void SetInt64Value(int64_t value);
  void SetUInt64Value(uint64_t value);
  void SetInt32Value(int32_t value);
  void SetUInt32Value(uint32_t value);
  void SetBoolValue(bool value);
  void SetStringValue(const std::string& value);

  int64_t GetInt64Value() const;
  uint64_t GetUInt64Value() const;
  int32_t GetInt32Value() const;
  uint32_t GetUInt32Value() const;
  bool GetBoolValue() const;
  const std::string& GetStringValue() const;

  void CopyFrom(const MapKey& other);

  bool operator==(const MapKey& other) const;
  bool operator<(const MapKey& other) const;

 private:
  friend class MapIterator;
  friend class internal::DynamicMapField;
  template <typename Entry, typename Value>
  friend class internal::StringMessageMapField;
  void SetType(FieldDescriptor::CppType type);

  union {
    int64_t int64_value;
    uint64_t uint64_value;
    int32_t int32_value;
    uint32_t uint32_value;
    bool bool_value;
    std::string* string_value;
  } val_;
  int type_;  // 0 until a setter ran
};

// Points at a value's storage without owning it.
class MapValueRef {
 public:
  MapValueRef() : data_(nullptr), type_(0) {}

  FieldDescriptor::CppType type() const;
  void SetType(FieldDescriptor::CppType type) { type_ = type; }
  void SetValue(void* data) { data_ = data; }
  void* data() const { return data_; }
  // The type without the initialised check.
  int raw_type() const { return type_; }

  void SetInt64Value(int64_t value);
  void SetUInt64Value(uint64_t value);
  void SetInt32Value(int32_t value);
  void SetUInt32Value(uint32_t value);
  void SetBoolValue(bool value);
  void SetEnumValue(int value);
  void SetStringValue(const std::string& value);
  void SetFloatValue(float value);
  void SetDoubleValue(double value);

  int64_t GetInt64Value() const;
  uint64_t GetUInt64Value() const;
  int32_t GetInt32Value() const;
  uint32_t GetUInt32Value() const;
  bool GetBoolValue() const;
  int GetEnumValue() const;
  const std::string& GetStringValue() const;
  float GetFloatValue() const;
  double GetDoubleValue() const;
  const Message& GetMessageValue() const;
  Message* MutableMessageValue();

  // Frees the storage: strings and messages deleted, scalars freed, an unset value left alone.
  void DeleteData();

 private:
  void* data_;
  int type_;
};

namespace internal {

template <>
struct MapHash<MapKey> {
  size_t operator()(const MapKey& key) const;
};

}  // namespace internal

class MapIterator;

namespace internal {

class GeneratedMessageReflection;

// A map field held twice: as a hash map for the map interface and as a repeated field of entry
// messages for the wire format and repeated reflection. The two are kept in step lazily: the
// side written last is the newer one, and a reader of the other side rebuilds it under the
// mutex first.
class MapFieldBase {
 public:
  MapFieldBase() : arena_(nullptr), repeated_field_(nullptr), state_(STATE_MODIFIED_MAP) {}
  explicit MapFieldBase(Arena* arena)
      : arena_(arena), repeated_field_(nullptr), state_(STATE_MODIFIED_MAP) {}
  virtual ~MapFieldBase();
  MapFieldBase(const MapFieldBase&) = delete;
  MapFieldBase& operator=(const MapFieldBase&) = delete;

  virtual bool ContainsMapKey(const MapKey& map_key) const = 0;
  virtual bool InsertOrLookupMapValue(const MapKey& map_key, MapValueRef* value) = 0;
  virtual bool DeleteMapValue(const MapKey& map_key) = 0;
  virtual bool EqualIterator(const MapIterator& a, const MapIterator& b) const = 0;
  virtual void MapBegin(MapIterator* map_iter) const = 0;
  virtual void MapEnd(MapIterator* map_iter) const = 0;
  virtual int size() const = 0;

  // The repeated view, brought up to date from the map when the map is newer.
  const RepeatedPtrField<Message>& GetRepeatedField() const;
  // The same, and the view becomes the newer side.
  RepeatedPtrField<Message>* MutableRepeatedField();
  size_t SpaceUsedExcludingSelfLong() const;
  // The map is current: the repeated view holds no newer changes.
  bool IsMapValid() const {
    return state_.load(std::memory_order_acquire) != STATE_MODIFIED_REPEATED;
  }
  void SetMapDirty() { state_.store(STATE_MODIFIED_MAP, std::memory_order_relaxed); }
  void SetRepeatedDirty() { state_.store(STATE_MODIFIED_REPEATED, std::memory_order_relaxed); }

 protected:
  friend class ::morrin::protobuf::MapIterator;

  virtual size_t SpaceUsedExcludingSelfNoLock() const;
  virtual void SyncRepeatedFieldWithMapNoLock() const = 0;
  virtual void SyncMapWithRepeatedFieldNoLock() const = 0;
  virtual void InitializeIterator(MapIterator* map_iter) const = 0;
  virtual void DeleteIterator(MapIterator* map_iter) const = 0;
  virtual void CopyIterator(MapIterator* this_iterator, const MapIterator& that_iterator) const = 0;
  virtual void IncreaseIterator(MapIterator* map_iter) const = 0;

  void SyncRepeatedFieldWithMap() const;
  void SyncMapWithRepeatedField() const;

  enum State { STATE_MODIFIED_MAP = 0, STATE_MODIFIED_REPEATED = 1, CLEAN = 2 };

  Arena* arena_;
  mutable RepeatedPtrField<Message>* repeated_field_;
  mutable Mutex mutex_;
  mutable std::atomic<int> state_;
};

// A map field whose map has a known key and value type.
template <typename Key, typename T>
class TypeDefinedMapFieldBase : public MapFieldBase {
 public:
  TypeDefinedMapFieldBase() = default;
  explicit TypeDefinedMapFieldBase(Arena* arena) : MapFieldBase(arena) {}

  virtual const Map<Key, T>& GetMap() const = 0;
  virtual Map<Key, T>* MutableMap() = 0;

 protected:
  virtual void SetMapIteratorValue(MapIterator* map_iter) const = 0;
};

// The map field of dynamic messages: keys and values by storage type; the values' storage is
// owned here.
class DynamicMapField final : public TypeDefinedMapFieldBase<MapKey, MapValueRef> {
 public:
  // `default_entry` is the prototype of the map's entry type.
  explicit DynamicMapField(const Message* default_entry);
  DynamicMapField(const Message* default_entry, Arena* arena);
  ~DynamicMapField() override;

  bool ContainsMapKey(const MapKey& map_key) const override;
  bool InsertOrLookupMapValue(const MapKey& map_key, MapValueRef* value) override;
  bool DeleteMapValue(const MapKey& map_key) override;
  bool EqualIterator(const MapIterator& a, const MapIterator& b) const override;
  void MapBegin(MapIterator* map_iter) const override;
  void MapEnd(MapIterator* map_iter) const override;
  int size() const override;

  const Map<MapKey, MapValueRef>& GetMap() const override;
  Map<MapKey, MapValueRef>* MutableMap() override;
  const Message* default_entry() const { return default_entry_; }

 private:
  size_t SpaceUsedExcludingSelfNoLock() const override;
  void SyncRepeatedFieldWithMapNoLock() const override;
  void SyncMapWithRepeatedFieldNoLock() const override;
  void InitializeIterator(MapIterator* map_iter) const override;
  void DeleteIterator(MapIterator* map_iter) const override;
  void CopyIterator(MapIterator* this_iterator, const MapIterator& that_iterator) const override;
  void IncreaseIterator(MapIterator* map_iter) const override;
  void SetMapIteratorValue(MapIterator* map_iter) const override;

  mutable Map<MapKey, MapValueRef> map_;
  const Message* default_entry_;
};

}  // namespace internal

// Iterates a map field through reflection.
class MapIterator {
 public:
  MapIterator(Message* message, const FieldDescriptor* field);
  MapIterator(const MapIterator& other);
  ~MapIterator();
  MapIterator& operator=(const MapIterator& other) = delete;

  MapIterator& operator++() {
    map_->IncreaseIterator(this);
    return *this;
  }
  friend bool operator==(const MapIterator& a, const MapIterator& b) {
    return a.map_->EqualIterator(a, b);
  }
  friend bool operator!=(const MapIterator& a, const MapIterator& b) {
    return !a.map_->EqualIterator(a, b);
  }
  const MapKey& GetKey() { return key_; }
  const MapValueRef& GetValueRef() { return value_; }
  MapValueRef* MutableValueRef() {
    map_->SetMapDirty();
    return &value_;
  }

 private:
  friend class internal::MapFieldBase;
  friend class internal::DynamicMapField;
  friend class internal::GeneratedMessageReflection;
  template <typename Entry, typename Value>
  friend class internal::StringMessageMapField;

  internal::MapFieldBase* map_;
  void* iter_;  // the map's own iterator, on the heap
  MapKey key_;
  MapValueRef value_;
};

}  // namespace protobuf
}  // namespace morrin
