// Keys and value references of dynamic map fields, with the hash and order the map container
// needs for them.
#pragma once

#include <cstdint>
#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/map.h"

namespace morrin {
namespace protobuf {

class Message;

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
}  // namespace protobuf
}  // namespace morrin
