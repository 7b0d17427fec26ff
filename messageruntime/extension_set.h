// Extension fields of messages that declare extension ranges, keyed by field number: storage,
// parsing, sizing, writing and merging. Extensions are found through a finder; the lite finder
// looks in the process-wide registry of generated extensions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "messageruntime/arena.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/message_lite.h"
#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {

class Descriptor;
class DescriptorPool;
class FieldDescriptor;
class Message;
class MessageFactory;
class UnknownFieldSet;

namespace internal {

using FieldType = uint8_t;
using EnumValidityFunc = bool(int number);
using EnumValidityFuncWithArg = bool(const void* arg, int number);

struct ExtensionInfo {
  FieldType type = 0;
  bool is_repeated = false;
  bool is_packed = false;
  struct EnumValidityCheck {
    EnumValidityFuncWithArg* func = nullptr;
    const void* arg = nullptr;
  } enum_validity_check;
  // For message fields.
  const MessageLite* prototype = nullptr;
  // Known to the full runtime's finder only.
  const FieldDescriptor* descriptor = nullptr;
};

class ExtensionFinder {
 public:
  virtual ~ExtensionFinder();
  // Fills `output` and answers true when the extension is known.
  virtual bool Find(int number, ExtensionInfo* output) = 0;
};

// Looks up (containing prototype, number) among the registered generated extensions.
class GeneratedExtensionFinder : public ExtensionFinder {
 public:
  explicit GeneratedExtensionFinder(const MessageLite* containing_type)
      : containing_type_(containing_type) {}
  bool Find(int number, ExtensionInfo* output) override;

 private:
  const MessageLite* containing_type_;
};

// Where fields that are not parsed go.
class FieldSkipper {
 public:
  virtual ~FieldSkipper();
  virtual bool SkipField(io::CodedInputStream* input, uint32_t tag) = 0;
  virtual bool SkipMessage(io::CodedInputStream* input) = 0;
  virtual void SkipUnknownEnum(int field_number, int value) = 0;
};

// Copies skipped data into an unknown-field writer (lite messages).
class CodedOutputStreamFieldSkipper : public FieldSkipper {
 public:
  explicit CodedOutputStreamFieldSkipper(io::CodedOutputStream* unknown_fields)
      : unknown_fields_(unknown_fields) {}
  bool SkipField(io::CodedInputStream* input, uint32_t tag) override;
  bool SkipMessage(io::CodedInputStream* input) override;
  void SkipUnknownEnum(int field_number, int value) override;

 private:
  io::CodedOutputStream* unknown_fields_;
};

class ExtensionSet {
 public:
  ExtensionSet();
  // A set created on an arena registers its own destruction with the arena.
  explicit ExtensionSet(Arena* arena);
  ~ExtensionSet();
  ExtensionSet(const ExtensionSet&) = delete;
  ExtensionSet& operator=(const ExtensionSet&) = delete;

  // Registration of generated extensions (what the lite finder looks up).
  static void RegisterExtension(const MessageLite* containing_type, int number, FieldType type,
                                bool is_repeated, bool is_packed);
  static void RegisterEnumExtension(const MessageLite* containing_type, int number, FieldType type,
                                    bool is_repeated, bool is_packed, EnumValidityFunc* is_valid);
  static void RegisterMessageExtension(const MessageLite* containing_type, int number,
                                       FieldType type, bool is_repeated, bool is_packed,
                                       const MessageLite* prototype);

  // Present and not cleared.
  bool Has(int number) const;
  // Elements of a repeated extension; 0 when absent.
  int ExtensionSize(int number) const;
  bool IsRepeated(int number) const;
  FieldType ExtensionType(int number) const;
  void ClearExtension(int number);

  // Singular values: the default when absent or cleared.
  int32_t GetInt32(int number, int32_t default_value) const;
  int64_t GetInt64(int number, int64_t default_value) const;
  uint32_t GetUInt32(int number, uint32_t default_value) const;
  uint64_t GetUInt64(int number, uint64_t default_value) const;
  float GetFloat(int number, float default_value) const;
  double GetDouble(int number, double default_value) const;
  bool GetBool(int number, bool default_value) const;
  int GetEnum(int number, int default_value) const;
  const std::string& GetString(int number, const std::string& default_value) const;
  const MessageLite& GetMessage(int number, const MessageLite& default_value) const;

