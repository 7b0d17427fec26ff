// What generated message classes share: the process-wide empty string that unset string fields
// point to, the string-field pointer, the store of unknown fields of lite messages, and the
// one-time initialisation every generated file runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "client/FileSyncExport.h"
#include "messageruntime/arena.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace internal {

// Whether proto3 messages write and count the unknown fields they keep. Off, and nothing turns
// it on; a plain global that is only read.
extern bool proto3_preserve_unknown_;

// Once per process: creates the shared empty string.
FILESYNC_EXPORT void InitProtobufDefaults();
// Requires: InitProtobufDefaults has run.
FILESYNC_EXPORT const std::string& GetEmptyStringAlreadyInited();
inline const std::string& GetEmptyString() {
  InitProtobufDefaults();
  return GetEmptyStringAlreadyInited();
}

// A singular string field: points to the field's default string until it has its own.
struct ArenaStringPtr {
  void UnsafeSetDefault(const std::string* default_value) {
    ptr_ = const_cast<std::string*>(default_value);
  }
  const std::string& Get() const { return *ptr_; }
  bool IsDefault(const std::string* default_value) const { return ptr_ == default_value; }

  void SetNoArena(const std::string* default_value, const std::string& value) {
    if (ptr_ == default_value) {
      ptr_ = new std::string(value);
    } else {
      *ptr_ = value;
    }
  }
  void SetNoArena(const std::string* default_value, std::string&& value) {
    if (ptr_ == default_value) {
      ptr_ = new std::string(std::move(value));
    } else {
      *ptr_ = std::move(value);
    }
  }
  std::string* MutableNoArena(const std::string* default_value) {
    if (ptr_ == default_value) ptr_ = new std::string(*default_value);
    return ptr_;
  }
  // The caller owns the result; the field goes back to its default.
  std::string* ReleaseNoArena(const std::string* default_value) {
    if (ptr_ == default_value) return nullptr;
    std::string* released = ptr_;
    ptr_ = const_cast<std::string*>(default_value);
    return released;
  }
  void SetAllocatedNoArena(const std::string* default_value, std::string* value) {
    DestroyNoArena(default_value);
    ptr_ = value != nullptr ? value : const_cast<std::string*>(default_value);
  }
  void DestroyNoArena(const std::string* default_value) {
    if (ptr_ != default_value && ptr_ != nullptr) delete ptr_;
  }
  // Requires: the field owns its string.
  void ClearNonDefaultToEmptyNoArena() { ptr_->clear(); }
  void ClearToDefaultNoArena(const std::string* default_value) {
    if (ptr_ != default_value) ptr_->assign(*default_value);
  }
  void Swap(ArenaStringPtr* other) { std::swap(ptr_, other->ptr_); }

  // Arena forms: the first write makes the string object on the arena (or the heap).
  void Set(const std::string* default_value, const std::string& value, Arena* arena) {
    if (ptr_ == default_value) {
      ptr_ = Arena::Create<std::string>(arena, value);
    } else {
      *ptr_ = value;
    }
  }
  void Set(const std::string* default_value, std::string&& value, Arena* arena) {
    if (ptr_ == default_value) {
      ptr_ = Arena::Create<std::string>(arena, std::move(value));
    } else {
      *ptr_ = std::move(value);
    }
  }
  std::string* Mutable(const std::string* default_value, Arena* arena) {
    if (ptr_ == default_value) ptr_ = Arena::Create<std::string>(arena, *default_value);
    return ptr_;
  }
  void Destroy(const std::string* default_value, Arena* arena) {
    if (arena == nullptr) DestroyNoArena(default_value);
  }

  std::string* ptr_;
};

// One word per lite message: its arena while it has no unknown fields, else (low bit set) a
// container of the unknown fields' bytes and the arena.
class InternalMetadataWithArenaLite {
 public:
  InternalMetadataWithArenaLite() : ptr_(nullptr) {}
  explicit InternalMetadataWithArenaLite(Arena* arena) : ptr_(arena) {}
  ~InternalMetadataWithArenaLite() {
    if (have_unknown_fields() && arena() == nullptr) delete container();
    ptr_ = nullptr;
  }
  InternalMetadataWithArenaLite(const InternalMetadataWithArenaLite&) = delete;
  InternalMetadataWithArenaLite& operator=(const InternalMetadataWithArenaLite&) = delete;

