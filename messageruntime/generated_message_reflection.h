// Reading and writing any field of a full-runtime message by descriptor. One reflection object
// per message type knows, from a table of storage offsets, where each field lives inside the
// message object, which fields are present from the has-bits or oneof cases, and forwards
// extensions to the message's extension set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messageruntime/descriptor.h"
#include "messageruntime/message.h"
#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {

// Declarations are enough here because these types appear only in function signatures. MapIterator
// is returned by value, so code that calls MapBegin or MapEnd needs its full definition, while the
// others are passed by pointer or reference.
class MapKey;
class MapValueRef;
class MapIterator;
class UnknownFieldSet;

namespace internal {
class ExtensionSet;
class InternalMetadataWithArena;
class MapFieldBase;
class RepeatedFieldAccessor;
}  // namespace internal

// The interface that callers program against. The message is an argument of each operation that
// touches one, so a single object can serve all messages of its type. The methods are const even
// when they change a message, because const here covers the reflection object and not the message
// passed in.
class Reflection {
 public:
  // Has to be spelled out: declaring the copy constructor below, even as deleted, stops the
  // compiler from supplying a default constructor, and derived classes need one.
  Reflection() = default;
  virtual ~Reflection();
  // Deleting the copy operations also leaves the class without moves, so a reflection object keeps
  // one address for life and is shared by pointer or reference.
  Reflection(const Reflection&) = delete;
  Reflection& operator=(const Reflection&) = delete;

  // Returns a reference, so there must be a set to refer to even for a message that holds no
  // unknown fields. The mutable form below returns a pointer through which the message's set can
  // be changed.
  virtual const UnknownFieldSet& GetUnknownFields(const Message& message) const = 0;
  virtual UnknownFieldSet* MutableUnknownFields(Message* message) const = 0;
  virtual size_t SpaceUsedLong(const Message& message) const = 0;
  // Presence is a question about singular fields; for a repeated field the matching question is
  // FieldSize, where 0 means empty.
  virtual bool HasField(const Message& message, const FieldDescriptor* field) const = 0;
  virtual int FieldSize(const Message& message, const FieldDescriptor* field) const = 0;
  virtual void ClearField(Message* message, const FieldDescriptor* field) const = 0;
  virtual bool HasOneof(const Message& message, const OneofDescriptor* oneof) const = 0;
  virtual void ClearOneof(Message* message, const OneofDescriptor* oneof) const = 0;
  // The result is a pointer because a oneof may have no member set, which a null descriptor can
  // express. HasOneof answers the yes-or-no form of the same question.
  virtual const FieldDescriptor* GetOneofFieldDescriptor(const Message& message,
                                                         const OneofDescriptor* oneof) const = 0;
  virtual void RemoveLast(Message* message, const FieldDescriptor* field) const = 0;
  // Unlike RemoveLast, this hands the removed element back instead of discarding it, so it applies
  // to repeated message fields only and the caller becomes responsible for the result.
  virtual Message* ReleaseLast(Message* message, const FieldDescriptor* field) const = 0;
  virtual void Swap(Message* message1, Message* message2) const = 0;
  // Exchanges just the listed fields, while Swap exchanges whole messages. Fields not in the list
  // keep their values in both messages.
  virtual void SwapFields(Message* message1, Message* message2,
                          const std::vector<const FieldDescriptor*>& fields) const = 0;
  // Both indexes refer to the same repeated field of one message and count from 0: swapping 0 and
  // 2 in [a, b, c] gives [c, b, a].
  virtual void SwapElements(Message* message, const FieldDescriptor* field, int index1,
                            int index2) const = 0;
  // Present fields by number, extensions among them.
  virtual void ListFields(const Message& message,
                          std::vector<const FieldDescriptor*>* output) const = 0;