  void SetInt32(int number, FieldType type, int32_t value, const FieldDescriptor* descriptor);
  void SetInt64(int number, FieldType type, int64_t value, const FieldDescriptor* descriptor);
  void SetUInt32(int number, FieldType type, uint32_t value, const FieldDescriptor* descriptor);
  void SetUInt64(int number, FieldType type, uint64_t value, const FieldDescriptor* descriptor);
  void SetFloat(int number, FieldType type, float value, const FieldDescriptor* descriptor);
  void SetDouble(int number, FieldType type, double value, const FieldDescriptor* descriptor);
  void SetBool(int number, FieldType type, bool value, const FieldDescriptor* descriptor);
  void SetEnum(int number, FieldType type, int value, const FieldDescriptor* descriptor);
  void SetString(int number, FieldType type, const std::string& value,
                 const FieldDescriptor* descriptor);
  std::string* MutableString(int number, FieldType type, const FieldDescriptor* descriptor);
  MessageLite* MutableMessage(int number, FieldType type, const MessageLite& prototype,
                              const FieldDescriptor* descriptor);
  // Takes ownership; null clears the extension.
  void SetAllocatedMessage(int number, FieldType type, const FieldDescriptor* descriptor,
                           MessageLite* message);
  // The caller owns the result; null when absent.
  MessageLite* ReleaseMessage(int number, const MessageLite& prototype);

  // Repeated values. Requires: the extension exists (fatal otherwise).
  int32_t GetRepeatedInt32(int number, int index) const;
  int64_t GetRepeatedInt64(int number, int index) const;
  uint32_t GetRepeatedUInt32(int number, int index) const;
  uint64_t GetRepeatedUInt64(int number, int index) const;
  float GetRepeatedFloat(int number, int index) const;
  double GetRepeatedDouble(int number, int index) const;
  bool GetRepeatedBool(int number, int index) const;
  int GetRepeatedEnum(int number, int index) const;
  const std::string& GetRepeatedString(int number, int index) const;
  const MessageLite& GetRepeatedMessage(int number, int index) const;

  void SetRepeatedInt32(int number, int index, int32_t value);
  void SetRepeatedInt64(int number, int index, int64_t value);
  void SetRepeatedUInt32(int number, int index, uint32_t value);
  void SetRepeatedUInt64(int number, int index, uint64_t value);
  void SetRepeatedFloat(int number, int index, float value);
  void SetRepeatedDouble(int number, int index, double value);
  void SetRepeatedBool(int number, int index, bool value);
  void SetRepeatedEnum(int number, int index, int value);
  void SetRepeatedString(int number, int index, const std::string& value);
  std::string* MutableRepeatedString(int number, int index);
  MessageLite* MutableRepeatedMessage(int number, int index);

  void AddInt32(int number, FieldType type, bool packed, int32_t value,
                const FieldDescriptor* descriptor);
  void AddInt64(int number, FieldType type, bool packed, int64_t value,
                const FieldDescriptor* descriptor);
  void AddUInt32(int number, FieldType type, bool packed, uint32_t value,
                 const FieldDescriptor* descriptor);
  void AddUInt64(int number, FieldType type, bool packed, uint64_t value,
                 const FieldDescriptor* descriptor);
  void AddFloat(int number, FieldType type, bool packed, float value,
                const FieldDescriptor* descriptor);
  void AddDouble(int number, FieldType type, bool packed, double value,
                 const FieldDescriptor* descriptor);
  void AddBool(int number, FieldType type, bool packed, bool value,
               const FieldDescriptor* descriptor);
  void AddEnum(int number, FieldType type, bool packed, int value,
               const FieldDescriptor* descriptor);
  std::string* AddString(int number, FieldType type, const FieldDescriptor* descriptor);
  MessageLite* AddMessage(int number, FieldType type, const MessageLite& prototype,
                          const FieldDescriptor* descriptor);

  void RemoveLast(int number);
  MessageLite* ReleaseLast(int number);
  void SwapElements(int number, int index1, int index2);