  bool have_unknown_fields() const { return (reinterpret_cast<uintptr_t>(ptr_) & kTag) != 0; }
  const std::string& unknown_fields() const {
    return have_unknown_fields() ? container()->unknown_fields : GetEmptyStringAlreadyInited();
  }
  std::string* mutable_unknown_fields() {
    return have_unknown_fields() ? &container()->unknown_fields : mutable_unknown_fields_slow();
  }
  Arena* arena() const {
    return have_unknown_fields() ? container()->arena : static_cast<Arena*>(ptr_);
  }
  void* raw_arena_ptr() const { return ptr_; }

  void MergeFrom(const InternalMetadataWithArenaLite& other) {
    if (other.have_unknown_fields()) mutable_unknown_fields()->append(other.unknown_fields());
  }
  // Empties the bytes, keeping the container.
  void Clear() {
    if (have_unknown_fields()) container()->unknown_fields.clear();
  }
  void Swap(InternalMetadataWithArenaLite* other) { std::swap(ptr_, other->ptr_); }

 private:
  static constexpr uintptr_t kTag = 1;
  struct Container {
    std::string unknown_fields;
    Arena* arena;
  };
  Container* container() const {
    return reinterpret_cast<Container*>(reinterpret_cast<uintptr_t>(ptr_) & ~kTag);
  }
  std::string* mutable_unknown_fields_slow() {
    Arena* my_arena = arena();
    Container* container = Arena::Create<Container>(my_arena);
    container->arena = my_arena;
    ptr_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(container) | kTag);
    return &container->unknown_fields;
  }

  void* ptr_;
};

// Used while parsing: takes the message's unknown bytes into a local string, so skipped fields
// append after them, and gives the string back on every exit.
class LiteUnknownFieldSetter {
 public:
  explicit LiteUnknownFieldSetter(InternalMetadataWithArenaLite* metadata) : metadata_(metadata) {
    if (metadata_->have_unknown_fields()) buffer_.swap(*metadata_->mutable_unknown_fields());
  }
  ~LiteUnknownFieldSetter() {
    if (!buffer_.empty()) metadata_->mutable_unknown_fields()->swap(buffer_);
  }
  LiteUnknownFieldSetter(const LiteUnknownFieldSetter&) = delete;
  LiteUnknownFieldSetter& operator=(const LiteUnknownFieldSetter&) = delete;
  std::string* buffer() { return &buffer_; }

 private:
  InternalMetadataWithArenaLite* metadata_;
  std::string buffer_;
};

// The unknown-field stream of one parse: a LiteUnknownFieldSetter and a coded stream over its
// buffer, made when the parse first skips a field, so that messages without unknown fields pay
// nothing for it. Members go in reverse order: the stream is trimmed, then the buffer given back.
class LiteUnknownFieldStream {
 public:
  explicit LiteUnknownFieldStream(InternalMetadataWithArenaLite* metadata) : metadata_(metadata) {}
  LiteUnknownFieldStream(const LiteUnknownFieldStream&) = delete;
  LiteUnknownFieldStream& operator=(const LiteUnknownFieldStream&) = delete;

  io::CodedOutputStream* stream() {
    if (!stream_) {
      setter_.emplace(metadata_);
      output_.emplace(setter_->buffer());
      stream_.emplace(&*output_, false);
    }
    return &*stream_;
  }

 private:
  InternalMetadataWithArenaLite* metadata_;
  std::optional<LiteUnknownFieldSetter> setter_;
  std::optional<io::StringOutputStream> output_;
  std::optional<io::CodedOutputStream> stream_;
};

// Static storage for a default instance: constructed in place by the file's initialisation,
// never freed.
template <typename T>
union DefaultInstanceStorage {
  constexpr DefaultInstanceStorage() : dummy(0) {}
  ~DefaultInstanceStorage() {}
  char dummy;
  T instance;
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
