#include "messageruntime/map_field.h"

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

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