  // Whole-set operations.
  void Clear();
  bool IsInitialized() const;
  size_t ByteSize() const;
  // Extensions numbered from start_field_number up to but excluding end_field_number.
  void SerializeWithCachedSizes(int start_field_number, int end_field_number,
                                io::CodedOutputStream* output) const;
  void MergeFrom(const ExtensionSet& other);
  void Swap(ExtensionSet* other);
  void SwapExtension(ExtensionSet* other, int number);
  // One field: parsed when the finder knows it, else handed to the skipper.
  bool ParseField(uint32_t tag, io::CodedInputStream* input, ExtensionFinder* finder,
                  FieldSkipper* skipper);
  // The lite form: the registry as finder, unknown fields to the writer.
  bool ParseField(uint32_t tag, io::CodedInputStream* input, const MessageLite* containing_type,
                  io::CodedOutputStream* unknown_fields);

  int NumExtensions() const;

  // Full runtime (extension_set_heavy.cpp). Parses one field with the reader's extension pool
  // when it has one, else with the generated extensions; skipped fields go to
  // `unknown_fields`.
  bool ParseField(uint32_t tag, io::CodedInputStream* input, const Message* containing_type,
                  UnknownFieldSet* unknown_fields);
  // Appends the descriptors of present extensions in number order (from the pool when an
  // extension was stored without one).
  void AppendToList(const Descriptor* containing_type, const DescriptorPool* pool,
                    std::vector<const FieldDescriptor*>* output) const;
  size_t SpaceUsedExcludingSelfLong() const;
  // The repeated container of an extension, created empty when absent.
  void* MutableRawRepeatedField(int number, FieldType type, bool packed,
                                const FieldDescriptor* descriptor);
  // Appends `new_entry`, taking ownership.
  void AddAllocatedMessage(const FieldDescriptor* descriptor, MessageLite* new_entry);
  // Writes the extensions numbered start <= number < end into `target`, which must hold them
  // (their cached sizes are current); returns the position after the last byte.
  uint8_t* InternalSerializeWithCachedSizesToArray(int start_field_number, int end_field_number,
                                                   bool deterministic, uint8_t* target) const;

 private:
  struct Extension {
    union {
      int32_t int32_value;
      int64_t int64_value;
      uint32_t uint32_value;
      uint64_t uint64_value;
      float float_value;
      double double_value;
      bool bool_value;
      int enum_value;
      std::string* string_value;
      MessageLite* message_value;
      RepeatedField<int32_t>* repeated_int32_value;
      RepeatedField<int64_t>* repeated_int64_value;
      RepeatedField<uint32_t>* repeated_uint32_value;
      RepeatedField<uint64_t>* repeated_uint64_value;
      RepeatedField<float>* repeated_float_value;
      RepeatedField<double>* repeated_double_value;
      RepeatedField<bool>* repeated_bool_value;
      RepeatedField<int>* repeated_enum_value;
      RepeatedPtrField<std::string>* repeated_string_value;
      RepeatedPtrField<MessageLite>* repeated_message_value;
    };
    FieldType type;
    bool is_repeated;
    uint8_t is_cleared : 4;
    uint8_t is_lazy : 4;
    bool is_packed;
    mutable int cached_size;
    const FieldDescriptor* descriptor;

    size_t ByteSize(int number) const;
    void SerializeFieldWithCachedSizes(int number, io::CodedOutputStream* output) const;
    void Clear();
    int GetSize() const;
    void Free();
    bool IsInitialized() const;
  };

  // Creates the entry when absent; answers whether it was created.
  bool MaybeNewExtension(int number, const FieldDescriptor* descriptor, Extension** result);
  const Extension* FindOrNull(int number) const;
  Extension* FindOrNull(int number);
  const Extension& FindRepeatedOrDie(int number) const;
  Extension& FindRepeatedOrDie(int number);
  Extension* NewRepeated(int number, FieldType type, bool packed, const FieldDescriptor* descriptor,
                         int cpp_type);
  bool ParseFieldWithInfo(int number, bool was_packed_on_wire, const ExtensionInfo& info,
                          io::CodedInputStream* input, FieldSkipper* skipper);
  void InternalMergeExtension(int number, const Extension& other);

  std::map<int, Extension> extensions_;
  Arena* arena_;
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
