#include "messageruntime/map_field.h"

#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace {

using CppType = FieldDescriptor::CppType;

const char* TypeName(int type) { return FieldDescriptor::CppTypeName(static_cast<CppType>(type)); }

void CheckType(const char* method, CppType expected, int actual) {
  if (expected != actual) {
    MORRIN_LOG(FATAL) << "Protocol Buffer map usage error:\n"
                      << method << " type does not match\n"
                      << "  Expected : " << TypeName(expected) << "\n"
                      << "  Actual   : " << TypeName(actual);
  }
}

}  // namespace

// MapKey.

MapKey::MapKey(const MapKey& other) : type_(0) { CopyFrom(other); }

MapKey& MapKey::operator=(const MapKey& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

MapKey::~MapKey() {
  if (type_ == FieldDescriptor::CPPTYPE_STRING) delete val_.string_value;
}

FieldDescriptor::CppType MapKey::type() const {
  if (type_ == 0) {
    MORRIN_LOG(FATAL) << "Protocol Buffer map usage error:\n"
                      << "MapKey::type MapKey is not initialized. "
                      << "Call set methods to initialize MapKey.";
  }
  return static_cast<CppType>(type_);
}

void MapKey::SetType(CppType type) {
  if (type_ == type) return;
  if (type_ == FieldDescriptor::CPPTYPE_STRING) delete val_.string_value;
  type_ = type;
  if (type_ == FieldDescriptor::CPPTYPE_STRING) val_.string_value = new std::string;
}

void MapKey::SetInt64Value(int64_t value) {
  SetType(FieldDescriptor::CPPTYPE_INT64);
  val_.int64_value = value;
}
void MapKey::SetUInt64Value(uint64_t value) {
  SetType(FieldDescriptor::CPPTYPE_UINT64);
  val_.uint64_value = value;
}
void MapKey::SetInt32Value(int32_t value) {
  SetType(FieldDescriptor::CPPTYPE_INT32);
  val_.int32_value = value;
}
void MapKey::SetUInt32Value(uint32_t value) {
  SetType(FieldDescriptor::CPPTYPE_UINT32);
  val_.uint32_value = value;
}
void MapKey::SetBoolValue(bool value) {
  SetType(FieldDescriptor::CPPTYPE_BOOL);
  val_.bool_value = value;
}
void MapKey::SetStringValue(const std::string& value) {
  SetType(FieldDescriptor::CPPTYPE_STRING);
  *val_.string_value = value;
}

int64_t MapKey::GetInt64Value() const {
  CheckType("MapKey::GetInt64Value", FieldDescriptor::CPPTYPE_INT64, type());
  return val_.int64_value;
}
uint64_t MapKey::GetUInt64Value() const {
  CheckType("MapKey::GetUInt64Value", FieldDescriptor::CPPTYPE_UINT64, type());
  return val_.uint64_value;
}
int32_t MapKey::GetInt32Value() const {
  CheckType("MapKey::GetInt32Value", FieldDescriptor::CPPTYPE_INT32, type());
  return val_.int32_value;
}
uint32_t MapKey::GetUInt32Value() const {
  CheckType("MapKey::GetUInt32Value", FieldDescriptor::CPPTYPE_UINT32, type());
  return val_.uint32_value;
}
bool MapKey::GetBoolValue() const {
  CheckType("MapKey::GetBoolValue", FieldDescriptor::CPPTYPE_BOOL, type());
  return val_.bool_value;
}
const std::string& MapKey::GetStringValue() const {
  CheckType("MapKey::GetStringValue", FieldDescriptor::CPPTYPE_STRING, type());
  return *val_.string_value;
}

void MapKey::CopyFrom(const MapKey& other) {
  SetType(other.type());
  switch (type_) {
    case FieldDescriptor::CPPTYPE_STRING:
      *val_.string_value = *other.val_.string_value;
      break;
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
      val_.int64_value = other.val_.int64_value;
      break;
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
      val_.int32_value = other.val_.int32_value;
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      val_.bool_value = other.val_.bool_value;
      break;
    default:
      MORRIN_LOG(FATAL) << "Unsupported";
  }
}

bool MapKey::operator==(const MapKey& other) const {
  if (type() != other.type()) MORRIN_LOG(FATAL) << "Unsupported: type mismatch";
  switch (type_) {
    case FieldDescriptor::CPPTYPE_STRING:
      return *val_.string_value == *other.val_.string_value;
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
      return val_.int64_value == other.val_.int64_value;
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
      return val_.int32_value == other.val_.int32_value;
    case FieldDescriptor::CPPTYPE_BOOL:
      return val_.bool_value == other.val_.bool_value;
    default:
      MORRIN_LOG(FATAL) << "Unsupported";
      return false;
  }
}

bool MapKey::operator<(const MapKey& other) const {
  if (type() != other.type()) MORRIN_LOG(FATAL) << "Unsupported: type mismatch";
  switch (type_) {
    case FieldDescriptor::CPPTYPE_STRING:
      return *val_.string_value < *other.val_.string_value;
    case FieldDescriptor::CPPTYPE_INT64:
      return val_.int64_value < other.val_.int64_value;
    case FieldDescriptor::CPPTYPE_UINT64:
      return val_.uint64_value < other.val_.uint64_value;
    case FieldDescriptor::CPPTYPE_INT32:
      return val_.int32_value < other.val_.int32_value;
    case FieldDescriptor::CPPTYPE_UINT32:
      return val_.uint32_value < other.val_.uint32_value;
    case FieldDescriptor::CPPTYPE_BOOL:
      return !val_.bool_value && other.val_.bool_value;
    default:
      MORRIN_LOG(FATAL) << "Unsupported";
      return false;
  }
}

// MapValueRef.

FieldDescriptor::CppType MapValueRef::type() const {
  if (type_ == 0 || data_ == nullptr) {
    MORRIN_LOG(FATAL) << "Protocol Buffer map usage error:\n"
                      << "MapValueRef::type MapValueRef is not initialized.";
  }
  return static_cast<CppType>(type_);
}

#define MORRIN_MAP_VALUE_ACCESSORS(NAME, CPPTYPE, TYPE)                            \
  void MapValueRef::Set##NAME##Value(TYPE value) {                                 \
    CheckType("MapValueRef::Set" #NAME "Value", FieldDescriptor::CPPTYPE, type()); \
    *static_cast<TYPE*>(data_) = value;                                            \
  }                                                                                \
  TYPE MapValueRef::Get##NAME##Value() const {                                     \
    CheckType("MapValueRef::Get" #NAME "Value", FieldDescriptor::CPPTYPE, type()); \
    return *static_cast<const TYPE*>(data_);                                       \
  }

MORRIN_MAP_VALUE_ACCESSORS(Int64, CPPTYPE_INT64, int64_t)
MORRIN_MAP_VALUE_ACCESSORS(UInt64, CPPTYPE_UINT64, uint64_t)
MORRIN_MAP_VALUE_ACCESSORS(Int32, CPPTYPE_INT32, int32_t)
MORRIN_MAP_VALUE_ACCESSORS(UInt32, CPPTYPE_UINT32, uint32_t)
MORRIN_MAP_VALUE_ACCESSORS(Bool, CPPTYPE_BOOL, bool)
MORRIN_MAP_VALUE_ACCESSORS(Enum, CPPTYPE_ENUM, int)
MORRIN_MAP_VALUE_ACCESSORS(Float, CPPTYPE_FLOAT, float)
MORRIN_MAP_VALUE_ACCESSORS(Double, CPPTYPE_DOUBLE, double)
#undef MORRIN_MAP_VALUE_ACCESSORS

void MapValueRef::SetStringValue(const std::string& value) {
  CheckType("MapValueRef::SetStringValue", FieldDescriptor::CPPTYPE_STRING, type());
  *static_cast<std::string*>(data_) = value;
}
const std::string& MapValueRef::GetStringValue() const {
  CheckType("MapValueRef::GetStringValue", FieldDescriptor::CPPTYPE_STRING, type());
  return *static_cast<const std::string*>(data_);
}
const Message& MapValueRef::GetMessageValue() const {
  CheckType("MapValueRef::GetMessageValue", FieldDescriptor::CPPTYPE_MESSAGE, type());
  return *static_cast<const Message*>(data_);
}
Message* MapValueRef::MutableMessageValue() {
  CheckType("MapValueRef::MutableMessageValue", FieldDescriptor::CPPTYPE_MESSAGE, type());
  return static_cast<Message*>(data_);
}

void MapValueRef::DeleteData() {
  switch (type_) {
    case FieldDescriptor::CPPTYPE_INT64:
      delete static_cast<int64_t*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      delete static_cast<uint64_t*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      delete static_cast<double*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      delete static_cast<int32_t*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      delete static_cast<uint32_t*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      delete static_cast<float*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      delete static_cast<bool*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      delete static_cast<std::string*>(data_);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      delete static_cast<Message*>(data_);
      break;
    default:
      return;  // unset
  }
  data_ = nullptr;
}

namespace internal {

size_t MapHash<MapKey>::operator()(const MapKey& key) const {
  switch (key.type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      return MapHash<std::string>()(key.GetStringValue());
    case FieldDescriptor::CPPTYPE_INT64:
      return MapHash<int64_t>()(key.GetInt64Value());
    case FieldDescriptor::CPPTYPE_UINT64:
      return MapHash<uint64_t>()(key.GetUInt64Value());
    case FieldDescriptor::CPPTYPE_INT32:
      return MapHash<int32_t>()(key.GetInt32Value());
    case FieldDescriptor::CPPTYPE_UINT32:
      return MapHash<uint32_t>()(key.GetUInt32Value());
    case FieldDescriptor::CPPTYPE_BOOL:
      return MapHash<bool>()(key.GetBoolValue());
    default:
      MORRIN_LOG(FATAL) << "Unsupported";
      MORRIN_LOG(FATAL) << "Can't get here.";
      return 0;
  }
}

// MapFieldBase.

MapFieldBase::~MapFieldBase() {
  if (repeated_field_ != nullptr && arena_ == nullptr) delete repeated_field_;
}

const RepeatedPtrField<Message>& MapFieldBase::GetRepeatedField() const {
  SyncRepeatedFieldWithMap();
  return *repeated_field_;
}

RepeatedPtrField<Message>* MapFieldBase::MutableRepeatedField() {
  SyncRepeatedFieldWithMap();
  SetRepeatedDirty();
  return repeated_field_;
}

size_t MapFieldBase::SpaceUsedExcludingSelfLong() const {
  MutexLock lock(&mutex_);
  return SpaceUsedExcludingSelfNoLock();
}

size_t MapFieldBase::SpaceUsedExcludingSelfNoLock() const {
  if (repeated_field_ == nullptr) return 0;
  size_t total = repeated_field_->SpaceUsedExcludingSelfLong();
  for (int i = 0; i < repeated_field_->size(); ++i)
    total += repeated_field_->Get(i).SpaceUsedLong();
  return total;
}

void MapFieldBase::SyncRepeatedFieldWithMap() const {
  if (state_.load(std::memory_order_acquire) == STATE_MODIFIED_MAP) {
    MutexLock lock(&mutex_);
    if (state_.load(std::memory_order_relaxed) == STATE_MODIFIED_MAP) {
      SyncRepeatedFieldWithMapNoLock();
      state_.store(CLEAN, std::memory_order_release);
    }
  }
}

void MapFieldBase::SyncMapWithRepeatedField() const {
  if (state_.load(std::memory_order_acquire) == STATE_MODIFIED_REPEATED) {
    MutexLock lock(&mutex_);
    if (state_.load(std::memory_order_relaxed) == STATE_MODIFIED_REPEATED) {
      SyncMapWithRepeatedFieldNoLock();
      state_.store(CLEAN, std::memory_order_release);
    }
  }
}

// DynamicMapField.

namespace {

using DynamicMap = Map<MapKey, MapValueRef>;

const FieldDescriptor* KeyField(const Message* entry) {
  return entry->GetDescriptor()->FindFieldByName("key");
}
const FieldDescriptor* ValueField(const Message* entry) {
  return entry->GetDescriptor()->FindFieldByName("value");
}

void* NewZeroValue(const FieldDescriptor* value_field, const Message* default_entry) {
  switch (value_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      return new int32_t(0);
    case FieldDescriptor::CPPTYPE_UINT32:
      return new uint32_t(0);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return new float(0);
    case FieldDescriptor::CPPTYPE_INT64:
      return new int64_t(0);
    case FieldDescriptor::CPPTYPE_UINT64:
      return new uint64_t(0);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return new double(0);
    case FieldDescriptor::CPPTYPE_BOOL:
      return new bool(false);
    case FieldDescriptor::CPPTYPE_STRING:
      return new std::string;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return default_entry->GetReflection()->GetMessage(*default_entry, value_field).New();
  }
  return nullptr;
}

}  // namespace

DynamicMapField::DynamicMapField(const Message* default_entry)
    : map_(nullptr), default_entry_(default_entry) {}

DynamicMapField::DynamicMapField(const Message* default_entry, Arena* arena)
    : TypeDefinedMapFieldBase<MapKey, MapValueRef>(arena),
      map_(arena),
      default_entry_(default_entry) {}

DynamicMapField::~DynamicMapField() {
  for (auto& element : map_) element.second.DeleteData();
  map_.clear();
}

int DynamicMapField::size() const { return static_cast<int>(GetMap().size()); }

const Map<MapKey, MapValueRef>& DynamicMapField::GetMap() const {
  SyncMapWithRepeatedField();
  return map_;
}

Map<MapKey, MapValueRef>* DynamicMapField::MutableMap() {
  SyncMapWithRepeatedField();
  SetMapDirty();
  return &map_;
}

bool DynamicMapField::ContainsMapKey(const MapKey& map_key) const {
  const DynamicMap& map = GetMap();
  return map.find(map_key) != map.end();
}

bool DynamicMapField::InsertOrLookupMapValue(const MapKey& map_key, MapValueRef* value) {
  DynamicMap* map = MutableMap();
  auto iter = map->find(map_key);
  if (iter != map->end()) {
    value->SetValue(iter->second.data());
    return false;
  }
  MapValueRef& stored = (*map)[map_key];
  const FieldDescriptor* value_field = ValueField(default_entry_);
  stored.SetType(value_field->cpp_type());
  stored.SetValue(NewZeroValue(value_field, default_entry_));
  value->SetValue(stored.data());
  return true;
}

bool DynamicMapField::DeleteMapValue(const MapKey& map_key) {
  SyncMapWithRepeatedField();
  auto iter = map_.find(map_key);
  if (iter == map_.end()) return false;
  SetMapDirty();
  iter->second.DeleteData();
  map_.erase(iter);
  return true;
}

bool DynamicMapField::EqualIterator(const MapIterator& a, const MapIterator& b) const {
  return *static_cast<DynamicMap::const_iterator*>(a.iter_) ==
         *static_cast<DynamicMap::const_iterator*>(b.iter_);
}

void DynamicMapField::MapBegin(MapIterator* map_iter) const {
  *static_cast<DynamicMap::const_iterator*>(map_iter->iter_) =
      static_cast<const DynamicMap&>(GetMap()).begin();
  SetMapIteratorValue(map_iter);
}

void DynamicMapField::MapEnd(MapIterator* map_iter) const {
  *static_cast<DynamicMap::const_iterator*>(map_iter->iter_) = GetMap().end();
}

void DynamicMapField::InitializeIterator(MapIterator* map_iter) const {
  map_iter->iter_ = new DynamicMap::const_iterator;
}

void DynamicMapField::DeleteIterator(MapIterator* map_iter) const {
  delete static_cast<DynamicMap::const_iterator*>(map_iter->iter_);
}

void DynamicMapField::CopyIterator(MapIterator* this_iter, const MapIterator& that_iter) const {
  *static_cast<DynamicMap::const_iterator*>(this_iter->iter_) =
      *static_cast<DynamicMap::const_iterator*>(that_iter.iter_);
  this_iter->key_.SetType(static_cast<FieldDescriptor::CppType>(that_iter.key_.type()));
  this_iter->value_.SetType(static_cast<FieldDescriptor::CppType>(that_iter.value_.raw_type()));
  SetMapIteratorValue(this_iter);
}

void DynamicMapField::IncreaseIterator(MapIterator* map_iter) const {
  ++*static_cast<DynamicMap::const_iterator*>(map_iter->iter_);
  SetMapIteratorValue(map_iter);
}

void DynamicMapField::SetMapIteratorValue(MapIterator* map_iter) const {
  auto& iter = *static_cast<DynamicMap::const_iterator*>(map_iter->iter_);
  if (iter == static_cast<const DynamicMap&>(map_).end()) return;
  map_iter->key_.CopyFrom(iter->first);
  map_iter->value_.SetValue(iter->second.data());
}

void DynamicMapField::SyncRepeatedFieldWithMapNoLock() const {
  const Reflection* reflection = default_entry_->GetReflection();
  const FieldDescriptor* key_field = KeyField(default_entry_);
  const FieldDescriptor* value_field = ValueField(default_entry_);
  if (repeated_field_ == nullptr) {
    repeated_field_ = Arena::Create<RepeatedPtrField<Message>>(arena_, arena_);
  }
  // Entries cleared here are reused by the next rebuild instead of piling up behind the size.
  repeated_field_->Clear();
  for (const auto& element : map_) {
    Message* entry = repeated_field_->AddFromPrototype(default_entry_);
    const MapKey& key = element.first;
    switch (key_field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(entry, key_field, key.GetStringValue());
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->SetInt64(entry, key_field, key.GetInt64Value());
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        reflection->SetInt32(entry, key_field, key.GetInt32Value());
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(entry, key_field, key.GetUInt64Value());
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->SetUInt32(entry, key_field, key.GetUInt32Value());
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(entry, key_field, key.GetBoolValue());
        break;
      default:
        MORRIN_LOG(FATAL) << "Can't get here.";
    }
    const MapValueRef& value = element.second;
    switch (value_field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(entry, value_field, value.GetStringValue());
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->SetInt64(entry, value_field, value.GetInt64Value());
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        reflection->SetInt32(entry, value_field, value.GetInt32Value());
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(entry, value_field, value.GetUInt64Value());
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->SetUInt32(entry, value_field, value.GetUInt32Value());
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(entry, value_field, value.GetBoolValue());
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        reflection->SetDouble(entry, value_field, value.GetDoubleValue());
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        reflection->SetFloat(entry, value_field, value.GetFloatValue());
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->SetEnumValue(entry, value_field, value.GetEnumValue());
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        reflection->MutableMessage(entry, value_field)->CopyFrom(value.GetMessageValue());
        break;
    }
  }
}

void DynamicMapField::SyncMapWithRepeatedFieldNoLock() const {
  const FieldDescriptor* key_field = KeyField(default_entry_);
  const FieldDescriptor* value_field = ValueField(default_entry_);
  for (auto& element : map_) element.second.DeleteData();
  map_.clear();
  if (repeated_field_ == nullptr) return;
  for (int i = 0; i < repeated_field_->size(); ++i) {
    const Message& entry = repeated_field_->Get(i);
    const Reflection* reflection = entry.GetReflection();
    MapKey key;
    switch (key_field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        key.SetStringValue(reflection->GetString(entry, key_field));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        key.SetInt64Value(reflection->GetInt64(entry, key_field));
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        key.SetInt32Value(reflection->GetInt32(entry, key_field));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        key.SetUInt64Value(reflection->GetUInt64(entry, key_field));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        key.SetUInt32Value(reflection->GetUInt32(entry, key_field));
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        key.SetBoolValue(reflection->GetBool(entry, key_field));
        break;
      default:
        MORRIN_LOG(FATAL) << "Can't get here.";
    }
    // A later entry of the same key wins.
    auto found = map_.find(key);
    if (found != map_.end()) found->second.DeleteData();
    MapValueRef& value = map_[key];
    value.SetType(value_field->cpp_type());
    switch (value_field->cpp_type()) {
#define COPY_VALUE(CPPTYPE, TYPE, GETTER)                             \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                            \
    value.SetValue(new TYPE(reflection->GETTER(entry, value_field))); \
    break;
      COPY_VALUE(INT32, int32_t, GetInt32)
      COPY_VALUE(INT64, int64_t, GetInt64)
      COPY_VALUE(UINT32, uint32_t, GetUInt32)
      COPY_VALUE(UINT64, uint64_t, GetUInt64)
      COPY_VALUE(FLOAT, float, GetFloat)
      COPY_VALUE(DOUBLE, double, GetDouble)
      COPY_VALUE(BOOL, bool, GetBool)
      COPY_VALUE(STRING, std::string, GetString)
      COPY_VALUE(ENUM, int32_t, GetEnumValue)
#undef COPY_VALUE
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        const Message& message = reflection->GetMessage(entry, value_field);
        Message* copy = message.New();
        copy->CopyFrom(message);
        value.SetValue(copy);
        break;
      }
    }
  }
}

size_t DynamicMapField::SpaceUsedExcludingSelfNoLock() const {
  size_t total = MapFieldBase::SpaceUsedExcludingSelfNoLock();
  total += sizeof(map_);
  size_t count = map_.size();
  if (count == 0) return total;
  const FieldDescriptor* key_field = KeyField(default_entry_);
  const FieldDescriptor* value_field = ValueField(default_entry_);
  total += count * (sizeof(MapKey) + sizeof(MapValueRef));
  if (key_field->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
    total += count * sizeof(std::string);
  switch (value_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      total += count * 8;
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      total += count;
      break;
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_FLOAT:
    case FieldDescriptor::CPPTYPE_ENUM:
      total += count * 4;
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      total += count * sizeof(std::string);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      for (const auto& element : map_) total += element.second.GetMessageValue().SpaceUsedLong();
      break;
  }
  return total;
}

}  // namespace internal

// MapIterator.

MapIterator::MapIterator(Message* message, const FieldDescriptor* field)
    : map_(message->GetReflection()->MapData(message, field)), iter_(nullptr) {
  const Descriptor* entry = field->message_type();
  key_.SetType(entry->FindFieldByName("key")->cpp_type());
  value_.SetType(entry->FindFieldByName("value")->cpp_type());
  map_->InitializeIterator(this);
}

MapIterator::MapIterator(const MapIterator& other) : map_(other.map_), iter_(nullptr) {
  map_->InitializeIterator(this);
  map_->CopyIterator(this, other);
}

MapIterator::~MapIterator() { map_->DeleteIterator(this); }

}  // namespace protobuf
}  // namespace morrin
