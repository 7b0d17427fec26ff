// Containers of repeated fields: RepeatedField for scalars (numbers, booleans, enum values) and
// RepeatedPtrField for strings and messages. Both grow geometrically and are arena-aware;
// cleared pointer elements are kept for reuse, so refilling a cleared field allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "client/FileSyncExport.h"
#include "messageruntime/arena.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

class MessageLite;

// A growable array of plain values in one block, with the arena pointer stored in the block's
// header rather than in the object. A null rep_ therefore means both "no storage yet" and "on the
// heap". The static_assert is what permits memcpy for growing and merging, and dropping elements
// without destroying them.
template <typename Element>
class RepeatedField {
  static_assert(std::is_trivially_copyable<Element>::value, "scalar elements only");

 public:
  RepeatedField() : current_size_(0), total_size_(0), rep_(nullptr) {}
  explicit RepeatedField(Arena* arena);
  RepeatedField(const RepeatedField& other);
  ~RepeatedField();
  RepeatedField& operator=(const RepeatedField& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  bool empty() const { return current_size_ == 0; }
  int size() const { return current_size_; }
  int Capacity() const { return total_size_; }
  // Requires 0 <= index < size(); the index is used as given. An empty heap field has no block at
  // all.
  const Element& Get(int index) const { return rep_->elements[index]; }
  Element* Mutable(int index) { return &rep_->elements[index]; }
  const Element& operator[](int index) const { return Get(index); }
  Element& operator[](int index) { return *Mutable(index); }
  void Set(int index, const Element& value) { rep_->elements[index] = value; }
  // `value` may be an element of this field: it is copied before growing frees the old storage.
  void Add(const Element& value) {
    if (current_size_ == total_size_) {
      Element copy = value;
      Reserve(total_size_ + 1);
      rep_->elements[current_size_++] = copy;
      return;
    }
    rep_->elements[current_size_++] = value;
  }
  // The new slot is not initialized: it may hold an old value left by Clear or raw memory, so the
  // caller must write it before reading. A later Add may move the block and invalidate the
  // pointer.
  Element* Add() {
    if (current_size_ == total_size_) Reserve(total_size_ + 1);
    return &rep_->elements[current_size_++];
  }
  // Requires a non-empty field.
  void RemoveLast() { --current_size_; }
  void Truncate(int new_size) {
    if (new_size < current_size_) current_size_ = new_size;
  }
  // Keeps the block and its capacity, so refilling to the same size does not allocate.
  void Clear() { current_size_ = 0; }
  void MergeFrom(const RepeatedField& other);
  void CopyFrom(const RepeatedField& other) {
    if (&other == this) return;
    Clear();
    MergeFrom(other);
  }
  // Room for at least new_size elements: twice the capacity or more, never below 4.
  void Reserve(int new_size);
  void Swap(RepeatedField* other);
  void SwapElements(int a, int b) { std::swap(rep_->elements[a], rep_->elements[b]); }

  // Null while there is no block. size() is 0 then, so begin() equals end() and loops do nothing.
  Element* mutable_data() { return rep_ != nullptr ? rep_->elements : nullptr; }
  const Element* data() const { return rep_ != nullptr ? rep_->elements : nullptr; }
  Element* begin() { return mutable_data(); }
  Element* end() { return mutable_data() + current_size_; }
  const Element* begin() const { return data(); }
  const Element* end() const { return data() + current_size_; }

  Arena* GetArena() const { return rep_ != nullptr ? rep_->arena : nullptr; }
  // Counts the capacity, not just the elements in use, plus the header.
  size_t SpaceUsedExcludingSelfLong() const {
    return rep_ != nullptr ? total_size_ * sizeof(Element) + kRepHeaderSize : 0;
  }

 private:
  // The block is allocated larger than this struct: elements is declared with one slot but runs on
  // to total_size_ slots.
  struct Rep {
    Arena* arena;
    Element elements[1];
  };
  // The offset of the first element, including any padding after the arena pointer that the
  // element type needs.
  static constexpr size_t kRepHeaderSize = offsetof(Rep, elements);

  void InternalDeallocate(Rep* rep) {
    // Blocks on an arena are released with the arena, so only heap blocks are deleted here.
    if (rep != nullptr && rep->arena == nullptr) ::operator delete(rep);
  }

  // Slots [0, current_size_) hold values and slots up to total_size_ are spare, so current_size_
  // never exceeds total_size_.
  int current_size_;
  int total_size_;
  Rep* rep_;
};

namespace internal {

// Full-runtime messages declare InternalArenaConstructable_ and are built on the arena itself.
template <typename T, typename = void>
struct IsArenaConstructable : std::false_type {};
// Chosen when T declares the nested type InternalArenaConstructable_; for other types the
// substitution fails quietly and the false version above is used.
template <typename T>
struct IsArenaConstructable<T, std::void_t<typename T::InternalArenaConstructable_>>
    : std::true_type {};

// How RepeatedPtrField creates, clears, copies and frees its elements.
template <typename T>
struct GenericTypeHandler {
  using Type = T;
  // Lite messages never live inside an arena: the arena only takes ownership.
  static T* New(Arena* arena) {
    if constexpr (IsArenaConstructable<T>::value) {
      return Arena::CreateMessage<T>(arena);
    } else {
      T* result = new T;
      if (arena != nullptr) arena->Own(result);
      return result;
    }
  }
  // Goes through the prototype's virtual New, so the result has the prototype's real type even
  // when T is a base class.
  static T* NewFromPrototype(const T* prototype, Arena* arena) {
    return static_cast<T*>(prototype->New(arena));
  }
  static void Delete(T* value, Arena* arena) {
    // On an arena this does nothing, since the arena owns the element and would otherwise delete
    // it a second time.
    if (arena == nullptr) delete value;
  }
  static void Clear(T* value) { value->Clear(); }
  static void Merge(const T& from, T* to) { to->MergeFrom(from); }
  static bool IsInitialized(const T& value) { return value.IsInitialized(); }
};

// Offers the same static functions as GenericTypeHandler, so the shared code can treat strings
// like messages. The prototype is ignored because strings have no subtypes to preserve.
struct StringTypeHandler {
  using Type = std::string;
  static std::string* New(Arena* arena) { return Arena::Create<std::string>(arena); }
  static std::string* NewFromPrototype(const std::string*, Arena* arena) { return New(arena); }
  static void Delete(std::string* value, Arena* arena) {
    if (arena == nullptr) delete value;
  }
  static void Clear(std::string* value) { value->clear(); }
  // Replaces rather than appends: merging a repeated field copies each string into an empty or
  // cleared element.
  static void Merge(const std::string& from, std::string* to) { *to = from; }
  static bool IsInitialized(const std::string&) { return true; }
};

// The untyped core shared by every pointer field.
class FILESYNC_EXPORT RepeatedPtrFieldBase {
 protected:
  RepeatedPtrFieldBase() : arena_(nullptr), current_size_(0), total_size_(0), rep_(nullptr) {}
  explicit RepeatedPtrFieldBase(Arena* arena)
      : arena_(arena), current_size_(0), total_size_(0), rep_(nullptr) {}
  // Frees nothing, because the element type is unknown here. The derived class has to call Destroy
  // with its handler.
  ~RepeatedPtrFieldBase() = default;
  RepeatedPtrFieldBase(const RepeatedPtrFieldBase&) = delete;
  RepeatedPtrFieldBase& operator=(const RepeatedPtrFieldBase&) = delete;

