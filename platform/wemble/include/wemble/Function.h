// A move-only callable: like std::function, but it holds callables that cannot be copied (a
// lambda owning a unique_ptr or a promise). Small callables live inline, larger ones on the heap.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace wemble {

// Erases a callable's type behind raw storage and a pointer to a static operations table made for
// that type. The converting constructor picks the inline or the heap table; calls, moves and
// destruction then go through it without knowing the type. A null table pointer means empty, and
// the storage then holds nothing live. Moving relocates the callable and empties the source, so a
// single Function owns it at a time.
template <class Signature>
class Function;

namespace detail::function {

template <class F>
bool isEmptyCallable(const F& f) {
  if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
    return f == nullptr;
  } else if constexpr (std::is_constructible_v<bool, const F&> && !std::is_class_v<F>) {
    // A function passed by name lands here; it converts to true, so it never counts as empty.
    return !static_cast<bool>(f);
  } else {
    // Class types are not asked, even if they convert to bool, as a captureless lambda does
    // through its function pointer.
    return false;
  }
}

// Without this overload an empty std::function would be wrapped as a non-empty Function, and a
// test against nullptr would miss it.
template <class R, class... Args>
bool isEmptyCallable(const std::function<R(Args...)>& f) {
  return !f;
}

template <class R, class... Args>
bool isEmptyCallable(const Function<R(Args...)>& f) {
  return !f;
}

}  // namespace detail::function

template <class R, class... Args>
class Function<R(Args...)> {
 public:
  // Callables up to this many pointer-sized words are stored without an allocation.
  static constexpr std::size_t kInlineWords = 6;

  Function() noexcept = default;
  Function(std::nullptr_t) noexcept {}  // NOLINT

  // Excluding Function itself leaves moves to the move constructor and makes a copy hit the
  // deleted one. Invocability is tested on D& because the stored object is called as an lvalue; a
  // void R accepts any result type.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<
                !std::is_same_v<D, Function> && std::is_invocable_v<D&, Args...> &&
                (std::is_void_v<R> || std::is_convertible_v<std::invoke_result_t<D&, Args...>, R>)>>
  Function(F&& f) {  // NOLINT: converting like std::function
    if (detail::function::isEmptyCallable(f)) return;
    if constexpr (fitsInline<D>()) {
      ::new (static_cast<void*>(&storage_.bytes)) D(std::forward<F>(f));
      ops_ = &inlineOps<D>;
    } else {
      storage_.heap = new D(std::forward<F>(f));
      ops_ = &heapOps<D>;
    }
  }

  Function(Function&& other) noexcept { takeFrom(other); }
  Function& operator=(Function&& other) noexcept {
    // On self-move, reset() would destroy the callable before takeFrom() could read it.
    if (this != &other) {
      reset();
      takeFrom(other);
    }
    return *this;
  }
  Function& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  template <class F, class = std::enable_if_t<std::is_constructible_v<Function, F&&> &&
                                              !std::is_same_v<std::decay_t<F>, Function>>>
  Function& operator=(F&& f) {
    // Built first, so if copying or allocating throws, the current callable is still in place.
    Function replacement(std::forward<F>(f));
    return *this = std::move(replacement);
  }

  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  ~Function() { reset(); }

  // Throws std::bad_function_call when empty.
  R operator()(Args... args) {
    if (ops_ == nullptr) throw std::bad_function_call();
    return ops_->call(storage_, std::forward<Args>(args)...);
  }
  R operator()(Args... args) const {
    // Constness is not passed on: a mutable lambda can change its state through a const Function.
    return const_cast<Function&>(*this)(std::forward<Args>(args)...);
  }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  // Whether the callable sits on the heap (it was too large or not nothrow-movable).
  bool hasAllocatedMemory() const noexcept { return ops_ != nullptr && ops_->onHeap; }

  void swap(Function& other) noexcept {
    // Swapping with itself works: the callable waits in `held`, the middle self-assignment does
    // nothing, and the last line brings it back.
    Function held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
  }

 private:
  // Which member is live is known only from the table in ops_. With 8-byte pointers the buffer is
  // 6 * 8 = 48 bytes.
  union Storage {
    alignas(std::max_align_t) unsigned char bytes[kInlineWords * sizeof(void*)];
    void* heap;
  };

  struct Ops {
    R (*call)(Storage&, Args&&...);
    // Moves the callable into `to` and leaves nothing in `from` to destroy, so the caller must
    // then mark the source empty.
    void (*relocate)(Storage& from, Storage& to) noexcept;
    void (*destroy)(Storage&) noexcept;
    bool onHeap;
  };

  template <class D>
  static constexpr bool fitsInline() {
    // The nothrow move is required because relocate is noexcept, and a throwing move would
    // terminate. With 8-byte pointers, a lambda capturing six of them (48 bytes) fits, while seven
    // (56) go to the heap.
    return sizeof(D) <= sizeof(Storage::bytes) && alignof(D) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<D>;
  }

  template <class D>
  static D& inlineObject(Storage& s) {
    return *std::launder(reinterpret_cast<D*>(&s.bytes));
  }

  template <class D>
  static R invoke(D& f, Args&&... args) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(f, std::forward<Args>(args)...);
    } else {
      return std::invoke(f, std::forward<Args>(args)...);
    }
  }

  template <class D>
  static constexpr Ops inlineOps = {
      [](Storage& s, Args&&... args) -> R {
        return invoke(inlineObject<D>(s), std::forward<Args>(args)...);
      },
      [](Storage& from, Storage& to) noexcept {
        ::new (static_cast<void*>(&to.bytes)) D(std::move(inlineObject<D>(from)));
        inlineObject<D>(from).~D();
      },
      [](Storage& s) noexcept { inlineObject<D>(s).~D(); },
      false,
  };

  template <class D>
  static constexpr Ops heapOps = {
      [](Storage& s, Args&&... args) -> R {
        return invoke(*static_cast<D*>(s.heap), std::forward<Args>(args)...);
      },
      [](Storage& from, Storage& to) noexcept {
        // Only the pointer changes hands, so a heap callable keeps its address across moves.
        to.heap = from.heap;
        from.heap = nullptr;
      },
      [](Storage& s) noexcept { delete static_cast<D*>(s.heap); },
      true,
  };

  // Requires this object to be empty: relocate overwrites storage_ without destroying what is
  // there.
  void takeFrom(Function& other) noexcept {
    if (other.ops_ == nullptr) return;
    other.ops_->relocate(other.storage_, storage_);
    ops_ = other.ops_;
    other.ops_ = nullptr;
  }

  void reset() noexcept {
    if (ops_ == nullptr) return;
    const Ops* ops = ops_;
    // Cleared before the destroy call, so a callable whose destructor reaches back to this
    // Function finds it empty and is not destroyed twice.
    ops_ = nullptr;
    ops->destroy(storage_);
  }

  Storage storage_;
  const Ops* ops_ = nullptr;
};

template <class R, class... Args>
bool operator==(const Function<R(Args...)>& f, std::nullptr_t) noexcept {
  return !f;
}
template <class R, class... Args>
bool operator!=(const Function<R(Args...)>& f, std::nullptr_t) noexcept {
  return static_cast<bool>(f);
}

template <class R, class... Args>
void swap(Function<R(Args...)>& a, Function<R(Args...)>& b) noexcept {
  a.swap(b);
}

}  // namespace wemble