  // There is one getter per C++ type because a field's type is known only at run time and virtual
  // functions cannot be templates. The caller must pick the getter that matches the field's
  // cpp_type; the signature has no way to report a mismatch.
  virtual int32_t GetInt32(const Message& message, const FieldDescriptor* field) const = 0;
  virtual int64_t GetInt64(const Message& message, const FieldDescriptor* field) const = 0;
  virtual uint32_t GetUInt32(const Message& message, const FieldDescriptor* field) const = 0;
  virtual uint64_t GetUInt64(const Message& message, const FieldDescriptor* field) const = 0;
  virtual float GetFloat(const Message& message, const FieldDescriptor* field) const = 0;
  virtual double GetDouble(const Message& message, const FieldDescriptor* field) const = 0;
  virtual bool GetBool(const Message& message, const FieldDescriptor* field) const = 0;
  virtual std::string GetString(const Message& message, const FieldDescriptor* field) const = 0;
  // Yields a descriptor, which exists only for declared enum values. GetEnumValue returns the bare
  // number and can therefore also express a number that the enum does not declare.
  virtual const EnumValueDescriptor* GetEnum(const Message& message,
                                             const FieldDescriptor* field) const = 0;
  virtual int GetEnumValue(const Message& message, const FieldDescriptor* field) const = 0;
  // Default arguments are chosen by the static type of the object in the call, not by the override
  // that runs. The override repeats the same null default so that calls through either class pass
  // the same factory.
  virtual const Message& GetMessage(const Message& message, const FieldDescriptor* field,
                                    MessageFactory* factory = nullptr) const = 0;
  // Lets the caller avoid a string copy. The result may refer either to storage in the message or
  // to *scratch, so keep scratch alive and unchanged, and the message unmodified, while the
  // reference is in use.
  virtual const std::string& GetStringReference(const Message& message,
                                                const FieldDescriptor* field,
                                                std::string* scratch) const = 0;

  // The setters mirror the getters, one per C++ type, and are for singular fields. Repeated fields
  // use the SetRepeated and Add families below.
  virtual void SetInt32(Message* message, const FieldDescriptor* field, int32_t value) const = 0;
  virtual void SetInt64(Message* message, const FieldDescriptor* field, int64_t value) const = 0;
  virtual void SetUInt32(Message* message, const FieldDescriptor* field, uint32_t value) const = 0;
  virtual void SetUInt64(Message* message, const FieldDescriptor* field, uint64_t value) const = 0;
  virtual void SetFloat(Message* message, const FieldDescriptor* field, float value) const = 0;
  virtual void SetDouble(Message* message, const FieldDescriptor* field, double value) const = 0;
  virtual void SetBool(Message* message, const FieldDescriptor* field, bool value) const = 0;
  virtual void SetString(Message* message, const FieldDescriptor* field,
                         const std::string& value) const = 0;
  virtual void SetEnum(Message* message, const FieldDescriptor* field,
                       const EnumValueDescriptor* value) const = 0;
  virtual void SetEnumValue(Message* message, const FieldDescriptor* field, int value) const = 0;
  virtual Message* MutableMessage(Message* message, const FieldDescriptor* field,
                                  MessageFactory* factory = nullptr) const = 0;
  // The sub-message comes before the field here, whereas AddAllocatedMessage takes the field
  // first. The two pointer types are unrelated, so arguments in the wrong order fail to compile.
  virtual void SetAllocatedMessage(Message* message, Message* sub_message,
                                   const FieldDescriptor* field) const = 0;
  // The counterpart of SetAllocatedMessage: the sub-message leaves the field and the caller takes
  // it over. MutableMessage, by contrast, returns a pointer to an object that the parent message
  // keeps.
  virtual Message* ReleaseMessage(Message* message, const FieldDescriptor* field,
                                  MessageFactory* factory = nullptr) const = 0;

  // Indexes count from 0 and must be below FieldSize for the same field: with three elements, 0 to
  // 2 are valid. There is no error result for an index outside that range.
  virtual int32_t GetRepeatedInt32(const Message& message, const FieldDescriptor* field,
                                   int index) const = 0;
  virtual int64_t GetRepeatedInt64(const Message& message, const FieldDescriptor* field,
                                   int index) const = 0;
  virtual uint32_t GetRepeatedUInt32(const Message& message, const FieldDescriptor* field,
                                     int index) const = 0;
  virtual uint64_t GetRepeatedUInt64(const Message& message, const FieldDescriptor* field,
                                     int index) const = 0;
  virtual float GetRepeatedFloat(const Message& message, const FieldDescriptor* field,
                                 int index) const = 0;
  virtual double GetRepeatedDouble(const Message& message, const FieldDescriptor* field,
                                   int index) const = 0;
  virtual bool GetRepeatedBool(const Message& message, const FieldDescriptor* field,
                               int index) const = 0;
  virtual std::string GetRepeatedString(const Message& message, const FieldDescriptor* field,
                                        int index) const = 0;
  virtual const EnumValueDescriptor* GetRepeatedEnum(const Message& message,
                                                     const FieldDescriptor* field,
                                                     int index) const = 0;
  virtual int GetRepeatedEnumValue(const Message& message, const FieldDescriptor* field,
                                   int index) const = 0;
  virtual const Message& GetRepeatedMessage(const Message& message, const FieldDescriptor* field,
                                            int index) const = 0;
  // The scratch rule of GetStringReference applies here too. Changing the repeated field may also
  // move or destroy the element that the reference names.
  virtual const std::string& GetRepeatedStringReference(const Message& message,
                                                        const FieldDescriptor* field, int index,
                                                        std::string* scratch) const = 0;

