#include "messageruntime/repeated_field_accessor.h"

#include "messageruntime/descriptor.h"
#include "messageruntime/map_field.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

template <typename T>
class RepeatedFieldPrimitiveAccessor final : public RandomAccessRepeatedFieldAccessor {
  using Container = RepeatedField<T>;

 public:
  bool IsEmpty(const Field* data) const override { return Of(data)->empty(); }
  int Size(const Field* data) const override { return Of(data)->size(); }
  const Value* Get(const Field* data, int index, Value*) const override {
    return &Of(data)->Get(index);
  }
  void Clear(Field* data) const override { Of(data)->Clear(); }
  void Set(Field* data, int index, const Value* value) const override {
    Of(data)->Set(index, *static_cast<const T*>(value));
  }
  void Add(Field* data, const Value* value) const override {
    Of(data)->Add(*static_cast<const T*>(value));
  }
  void RemoveLast(Field* data) const override { Of(data)->RemoveLast(); }
  void SwapElements(Field* data, int index1, int index2) const override {
    Of(data)->SwapElements(index1, index2);
  }
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    MORRIN_CHECK(this == other_mutator);
    Of(data)->Swap(Of(other_data));
  }

 private:
  static Container* Of(Field* data) { return static_cast<Container*>(data); }
  static const Container* Of(const Field* data) { return static_cast<const Container*>(data); }
};

// Pointer containers: new elements are made, filled from the value and appended as allocated
// elements; a removed last element stays for reuse.
template <typename T>
class RepeatedPtrFieldAccessor : public RandomAccessRepeatedFieldAccessor {
 protected:
  using Container = RepeatedPtrField<T>;

 public:
  bool IsEmpty(const Field* data) const override { return Of(data)->empty(); }
  int Size(const Field* data) const override { return Of(data)->size(); }
  const Value* Get(const Field* data, int index, Value*) const override {
    return &Of(data)->Get(index);
  }
  void Clear(Field* data) const override { Of(data)->Clear(); }
  void Set(Field* data, int index, const Value* value) const override {
    ConvertToT(value, Of(data)->Mutable(index));
  }
  void Add(Field* data, const Value* value) const override {
    T* element = New(value);
    ConvertToT(value, element);
    Of(data)->AddAllocated(element);
  }
  void RemoveLast(Field* data) const override { Of(data)->RemoveLast(); }
  void SwapElements(Field* data, int index1, int index2) const override {
    Of(data)->SwapElements(index1, index2);
  }

 protected:
  virtual T* New(const Value* value) const = 0;
  virtual void ConvertToT(const Value* value, T* result) const = 0;

  static Container* Of(Field* data) { return static_cast<Container*>(data); }
  static const Container* Of(const Field* data) { return static_cast<const Container*>(data); }
};

class RepeatedPtrFieldStringAccessor final : public RepeatedPtrFieldAccessor<std::string> {
 public:
  // Another kind of accessor is read element by element.
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    if (this == other_mutator) {
      Of(data)->Swap(Of(other_data));
      return;
    }
    Container temp;
    Of(data)->Swap(&temp);
    const int other_size = other_mutator->Size(other_data);
    for (int i = 0; i < other_size; ++i) {
      std::string scratch;
      Add(data, other_mutator->Get(other_data, i, &scratch));
    }
    other_mutator->Clear(other_data);
    for (int i = 0; i < temp.size(); ++i) other_mutator->Add(other_data, &temp.Get(i));
  }

 private:
  std::string* New(const Value*) const override { return new std::string; }
  void ConvertToT(const Value* value, std::string* result) const override {
    *result = *static_cast<const std::string*>(value);
  }
};

class RepeatedPtrFieldMessageAccessor final : public RepeatedPtrFieldAccessor<Message> {
 public:
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    MORRIN_CHECK(this == other_mutator);
    Of(data)->Swap(Of(other_data));
  }

 private:
  Message* New(const Value* value) const override {
    return static_cast<const Message*>(value)->New();
  }
  void ConvertToT(const Value* value, Message* result) const override {
    result->CopyFrom(*static_cast<const Message*>(value));
  }
};

// Works on a map field object: reads through its read-only repeated view, writes through the
// writable one (which makes the repeated side the newer).
class MapFieldAccessor final : public RandomAccessRepeatedFieldAccessor {
 public:
  bool IsEmpty(const Field* data) const override { return View(data).empty(); }
  int Size(const Field* data) const override { return View(data).size(); }
  const Value* Get(const Field* data, int index, Value*) const override {
    return &View(data).Get(index);
  }
  void Clear(Field* data) const override { Mutable(data)->Clear(); }
  void Set(Field* data, int index, const Value* value) const override {
    Mutable(data)->Mutable(index)->CopyFrom(*static_cast<const Message*>(value));
  }
  void Add(Field* data, const Value* value) const override {
    const Message* entry = static_cast<const Message*>(value);
    Message* copy = entry->New();
    copy->CopyFrom(*entry);
    Mutable(data)->AddAllocated(copy);
  }
  void RemoveLast(Field* data) const override { Mutable(data)->RemoveLast(); }
  void SwapElements(Field* data, int index1, int index2) const override {
    Mutable(data)->SwapElements(index1, index2);
  }
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    MORRIN_CHECK(this == other_mutator);
    Mutable(data)->Swap(Mutable(other_data));
  }

 private:
  static const RepeatedPtrField<Message>& View(const Field* data) {
    return static_cast<const MapFieldBase*>(data)->GetRepeatedField();
  }
  static RepeatedPtrField<Message>* Mutable(Field* data) {
    return static_cast<MapFieldBase*>(data)->MutableRepeatedField();
  }
};

template <typename Accessor>
const RepeatedFieldAccessor* Instance() {
  static const Accessor* const instance = new Accessor;
  return instance;
}

}  // namespace

const RepeatedFieldAccessor* RepeatedFieldAccessorFor(const FieldDescriptor* field) {
  MORRIN_CHECK(field->is_repeated());
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      return Instance<RepeatedFieldPrimitiveAccessor<int32_t>>();
    case FieldDescriptor::CPPTYPE_INT64:
      return Instance<RepeatedFieldPrimitiveAccessor<int64_t>>();
    case FieldDescriptor::CPPTYPE_UINT32:
      return Instance<RepeatedFieldPrimitiveAccessor<uint32_t>>();
    case FieldDescriptor::CPPTYPE_UINT64:
      return Instance<RepeatedFieldPrimitiveAccessor<uint64_t>>();
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return Instance<RepeatedFieldPrimitiveAccessor<double>>();
    case FieldDescriptor::CPPTYPE_FLOAT:
      return Instance<RepeatedFieldPrimitiveAccessor<float>>();
    case FieldDescriptor::CPPTYPE_BOOL:
      return Instance<RepeatedFieldPrimitiveAccessor<bool>>();
    case FieldDescriptor::CPPTYPE_STRING:
      return Instance<RepeatedPtrFieldStringAccessor>();
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (field->is_map()) return Instance<MapFieldAccessor>();
      return Instance<RepeatedPtrFieldMessageAccessor>();
  }
  MORRIN_LOG(FATAL) << "Should not reach here.";
  return nullptr;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