 public:
  bool empty() const { return current_size_ == 0; }
  int size() const { return current_size_; }
  int Capacity() const { return total_size_; }
  // Elements past size() that are cleared and kept for reuse.
  int ClearedCount() const { return rep_ != nullptr ? rep_->allocated_size - current_size_ : 0; }
  Arena* GetArena() const { return arena_; }

  // Room for `extend_amount` more elements; returns the first free slot.
  void** InternalExtend(int extend_amount);
  void Reserve(int new_size);
  // Removes `num` elements from `start`, moving the later ones down (kept ones too).
  void CloseGap(int start, int num);
  void SwapElements(int index1, int index2);

 protected:
  // The slots fall into three ranges: [0, current_size_) in use, [current_size_, allocated_size)
  // cleared but still live objects, and [allocated_size, total_size_) without an object. Each
  // method below has to keep these ranges contiguous.
  struct Rep {
    int allocated_size;
    void* elements[1];
  };
  static constexpr size_t kRepHeaderSize = offsetof(Rep, elements);

  template <typename TypeHandler>
  const typename TypeHandler::Type& Get(int index) const {
    return *static_cast<const typename TypeHandler::Type*>(rep_->elements[index]);
  }
  template <typename TypeHandler>
  typename TypeHandler::Type* Mutable(int index) {
    return static_cast<typename TypeHandler::Type*>(rep_->elements[index]);
  }