  // Replaces an element that already exists and never lengthens the field; appending is the job of
  // the Add family.
  virtual void SetRepeatedInt32(Message* message, const FieldDescriptor* field, int index,
                                int32_t value) const = 0;
  virtual void SetRepeatedInt64(Message* message, const FieldDescriptor* field, int index,
                                int64_t value) const = 0;
  virtual void SetRepeatedUInt32(Message* message, const FieldDescriptor* field, int index,
                                 uint32_t value) const = 0;
  virtual void SetRepeatedUInt64(Message* message, const FieldDescriptor* field, int index,
                                 uint64_t value) const = 0;
  virtual void SetRepeatedFloat(Message* message, const FieldDescriptor* field, int index,
                                float value) const = 0;
  virtual void SetRepeatedDouble(Message* message, const FieldDescriptor* field, int index,
                                 double value) const = 0;
  virtual void SetRepeatedBool(Message* message, const FieldDescriptor* field, int index,
                               bool value) const = 0;
  virtual void SetRepeatedString(Message* message, const FieldDescriptor* field, int index,
                                 const std::string& value) const = 0;
  virtual void SetRepeatedEnum(Message* message, const FieldDescriptor* field, int index,
                               const EnumValueDescriptor* value) const = 0;
  virtual void SetRepeatedEnumValue(Message* message, const FieldDescriptor* field, int index,
                                    int value) const = 0;
  virtual Message* MutableRepeatedMessage(Message* message, const FieldDescriptor* field,
                                          int index) const = 0;

  // Appends one element, whose index is the size before the call: adding to a field of three
  // elements creates index 3. The index is not returned, so read FieldSize first if it is needed.
  virtual void AddInt32(Message* message, const FieldDescriptor* field, int32_t value) const = 0;
  virtual void AddInt64(Message* message, const FieldDescriptor* field, int64_t value) const = 0;
  virtual void AddUInt32(Message* message, const FieldDescriptor* field, uint32_t value) const = 0;
  virtual void AddUInt64(Message* message, const FieldDescriptor* field, uint64_t value) const = 0;
  virtual void AddFloat(Message* message, const FieldDescriptor* field, float value) const = 0;
  virtual void AddDouble(Message* message, const FieldDescriptor* field, double value) const = 0;
  virtual void AddBool(Message* message, const FieldDescriptor* field, bool value) const = 0;
  virtual void AddString(Message* message, const FieldDescriptor* field,
                         const std::string& value) const = 0;
  virtual void AddEnum(Message* message, const FieldDescriptor* field,
                       const EnumValueDescriptor* value) const = 0;
  virtual void AddEnumValue(Message* message, const FieldDescriptor* field, int value) const = 0;
  // Returns the newly appended element for the caller to fill in place. It stays part of the
  // parent message, so the caller must not delete it.
  virtual Message* AddMessage(Message* message, const FieldDescriptor* field,
                              MessageFactory* factory = nullptr) const = 0;
  // Appends an existing message object and passes it over to the parent, so the caller must not
  // delete new_entry afterwards. AddMessage is the variant that creates the element itself.
  virtual void AddAllocatedMessage(Message* message, const FieldDescriptor* field,
                                   Message* new_entry) const = 0;

  // Neither lookup takes a message: they ask which extensions are known for the type, not which
  // ones a given message contains. The pointer result allows for finding nothing.
  virtual const FieldDescriptor* FindKnownExtensionByName(const std::string& name) const = 0;
  virtual const FieldDescriptor* FindKnownExtensionByNumber(int number) const = 0;
  // The base answer is false, so an implementation that can keep undeclared enum numbers must
  // override this. It tells callers whether SetEnumValue and AddEnumValue can store such a number
  // as given.
  virtual bool SupportsUnknownEnumValues() const { return false; }
  virtual MessageFactory* GetMessageFactory() const = 0;

