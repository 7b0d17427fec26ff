// The base of every full-runtime message: the lite interface plus descriptors, reflection and
// the unknown-field set, and the generated factory through which generated files make their
// types known. The defaults work through reflection and the wire format over reflection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "messageruntime/arena.h"
#include "messageruntime/message_lite.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/unknown_field_set.h"

namespace morrin {
namespace protobuf {

class Descriptor;
class DescriptorPool;
class EnumDescriptor;
class Reflection;
class Message;

// A message type's descriptor and its reflection object.
struct Metadata {
  const Descriptor* descriptor;
  const Reflection* reflection;
};

class Message : public MessageLite {
 public:
  Message() = default;
  ~Message() override = default;

  Message* New() const override = 0;
  Message* New(Arena* arena) const override;

  // Defaults over reflection; a generated class overrides what it implements itself.
  std::string GetTypeName() const override;
  void Clear() override;
  bool IsInitialized() const override;
  std::string InitializationErrorString() const override;
  void CheckTypeAndMergeFrom(const MessageLite& other) override;
  bool MergePartialFromCodedStream(io::CodedInputStream* input) override;
  size_t ByteSizeLong() const override;
  void SerializeWithCachedSizes(io::CodedOutputStream* output) const override;

  // Requires: `from` has this message's descriptor (FATAL otherwise).
  virtual void CopyFrom(const Message& from);
  virtual void MergeFrom(const Message& from);
  virtual void DiscardUnknownFields();
  virtual size_t SpaceUsedLong() const;
  virtual void SetCachedSize(int size) const;
  virtual const Reflection* GetReflection() const { return GetMetadata().reflection; }
  virtual Metadata GetMetadata() const = 0;

  const Descriptor* GetDescriptor() const { return GetMetadata().descriptor; }
  // Missing required fields by path, e.g. "b.c" or "items[0].name".
  void FindInitializationErrors(std::vector<std::string>* errors) const;

 protected:
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

  // The FATAL of the copy and merge checks; `action` is "copy" or "merge".
  void ReportTypeMismatch(const Message& from, bool merge) const;
};

class MessageFactory {
 public:
  MessageFactory() = default;
  virtual ~MessageFactory();
  MessageFactory(const MessageFactory&) = delete;
  MessageFactory& operator=(const MessageFactory&) = delete;

  // The prototype of the type, owned by the factory; null when it does not know the type.
  virtual const Message* GetPrototype(const Descriptor* type) = 0;

  // The factory of every generated type, made on first call.
  static MessageFactory* generated_factory();

  // Load time: a generated file and the routine that registers its types on first lookup.
  // A name registered twice is FATAL.
  static void InternalRegisterGeneratedFile(const char* filename,
                                            void (*register_types)(const std::string&));
  // Called by a file's registration routine, with the factory's mutex held. A type registered
  // twice logs and keeps the first prototype.
  static void InternalRegisterGeneratedMessage(const Descriptor* descriptor,
                                               const Message* prototype);
};

namespace internal {

// The full runtime's metadata word: the arena while there are no unknown fields, else (low
// bit set) a container of the unknown-field set and the arena.
class InternalMetadataWithArena {
 public:
  InternalMetadataWithArena() : ptr_(nullptr) {}
  explicit InternalMetadataWithArena(Arena* arena) : ptr_(arena) {}
  ~InternalMetadataWithArena() {
    if (have_unknown_fields() && arena() == nullptr) delete container();
    ptr_ = nullptr;
  }
  InternalMetadataWithArena(const InternalMetadataWithArena&) = delete;
  InternalMetadataWithArena& operator=(const InternalMetadataWithArena&) = delete;

  bool have_unknown_fields() const { return (reinterpret_cast<uintptr_t>(ptr_) & kTag) != 0; }
  const UnknownFieldSet& unknown_fields() const {
    return have_unknown_fields() ? container()->unknown_fields
                                 : *UnknownFieldSet::default_instance();
  }
  UnknownFieldSet* mutable_unknown_fields() {
    return have_unknown_fields() ? &container()->unknown_fields : mutable_unknown_fields_slow();
  }
  Arena* arena() const {
    return have_unknown_fields() ? container()->arena : static_cast<Arena*>(ptr_);
  }
  void* raw_arena_ptr() const { return ptr_; }
  void MergeFrom(const InternalMetadataWithArena& other) {
    if (other.have_unknown_fields()) mutable_unknown_fields()->MergeFrom(other.unknown_fields());
  }
  void Clear() {
    if (have_unknown_fields()) container()->unknown_fields.Clear();
  }
  void Swap(InternalMetadataWithArena* other) { std::swap(ptr_, other->ptr_); }

 private:
  static constexpr uintptr_t kTag = 1;
  struct Container {
    UnknownFieldSet unknown_fields;
    Arena* arena;
  };
  Container* container() const {
    return reinterpret_cast<Container*>(reinterpret_cast<uintptr_t>(ptr_) & ~kTag);
  }
  UnknownFieldSet* mutable_unknown_fields_slow();

  void* ptr_;
};

struct MigrationSchema;

// Runs a generated file's descriptor assignment: finds the file in the generated pool (FATAL
// when missing), fills `metadata` with its message types, nested types before the type holding
// them, each with a reflection object built from its migration schema, default instance and
// the file's offsets array (a null factory means the generated one), and `enums` with each
// type's enums after its nested types' and then the file's own.
void AssignDescriptors(const std::string& filename, const MigrationSchema* schemas,
                       const Message* const* default_instances, const uint32_t* offsets,
                       MessageFactory* factory, Metadata* metadata, int count,
                       const EnumDescriptor** enums, int enum_count);
// Registers each type of the metadata array with its reflection's default instance.
void RegisterAllTypes(const Metadata* metadata, int count);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