  // A kept cleared element when one exists, else a new one.
  template <typename TypeHandler>
  typename TypeHandler::Type* Add() {
    // The reused element was cleared when it left use, so it can be handed out as if new. With
    // size 2 and allocated_size 3, slot 2 is returned and only the size changes.
    if (rep_ != nullptr && current_size_ < rep_->allocated_size) {
      return static_cast<typename TypeHandler::Type*>(rep_->elements[current_size_++]);
    }
    return static_cast<typename TypeHandler::Type*>(AddNewElement(TypeHandler::New(arena_)));
  }
  template <typename TypeHandler>
  typename TypeHandler::Type* AddFromPrototype(const typename TypeHandler::Type* prototype) {
    // A kept element is preferred here as well, and the prototype is then not looked at. This
    // relies on all elements of one field having the same type.
    if (rep_ != nullptr && current_size_ < rep_->allocated_size) {
      return static_cast<typename TypeHandler::Type*>(rep_->elements[current_size_++]);
    }
    return static_cast<typename TypeHandler::Type*>(
        AddNewElement(TypeHandler::NewFromPrototype(prototype, arena_)));
  }
  // Requires that no cleared elements are kept, as both callers have checked: the element goes
  // into slot current_size_, which would otherwise overwrite a kept pointer.
  void* AddNewElement(void* element) {
    if (rep_ == nullptr || rep_->allocated_size == total_size_) Reserve(total_size_ + 1);
    ++rep_->allocated_size;
    rep_->elements[current_size_++] = element;
    return element;
  }

  // Takes ownership of a heap element and appends it.
  template <typename TypeHandler>
  void AddAllocated(typename TypeHandler::Type* value) {
    // The test uses allocated_size, because kept elements occupy slots too: a field of size 0 may
    // still have a full block.
    if (rep_ == nullptr || rep_->allocated_size == total_size_) Reserve(total_size_ + 1);
    if (arena_ != nullptr) arena_->Own(value);
    // A kept cleared element moves behind the new one.
    if (current_size_ < rep_->allocated_size) {
      rep_->elements[rep_->allocated_size] = rep_->elements[current_size_];
    }
    ++rep_->allocated_size;
    rep_->elements[current_size_++] = value;
  }

  // Appends an element the container's arena already owns (or a heap element of a heap
  // container).
  void UnsafeArenaAddAllocated(void* value) {
    // Differs from AddAllocated only in not registering the element with the arena. Passing a heap
    // element to an arena field would leave nobody to delete it.
    if (rep_ == nullptr || rep_->allocated_size == total_size_) Reserve(total_size_ + 1);
    if (current_size_ < rep_->allocated_size) {
      rep_->elements[rep_->allocated_size] = rep_->elements[current_size_];
    }
    ++rep_->allocated_size;
    rep_->elements[current_size_++] = value;
  }