  // The container of a repeated field, checked against the expected storage type, string
  // representation (-1: any) and message type (null: any).
  virtual void* MutableRawRepeatedField(Message* message, const FieldDescriptor* field,
                                        FieldDescriptor::CppType cpp_type, int ctype,
                                        const Descriptor* message_type) const = 0;
  // The read-only form of the call above. The void pointer drops the static type, so the caller
  // must cast it to the container type that the checked arguments describe; the compiler cannot
  // notice a wrong cast.
  virtual const void* GetRawRepeatedField(const Message& message, const FieldDescriptor* field,
                                          FieldDescriptor::CppType cpp_type, int ctype,
                                          const Descriptor* message_type) const = 0;
  // Takes no ctype argument, so unlike the two raw accessors above it cannot be asked to check the
  // string representation.
  virtual void* RepeatedFieldData(Message* message, const FieldDescriptor* field,
                                  FieldDescriptor::CppType cpp_type,
                                  const Descriptor* message_type) const = 0;
  // The method has the same name as its return type. Within the class the plain name means the
  // method, so the type has to be written with its internal:: qualifier.
  virtual const internal::RepeatedFieldAccessor* RepeatedFieldAccessor(
      const FieldDescriptor* field) const = 0;

  virtual bool ContainsMapKey(const Message& message, const FieldDescriptor* field,
                              const MapKey& key) const = 0;
  // True when the key was new; `value` then points at a zero value.
  virtual bool InsertOrLookupMapValue(Message* message, const FieldDescriptor* field,
                                      const MapKey& key, MapValueRef* value) const = 0;
  // The bool result distinguishes removing an entry from finding no entry with that key.
  virtual bool DeleteMapValue(Message* message, const FieldDescriptor* field,
                              const MapKey& key) const = 0;
  // Together with MapEnd this forms the usual half-open range: start here and stop on reaching
  // MapEnd, which does not refer to an entry. For an empty map the two compare equal at once.
  virtual MapIterator MapBegin(Message* message, const FieldDescriptor* field) const = 0;
  virtual MapIterator MapEnd(Message* message, const FieldDescriptor* field) const = 0;
  virtual int MapSize(const Message& message, const FieldDescriptor* field) const = 0;
  // Exposes the map container itself rather than an entry, for code that works below the
  // key-and-iterator methods above. The pointer refers to storage inside the message.
  virtual internal::MapFieldBase* MapData(Message* message, const FieldDescriptor* field) const = 0;
};

namespace internal {

// Where the parts of a message type live inside its objects; -1 (all ones) marks an absent part.
struct ReflectionSchema {
  // The type's prototype. GeneratedMessageReflection::IsDefaultInstance compares against this
  // address, so it has to be the one shared object and not an equal copy.
  const Message* default_instance;
  // One entry per field in declaration order, then one per oneof.
  const uint32_t* offsets;
  // One entry per field; all ones for a field without a has-bit.
  const uint32_t* has_bit_indices;
  // This and the other offset members count bytes from the start of the message object. They are
  // signed so that -1 can mark an absent part; test for that before adding one to an address.
  int has_bits_offset;
  int metadata_offset;
  int extensions_offset;
  // Byte position of the case value of the oneof with index 0. The others follow it as consecutive
  // 32-bit values, which is what GetOneofCaseOffset relies on.
  int oneof_case_offset;
  // A size in bytes, not a position, so the -1 convention has no meaning here.
  int object_size;
  int weak_field_map_offset;

