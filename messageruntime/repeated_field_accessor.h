// Typed access to a repeated field through untyped pointers: one stateless accessor per storage
// kind, each a process-wide object, paired by the repeated-field references with the field's
// container. Values go in and out as pointers to the element type.
#pragma once

#include <cstdint>
#include <string>

#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {

class FieldDescriptor;
class Message;

namespace internal {

class RepeatedFieldAccessor {
 public:
  using Field = void;
  using Value = void;
  using Iterator = void;

  virtual ~RepeatedFieldAccessor() = default;
  virtual bool IsEmpty(const Field* data) const = 0;
  virtual int Size(const Field* data) const = 0;
  // The element at `index`; `scratch_space` holds a converted copy where one is needed.
  virtual const Value* Get(const Field* data, int index, Value* scratch_space) const = 0;
  virtual void Clear(Field* data) const = 0;
  virtual void Set(Field* data, int index, const Value* value) const = 0;
  virtual void Add(Field* data, const Value* value) const = 0;
  virtual void RemoveLast(Field* data) const = 0;
  virtual void SwapElements(Field* data, int index1, int index2) const = 0;
  virtual void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
                    Field* other_data) const = 0;
  virtual Iterator* BeginIterator(const Field* data) const = 0;
  virtual Iterator* EndIterator(const Field* data) const = 0;
  virtual Iterator* CopyIterator(const Field* data, const Iterator* iterator) const = 0;
  virtual Iterator* AdvanceIterator(const Field* data, Iterator* iterator) const = 0;
  virtual bool EqualsIterator(const Field* data, const Iterator* a, const Iterator* b) const = 0;
  virtual void DeleteIterator(const Field* data, Iterator* iterator) const = 0;
  virtual const Value* GetIteratorValue(const Field* data, const Iterator* iterator,
                                        Value* scratch_space) const = 0;
};

// Iterators are the element index.
class RandomAccessRepeatedFieldAccessor : public RepeatedFieldAccessor {
 public:
  Iterator* BeginIterator(const Field*) const override { return PositionToIterator(0); }
  Iterator* EndIterator(const Field* data) const override { return PositionToIterator(Size(data)); }
  Iterator* CopyIterator(const Field*, const Iterator* iterator) const override {
    return const_cast<Iterator*>(iterator);
  }
  Iterator* AdvanceIterator(const Field*, Iterator* iterator) const override {
    return PositionToIterator(IteratorToPosition(iterator) + 1);
  }
  bool EqualsIterator(const Field*, const Iterator* a, const Iterator* b) const override {
    return a == b;
  }
  void DeleteIterator(const Field*, Iterator*) const override {}
  const Value* GetIteratorValue(const Field* data, const Iterator* iterator,
                                Value* scratch_space) const override {
    return Get(data, static_cast<int>(IteratorToPosition(iterator)), scratch_space);
  }

 protected:
  static intptr_t IteratorToPosition(const Iterator* iterator) {
    return reinterpret_cast<intptr_t>(iterator);
  }
  static Iterator* PositionToIterator(intptr_t position) {
    return reinterpret_cast<Iterator*>(position);
  }
};

// The accessor of a repeated field: int32 and enum fields share one, strings and messages have
// their own, map fields one over the map field object. A singular field is a fatal error.
const RepeatedFieldAccessor* RepeatedFieldAccessorFor(const FieldDescriptor* field);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