  template <typename TypeHandler>
  void RemoveLast() {
    // The element is cleared but stays allocated, so the next Add returns it. Requires a non-empty
    // field.
    TypeHandler::Clear(Mutable<TypeHandler>(--current_size_));
  }

  // The caller owns the returned element (a copy when the field lives on an arena).
  template <typename TypeHandler>
  typename TypeHandler::Type* ReleaseLast() {
    using Type = typename TypeHandler::Type;
    // Requires a non-empty field. The element leaves both the used range and the allocated count,
    // unlike in RemoveLast.
    Type* result = static_cast<Type*>(rep_->elements[--current_size_]);
    --rep_->allocated_size;
    // Fills the hole with the last kept element. With size 3 and allocated_size 5, slot 2 is
    // released, slot 4 moves into slot 2, and the sizes become 2 and 4.
    if (current_size_ < rep_->allocated_size) {
      rep_->elements[current_size_] = rep_->elements[rep_->allocated_size];
    }
    // The arena will still free the original, so the caller gets a heap copy that it can delete.
    if (arena_ != nullptr) {
      Type* copy = TypeHandler::NewFromPrototype(result, nullptr);
      TypeHandler::Merge(*result, copy);
      return copy;
    }
    return result;
  }

  template <typename TypeHandler>
  void Clear() {
    // Elements are cleared now rather than on reuse, which is what lets Add return them without
    // further work. allocated_size is left as it is.
    for (int i = 0; i < current_size_; ++i) TypeHandler::Clear(Mutable<TypeHandler>(i));
    current_size_ = 0;
  }

  template <typename TypeHandler>
  void Destroy() {
    // Runs up to allocated_size so that the cleared elements are freed too. On an arena both the
    // elements and the block stay with the arena.
    if (rep_ != nullptr && arena_ == nullptr) {
      for (int i = 0; i < rep_->allocated_size; ++i) {
        TypeHandler::Delete(static_cast<typename TypeHandler::Type*>(rep_->elements[i]), nullptr);
      }
      ::operator delete(rep_);
    }
    rep_ = nullptr;
  }

  template <typename TypeHandler>
  void MergeFrom(const RepeatedPtrFieldBase& other) {
    // Also protects the lines below: an empty other may have no block, and InternalExtend needs a
    // positive amount.
    if (other.current_size_ == 0) return;
    using Type = typename TypeHandler::Type;
    void** new_elements = InternalExtend(other.current_size_);
    // Read only after growing. If other is this same field, its old block may have just been
    // freed, and rep_ now points to the new one.
    void* const* other_elements = other.rep_->elements;
    // Cleared elements are filled first. With size 1, allocated_size 3 and 4 elements to add, two
    // are reused and two are newly made.
    int reusable = rep_->allocated_size - current_size_;
    int i = 0;
    for (; i < reusable && i < other.current_size_; ++i) {
      TypeHandler::Merge(*static_cast<const Type*>(other_elements[i]),
                         static_cast<Type*>(new_elements[i]));
    }
    for (; i < other.current_size_; ++i) {
      const Type* from = static_cast<const Type*>(other_elements[i]);
      // The new element belongs to this field's arena, whichever arena other uses, so the two
      // fields never share elements.
      Type* element = TypeHandler::NewFromPrototype(from, arena_);
      TypeHandler::Merge(*from, element);
      new_elements[i] = element;
    }
    current_size_ += other.current_size_;
    // Raised only when new elements went past the old count. Adding 1 element to size 1 with
    // allocated_size 3 gives size 2, and the third stays kept.
    if (rep_->allocated_size < current_size_) rep_->allocated_size = current_size_;
  }