  // Speaks for the whole type. Even when it is true, a single field may have no bit of its own,
  // which HasBitIndex shows by returning all ones.
  bool HasHasbits() const { return has_bits_offset != -1; }
  bool HasExtensionSet() const { return extensions_offset != -1; }
  // Gives the byte offset of a field's storage. Members of a oneof share one slot, listed after
  // the entries for the fields: in a type with 5 fields, the field with index 2 uses offsets[2],
  // while any member of the oneof with index 1 uses offsets[5 + 1], that is offsets[6]. Extensions
  // have no entry in this table and must not be passed in.
  uint32_t GetFieldOffset(const FieldDescriptor* field) const {
    if (field->containing_oneof() != nullptr) {
      // Sibling members get an identical offset, so the offset alone does not say which type is
      // stored there. The oneof case must be consulted before the bytes are read as a particular
      // member.
      return offsets[field->containing_type()->field_count() + field->containing_oneof()->index()];
    }
    return offsets[field->index()];
  }
  // Each oneof has a 4-byte case value, found by its index: with oneof_case_offset 40, the oneof
  // with index 2 is at 40 + 2 * 4 = 48. An offset of -1 is not checked for and would turn into a
  // huge unsigned number, so the type must have case storage.
  uint32_t GetOneofCaseOffset(const OneofDescriptor* oneof) const {
    return static_cast<uint32_t>(oneof_case_offset) +
           static_cast<uint32_t>(oneof->index()) * sizeof(uint32_t);
  }
  // The result is a bit number, not a byte offset. Compare it with all ones before using it to
  // select a bit, and call this only for a type where HasHasbits() is true, since the table is
  // read without a check.
  uint32_t HasBitIndex(const FieldDescriptor* field) const {
    return has_bit_indices[field->index()];
  }
};

// What a generated file records per message type: its offsets segment, its has-bit-index
// segment (-1: none) and the object size.
struct MigrationSchema {
  // An element index into the offsets array given to AssignReflection, not a byte offset. The
  // types of a file share that one array, so each needs its own starting point. The segment also
  // has to supply the has-bits, metadata, extension, oneof case and weak map positions of
  // ReflectionSchema, because this struct has no members for them.
  int32_t offsets_index;
  // Indexes the same array as offsets_index, the only table that AssignReflection receives. It is
  // signed so that -1 can stand for a type without has-bit indexes, and must be tested before it
  // is added to a pointer.
  int32_t has_bit_indices_index;
  int object_size;
};

// Implements the interface for messages whose layout is described by a ReflectionSchema. The
// public methods select a field by descriptor; the private templates reach its storage with a
// concrete C++ type, and the has-bit and oneof helpers keep presence in step with the value. A
// pure virtual method added to Reflection must be implemented here too, or this class becomes
// abstract and can no longer be created.
class GeneratedMessageReflection final : public Reflection {
 public:
  // A null pool means the generated pool.
  GeneratedMessageReflection(const Descriptor* descriptor, const ReflectionSchema& schema,
                             const DescriptorPool* pool, MessageFactory* factory);
  ~GeneratedMessageReflection() override;

  const UnknownFieldSet& GetUnknownFields(const Message& message) const override;
  UnknownFieldSet* MutableUnknownFields(Message* message) const override;
  size_t SpaceUsedLong(const Message& message) const override;
  // Presence has several sources, so the kind of field decides the test: the extension set for an
  // extension, HasOneofField for a oneof member, and HasBit for other fields.
  bool HasField(const Message& message, const FieldDescriptor* field) const override;
  int FieldSize(const Message& message, const FieldDescriptor* field) const override;
  void ClearField(Message* message, const FieldDescriptor* field) const override;
  bool HasOneof(const Message& message, const OneofDescriptor* oneof) const override;
  void ClearOneof(Message* message, const OneofDescriptor* oneof) const override;
  const FieldDescriptor* GetOneofFieldDescriptor(const Message& message,
                                                 const OneofDescriptor* oneof) const override;
  void RemoveLast(Message* message, const FieldDescriptor* field) const override;
  Message* ReleaseLast(Message* message, const FieldDescriptor* field) const override;
  // The two messages must be of the type that this object describes, because one schema is applied
  // to both. CheckSwapTarget is the shared check for the swap methods.
  void Swap(Message* message1, Message* message2) const override;
  void SwapFields(Message* message1, Message* message2,
                  const std::vector<const FieldDescriptor*>& fields) const override;
  void SwapElements(Message* message, const FieldDescriptor* field, int index1,
                    int index2) const override;
  void ListFields(const Message& message,
                  std::vector<const FieldDescriptor*>* output) const override;

  int32_t GetInt32(const Message& message, const FieldDescriptor* field) const override;
  int64_t GetInt64(const Message& message, const FieldDescriptor* field) const override;
  uint32_t GetUInt32(const Message& message, const FieldDescriptor* field) const override;
  uint64_t GetUInt64(const Message& message, const FieldDescriptor* field) const override;
  float GetFloat(const Message& message, const FieldDescriptor* field) const override;
  double GetDouble(const Message& message, const FieldDescriptor* field) const override;
  bool GetBool(const Message& message, const FieldDescriptor* field) const override;
  std::string GetString(const Message& message, const FieldDescriptor* field) const override;
  const EnumValueDescriptor* GetEnum(const Message& message,
                                     const FieldDescriptor* field) const override;
  int GetEnumValue(const Message& message, const FieldDescriptor* field) const override;
  const Message& GetMessage(const Message& message, const FieldDescriptor* field,
                            MessageFactory* factory = nullptr) const override;
  const std::string& GetStringReference(const Message& message, const FieldDescriptor* field,
                                        std::string* scratch) const override;

  void SetInt32(Message* message, const FieldDescriptor* field, int32_t value) const override;
  void SetInt64(Message* message, const FieldDescriptor* field, int64_t value) const override;
  void SetUInt32(Message* message, const FieldDescriptor* field, uint32_t value) const override;
  void SetUInt64(Message* message, const FieldDescriptor* field, uint64_t value) const override;
  void SetFloat(Message* message, const FieldDescriptor* field, float value) const override;
  void SetDouble(Message* message, const FieldDescriptor* field, double value) const override;
  void SetBool(Message* message, const FieldDescriptor* field, bool value) const override;
  void SetString(Message* message, const FieldDescriptor* field,
                 const std::string& value) const override;
  void SetEnum(Message* message, const FieldDescriptor* field,
               const EnumValueDescriptor* value) const override;
  void SetEnumValue(Message* message, const FieldDescriptor* field, int value) const override;
  Message* MutableMessage(Message* message, const FieldDescriptor* field,
                          MessageFactory* factory = nullptr) const override;
  void SetAllocatedMessage(Message* message, Message* sub_message,
                           const FieldDescriptor* field) const override;
  Message* ReleaseMessage(Message* message, const FieldDescriptor* field,
                          MessageFactory* factory = nullptr) const override;
  // Not part of Reflection, so it can be called only through this class. As in protobuf, the
  // unsafe arena form attaches the pointer as it is, without reconciling arenas, so the caller
  // must make sure that the sub-message lives as long as the parent uses it.
  void UnsafeArenaSetAllocatedMessage(Message* message, Message* sub_message,
                                      const FieldDescriptor* field) const;
  // The counterpart of UnsafeArenaSetAllocatedMessage. The result may still belong to the
  // message's arena, in which case the caller must not delete it and must not use it after the
  // arena is gone.
  Message* UnsafeArenaReleaseMessage(Message* message, const FieldDescriptor* field,
                                     MessageFactory* factory = nullptr) const;

  int32_t GetRepeatedInt32(const Message& message, const FieldDescriptor* field,
                           int index) const override;
  int64_t GetRepeatedInt64(const Message& message, const FieldDescriptor* field,
                           int index) const override;
  uint32_t GetRepeatedUInt32(const Message& message, const FieldDescriptor* field,
                             int index) const override;
  uint64_t GetRepeatedUInt64(const Message& message, const FieldDescriptor* field,
                             int index) const override;
  float GetRepeatedFloat(const Message& message, const FieldDescriptor* field,
                         int index) const override;
  double GetRepeatedDouble(const Message& message, const FieldDescriptor* field,
                           int index) const override;
  bool GetRepeatedBool(const Message& message, const FieldDescriptor* field,
                       int index) const override;
  std::string GetRepeatedString(const Message& message, const FieldDescriptor* field,
                                int index) const override;
  const EnumValueDescriptor* GetRepeatedEnum(const Message& message, const FieldDescriptor* field,
                                             int index) const override;
  int GetRepeatedEnumValue(const Message& message, const FieldDescriptor* field,
                           int index) const override;
  const Message& GetRepeatedMessage(const Message& message, const FieldDescriptor* field,
                                    int index) const override;
  const std::string& GetRepeatedStringReference(const Message& message,
                                                const FieldDescriptor* field, int index,
                                                std::string* scratch) const override;

  void SetRepeatedInt32(Message* message, const FieldDescriptor* field, int index,
                        int32_t value) const override;
  void SetRepeatedInt64(Message* message, const FieldDescriptor* field, int index,
                        int64_t value) const override;
  void SetRepeatedUInt32(Message* message, const FieldDescriptor* field, int index,
                         uint32_t value) const override;
  void SetRepeatedUInt64(Message* message, const FieldDescriptor* field, int index,
                         uint64_t value) const override;
  void SetRepeatedFloat(Message* message, const FieldDescriptor* field, int index,
                        float value) const override;
  void SetRepeatedDouble(Message* message, const FieldDescriptor* field, int index,
                         double value) const override;
  void SetRepeatedBool(Message* message, const FieldDescriptor* field, int index,
                       bool value) const override;
  void SetRepeatedString(Message* message, const FieldDescriptor* field, int index,
                         const std::string& value) const override;
  void SetRepeatedEnum(Message* message, const FieldDescriptor* field, int index,
                       const EnumValueDescriptor* value) const override;
  void SetRepeatedEnumValue(Message* message, const FieldDescriptor* field, int index,
                            int value) const override;
  Message* MutableRepeatedMessage(Message* message, const FieldDescriptor* field,
                                  int index) const override;