  template <typename TypeHandler>
  bool AllAreInitialized() const {
    // Looks only at the elements in use; an empty field passes.
    for (int i = 0; i < current_size_; ++i) {
      if (!TypeHandler::IsInitialized(Get<TypeHandler>(i))) return false;
    }
    return true;
  }

  // Exchanges blocks without copying elements. RepeatedPtrField::Swap uses it only when both sides
  // share an arena, so ownership stays the same.
  void InternalSwap(RepeatedPtrFieldBase* other) {
    std::swap(arena_, other->arena_);
    std::swap(current_size_, other->current_size_);
    std::swap(total_size_, other->total_size_);
    std::swap(rep_, other->rep_);
  }

  void* const* raw_data() const { return rep_ != nullptr ? rep_->elements : nullptr; }
  void** raw_mutable_data() { return rep_ != nullptr ? rep_->elements : nullptr; }

  // Kept in the object here, unlike in RepeatedField, so a field on an arena needs no block until
  // its first element.
  Arena* arena_;
  int current_size_;
  int total_size_;
  Rep* rep_;
};

// Picks the handler from the element type: strings get the specialization below, and everything
// else is treated as a message.
template <typename Element>
struct PtrFieldTypeHandler {
  using Type = GenericTypeHandler<Element>;
};
template <>
struct PtrFieldTypeHandler<std::string> {
  using Type = StringTypeHandler;
};

}  // namespace internal

// Adds the element type to the untyped base by naming the matching handler in every call.
// Inheritance is private so that the void pointer methods stay hidden; the using lines make the
// type-independent ones public again.
template <typename Element>
class RepeatedPtrField : private internal::RepeatedPtrFieldBase {
  using TypeHandler = typename internal::PtrFieldTypeHandler<Element>::Type;

 public:
  RepeatedPtrField() = default;
  explicit RepeatedPtrField(Arena* arena) : RepeatedPtrFieldBase(arena) {}
  // The copy lives on the heap even when other is on an arena, and its elements are new objects.
  RepeatedPtrField(const RepeatedPtrField& other) : RepeatedPtrFieldBase() { MergeFrom(other); }
  ~RepeatedPtrField() { Destroy<TypeHandler>(); }
  RepeatedPtrField& operator=(const RepeatedPtrField& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  using RepeatedPtrFieldBase::Capacity;
  using RepeatedPtrFieldBase::ClearedCount;
  using RepeatedPtrFieldBase::CloseGap;
  using RepeatedPtrFieldBase::empty;
  using RepeatedPtrFieldBase::GetArena;
  using RepeatedPtrFieldBase::Reserve;
  using RepeatedPtrFieldBase::size;
  using RepeatedPtrFieldBase::SwapElements;

  const Element& Get(int index) const { return RepeatedPtrFieldBase::Get<TypeHandler>(index); }
  Element* Mutable(int index) { return RepeatedPtrFieldBase::Mutable<TypeHandler>(index); }
  const Element& operator[](int index) const { return Get(index); }
  Element& operator[](int index) { return *Mutable(index); }
  Element* Add() { return RepeatedPtrFieldBase::Add<TypeHandler>(); }
  // For element types without a default constructor: a new element made from the prototype.
  Element* AddFromPrototype(const Element* prototype) {
    return RepeatedPtrFieldBase::AddFromPrototype<TypeHandler>(prototype);
  }
  void AddAllocated(Element* value) { RepeatedPtrFieldBase::AddAllocated<TypeHandler>(value); }
  void UnsafeArenaAddAllocated(Element* value) {
    RepeatedPtrFieldBase::UnsafeArenaAddAllocated(value);
  }
  // The element is cleared and kept for reuse. Use ReleaseLast to take it out of the field.
  void RemoveLast() { RepeatedPtrFieldBase::RemoveLast<TypeHandler>(); }
  Element* ReleaseLast() { return RepeatedPtrFieldBase::ReleaseLast<TypeHandler>(); }
  void Clear() { RepeatedPtrFieldBase::Clear<TypeHandler>(); }
  void MergeFrom(const RepeatedPtrField& other) {
    RepeatedPtrFieldBase::MergeFrom<TypeHandler>(other);
  }
  void CopyFrom(const RepeatedPtrField& other) {
    if (&other == this) return;
    Clear();
    MergeFrom(other);
  }
  void Swap(RepeatedPtrField* other);
  bool AllAreInitialized() const { return RepeatedPtrFieldBase::AllAreInitialized<TypeHandler>(); }
  // Removes and frees the elements [start, start + num).
  void DeleteSubrange(int start, int num);

  // Iteration over the elements in use.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = const Element&;
    const_iterator() = default;
    // The iterator walks the array of pointers and dereferences twice. Growth can move that array,
    // so iterators do not outlast an Add, though the elements themselves stay where they are.
    explicit const_iterator(void* const* position) : position_(position) {}
    reference operator*() const { return *static_cast<const Element*>(*position_); }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(position_++); }
    const_iterator& operator--() {
      --position_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(position_--); }
    const_iterator& operator+=(difference_type n) {
      position_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      position_ -= n;
      return *this;
    }
    // The iterator is taken by value, so advancing it leaves the caller's own untouched.
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    difference_type operator-(const const_iterator& other) const {
      return position_ - other.position_;
    }
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }
    bool operator!=(const const_iterator& other) const { return position_ != other.position_; }
    bool operator<(const const_iterator& other) const { return position_ < other.position_; }
    bool operator>(const const_iterator& other) const { return position_ > other.position_; }
    bool operator<=(const const_iterator& other) const { return position_ <= other.position_; }
    bool operator>=(const const_iterator& other) const { return position_ >= other.position_; }