  void AddInt32(Message* message, const FieldDescriptor* field, int32_t value) const override;
  void AddInt64(Message* message, const FieldDescriptor* field, int64_t value) const override;
  void AddUInt32(Message* message, const FieldDescriptor* field, uint32_t value) const override;
  void AddUInt64(Message* message, const FieldDescriptor* field, uint64_t value) const override;
  void AddFloat(Message* message, const FieldDescriptor* field, float value) const override;
  void AddDouble(Message* message, const FieldDescriptor* field, double value) const override;
  void AddBool(Message* message, const FieldDescriptor* field, bool value) const override;
  void AddString(Message* message, const FieldDescriptor* field,
                 const std::string& value) const override;
  void AddEnum(Message* message, const FieldDescriptor* field,
               const EnumValueDescriptor* value) const override;
  void AddEnumValue(Message* message, const FieldDescriptor* field, int value) const override;
  Message* AddMessage(Message* message, const FieldDescriptor* field,
                      MessageFactory* factory = nullptr) const override;
  void AddAllocatedMessage(Message* message, const FieldDescriptor* field,
                           Message* new_entry) const override;

  const FieldDescriptor* FindKnownExtensionByName(const std::string& name) const override;
  const FieldDescriptor* FindKnownExtensionByNumber(int number) const override;
  // Replaces the fixed false of the base class, so callers have to ask the object at hand rather
  // than assume one answer for all types.
  bool SupportsUnknownEnumValues() const override;
  MessageFactory* GetMessageFactory() const override { return message_factory_; }

  void* MutableRawRepeatedField(Message* message, const FieldDescriptor* field,
                                FieldDescriptor::CppType cpp_type, int ctype,
                                const Descriptor* message_type) const override;
  const void* GetRawRepeatedField(const Message& message, const FieldDescriptor* field,
                                  FieldDescriptor::CppType cpp_type, int ctype,
                                  const Descriptor* message_type) const override;
  void* RepeatedFieldData(Message* message, const FieldDescriptor* field,
                          FieldDescriptor::CppType cpp_type,
                          const Descriptor* message_type) const override;
  const internal::RepeatedFieldAccessor* RepeatedFieldAccessor(
      const FieldDescriptor* field) const override;

  bool ContainsMapKey(const Message& message, const FieldDescriptor* field,
                      const MapKey& key) const override;
  bool InsertOrLookupMapValue(Message* message, const FieldDescriptor* field, const MapKey& key,
                              MapValueRef* value) const override;
  bool DeleteMapValue(Message* message, const FieldDescriptor* field,
                      const MapKey& key) const override;
  MapIterator MapBegin(Message* message, const FieldDescriptor* field) const override;
  MapIterator MapEnd(Message* message, const FieldDescriptor* field) const override;
  int MapSize(const Message& message, const FieldDescriptor* field) const override;
  internal::MapFieldBase* MapData(Message* message, const FieldDescriptor* field) const override;

  const Descriptor* descriptor() const { return descriptor_; }
  // Returns a reference to the member, valid only as long as this reflection object exists.
  const ReflectionSchema& schema() const { return schema_; }

 private:
  // T must be the exact type stored at the field's offset. Nothing in the signature ties T to the
  // descriptor, so a wrong T compiles and reads the bytes as something else. For a oneof member,
  // first confirm that it is the one set.
  template <typename T>
  const T& GetRaw(const Message& message, const FieldDescriptor* field) const;
  // Writing through the result changes only the value. Presence is recorded separately with SetBit
  // or SetOneofCase, and without that step a stored value would still be reported as unset.
  template <typename T>
  T* MutableRaw(Message* message, const FieldDescriptor* field) const;
  // Takes no message, so the value depends on the type and field alone. It is what a getter can
  // return for a oneof member that is not set, when the shared slot may hold a sibling's value.
  template <typename T>
  const T& DefaultRaw(const FieldDescriptor* field) const;
  // The common path of the typed setters: storing the value and marking the field present belong
  // together. For a oneof member, a sibling that is currently set must be cleared before the slot
  // is reused, since both occupy the same bytes.
  template <typename T>
  void SetField(Message* message, const FieldDescriptor* field, const T& value) const;
  // The reference points into the container, so it must not be kept across an operation that adds
  // or removes elements.
  template <typename T>
  const T& GetRepeatedField(const Message& message, const FieldDescriptor* field, int index) const;
  // The value is passed by copy, so it does not change if the argument was read from the element
  // being overwritten.
  template <typename T>
  void SetRepeatedField(Message* message, const FieldDescriptor* field, int index, T value) const;
  template <typename T>
  void AddField(Message* message, const FieldDescriptor* field, const T& value) const;