   private:
    void* const* position_ = nullptr;
  };
  const_iterator begin() const { return const_iterator(raw_data()); }
  const_iterator end() const { return const_iterator(raw_data() + current_size_); }

  size_t SpaceUsedExcludingSelfLong() const;
};

// RepeatedField.

template <typename Element>
RepeatedField<Element>::RepeatedField(Arena* arena)
    : current_size_(0), total_size_(0), rep_(nullptr) {
  if (arena != nullptr) {
    // The header-only block carries the arena for later growth.
    if (arena->hook_cookie() != nullptr) arena->OnArenaAllocation(nullptr, kRepHeaderSize);
    rep_ = static_cast<Rep*>(arena->AllocateAligned(internal::AlignUpTo8(kRepHeaderSize)));
    // Must be set at once: Reserve asks GetArena, which reads this header, and would otherwise put
    // the first block on the heap. The capacity stays 0, so the header has no usable slots yet.
    rep_->arena = arena;
  }
}

template <typename Element>
RepeatedField<Element>::RepeatedField(const RepeatedField& other)
    : current_size_(0), total_size_(0), rep_(nullptr) {
  // An empty source leaves the copy without a block. The copy is always on the heap, since
  // GetArena returns null here.
  if (other.current_size_ != 0) {
    Reserve(other.current_size_);
    memcpy(rep_->elements, other.rep_->elements, other.current_size_ * sizeof(Element));
    current_size_ = other.current_size_;
  }
}

template <typename Element>
RepeatedField<Element>::~RepeatedField() {
  InternalDeallocate(rep_);
}