  // The bits are packed in 32-bit words starting at has_bits_offset. This is meaningful only if
  // the schema's HasHasbits() is true; otherwise the offset is -1 and addresses nothing in the
  // object.
  const uint32_t* GetHasBits(const Message& message) const;
  uint32_t* MutableHasBits(Message* message) const;
  // As in protobuf, the case value is the field number of the member that is set, and 0 means
  // none, which is unambiguous because field numbers start at 1. In a oneof with fields 4 and 7, a
  // case of 7 means that field 7 is set.
  uint32_t GetOneofCase(const Message& message, const OneofDescriptor* oneof) const;
  uint32_t* MutableOneofCase(Message* message, const OneofDescriptor* oneof) const;
  // Valid only for a type whose schema reports HasExtensionSet(); otherwise extensions_offset is
  // -1 and there is no set in the object to refer to.
  const internal::ExtensionSet& GetExtensionSet(const Message& message) const;
  internal::ExtensionSet* MutableExtensionSet(Message* message) const;
  const internal::InternalMetadataWithArena& GetInternalMetadata(const Message& message) const;
  internal::InternalMetadataWithArena* MutableInternalMetadata(Message* message) const;
  // Null for a message that was not created on an arena. The result matters wherever ownership
  // changes hands, since an arena object must not be deleted on its own.
  Arena* GetArena(const Message& message) const;
  // Compares addresses, not contents: a newly created message with no fields set is equal in
  // content to the default instance, yet this returns false for it.
  bool IsDefaultInstance(const Message& message) const {
    return &message == schema_.default_instance;
  }

  // Concerns only fields that can have a has-bit. An index of all ones means the field has none,
  // so it must not be used as a bit position; presence then has to be judged from the value.
  bool HasBit(const Message& message, const FieldDescriptor* field) const;
  void SetBit(Message* message, const FieldDescriptor* field) const;
  void ClearBit(Message* message, const FieldDescriptor* field) const;
  // Goes with SwapField. If the values were exchanged without the bits, each message would report
  // presence for the value it has given away.
  void SwapBit(Message* message1, Message* message2, const FieldDescriptor* field) const;
  // Tests whether this very member is the one set, not whether the oneof is set at all. With case
  // 7, it is true for field 7 and false for its sibling 4.
  bool HasOneofField(const Message& message, const FieldDescriptor* field) const;
  // Takes the field rather than the oneof because the value to store identifies the member. The
  // stored case and the contents of the shared slot must be changed together.
  void SetOneofCase(Message* message, const FieldDescriptor* field) const;
  // Must act only if the given member is the one set. Clearing unconditionally would destroy the
  // value of whichever sibling occupies the shared slot.
  void ClearOneofField(Message* message, const FieldDescriptor* field) const;
  void SwapField(Message* message1, Message* message2, const FieldDescriptor* field) const;
  // Works on the oneof as a whole because the two messages may have different members set: if one
  // holds an integer and the other a string, both the values and the case numbers have to cross
  // over.
  void SwapOneofField(Message* message1, Message* message2, const OneofDescriptor* oneof) const;
  // Counts 32-bit words, not bits or bytes, and has to round up: 33 has-bits need 2 words.
  // Swapping whole messages must cover all of them.
  int HasBitWordCount() const;
  const internal::MapFieldBase& GetMapField(const Message& message,
                                            const FieldDescriptor* field) const;
  // Takes no expected type, unlike MutableRawRepeatedField, so the caller must already know which
  // container the field uses before casting the result.
  void* MutableRawRepeated(Message* message, const FieldDescriptor* field) const;
  // The method name is a parameter so that a failure can be reported against the public call that
  // was made.
  void CheckSwapTarget(const Message* message1, const Message* message2, const char* method) const;

  // The data members are const and can be set only in the constructor's initializer list, where
  // they are initialized in the order declared here. Keep last_non_weak_field_index_ after
  // descriptor_ and schema_ so that its initializer can read them.
  const Descriptor* const descriptor_;
  // Held by value, so the ReflectionSchema passed to the constructor may be a temporary. Only its
  // pointers are copied: the default instance and both tables must outlive this object.
  const ReflectionSchema schema_;
  const DescriptorPool* const descriptor_pool_;
  MessageFactory* const message_factory_;
  const int last_non_weak_field_index_;
};

// Builds the schema of each message type of a generated file and its reflection object:
// `schemas` and `default_instances` are in metadata order (nested types first), `offsets` is
// the file's offsets array.
void AssignReflection(const FileDescriptor* file, const MigrationSchema* schemas,
                      const Message* const* default_instances, const uint32_t* offsets,
                      MessageFactory* factory, Metadata* metadata);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