template <typename Element>
void RepeatedField<Element>::Reserve(int new_size) {
  if (total_size_ >= new_size) return;
  Rep* old_rep = rep_;
  Arena* arena = GetArena();
  // Computed in 64 bits so that doubling cannot wrap before the check below. From capacity 0 a
  // request for 1 gives 4; from 4 a request for 5 gives 8, and a request for 20 gives 20.
  int64_t wanted = std::max<int64_t>(new_size, 2 * static_cast<int64_t>(total_size_));
  wanted = std::max<int64_t>(wanted, 4);
  MORRIN_CHECK_LE(wanted, static_cast<int64_t>(std::numeric_limits<int>::max()))
      << "Requested size is too large to fit into size_t.";
  size_t bytes = kRepHeaderSize + sizeof(Element) * static_cast<size_t>(wanted);
  Rep* rep;
  if (arena == nullptr) {
    rep = static_cast<Rep*>(::operator new(bytes));
  } else {
    // The hook is told the plain byte count, while the allocation below passes it through
    // AlignUpTo8.
    if (arena->hook_cookie() != nullptr) arena->OnArenaAllocation(nullptr, bytes);
    rep = static_cast<Rep*>(arena->AllocateAligned(internal::AlignUpTo8(bytes)));
  }
  // Every new block repeats the arena pointer; losing it would make InternalDeallocate delete
  // arena memory.
  rep->arena = arena;
  if (current_size_ > 0) {
    memcpy(rep->elements, old_rep->elements, current_size_ * sizeof(Element));
  }
  rep_ = rep;
  total_size_ = static_cast<int>(wanted);
  // Comes last, because the old elements are copied from this block above. An arena block stays
  // until the arena goes.
  InternalDeallocate(old_rep);
}

template <typename Element>
void RepeatedField<Element>::MergeFrom(const RepeatedField& other) {
  if (other.current_size_ == 0) return;
  // Growing comes before other.rep_ is read, so merging a field into itself copies from the new
  // block and doubles its contents.
  Reserve(current_size_ + other.current_size_);
  memcpy(rep_->elements + current_size_, other.rep_->elements,
         other.current_size_ * sizeof(Element));
  current_size_ += other.current_size_;
}

template <typename Element>
void RepeatedField<Element>::Swap(RepeatedField* other) {
  if (this == other) return;
  // Swapping pointers is right only when both blocks have the same owner. Otherwise a field could
  // keep a block that disappears with the other field's arena.
  if (GetArena() == other->GetArena()) {
    std::swap(current_size_, other->current_size_);
    std::swap(total_size_, other->total_size_);
    std::swap(rep_, other->rep_);
    return;
  }
  // With different arenas the values are copied and each field keeps its own arena. This field's
  // values must be saved in temp before CopyFrom overwrites them.
  RepeatedField temp(other->GetArena());
  temp.MergeFrom(*this);
  CopyFrom(*other);
  other->CopyFrom(temp);
}

// RepeatedPtrField.

template <typename Element>
void RepeatedPtrField<Element>::Swap(RepeatedPtrField* other) {
  if (this == other) return;
  // Pointers to elements stay valid in this case and belong to the other field afterwards. The
  // copying path below does not keep that promise.
  if (arena_ == other->arena_) {
    InternalSwap(other);
    return;
  }
  RepeatedPtrField temp(other->arena_);
  // Deep copies in three steps, so that each element ends up with its own field's owner. temp
  // takes the old contents first, because CopyFrom clears this field.
  temp.MergeFrom(*this);
  CopyFrom(*other);
  other->CopyFrom(temp);
}

template <typename Element>
void RepeatedPtrField<Element>::DeleteSubrange(int start, int num) {
  // Requires [start, start + num) to lie within the elements in use. On an arena the elements are
  // only dropped from the field, and their memory stays until the arena goes.
  for (int i = 0; i < num; ++i) TypeHandler::Delete(Mutable(start + i), arena_);
  // The freed elements must not be kept for reuse: move the kept ones down over them.
  CloseGap(start, num);
}

template <typename Element>
size_t RepeatedPtrField<Element>::SpaceUsedExcludingSelfLong() const {
  // Covers the pointer block only. The strings or messages it points to are not counted, so
  // callers wanting a full total must add them.
  return rep_ != nullptr ? total_size_ * sizeof(void*) + kRepHeaderSize : 0;
}

}  // namespace protobuf
}  // namespace morrin
