/*
 * Turns schema messages into a linked graph of descriptors and answers lookups on it. A pool keeps
 * its symbols, files and memory in Tables; each file also has tables for lookups below one parent.
 * A build first allocates and registers descriptors, then links names to types, then interprets
 * options and validates, under the pool's mutex; a failure rolls the tables back to a checkpoint.
 * Lookups try the pool's own tables, then the underlay, then the fallback database, which may
 * start a build. In a lazily building pool, imports and types are resolved on first use.
 */
#include "messageruntime/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

#include "messageruntime/descriptor_database.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/generated_message_util.h"
#include "messageruntime/io/strtod.h"
#include "messageruntime/io/tokenizer.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/runtime_registration.h"
#include "messageruntime/stubs/strutil.h"
#include "messageruntime/stubs/substitute.h"
#include "messageruntime/text_format.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format.h"
#include "messageruntime/wire_format_lite.h"
#include "morrin/protobuf/descriptor.pb.h"

#define DESCRIPTOR_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/descriptor")
// The conditional operator leaves the streamed message unevaluated unless the condition holds, so
// costly text such as DebugString() is built for the failing case alone. It also makes the macro a
// single expression, which can stand in an if without braces.
#define DESCRIPTOR_LOG_IF(LEVEL, CONDITION) !(CONDITION) ? (void)0 : DESCRIPTOR_LOG(LEVEL)
// The expression is evaluated once, in the condition. InternalAddGeneratedFile relies on that,
// since its checked expression is the call that adds the file to the database.
#define DESCRIPTOR_CHECK(EXPRESSION) \
  DESCRIPTOR_LOG_IF(FATAL, !(EXPRESSION)) << "CHECK failed: " #EXPRESSION ": "
#define MORRIN_LOG_IF_AT(LEVEL, CONDITION, FILENAME) \
  !(CONDITION) ? (void)0 : MORRIN_LOG_AT(LEVEL, FILENAME)

namespace morrin {
namespace protobuf {

using strings::Substitute;

// ---------------------------------------------------------------------------------------------
// Name tables.

const FieldDescriptor::CppType FieldDescriptor::kTypeToCppTypeMap[MAX_TYPE + 1] = {
    static_cast<CppType>(0),  // 0 is reserved for errors
    CPPTYPE_DOUBLE,          CPPTYPE_FLOAT,  CPPTYPE_INT64,  CPPTYPE_UINT64, CPPTYPE_INT32,
    CPPTYPE_UINT64,          CPPTYPE_UINT32, CPPTYPE_BOOL,   CPPTYPE_STRING, CPPTYPE_MESSAGE,
    CPPTYPE_MESSAGE,         CPPTYPE_STRING, CPPTYPE_UINT32, CPPTYPE_ENUM,   CPPTYPE_INT32,
    CPPTYPE_INT64,           CPPTYPE_INT32,  CPPTYPE_INT64,
};

// Indexed by the type number, as kTypeToCppTypeMap is, so the order must follow the Type enum:
// index 0 is the error entry, index 5 is int32 and index 11 is message.
const char* const FieldDescriptor::kTypeToName[MAX_TYPE + 1] = {
    "ERROR",   "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
    "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
    "enum",    "sfixed32", "sfixed64", "sint32", "sint64",
};

// Indexed by CppType, which is coarser than Type: a bytes field maps to CPPTYPE_STRING and is
// named string here, and a group is named message.
const char* const FieldDescriptor::kCppTypeToName[MAX_CPPTYPE + 1] = {
    "ERROR", "int32", "int64", "uint32", "uint64",  "double",
    "float", "bool",  "enum",  "string", "message",
};

const char* const FieldDescriptor::kLabelToName[MAX_LABEL + 1] = {
    "ERROR",
    "optional",
    "required",
    "repeated",
};

// The two version names are also what BuildFileImpl accepts in a schema's syntax field.
// ExistingFileMatchesProto writes the name back into a copied proto before it compares.
const char* FileDescriptor::SyntaxName(Syntax syntax) {
  switch (syntax) {
    case SYNTAX_PROTO2:
      return "proto2";
    case SYNTAX_PROTO3:
      return "proto3";
    case SYNTAX_UNKNOWN:
      return "unknown";
  }
  DESCRIPTOR_LOG(FATAL) << "can't reach here.";
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Symbols and hashing.

class Symbol {
 public:
  // The tag says which descriptor class the untyped pointer leads to, so each accessor below may
  // be used only with its own tag; another pairing would read the memory of a different class. For
  // PACKAGE the pointer is the file that registered the package first.
  enum Type { NULL_SYMBOL, MESSAGE, FIELD, ONEOF, ENUM, ENUM_VALUE, SERVICE, METHOD, PACKAGE };

  Symbol() : type(NULL_SYMBOL), pointer(nullptr) {}
  Symbol(Type t, const void* p) : type(t), pointer(p) {}

  bool IsNull() const { return type == NULL_SYMBOL; }
  // This is the test that LOOKUP_TYPES applies during a scope search.
  bool IsType() const { return type == MESSAGE || type == ENUM; }
  // Symbols that can have names below them. LookupSymbolNoPlaceholder asks this of the first part
  // of a compound name before it looks for the rest.
  bool IsAggregate() const {
    return type == MESSAGE || type == PACKAGE || type == ENUM || type == SERVICE;
  }
  const Descriptor* descriptor() const { return static_cast<const Descriptor*>(pointer); }
  const FieldDescriptor* field() const { return static_cast<const FieldDescriptor*>(pointer); }
  const OneofDescriptor* oneof() const { return static_cast<const OneofDescriptor*>(pointer); }
  const EnumDescriptor* enum_descriptor() const {
    return static_cast<const EnumDescriptor*>(pointer);
  }
  const EnumValueDescriptor* enum_value() const {
    return static_cast<const EnumValueDescriptor*>(pointer);
  }
  const ServiceDescriptor* service() const {
    return static_cast<const ServiceDescriptor*>(pointer);
  }
  const MethodDescriptor* method() const { return static_cast<const MethodDescriptor*>(pointer); }
  const FileDescriptor* package_file() const { return static_cast<const FileDescriptor*>(pointer); }

  // Kinds without a file pointer of their own go through their owner: an enum value through its
  // enum, a method through its service, a oneof through its message. For a package this is the
  // first file that registered it, so callers must not take it as the one home of the package. The
  // null symbol has no file and gives null.
  const FileDescriptor* GetFile() const {
    switch (type) {
      case MESSAGE:
        return descriptor()->file();
      case FIELD:
        return field()->file();
      case ONEOF:
        return oneof()->containing_type()->file();
      case ENUM:
        return enum_descriptor()->file();
      case ENUM_VALUE:
        return enum_value()->type()->file();
      case SERVICE:
        return service()->file();
      case METHOD:
        return method()->service()->file();
      case PACKAGE:
        return package_file();
      case NULL_SYMBOL:
        return nullptr;
    }
    return nullptr;
  }

  Type type;
  const void* pointer;
};

namespace {

// A polynomial hash with factor 5 that wraps in 32 bits: ab gives 97 * 5 + 98 = 583. The bytes are
// read as unsigned, so names with bytes above 127 hash alike whether or not the platform's char is
// signed.
uint32_t CStringHash(const char* text) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    h = h * 5 + *p;
  }
  return h;
}

// Hash and comparison work on the characters and not on the address, so a lookup with a temporary
// string finds a key stored from a pool string. The maps keep the bare pointer; the string behind
// it must outlive the entry.
struct CStringHasher {
  size_t operator()(const char* text) const { return CStringHash(text); }
};
struct CStringEqual {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

using PointerStringPair = std::pair<const void*, const char*>;
// Combines the parent's address with the name, so the same short name below two parents gives two
// entries. The low 32 bits of the address are enough for hashing, as PointerStringPairEqual
// compares the full pointer.
struct PointerStringPairHash {
  size_t operator()(const PointerStringPair& p) const {
    return static_cast<uint32_t>(CStringHash(p.second) +
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.first)) *
                                     0xFFFFu);
  }
};
struct PointerStringPairEqual {
  bool operator()(const PointerStringPair& a, const PointerStringPair& b) const {
    return a.first == b.first && std::strcmp(a.second, b.second) == 0;
  }
};

using PointerIntPair = std::pair<const void*, int>;
// The same scheme for lookups by number: the parent is a message or an enum, and the int is a
// field number or an enum value's number. Negative enum numbers are fine, since the conversion to
// unsigned is well defined.
struct PointerIntPairHash {
  size_t operator()(const PointerIntPair& p) const {
    return static_cast<uint32_t>(static_cast<uint32_t>(p.second) +
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.first)) *
                                     0xFFFFu);
  }
};

// Each file of a pool carries a full set of maps, so they start with few buckets and grow on
// demand.
constexpr size_t kInitialBuckets = 3;

template <typename Key, typename Value, typename Hash, typename Equal = std::equal_to<Key>>
using HashMap = std::unordered_map<Key, Value, Hash, Equal>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Per-file tables.

class FileDescriptorTables {
 public:
  // The temporary map exists from construction until FinalizeTables. AddFieldByStylizedNames
  // writes through that pointer, so it must not be called afterwards.
  FileDescriptorTables()
      : symbols_by_parent_(kInitialBuckets),
        fields_by_lowercase_name_(kInitialBuckets),
        fields_by_lowercase_name_tmp_(new FieldsByName(kInitialBuckets)),
        fields_by_number_(kInitialBuckets),
        enum_values_by_number_(kInitialBuckets),
        unknown_enum_values_by_number_(kInitialBuckets) {}
  FileDescriptorTables(const FileDescriptorTables&) = delete;
  FileDescriptorTables& operator=(const FileDescriptorTables&) = delete;

  static const FileDescriptorTables& GetEmptyInstance();

  // The parent is a message, an enum, a service or, for top-level symbols, the file itself. The
  // key borrows the characters of name for the duration of the search only.
  Symbol FindNestedSymbol(const void* parent, const std::string& name) const {
    auto it = symbols_by_parent_.find(PointerStringPair(parent, name.c_str()));
    return it == symbols_by_parent_.end() ? Symbol() : it->second;
  }
  // A name that exists as another kind counts as not found: asking for a nested message Foo where
  // Foo is a field gives the null symbol.
  Symbol FindNestedSymbolOfType(const void* parent, const std::string& name,
                                Symbol::Type type) const {
    Symbol result = FindNestedSymbol(parent, name);
    return result.type == type ? result : Symbol();
  }
  // Extensions declared in this file are stored here as well, under the message they extend, so
  // callers that want plain fields must test is_extension().
  const FieldDescriptor* FindFieldByNumber(const Descriptor* parent, int number) const {
    auto it = fields_by_number_.find(PointerIntPair(parent, number));
    return it == fields_by_number_.end() ? nullptr : it->second;
  }
  // The map is completed on the first call, under the once flag, so files that are not searched
  // this way do not pay for it. That is why a const method may fill it and the map is mutable.
  const FieldDescriptor* FindFieldByLowercaseName(const void* parent,
                                                  const std::string& lowercase_name) const {
    MorrinOnceInit(&fields_by_lowercase_name_once_,
                   &FileDescriptorTables::FieldsByLowercaseNamesLazyInitStatic, this);
    auto it = fields_by_lowercase_name_.find(PointerStringPair(parent, lowercase_name.c_str()));
    return it == fields_by_lowercase_name_.end() ? nullptr : it->second;
  }
  const EnumValueDescriptor* FindEnumValueByNumber(const EnumDescriptor* parent, int number) const {
    auto it = enum_values_by_number_.find(PointerIntPair(parent, number));
    return it == enum_values_by_number_.end() ? nullptr : it->second;
  }
  const EnumValueDescriptor* FindEnumValueByNumberCreatingIfUnknown(const EnumDescriptor* parent,
                                                                    int number) const;

  // False when the parent already has the name; the first symbol then stays. The key points into
  // name, so callers pass strings that live as long as this table, such as the pool's.
  bool AddAliasUnderParent(const void* parent, const std::string& name, Symbol symbol) {
    return symbols_by_parent_.emplace(PointerStringPair(parent, name.c_str()), symbol).second;
  }
  // containing_type() must be set before this call, which for an extension means after its
  // extendee was resolved. False means that the number is taken in that message, by a field or by
  // an extension from the same file.
  bool AddFieldByNumber(const FieldDescriptor* field) {
    return fields_by_number_
        .emplace(PointerIntPair(field->containing_type(), field->number()), field)
        .second;
  }
  // With aliases several values share a number. The first one added stays, so that is the value
  // FindEnumValueByNumber returns.
  bool AddEnumValueByNumber(const EnumValueDescriptor* value) {
    return enum_values_by_number_.emplace(PointerIntPair(value->type(), value->number()), value)
        .second;
  }
  void AddFieldByStylizedNames(const FieldDescriptor* field);
  void FinalizeTables() { fields_by_lowercase_name_tmp_.reset(); }

  const SourceCodeInfo_Location* GetSourceLocation(const std::vector<int>& path,
                                                   const SourceCodeInfo* info) const;

 private:
  using FieldsByName = HashMap<PointerStringPair, const FieldDescriptor*, PointerStringPairHash,
                               PointerStringPairEqual>;

  static void FieldsByLowercaseNamesLazyInitStatic(const FileDescriptorTables* tables) {
    tables->FieldsByLowercaseNamesLazyInitInternal();
  }
  void FieldsByLowercaseNamesLazyInitInternal() const;
  static void BuildLocationsByPath(
      std::pair<const FileDescriptorTables*, const SourceCodeInfo*>* p);

  // Names by parent. An enum value has two entries: one beside its enum, under the enum's own
  // parent, and one under the enum itself.
  HashMap<PointerStringPair, Symbol, PointerStringPairHash, PointerStringPairEqual>
      symbols_by_parent_;
  // Until the lazy step has run it holds only the names on which two fields collided; afterwards
  // it holds the others too.
  mutable FieldsByName fields_by_lowercase_name_;
  // Lives during the build and remembers the first field linked for each lowercase name, so a
  // collision can be noticed and decided in favour of the earlier field.
  std::unique_ptr<FieldsByName> fields_by_lowercase_name_tmp_;
  mutable MorrinOnceType fields_by_lowercase_name_once_ = 0;
  HashMap<PointerIntPair, const FieldDescriptor*, PointerIntPairHash> fields_by_number_;
  HashMap<PointerIntPair, const EnumValueDescriptor*, PointerIntPairHash> enum_values_by_number_;
  // Kept apart from the declared values, so that looking up an unknown number does not change what
  // FindEnumValueByNumber answers. Guarded by unknown_enum_values_mu_.
  mutable HashMap<PointerIntPair, const EnumValueDescriptor*, PointerIntPairHash>
      unknown_enum_values_by_number_;
  mutable internal::Mutex unknown_enum_values_mu_;
  // Invented values and their names, owned here rather than by a pool that may be building.
  mutable std::vector<std::unique_ptr<EnumValueDescriptor>> invented_values_;
  // Each string is held by pointer, because the invented descriptors refer to it while the vector
  // grows.
  mutable std::vector<std::unique_ptr<std::string>> invented_strings_;
  // Filled once, on the first GetSourceLocation, with pointers into the SourceCodeInfo of that
  // call. The key is the path joined by commas.
  mutable std::unordered_map<std::string, const SourceCodeInfo_Location*> locations_by_path_;
  mutable MorrinOnceType locations_by_path_once_ = 0;
};

namespace {
const FileDescriptorTables* empty_file_tables = nullptr;
MorrinOnceType empty_file_tables_once = 0;
void DeleteEmptyFileTables() { delete empty_file_tables; }
// One empty set of tables serves the placeholder files, whose lookups then simply miss and need no
// null test. The shutdown hook deletes it.
void InitEmptyFileTables() {
  empty_file_tables = new FileDescriptorTables;
  internal::OnShutdown(&DeleteEmptyFileTables);
}
}  // namespace

const FileDescriptorTables& FileDescriptorTables::GetEmptyInstance() {
  MorrinOnceInit(&empty_file_tables_once, &InitEmptyFileTables);
  return *empty_file_tables;
}

// Extensions are filed under the scope that declares them, a message or the file, and not under
// the message they extend. Plain fields are filed under their message. The lazy fill must compute
// the parent in the same way, or the collision entries made here would not match its keys.
void FileDescriptorTables::AddFieldByStylizedNames(const FieldDescriptor* field) {
  const void* parent = field->is_extension()
                           ? (field->extension_scope() != nullptr
                                  ? static_cast<const void*>(field->extension_scope())
                                  : static_cast<const void*>(field->file()))
                           : static_cast<const void*>(field->containing_type());
  // lowercase_name() is a string of the pool, so the key may keep its characters. Two fields Foo
  // and foo both give the key foo; the one linked first wins.
  PointerStringPair key(parent, field->lowercase_name().c_str());
  auto inserted = fields_by_lowercase_name_tmp_->emplace(key, field);
  if (!inserted.second) {
    // A collision: the first field keeps the name in the lasting map.
    fields_by_lowercase_name_.emplace(key, inserted.first->second);
  }
}

// fields_by_number_ is unordered, so this loop alone could pick either of two colliding fields.
// emplace leaves an existing entry alone, and the collisions were stored during the build with the
// first field as winner, so the outcome does not depend on the order of the walk.
void FileDescriptorTables::FieldsByLowercaseNamesLazyInitInternal() const {
  for (const auto& entry : fields_by_number_) {
    const FieldDescriptor* field = entry.second;
    const void* parent = field->is_extension()
                             ? (field->extension_scope() != nullptr
                                    ? static_cast<const void*>(field->extension_scope())
                                    : static_cast<const void*>(field->file()))
                             : static_cast<const void*>(field->containing_type());
    fields_by_lowercase_name_.emplace(PointerStringPair(parent, field->lowercase_name().c_str()),
                                      field);
  }
}

// Gives an unknown number a descriptor. For the enum Color and the number 7 the value is named
// UNKNOWN_ENUM_VALUE_Color_7. Later calls with the same number return the same pointer, so callers
// may compare pointers. The value does not become part of the enum's value array.
const EnumValueDescriptor* FileDescriptorTables::FindEnumValueByNumberCreatingIfUnknown(
    const EnumDescriptor* parent, int number) const {
  const EnumValueDescriptor* known = FindEnumValueByNumber(parent, number);
  if (known != nullptr) return known;
  const PointerIntPair key(parent, number);
  {
    // A number that was asked for before is answered here, under a short hold of the lock.
    internal::MutexLock lock(&unknown_enum_values_mu_);
    auto it = unknown_enum_values_by_number_.find(key);
    if (it != unknown_enum_values_by_number_.end()) return it->second;
  }
  internal::MutexLock lock(&unknown_enum_values_mu_);
  // Searched again, because another thread may have added the number between the two holds of the
  // lock; without this, a second value could be made for the same number and pointers would
  // differ.
  auto it = unknown_enum_values_by_number_.find(key);
  if (it != unknown_enum_values_by_number_.end()) return it->second;
  invented_strings_.emplace_back(
      new std::string("UNKNOWN_ENUM_VALUE_" + parent->name() + "_" + SimpleItoa(number)));
  const std::string* name = invented_strings_.back().get();
  // A declared value is a sibling of its enum, but the invented one has its full name below the
  // enum: pkg.Color.UNKNOWN_ENUM_VALUE_Color_7.
  invented_strings_.emplace_back(new std::string(parent->full_name() + "." + *name));
  const std::string* full_name = invented_strings_.back().get();
  invented_values_.emplace_back(new EnumValueDescriptor);
  EnumValueDescriptor* value = invented_values_.back().get();
  value->name_ = name;
  value->full_name_ = full_name;
  value->number_ = number;
  value->type_ = parent;
  value->options_ = &EnumValueOptions::default_instance();
  unknown_enum_values_by_number_.emplace(key, value);
  return value;
}

// Takes a pair because the once call passes a single argument. The pair sits on the caller's stack
// and is read during this call only; the map keeps pointers to the locations, not to the pair. If
// two locations have the same path, the later one stays.
void FileDescriptorTables::BuildLocationsByPath(
    std::pair<const FileDescriptorTables*, const SourceCodeInfo*>* p) {
  for (int i = 0, n = p->second->location_size(); i < n; ++i) {
    const SourceCodeInfo_Location* location = &p->second->location(i);
    std::string key;
    for (int j = 0; j < location->path_size(); ++j) {
      // The comma keeps paths apart: without it 1,12 and 11,2 would both read 112.
      // GetSourceLocation must build its key in the same form.
      if (j > 0) key += ',';
      key += SimpleItoa(location->path(j));
    }
    p->first->locations_by_path_[key] = location;
  }
}

const SourceCodeInfo_Location* FileDescriptorTables::GetSourceLocation(
    const std::vector<int>& path, const SourceCodeInfo* info) const {
  std::pair<const FileDescriptorTables*, const SourceCodeInfo*> p(this, info);
  // info matters for the first call alone; later calls search the map that was built from it. The
  // file passes its own source info each time, so the two agree.
  MorrinOnceInit(&locations_by_path_once_, &FileDescriptorTables::BuildLocationsByPath, &p);
  std::string key;
  for (size_t j = 0; j < path.size(); ++j) {
    if (j > 0) key += ',';
    key += SimpleItoa(path[j]);
  }
  auto it = locations_by_path_.find(key);
  return it == locations_by_path_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// The pool's tables: everything a pool owns, with checkpoints to undo a failed build.

class DescriptorPool::Tables {
 public:
  Tables() : symbols_by_name_(kInitialBuckets), files_by_name_(kInitialBuckets) {}
  ~Tables() {
    // These blocks hold descriptors and arrays made in raw storage. No destructor runs for them,
    // so a descriptor must not own anything itself; what needs destruction lives in the vectors of
    // unique pointers.
    for (void* block : allocations_) ::operator delete(block);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // Files whose imports are being built at the moment, outermost first. BuildFile searches this
  // list to detect an import cycle.
  std::vector<std::string> pending_files_;
  // Names that failed during the current lookup. They keep one lookup from trying the same missing
  // or broken file again through several imports. The outer lookups clear both sets before they
  // use the database, so a file that is added to it later can still be found.
  std::set<std::string> known_bad_files_;
  std::set<std::string> known_bad_symbols_;

  Symbol FindSymbol(const std::string& key) const {
    auto it = symbols_by_name_.find(key.c_str());
    return it == symbols_by_name_.end() ? Symbol() : it->second;
  }
  const FileDescriptor* FindFile(const std::string& key) const {
    auto it = files_by_name_.find(key.c_str());
    return it == files_by_name_.end() ? nullptr : it->second;
  }
  const FieldDescriptor* FindExtension(const Descriptor* extendee, int number) const {
    auto it = extensions_.find(std::make_pair(extendee, number));
    return it == extensions_.end() ? nullptr : it->second;
  }

  // The map keeps the characters of full_name and no copy, so callers pass strings owned by this
  // object. The name is also listed for a rollback. False when the name is taken; the first symbol
  // stays.
  bool AddSymbol(const std::string& full_name, Symbol symbol) {
    if (!symbols_by_name_.emplace(full_name.c_str(), symbol).second) return false;
    symbols_after_checkpoint_.push_back(full_name.c_str());
    return true;
  }
  bool AddFile(const FileDescriptor* file) {
    if (!files_by_name_.emplace(file->name().c_str(), file).second) return false;
    files_after_checkpoint_.push_back(file->name().c_str());
    return true;
  }
  // One extension per extendee and number in the whole pool. False leaves the earlier one in place
  // and adds nothing to the undo list, so a rollback cannot remove an entry of another file.
  bool AddExtension(const FieldDescriptor* field) {
    auto key = std::make_pair(field->containing_type(), field->number());
    if (!extensions_.emplace(key, field).second) return false;
    extensions_after_checkpoint_.push_back(key);
    return true;
  }

  // Each string has its own heap object, so the pointer and its c_str() stay valid while strings_
  // grows. The symbol and file maps use those characters as keys.
  const std::string* AllocateString(const std::string& value) {
    strings_.emplace_back(new std::string(value));
    return strings_.back().get();
  }
  // Zeroed storage for `count` objects; null for none.
  template <typename T>
  T* AllocateArray(int count) {
    return static_cast<T*>(AllocateBytes(sizeof(T) * static_cast<size_t>(count)));
  }
  void* AllocateBytes(size_t size) {
    if (size == 0) return nullptr;
    void* block = ::operator new(size);
    // Descriptors are used in this memory without a constructor call, so zero is the initial state
    // the build relies on: null pointers, zero counts and false flags.
    std::memset(block, 0, size);
    allocations_.push_back(block);
    return block;
  }
  // Each lazily resolved field, method type or import list gets a flag of its own, held by pointer
  // so that its address does not change.
  MorrinOnceType* AllocateOnceDynamic() {
    once_dynamics_.emplace_back(new MorrinOnceType(0));
    return once_dynamics_.back().get();
  }
  FileDescriptorTables* AllocateFileTables() {
    file_tables_.emplace_back(new FileDescriptorTables);
    return file_tables_.back().get();
  }
  template <typename T>
  T* AllocateMessage() {
    // Owned before it is filled, so a rollback also deletes the messages of a build that failed
    // half-way.
    T* message = new T;
    messages_.emplace_back(message);
    return message;
  }

  // Remembers sizes only. The containers grow at the end, so cutting them back to these sizes
  // removes what was added since. Checkpoints nest, because a build can start another one when a
  // name is found through the fallback database.
  void AddCheckpoint() {
    checkpoints_.push_back(
        CheckpointState{strings_.size(), messages_.size(), once_dynamics_.size(),
                        file_tables_.size(), allocations_.size(), symbols_after_checkpoint_.size(),
                        files_after_checkpoint_.size(), extensions_after_checkpoint_.size()});
  }
  void ClearLastCheckpoint() {
    checkpoints_.pop_back();
    // The undo lists are kept while an outer build is open: if that one fails, the names added by
    // the inner build must go too, as their memory is released with it. With the last checkpoint
    // gone nothing can be undone any more, and the lists are dropped.
    if (checkpoints_.empty()) {
      symbols_after_checkpoint_.clear();
      files_after_checkpoint_.clear();
      extensions_after_checkpoint_.clear();
    }
  }
  // The order matters. Map entries are erased first, because erasing hashes and compares the key
  // characters, and those belong to strings_. After that the strings, messages and raw blocks are
  // released. checkpoint refers to the last element of checkpoints_, so the pop comes at the very
  // end.
  void RollbackToLastCheckpoint() {
    const CheckpointState& checkpoint = checkpoints_.back();
    for (size_t i = checkpoint.pending_symbols_before_checkpoint;
         i < symbols_after_checkpoint_.size(); ++i) {
      symbols_by_name_.erase(symbols_after_checkpoint_[i]);
    }
    for (size_t i = checkpoint.pending_files_before_checkpoint; i < files_after_checkpoint_.size();
         ++i) {
      files_by_name_.erase(files_after_checkpoint_[i]);
    }
    for (size_t i = checkpoint.pending_extensions_before_checkpoint;
         i < extensions_after_checkpoint_.size(); ++i) {
      extensions_.erase(extensions_after_checkpoint_[i]);
    }
    symbols_after_checkpoint_.resize(checkpoint.pending_symbols_before_checkpoint);
    files_after_checkpoint_.resize(checkpoint.pending_files_before_checkpoint);
    extensions_after_checkpoint_.resize(checkpoint.pending_extensions_before_checkpoint);
    strings_.resize(checkpoint.strings_before_checkpoint);
    messages_.resize(checkpoint.messages_before_checkpoint);
    once_dynamics_.resize(checkpoint.once_dynamics_before_checkpoint);
    file_tables_.resize(checkpoint.file_tables_before_checkpoint);
    for (size_t i = checkpoint.allocations_before_checkpoint; i < allocations_.size(); ++i) {
      ::operator delete(allocations_[i]);
    }
    allocations_.resize(checkpoint.allocations_before_checkpoint);
    checkpoints_.pop_back();
  }

 private:
  struct CheckpointState {
    size_t strings_before_checkpoint;
    size_t messages_before_checkpoint;
    size_t once_dynamics_before_checkpoint;
    size_t file_tables_before_checkpoint;
    size_t allocations_before_checkpoint;
    size_t pending_symbols_before_checkpoint;
    size_t pending_files_before_checkpoint;
    size_t pending_extensions_before_checkpoint;
  };

  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::unique_ptr<Message>> messages_;
  std::vector<std::unique_ptr<MorrinOnceType>> once_dynamics_;
  std::vector<std::unique_ptr<FileDescriptorTables>> file_tables_;
  std::vector<void*> allocations_;

  HashMap<const char*, Symbol, CStringHasher, CStringEqual> symbols_by_name_;
  HashMap<const char*, const FileDescriptor*, CStringHasher, CStringEqual> files_by_name_;
  // Keyed by the extendee's descriptor and not by its name, so an extendee that lives in the
  // underlay works as well.
  std::map<std::pair<const Descriptor*, int>, const FieldDescriptor*> extensions_;

  // One entry per build in progress, the innermost last.
  std::vector<CheckpointState> checkpoints_;
  std::vector<const char*> symbols_after_checkpoint_;
  std::vector<const char*> files_after_checkpoint_;
  std::vector<std::pair<const Descriptor*, int>> extensions_after_checkpoint_;
};

// ---------------------------------------------------------------------------------------------
// The pool.

DescriptorPool::ErrorCollector::~ErrorCollector() = default;

// A collector that does not override this drops warnings.
void DescriptorPool::ErrorCollector::AddWarning(const std::string&, const std::string&,
                                                const Message*, ErrorLocation, const std::string&) {
}

// The plain pool: dependencies are enforced, unknown names are errors and imports are built
// eagerly. The other constructors delegate to this one and then set what differs. The mutex is
// made on the heap and belongs to the pool.
DescriptorPool::DescriptorPool()
    : mutex_(nullptr),
      fallback_database_(nullptr),
      default_error_collector_(nullptr),
      underlay_(nullptr),
      tables_(new Tables),
      enforce_dependencies_(true),
      lazily_build_dependencies_(false),
      allow_unknown_(false),
      enforce_weak_(false) {
  mutex_ = new internal::Mutex;
}

// With a database, files are built when a lookup first needs them, and BuildFile is refused. The
// collector receives the errors of those builds, since the lookup itself has no way to report
// them. The pool deletes neither object.
DescriptorPool::DescriptorPool(DescriptorDatabase* fallback_database,
                               ErrorCollector* error_collector)
    : DescriptorPool() {
  fallback_database_ = fallback_database;
  default_error_collector_ = error_collector;
}

// Names that this pool lacks are searched in the underlay, which is not owned. Descriptors built
// here can point into the underlay, so it has to live longer than this pool.
DescriptorPool::DescriptorPool(const DescriptorPool* underlay) : DescriptorPool() {
  underlay_ = underlay;
}

DescriptorPool::~DescriptorPool() {
  tables_.reset();
  delete mutex_;
}

// Imports of the named file are watched for use during its build, and LogUnusedDependency warns
// about those that stay idle. The call has to come before the build, which reads the set while it
// goes through the imports.
void DescriptorPool::AddUnusedImportTrackFile(const std::string& file_name) {
  unused_import_track_files_.insert(file_name);
}

void DescriptorPool::ClearUnusedImportTrackFiles() { unused_import_track_files_.clear(); }

namespace {

// A lookup made while this thread builds a file in the pool (an option's text naming a type, a
// type resolved on demand) runs under the build's own hold of the lock.
internal::Mutex* UnlessHeldHere(internal::Mutex* mutex) {
  return mutex->HeldByCurrentThread() ? nullptr : mutex;
}

}  // namespace

// Looks at built files alone and starts no build, unlike FindFileByName.
bool DescriptorPool::InternalIsFileLoaded(const std::string& filename) const {
  internal::MutexLockMaybe lock(UnlessHeldHere(mutex_));
  return tables_->FindFile(filename) != nullptr;
}

namespace {

// Shared state of the pool for compiled-in schemas: the database holds the encoded files, and the
// pool builds descriptors from it on demand. Both objects are made together, under the once flag.
EncodedDescriptorDatabase* generated_database = nullptr;
DescriptorPool* generated_pool = nullptr;
MorrinOnceType generated_pool_init = 0;

// The pool does not own its database, so both are deleted here.
void DeleteGeneratedPool() {
  delete generated_database;
  generated_database = nullptr;
  delete generated_pool;
  generated_pool = nullptr;
}

// Lazy building matters for this pool: a lookup builds the file that holds the name and not the
// whole tree of its imports. The setting has to come before the first file is built.
void InitGeneratedPool() {
  generated_database = new EncodedDescriptorDatabase;
  generated_pool = new DescriptorPool(generated_database);
  generated_pool->InternalSetLazilyBuildDependencies();
  internal::OnShutdown(&DeleteGeneratedPool);
}

void InitGeneratedPoolOnce() { MorrinOnceInit(&generated_pool_init, &InitGeneratedPool); }

}  // namespace

// Registers the runtime's own schema files first, so they can be found through the pool that is
// returned. The variable is written with its full path, because the plain name would mean this
// member function.
const DescriptorPool* DescriptorPool::generated_pool() {
  internal::RegisterRuntimeSchemaFiles();
  InitGeneratedPoolOnce();
  return ::morrin::protobuf::generated_pool;
}

// The same pool, but without the registration step that generated_pool() performs first.
DescriptorPool* DescriptorPool::internal_generated_pool() {
  InitGeneratedPoolOnce();
  return ::morrin::protobuf::generated_pool;
}

namespace internal {

// This helper and the two after it ask more and more of the pool: whether the encoded file is
// registered, whether the pool has built it already, and whether the pool can find it, building it
// if need be.
bool GeneratedDatabaseHasFile(const std::string& name) {
  InitGeneratedPoolOnce();
  FileDescriptorProto file;
  return generated_database->FindFileByName(name, &file);
}

bool GeneratedPoolHasBuiltFile(const std::string& name) {
  return DescriptorPool::generated_pool()->InternalIsFileLoaded(name);
}

bool GeneratedPoolFindsFile(const std::string& name) {
  return DescriptorPool::generated_pool()->FindFileByName(name) != nullptr;
}

}  // namespace internal

// Registers the encoded bytes and builds nothing; the first lookup that needs the file does that.
// The check makes a file that the database refuses a fatal error.
void DescriptorPool::InternalAddGeneratedFile(const void* encoded_file_descriptor, int size) {
  InitGeneratedPoolOnce();
  DESCRIPTOR_CHECK(generated_database->Add(encoded_file_descriptor, size));
}

// Locks unless this thread already holds the mutex for a build. ResolveTypeUnderLock calls the
// Locked variant directly.
Symbol DescriptorPool::FindByNameHelper(const std::string& name) const {
  internal::MutexLockMaybe lock(UnlessHeldHere(mutex_));
  return FindByNameHelperLocked(name);
}

Symbol DescriptorPool::FindByNameHelperLocked(const std::string& name) const {
  // The failure sets are valid for one outer lookup. Clearing them lets a name that failed earlier
  // be tried again, for example after its file was added to the database.
  tables_->known_bad_symbols_.clear();
  tables_->known_bad_files_.clear();
  Symbol result = tables_->FindSymbol(name);
  // The underlay is asked before the database, so a type that it has is shared and not built a
  // second time here. It has tables and a mutex of its own.
  if (result.IsNull() && underlay_ != nullptr) result = underlay_->FindByNameHelper(name);
  // The database step adds a whole file to the tables and returns only success or failure, so the
  // symbol is then read from the tables.
  if (result.IsNull() && TryFindSymbolInFallbackDatabase(name)) result = tables_->FindSymbol(name);
  return result;
}

// Schema names may carry a leading dot that marks them as absolute, while the tables store names
// without it: .pkg.Msg is looked up as pkg.Msg. No enclosing scopes are tried, so the recorded
// name has to be complete. The second argument is not used.
Symbol DescriptorPool::CrossLinkOnDemandHelper(const std::string& name, bool) const {
  std::string lookup_name = name;
  if (!lookup_name.empty() && lookup_name[0] == '.') lookup_name = lookup_name.substr(1);
  return FindByNameHelper(lookup_name);
}

// The same order as for symbols: own tables, underlay, database. A file that the database has but
// that does not build gives null, just like a missing one.
const FileDescriptor* DescriptorPool::FindFileByName(const std::string& name) const {
  internal::MutexLockMaybe lock(UnlessHeldHere(mutex_));
  tables_->known_bad_symbols_.clear();
  tables_->known_bad_files_.clear();
  const FileDescriptor* result = tables_->FindFile(name);
  if (result != nullptr) return result;
  if (underlay_ != nullptr) {
    result = underlay_->FindFileByName(name);
    if (result != nullptr) return result;
  }
  if (TryFindFileInFallbackDatabase(name)) return tables_->FindFile(name);
  return nullptr;
}

// For a package name this is the first file that declared it. An unknown name gives null, since
// the null symbol has no file.
const FileDescriptor* DescriptorPool::FindFileContainingSymbol(
    const std::string& symbol_name) const {
  Symbol result = FindByNameHelper(symbol_name);
  return result.GetFile();
}

// A name that exists as another kind gives null and not an error; the other lookups by name treat
// a mismatch in the same way.
const Descriptor* DescriptorPool::FindMessageTypeByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::MESSAGE ? result.descriptor() : nullptr;
}

// Fields and extensions share the FIELD tag, so this lookup and FindExtensionByName split them by
// is_extension().
const FieldDescriptor* DescriptorPool::FindFieldByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::FIELD && !result.field()->is_extension() ? result.field() : nullptr;
}

const FieldDescriptor* DescriptorPool::FindExtensionByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::FIELD && result.field()->is_extension() ? result.field() : nullptr;
}

const OneofDescriptor* DescriptorPool::FindOneofByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::ONEOF ? result.oneof() : nullptr;
}

const EnumDescriptor* DescriptorPool::FindEnumTypeByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::ENUM ? result.enum_descriptor() : nullptr;
}

const EnumValueDescriptor* DescriptorPool::FindEnumValueByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::ENUM_VALUE ? result.enum_value() : nullptr;
}

const ServiceDescriptor* DescriptorPool::FindServiceByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::SERVICE ? result.service() : nullptr;
}

const MethodDescriptor* DescriptorPool::FindMethodByName(const std::string& name) const {
  Symbol result = FindByNameHelper(name);
  return result.type == Symbol::METHOD ? result.method() : nullptr;
}

const FieldDescriptor* DescriptorPool::FindExtensionByNumber(const Descriptor* extendee,
                                                             int number) const {
  {
    // The hot path of parsers: a built extension answers without touching the caches.
    internal::MutexLockMaybe lock(UnlessHeldHere(mutex_));
    const FieldDescriptor* result = tables_->FindExtension(extendee, number);
    if (result != nullptr) return result;
  }
  // Locked again for the slow path. The extension is searched once more, as another thread may
  // have built it between the two holds of the lock.
  internal::MutexLockMaybe lock(UnlessHeldHere(mutex_));
  tables_->known_bad_symbols_.clear();
  tables_->known_bad_files_.clear();
  const FieldDescriptor* result = tables_->FindExtension(extendee, number);
  if (result != nullptr) return result;
  if (underlay_ != nullptr) {
    result = underlay_->FindExtensionByNumber(extendee, number);
    if (result != nullptr) return result;
  }
  if (TryFindExtensionInFallbackDatabase(extendee, number)) {
    return tables_->FindExtension(extendee, number);
  }
  return nullptr;
}

// Expects the pool's mutex to be held. True means that the file is now in the tables. A missing
// file and one with errors are both remembered as bad, so several imports of it during one lookup
// cost one attempt.
bool DescriptorPool::TryFindFileInFallbackDatabase(const std::string& name) const {
  if (fallback_database_ == nullptr) return false;
  if (tables_->known_bad_files_.count(name) != 0) return false;
  FileDescriptorProto file_proto;
  if (!fallback_database_->FindFileByName(name, &file_proto) ||
      BuildFileFromDatabase(file_proto) == nullptr) {
    tables_->known_bad_files_.insert(name);
    return false;
  }
  return true;
}

// Avoids useless work in the database: if pkg.Msg is built and has no pkg.Msg.foo, another file
// cannot supply it, because a message is defined in one place. For that name the loop tests
// pkg.Msg and then pkg. A package on the way proves nothing, since several files can add to it.
bool DescriptorPool::IsSubSymbolOfBuiltType(const std::string& name) const {
  std::string prefix = name;
  for (;;) {
    std::string::size_type dot_pos = prefix.find_last_of('.');
    if (dot_pos == std::string::npos) break;
    prefix = prefix.substr(0, dot_pos);
    Symbol symbol = tables_->FindSymbol(prefix);
    // A built type that does not have the symbol: no file of the database can add it.
    if (!symbol.IsNull() && symbol.type != Symbol::PACKAGE) return true;
  }
  if (underlay_ != nullptr) return underlay_->IsSubSymbolOfBuiltType(name);
  return false;
}

bool DescriptorPool::TryFindSymbolInFallbackDatabase(const std::string& name) const {
  if (fallback_database_ == nullptr) return false;
  if (tables_->known_bad_symbols_.count(name) != 0) return false;
  FileDescriptorProto file_proto;
  // The third test catches a database that names a file which is built already: the symbol was not
  // found there, so building the file again could not supply it. Each way to fail ends in the same
  // entry, which saves the work if the name comes up again in this lookup.
  if (IsSubSymbolOfBuiltType(name) ||
      !fallback_database_->FindFileContainingSymbol(name, &file_proto) ||
      tables_->FindFile(file_proto.name()) != nullptr ||
      BuildFileFromDatabase(file_proto) == nullptr) {
    tables_->known_bad_symbols_.insert(name);
    return false;
  }
  return true;
}

// The database knows no descriptors, so the extendee is passed by its full name. A file that is
// built already is not tried again, as its extensions were searched in the tables before. Unlike
// the two lookups above, this one remembers no failures.
bool DescriptorPool::TryFindExtensionInFallbackDatabase(const Descriptor* containing_type,
                                                        int field_number) const {
  if (fallback_database_ == nullptr) return false;
  FileDescriptorProto file_proto;
  if (!fallback_database_->FindFileContainingExtension(containing_type->full_name(), field_number,
                                                       &file_proto)) {
    return false;
  }
  if (tables_->FindFile(file_proto.name()) != nullptr) return false;
  return BuildFileFromDatabase(file_proto) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The builder.

namespace {

// A file without options points at the shared default instance and counts as not lite. Null is
// accepted and counts as not lite too.
bool IsLite(const FileDescriptor* file) {
  return file != nullptr && &file->options() != &FileOptions::default_instance() &&
         file->options().optimize_for() == FileOptions::LITE_RUNTIME;
}

// foo_bar becomes fooBar with lower_first and FooBar without. Underscores vanish and raise the
// next letter; a digit after an underscore stays as it is. With lower_first the first output
// letter is lowered at the end, so _foo and Foo both give foo.
std::string ToCamelCase(const std::string& input, bool lower_first) {
  bool capitalize_next = !lower_first;
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (c == '_') {
      capitalize_next = true;
    } else if (capitalize_next) {
      result.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      capitalize_next = false;
    } else {
      result.push_back(c);
    }
  }
  if (lower_first && !result.empty() && result[0] >= 'A' && result[0] <= 'Z') {
    result[0] = static_cast<char>(result[0] - 'A' + 'a');
  }
  return result;
}

// Differs from ToCamelCase with lower_first in the first letter, which stays as it came out:
// Foo_bar gives FooBar and _foo gives Foo. The result is used when the schema sets no json_name.
std::string ToJsonName(const std::string& input) {
  bool capitalize_next = false;
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (c == '_') {
      capitalize_next = true;
    } else if (capitalize_next) {
      result.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      capitalize_next = false;
    } else {
      result.push_back(c);
    }
  }
  return result;
}

// Strips the enum's name from a value name and makes the rest PascalCase, for the value-label
// rule.
class PrefixRemover {
 public:
  // The prefix is kept in lower case and without underscores, so the enum name LightColor matches
  // the value prefixes LIGHT_COLOR and LightColor alike.
  explicit PrefixRemover(const std::string& prefix) {
    for (char c : prefix) {
      if (c != '_') prefix_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  // Compares letter by letter, ignoring case and skipping underscores in the value name. For the
  // enum Color, COLOR_RED gives RED. The name comes back unchanged when the prefix does not match
  // in full, or when nothing would remain after it, as with COLOR and COLOR_.
  std::string MaybeRemove(const std::string& str) const {
    size_t i = 0;
    size_t j = 0;
    for (; i < str.size() && j < prefix_.size(); ++i) {
      if (str[i] == '_') continue;
      char lowered =
          str[i] >= 'A' && str[i] <= 'Z' ? static_cast<char>(str[i] - 'A' + 'a') : str[i];
      if (lowered != prefix_[j++]) return str;
    }
    if (j < prefix_.size()) return str;
    while (i < str.size() && str[i] == '_') ++i;
    if (i == str.size()) return str;
    return str.substr(i);
  }

 private:
  std::string prefix_;
};

// LIGHT_RED becomes LightRed. Only an underscore starts a new part, and the letters after the
// first of a part are lowered, so LightRed becomes Lightred.
std::string EnumValueToPascalCase(const std::string& input) {
  bool next_upper = true;
  std::string result;
  for (char c : input) {
    if (c == '_') {
      next_upper = true;
      continue;
    }
    if (next_upper) {
      result.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else {
      result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    next_upper = false;
  }
  return result;
}

// Accepts letters, digits and underscores in parts separated by single periods. An empty name, two
// periods in a row and a period at the end are refused; one period at the start is accepted. A
// part may begin with a digit.
bool ValidQualifiedName(const std::string& name) {
  bool last_was_period = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      last_was_period = false;
    } else if (c == '.') {
      if (last_was_period) return false;
      last_was_period = true;
    } else {
      return false;
    }
  }
  return !name.empty() && !last_was_period;
}

const char kQ = '"';

}  // namespace

class DescriptorBuilder {
 public:
  // One builder serves one file build. The pool's mutex has to be held during its whole life,
  // because it changes the pool's tables without locking.
  DescriptorBuilder(const DescriptorPool* pool, DescriptorPool::Tables* tables,
                    DescriptorPool::ErrorCollector* error_collector)
      : pool_(pool),
        tables_(tables),
        error_collector_(error_collector),
        had_errors_(false),
        file_(nullptr),
        file_tables_(nullptr),
        possible_undeclared_dependency_(nullptr) {}

  const FileDescriptor* BuildFile(const FileDescriptorProto& proto);

 private:
  using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
  // LOOKUP_TYPES makes the scope search pass over names that are no message or enum, so a field
  // that is named like its type does not hide the type.
  enum ResolveMode { LOOKUP_ALL = 0, LOOKUP_TYPES = 1 };
  // These values are passed as plain ints to NewPlaceholderWithMutexHeld, which compares them with
  // 1 and 2, so the numbers must not change.
  enum PlaceholderType {
    PLACEHOLDER_MESSAGE = 0,
    PLACEHOLDER_ENUM = 1,
    PLACEHOLDER_EXTENDABLE_MESSAGE = 2,
  };

  // An options message that waits for interpretation. original_options belongs to the proto being
  // built and has to live until BuildFileImpl has worked off the list; options is the pool's copy,
  // to which the descriptor points. name_scope is where extension names are looked up from, and
  // element_name labels the errors.
  struct OptionsToInterpret {
    std::string name_scope;
    std::string element_name;
    const Message* original_options;
    Message* options;
  };
  class OptionInterpreter;
  friend class OptionInterpreter;

  // Resolves a lazily built field's pending type with the lookup that expects the pool's lock.
  static void ResolvePendingType(const FieldDescriptor* field);
  static void ResolveTypeUnderLock(const FieldDescriptor* field);
  static void ResolvePendingTypes(const Descriptor* type, std::set<const Descriptor*>* seen);

  // Reporting.
  void AddError(const std::string& element_name, const Message& descriptor, ErrorLocation location,
                const std::string& error);
  void AddWarning(const std::string& element_name, const Message& descriptor,
                  ErrorLocation location, const std::string& error);
  void AddNotDefinedError(const std::string& element_name, const Message& descriptor,
                          ErrorLocation location, const std::string& undefined_symbol);
  void AddRecursiveImportError(const FileDescriptorProto& proto, int from_here);
  void AddTwiceListedError(const FileDescriptorProto& proto, int index);
  void AddImportError(const FileDescriptorProto& proto, int index);

  // Names.
  Symbol FindSymbolNotEnforcingDeps(const std::string& name, bool build_it = true);
  Symbol FindSymbol(const std::string& name, bool build_it = true);
  Symbol LookupSymbolNoPlaceholder(const std::string& name, const std::string& relative_to,
                                   ResolveMode resolve_mode = LOOKUP_ALL, bool build_it = true);
  Symbol LookupSymbol(const std::string& name, const std::string& relative_to,
                      PlaceholderType placeholder_type = PLACEHOLDER_MESSAGE,
                      ResolveMode resolve_mode = LOOKUP_ALL, bool build_it = true);
  bool IsInPackage(const FileDescriptor* file, const std::string& package_name);
  void RecordPublicDependencies(const FileDescriptor* file);
  bool AddSymbol(const std::string& full_name, const void* parent, const std::string& name,
                 const Message& proto, Symbol symbol);
  void AddPackage(const std::string& name, const Message& proto, const FileDescriptor* file);
  void ValidateSymbolName(const std::string& name, const std::string& full_name,
                          const Message& proto);

  const std::string* AllocateNameString(const std::string& scope, const std::string& proto_name);
  template <typename OptionsT, typename DescriptorT>
  void AllocateOptions(const OptionsT& orig_options, DescriptorT* descriptor,
                       const std::string& name_scope, const std::string& element_name);

  // Allocates one element per proto, sets the count and builds each element in order.
  template <typename T, typename Protos, typename Build>
  T* BuildArray(const Protos& protos, int* count, Build build) {
    *count = protos.size();
    // The array has its final size from the start, so addresses of elements can go into the symbol
    // tables while later elements are still being built. The parent's pointer to the array is
    // assigned when this returns, so index() of an element cannot be used while the element is
    // being built.
    T* array = tables_->AllocateArray<T>(protos.size());
    for (int i = 0; i < protos.size(); ++i) build(protos.Get(i), &array[i]);
    return array;
  }

  const FileDescriptor* BuildFileImpl(const FileDescriptorProto& proto);
  void BuildMessage(const DescriptorProto& proto, const Descriptor* parent, Descriptor* result);
  void BuildFieldOrExtension(const FieldDescriptorProto& proto, const Descriptor* parent,
                             FieldDescriptor* result, bool is_extension);
  void BuildOneof(const OneofDescriptorProto& proto, Descriptor* parent, OneofDescriptor* result);
  void BuildExtensionRange(const DescriptorProto_ExtensionRange& proto, const Descriptor* parent,
                           Descriptor::ExtensionRange* result);
  void BuildReservedRange(const DescriptorProto_ReservedRange& proto, const Descriptor* parent,
                          Descriptor::ReservedRange* result);
  void BuildReservedRange(const EnumDescriptorProto_EnumReservedRange& proto,
                          const EnumDescriptor* parent, EnumDescriptor::ReservedRange* result);
  void BuildEnum(const EnumDescriptorProto& proto, const Descriptor* parent,
                 EnumDescriptor* result);
  void BuildEnumValue(const EnumValueDescriptorProto& proto, const EnumDescriptor* parent,
                      EnumValueDescriptor* result);
  // Services are always top-level: their scope is the file's package.
  void BuildService(const ServiceDescriptorProto& proto, ServiceDescriptor* result);
  void BuildMethod(const MethodDescriptorProto& proto, const ServiceDescriptor* parent,
                   MethodDescriptor* result);
  void CheckMessageRanges(const DescriptorProto& proto, const Descriptor* result);
  void CheckEnumRanges(const EnumDescriptorProto& proto, const EnumDescriptor* result);

  void CrossLinkFile(FileDescriptor* file, const FileDescriptorProto& proto);
  void CrossLinkMessage(Descriptor* message, const DescriptorProto& proto);
  void CrossLinkField(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void CrossLinkEnum(EnumDescriptor* enum_type, const EnumDescriptorProto& proto);
  void CrossLinkService(ServiceDescriptor* service, const ServiceDescriptorProto& proto);
  void CrossLinkMethod(MethodDescriptor* method, const MethodDescriptorProto& proto);

  void ValidateFileOptions(FileDescriptor* file, const FileDescriptorProto& proto);
  void ValidateMessageOptions(Descriptor* message, const DescriptorProto& proto);
  void ValidateFieldOptions(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateEnumOptions(EnumDescriptor* enm, const EnumDescriptorProto& proto);
  void ValidateServiceOptions(ServiceDescriptor* service, const ServiceDescriptorProto& proto);
  bool ValidateMapEntry(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateJSType(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateProto3(FileDescriptor* file, const FileDescriptorProto& proto);
  void ValidateProto3Message(Descriptor* message, const DescriptorProto& proto);
  void ValidateProto3Field(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateProto3Enum(EnumDescriptor* enm, const EnumDescriptorProto& proto);
  void CheckEnumValueUniqueness(const EnumDescriptorProto& proto, const EnumDescriptor* result);
  void DetectMapConflicts(const Descriptor* message, const DescriptorProto& proto);
  void LogUnusedDependency(const FileDescriptorProto& proto, const FileDescriptor* result);

  const DescriptorPool* pool_;
  DescriptorPool::Tables* tables_;
  DescriptorPool::ErrorCollector* error_collector_;
  // Filled while descriptors are allocated, and worked off after cross-linking, when the
  // extensions that define custom options can be resolved.
  std::vector<OptionsToInterpret> options_to_interpret_;
  // Set by AddError and not reset. It makes BuildFileImpl return null at the end, which leads to
  // the rollback.
  bool had_errors_;
  std::string filename_;
  FileDescriptor* file_;
  FileDescriptorTables* file_tables_;
  // The files whose symbols this file may use: its imports and whatever those import publicly. It
  // stays empty in a lazily building pool.
  std::set<const FileDescriptor*> dependencies_;
  // Imports under watch from which no symbol was used so far.
  std::set<const FileDescriptor*> unused_dependency_;
  // A hint that the last lookup leaves for AddNotDefinedError: a file that defines the symbol but
  // is not imported. LookupSymbolNoPlaceholder resets it at the start, so an error has to be
  // reported before the next lookup.
  const FileDescriptor* possible_undeclared_dependency_;
  std::string possible_undeclared_dependency_name_;
  // Set when the first part of a compound name was found in an inner scope but the rest was not
  // there; holds the full name that was tried.
  std::string undefine_resolved_name_;
};

// Option interpretation.

// Resolves each uninterpreted option of an options copy to a field or extension of the options
// type, checks and encodes its value, and stores it among the copy's unknown fields.
class DescriptorBuilder::OptionInterpreter {
 public:
  explicit OptionInterpreter(DescriptorBuilder* builder) : builder_(builder) {
    DESCRIPTOR_LOG_IF(FATAL, builder_ == nullptr) << "CHECK failed: builder_: ";
  }
  OptionInterpreter(const OptionInterpreter&) = delete;
  OptionInterpreter& operator=(const OptionInterpreter&) = delete;

  bool InterpretOptions(OptionsToInterpret* options_to_interpret);

 private:
  // Joins the text parser's messages into one text, separated by semicolons, since a failing
  // option is reported as one error. The positions are dropped, as they count within the aggregate
  // value and not within the schema file. Warnings are ignored.
  class AggregateErrorCollector : public io::ErrorCollector {
   public:
    void AddError(int, int, const std::string& message) override {
      if (!error_.empty()) error_ += "; ";
      error_ += message;
    }
    void AddWarning(int, int, const std::string&) override {}
    std::string error_;
  };

  // Lets the text parser find extensions through the builder, so the names in an aggregate value
  // follow the scoping and import rules of the schema file.
  class AggregateOptionFinder : public TextFormat::Finder {
   public:
    const FieldDescriptor* FindExtension(Message* message, const std::string& name) const override;
    DescriptorBuilder* builder_ = nullptr;
  };

  bool InterpretSingleOption(Message* options);
  bool ExamineIfOptionIsSet(std::vector<const FieldDescriptor*>::const_iterator intermediate,
                            std::vector<const FieldDescriptor*>::const_iterator end,
                            const FieldDescriptor* innermost, const std::string& debug_name,
                            const UnknownFieldSet& unknown_fields);
  bool SetOptionValue(const FieldDescriptor* option_field, UnknownFieldSet* unknown_fields);
  bool SetAggregateOption(const FieldDescriptor* option_field, UnknownFieldSet* unknown_fields);
  void SetInt32(int number, int32_t value, FieldDescriptor::Type type, UnknownFieldSet* out);
  void SetInt64(int number, int64_t value, FieldDescriptor::Type type, UnknownFieldSet* out);
  void SetUInt32(int number, uint32_t value, FieldDescriptor::Type type, UnknownFieldSet* out);
  void SetUInt64(int number, uint64_t value, FieldDescriptor::Type type, UnknownFieldSet* out);
  void AddWithoutInterpreting(const UninterpretedOption& uninterpreted_option, Message* options);

  // Returns false so that callers can end with it directly, false being the sign of failure in the
  // functions that use it. The error is tied to the option at hand, so uninterpreted_option_ and
  // options_to_interpret_ must be set.
  bool AddNameError(const std::string& message) {
    builder_->AddError(options_to_interpret_->element_name, *uninterpreted_option_,
                       DescriptorPool::ErrorCollector::OPTION_NAME, message);
    return false;
  }
  bool AddValueError(const std::string& message) {
    builder_->AddError(options_to_interpret_->element_name, *uninterpreted_option_,
                       DescriptorPool::ErrorCollector::OPTION_VALUE, message);
    return false;
  }

  DescriptorBuilder* builder_;
  const OptionsToInterpret* options_to_interpret_ = nullptr;
  const UninterpretedOption* uninterpreted_option_ = nullptr;
  // Makes the messages for aggregate values. Its prototypes live as long as the interpreter, which
  // is created once per file, so options of the same type share them.
  DynamicMessageFactory dynamic_factory_;
};

namespace {

const std::string Quoted(const std::string& text) { return std::string(1, kQ) + text + kQ; }

}  // namespace

// A field built lazily may still wait for its type: the lookup that would resolve it takes the
// pool's mutex, which the build holds. It is resolved here with the lookup that expects the lock.
void DescriptorBuilder::ResolvePendingType(const FieldDescriptor* field) {
  // Without a once flag the type was settled when the field was cross-linked.
  if (field->type_once_ == nullptr) return;
  // The flag is the one that type() uses, so whichever comes first resolves the field and the
  // other finds the work done.
  MorrinOnceInit(field->type_once_, &DescriptorBuilder::ResolveTypeUnderLock, field);
}

void DescriptorBuilder::ResolveTypeUnderLock(const FieldDescriptor* field) {
  if (field->type_name_ != nullptr) {
    std::string name = *field->type_name_;
    if (!name.empty() && name[0] == '.') name = name.substr(1);
    // Mirrors InternalTypeOnceInit, with the lookup that takes no lock. It does not demand a
    // finished file, because the field may belong to the very file that is being built.
    Symbol result = field->file()->pool()->FindByNameHelperLocked(name);
    if (result.type == Symbol::MESSAGE) {
      field->type_ = FieldDescriptor::TYPE_MESSAGE;
      field->message_type_ = result.descriptor();
    } else if (result.type == Symbol::ENUM) {
      field->type_ = FieldDescriptor::TYPE_ENUM;
      field->enum_type_ = result.enum_descriptor();
    }
  }
  // An enum field needs its default value as well. Values are siblings of their enum, so for
  // pkg.Color and the recorded name RED the lookup asks for pkg.RED.
  if (field->enum_type_ != nullptr && field->default_value_enum_ == nullptr) {
    if (field->default_value_enum_name_ != nullptr) {
      std::string name = field->enum_type_->full_name();
      std::string::size_type last_dot = name.find_last_of('.');
      name = last_dot != std::string::npos
                 ? name.substr(0, last_dot) + "." + *field->default_value_enum_name_
                 : *field->default_value_enum_name_;
      Symbol result = field->file()->pool()->FindByNameHelperLocked(name);
      if (result.type == Symbol::ENUM_VALUE) field->default_value_enum_ = result.enum_value();
    }
    // Without a recorded default, or with one that is not found, the enum's first value is the
    // default. The count is tested here, as the enum may come from a file that is still being
    // checked.
    if (field->default_value_enum_ == nullptr && field->enum_type_->value_count() > 0) {
      field->default_value_enum_ = field->enum_type_->value(0);
    }
  }
}

// Every field below a message type, so that reflection over it finds no pending type.
void DescriptorBuilder::ResolvePendingTypes(const Descriptor* type,
                                            std::set<const Descriptor*>* seen) {
  // The set ends the walk for types that contain themselves, directly or through other messages.
  if (type == nullptr || !seen->insert(type).second) return;
  for (int i = 0; i < type->field_count(); ++i) {
    ResolvePendingType(type->field(i));
    if (type->field(i)->message_type_ != nullptr) {
      ResolvePendingTypes(type->field(i)->message_type_, seen);
    }
  }
}

bool DescriptorBuilder::OptionInterpreter::InterpretOptions(OptionsToInterpret* record) {
  // Kept for AddNameError and AddValueError, and reset before returning, so that no pointer to a
  // finished record stays behind.
  options_to_interpret_ = record;
  Message* options = record->options;
  const Message* original_options = record->original_options;
  bool failed = false;
  // The field is found by name through the message's own descriptor. This lets one interpreter
  // handle the options of files, messages, fields and other elements without knowing their
  // classes.
  const FieldDescriptor* uninterpreted_options_field =
      options->GetDescriptor()->FindFieldByName("uninterpreted_option");
  DESCRIPTOR_LOG_IF(FATAL, uninterpreted_options_field == nullptr)
      << "CHECK failed: uninterpreted_options_field != NULL: No field named " << kQ
      << "uninterpreted_option" << kQ << " in the Options proto.";
  // The copy starts without uninterpreted options. The list is read from the original, and
  // AddWithoutInterpreting puts back those that cannot be resolved but are tolerated.
  options->GetReflection()->ClearField(options, uninterpreted_options_field);
  const FieldDescriptor* original_uninterpreted_options_field =
      original_options->GetDescriptor()->FindFieldByName("uninterpreted_option");
  DESCRIPTOR_LOG_IF(FATAL, original_uninterpreted_options_field == nullptr)
      << "CHECK failed: original_uninterpreted_options_field != NULL: No field named " << kQ
      << "uninterpreted_option" << kQ << " in the Options proto.";
  const int count = original_options->GetReflection()->FieldSize(
      *original_options, original_uninterpreted_options_field);
  for (int i = 0; i < count; ++i) {
    uninterpreted_option_ = static_cast<const UninterpretedOption*>(
        &original_options->GetReflection()->GetRepeatedMessage(
            *original_options, original_uninterpreted_options_field, i));
    // The first option that fails ends the work on this element, so one element reports one
    // failing option per build.
    if (!InterpretSingleOption(options)) {
      failed = true;
      break;
    }
  }
  uninterpreted_option_ = nullptr;
  options_to_interpret_ = nullptr;
  if (!failed) {
    // Known options become ordinary fields by a round trip through the wire format.
    std::string buf;
    DESCRIPTOR_LOG_IF(FATAL, !options->AppendPartialToString(&buf))
        << "CHECK failed: options->AppendPartialToString(&buf): "
        << "Protocol message could not be serialized.";
    DESCRIPTOR_LOG_IF(FATAL, !options->ParsePartialFromString(buf))
        << "CHECK failed: options->ParsePartialFromString(buf): "
        << "Protocol message serialized itself in invalid fashion.";
    // Missing required fields are only a warning. The round trip above uses the partial calls, so
    // the fields that are there can still be read.
    if (!options->IsInitialized()) {
      builder_->AddWarning(
          record->element_name, *original_options, DescriptorPool::ErrorCollector::OTHER,
          "Options could not be fully parsed using the proto descriptors compiled into this "
          "binary. Missing required fields: " +
              options->InitializationErrorString());
    }
  }
  return !failed;
}

bool DescriptorBuilder::OptionInterpreter::InterpretSingleOption(Message* options) {
  const UninterpretedOption& option = *uninterpreted_option_;
  if (option.name_size() == 0) return AddNameError("Option must have a name.");
  // This field carries the unresolved options themselves, so a schema must not set it by name.
  if (option.name(0).name_part() == "uninterpreted_option") {
    return AddNameError("Option must not use reserved name " + Quoted("uninterpreted_option") +
                        ".");
  }
  // A version of the options type built in this pool knows the pool's custom extensions.
  const Descriptor* options_descriptor = nullptr;
  Symbol symbol = builder_->FindSymbolNotEnforcingDeps(options->GetDescriptor()->full_name());
  // Falls back to the compiled-in options type when neither the pool nor its underlay has one.
  options_descriptor =
      symbol.type == Symbol::MESSAGE ? symbol.descriptor() : options->GetDescriptor();
  DESCRIPTOR_LOG_IF(FATAL, options_descriptor == nullptr) << "CHECK failed: options_descriptor: ";

  const Descriptor* descriptor = options_descriptor;
  const FieldDescriptor* field = nullptr;
  std::vector<const FieldDescriptor*> intermediate_fields;
  std::string debug_msg_name;
  // Walks the dotted name one part at a time. In (foo).bar.baz the first part is an extension,
  // while bar and baz are fields of the messages reached so far. descriptor moves along with the
  // parts, and the fields before the last one are collected in intermediate_fields.
  for (int i = 0; i < option.name_size(); ++i) {
    const std::string& name_part = option.name(i).name_part();
    if (!debug_msg_name.empty()) debug_msg_name += ".";
    field = nullptr;
    if (option.name(i).is_extension()) {
      debug_msg_name += "(" + name_part + ")";
      // An extension name follows the scoping rules, starting at the element's own position,
      // whereas a plain name has to be a field of the message reached so far.
      Symbol found = builder_->LookupSymbol(name_part, options_to_interpret_->name_scope);
      if (found.type == Symbol::FIELD) field = found.field();
    } else {
      debug_msg_name += name_part;
      field = descriptor->FindFieldByName(name_part);
    }
    if (field == nullptr) {
      // A pool that allows unknown names keeps the option as it was written and goes on without an
      // error.
      if (builder_->pool_->allow_unknown_) {
        AddWithoutInterpreting(option, options);
        return true;
      }
      // The first part of the name was captured by an inner scope. The suggested spelling gets its
      // dot inside the parenthesis: for (foo.bar) the text from the second character on is
      // foo.bar), and with the added start it reads (.foo.bar).
      if (!builder_->undefine_resolved_name_.empty()) {
        return AddNameError("Option " + Quoted(debug_msg_name) + " is resolved to " +
                            Quoted("(" + builder_->undefine_resolved_name_ + ")") +
                            ", which is not defined. The innermost scope is searched first in "
                            "name resolution. Consider using a leading '.'(i.e., " +
                            Quoted("(." + debug_msg_name.substr(1)) +
                            ") to start from the outermost scope.");
      }
      return AddNameError("Option " + Quoted(debug_msg_name) + " unknown.");
    }
    // Has to come before the type is read below. type() would run InternalTypeOnceInit, which
    // demands a finished file, while this field may belong to the file that is being built.
    builder_->ResolvePendingType(field);
    // An extension that was found by name can extend another message than the one being set, for
    // example a field option used on a message. If its extendee is a placeholder this cannot be
    // judged, and the option is kept uninterpreted.
    if (field->containing_type() != descriptor) {
      if (field->containing_type()->is_placeholder()) {
        AddWithoutInterpreting(option, options);
        return true;
      }
      return AddNameError("Option field " + Quoted(debug_msg_name) +
                          " is not a field or extension of message " + Quoted(descriptor->name()) +
                          ".");
    }
    // The parts before the last have to lead into a single message. A repeated one is refused, as
    // the path has no way to say which element is meant.
    if (i < option.name_size() - 1) {
      if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        return AddNameError("Option " + Quoted(debug_msg_name) +
                            " is an atomic type, not a message.");
      }
      if (field->is_repeated()) {
        return AddNameError("Option field " + Quoted(debug_msg_name) +
                            " is a repeated message. Repeated message options must be "
                            "initialized using an aggregate value.");
      }
      intermediate_fields.push_back(field);
      descriptor = field->message_type();
    }
  }

  // A singular option may be set once. A repeated one may be given several times, and each time
  // adds a value. The check reads the unknown fields of the copy, because that is where the
  // options interpreted before this one were stored.
  if (!field->is_repeated() &&
      !ExamineIfOptionIsSet(intermediate_fields.begin(), intermediate_fields.end(), field,
                            debug_msg_name, options->GetReflection()->GetUnknownFields(*options))) {
    return false;
  }

  // The value is built apart and merged at the end, so an option that fails leaves nothing
  // half-written in the options message.
  std::unique_ptr<UnknownFieldSet> unknown_fields(new UnknownFieldSet);
  if (!SetOptionValue(field, unknown_fields.get())) return false;

  // Wrapped once per intermediate field, innermost first.
  for (auto iter = intermediate_fields.rbegin(); iter != intermediate_fields.rend(); ++iter) {
    // For (foo).bar.baz = 1 the set holds baz at first. The loop wraps it in bar and then in foo,
    // so that it can be merged at the top level of the options.
    std::unique_ptr<UnknownFieldSet> parent(new UnknownFieldSet);
    switch ((*iter)->type()) {
      case FieldDescriptor::TYPE_MESSAGE: {
        std::string* outstr = parent->AddLengthDelimited((*iter)->number());
        io::StringOutputStream outstr_stream(outstr);
        io::CodedOutputStream out(&outstr_stream);
        internal::WireFormat::SerializeUnknownFields(*unknown_fields, &out);
        DESCRIPTOR_LOG_IF(FATAL, out.HadError())
            << "CHECK failed: !out.HadError(): "
            << "Unexpected failure while serializing option submessage " << debug_msg_name << kQ
            << ".";
        break;
      }
      case FieldDescriptor::TYPE_GROUP:
        // A group has no length prefix on the wire, so its content stays a nested set of fields
        // and is not turned into bytes.
        parent->AddGroup((*iter)->number())->MergeFrom(*unknown_fields);
        break;
      default:
        DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_MESSAGE: " << (*iter)->type();
        return false;
    }
    unknown_fields.reset(parent.release());
  }
  // Two options that set different fields of one submessage give two records with the same number.
  // The round trip at the end of InterpretOptions merges them into one message when the submessage
  // is known to the options class.
  options->GetReflection()->MutableUnknownFields(options)->MergeFrom(*unknown_fields);
  return true;
}

bool DescriptorBuilder::OptionInterpreter::ExamineIfOptionIsSet(
    std::vector<const FieldDescriptor*>::const_iterator intermediate,
    std::vector<const FieldDescriptor*>::const_iterator end, const FieldDescriptor* innermost,
    const std::string& debug_name, const UnknownFieldSet& unknown_fields) {
  // Despite the name, true means that the option is not set yet; false means that it is, with the
  // error already added. At the end of the path the option's own number is searched among the
  // fields of the innermost message.
  if (intermediate == end) {
    for (int i = 0; i < unknown_fields.field_count(); ++i) {
      if (unknown_fields.field(i).number() == innermost->number()) {
        return AddNameError("Option " + Quoted(debug_name) + " was already set.");
      }
    }
    return true;
  }
  // Each record with the number of the intermediate field is looked into, because earlier options
  // may have written into the same submessage as separate records.
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& unknown = unknown_fields.field(i);
    if (unknown.number() != (*intermediate)->number()) continue;
    switch (unknown.type()) {
      case UnknownField::TYPE_LENGTH_DELIMITED:
        if ((*intermediate)->type() == FieldDescriptor::TYPE_MESSAGE) {
          UnknownFieldSet inner;
          const std::string& bytes = unknown.length_delimited();
          // The record has to be decoded to look inside. Bytes that do not decode are passed over
          // and count as not setting the option.
          if (inner.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) &&
              !ExamineIfOptionIsSet(intermediate + 1, end, innermost, debug_name, inner)) {
            return false;
          }
        }
        break;
      case UnknownField::TYPE_GROUP:
        if ((*intermediate)->type() == FieldDescriptor::TYPE_GROUP &&
            !ExamineIfOptionIsSet(intermediate + 1, end, innermost, debug_name, unknown.group())) {
          return false;
        }
        break;
      default:
        // InterpretSingleOption writes intermediate messages as length-delimited data or as
        // groups, so another wire type under such a number cannot come from it.
        DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_MESSAGE: " << unknown.type();
        return false;
    }
  }
  return true;
}

bool DescriptorBuilder::OptionInterpreter::SetOptionValue(const FieldDescriptor* option_field,
                                                          UnknownFieldSet* unknown_fields) {
  const UninterpretedOption& option = *uninterpreted_option_;
  const std::string& full_name = option_field->full_name();
  // The schema parser leaves a value in one of several forms: positive integer, negative integer,
  // double, identifier, string or aggregate. Each case accepts the forms that fit the C++ type and
  // refuses the others. The value then goes into the unknown fields, encoded as the option's
  // declared type demands.
  switch (option_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      // The sign decides which field holds the integer, so each side needs one bound only:
      // 2147483648 is refused as a positive value, while -2147483648 is accepted as a negative
      // one.
      if (option.has_positive_int_value()) {
        if (option.positive_int_value() > static_cast<uint64_t>(INT32_MAX)) {
          return AddValueError("Value out of range for int32 option " + Quoted(full_name) + ".");
        }
        SetInt32(option_field->number(), static_cast<int32_t>(option.positive_int_value()),
                 option_field->type(), unknown_fields);
      } else if (option.has_negative_int_value()) {
        if (option.negative_int_value() < static_cast<int64_t>(INT32_MIN)) {
          return AddValueError("Value out of range for int32 option " + Quoted(full_name) + ".");
        }
        SetInt32(option_field->number(), static_cast<int32_t>(option.negative_int_value()),
                 option_field->type(), unknown_fields);
      } else {
        return AddValueError("Value must be integer for int32 option " + Quoted(full_name) + ".");
      }
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      if (option.has_positive_int_value()) {
        // The positive form is an unsigned 64-bit number and can exceed the signed range; the
        // negative form is signed already and needs no test.
        if (option.positive_int_value() > static_cast<uint64_t>(INT64_MAX)) {
          return AddValueError("Value out of range for int64 option " + Quoted(full_name) + ".");
        }
        SetInt64(option_field->number(), static_cast<int64_t>(option.positive_int_value()),
                 option_field->type(), unknown_fields);
      } else if (option.has_negative_int_value()) {
        SetInt64(option_field->number(), option.negative_int_value(), option_field->type(),
                 unknown_fields);
      } else {
        return AddValueError("Value must be integer for int64 option " + Quoted(full_name) + ".");
      }
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      // Negative numbers arrive in another field, so this test refuses them together with values
      // that are no integers.
      if (!option.has_positive_int_value()) {
        return AddValueError("Value must be non-negative integer for uint32 option " +
                             Quoted(full_name) + ".");
      }
      if (option.positive_int_value() > UINT32_MAX) {
        return AddValueError("Value out of range for uint32 option " +
                             Quoted(option_field->name()) + ".");
      }
      SetUInt32(option_field->number(), static_cast<uint32_t>(option.positive_int_value()),
                option_field->type(), unknown_fields);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      if (!option.has_positive_int_value()) {
        return AddValueError("Value must be non-negative integer for uint64 option " +
                             Quoted(full_name) + ".");
      }
      SetUInt64(option_field->number(), option.positive_int_value(), option_field->type(),
                unknown_fields);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT: {
      float value;
      // Integers are accepted as well, so an option may be written as 1 instead of 1.0.
      if (option.has_double_value()) {
        value = io::SafeDoubleToFloat(option.double_value());
      } else if (option.has_positive_int_value()) {
        // Every 64-bit integer lies within float's range; a direct conversion rounds once.
        value = static_cast<float>(option.positive_int_value());
      } else if (option.has_negative_int_value()) {
        value = static_cast<float>(option.negative_int_value());
      } else {
        return AddValueError("Value must be number for float option " + Quoted(full_name) + ".");
      }
      unknown_fields->AddFixed32(option_field->number(),
                                 internal::WireFormatLite::EncodeFloat(value));
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double value;
      if (option.has_double_value()) {
        value = option.double_value();
      } else if (option.has_positive_int_value()) {
        value = static_cast<double>(option.positive_int_value());
      } else if (option.has_negative_int_value()) {
        value = static_cast<double>(option.negative_int_value());
      } else {
        return AddValueError("Value must be number for double option " + Quoted(full_name) + ".");
      }
      unknown_fields->AddFixed64(option_field->number(),
                                 internal::WireFormatLite::EncodeDouble(value));
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      // true and false arrive as identifiers, so the quoted words and the numbers 1 and 0 are
      // refused.
      if (!option.has_identifier_value()) {
        return AddValueError("Value must be identifier for boolean option " + Quoted(full_name) +
                             ".");
      }
      uint64_t value;
      if (option.identifier_value() == "true") {
        value = 1;
      } else if (option.identifier_value() == "false") {
        value = 0;
      } else {
        return AddValueError("Value must be " + Quoted("true") + " or " + Quoted("false") +
                             " for boolean option " + Quoted(full_name) + ".");
      }
      unknown_fields->AddVarint(option_field->number(), value);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      if (!option.has_identifier_value()) {
        return AddValueError("Value must be identifier for enum-valued option " +
                             Quoted(full_name) + ".");
      }
      const EnumDescriptor* enum_type = option_field->enum_type();
      const std::string& value_name = option.identifier_value();
      const EnumValueDescriptor* enum_value = nullptr;
      // Outside the generated pool the value is searched by its full name among the builder's
      // symbols. An enum of the generated pool is asked through its own table.
      if (enum_type->file()->pool() != DescriptorPool::generated_pool()) {
        // Values are siblings of their enum: the enum's name with its last part replaced.
        std::string fully_qualified_name = enum_type->full_name();
        // For pkg.Color and the value RED, the five characters of Color are cut off, which leaves
        // pkg. with its dot, and RED is added: pkg.RED.
        fully_qualified_name.resize(fully_qualified_name.size() - enum_type->name().size());
        fully_qualified_name += value_name;
        Symbol symbol = builder_->FindSymbolNotEnforcingDeps(fully_qualified_name);
        if (symbol.type == Symbol::ENUM_VALUE) {
          // Since values are registered beside their enum, pkg.RED can belong to another enum of
          // the same scope. The owner has to be compared, or a number from the other enum would be
          // stored.
          if (symbol.enum_value()->type() != enum_type) {
            return AddValueError("Enum type " + Quoted(enum_type->full_name()) +
                                 " has no value named " + Quoted(value_name) + " for option " +
                                 Quoted(full_name) +
                                 ". This appears to be a value from a sibling type.");
          }
          enum_value = symbol.enum_value();
        }
      } else {
        enum_value = enum_type->FindValueByName(value_name);
      }
      if (enum_value == nullptr) {
        return AddValueError("Enum type " + Quoted(enum_type->full_name()) +
                             " has no value named " + Quoted(value_name) + " for option " +
                             Quoted(full_name) + ".");
      }
      // Sign-extended to 64 bits first, which is how the wire format encodes enums: -1 becomes a
      // varint of ten bytes.
      unknown_fields->AddVarint(option_field->number(),
                                static_cast<uint64_t>(static_cast<int64_t>(enum_value->number())));
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
      // Covers bytes options too, as they share the C++ type with strings.
      if (!option.has_string_value()) {
        return AddValueError("Value must be quoted string for string option " + Quoted(full_name) +
                             ".");
      }
      unknown_fields->AddLengthDelimited(option_field->number(), option.string_value());
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (!SetAggregateOption(option_field, unknown_fields)) return false;
      break;
  }
  return true;
}

const FieldDescriptor* DescriptorBuilder::OptionInterpreter::AggregateOptionFinder::FindExtension(
    Message* message, const std::string& name) const {
  // Runs under the pool's mutex, which the build holds.
  const Descriptor* type = message->GetDescriptor();
  // Extension names are resolved relative to the type of the message being parsed. A placeholder
  // would be of no use, because the parser needs a real field.
  Symbol result = builder_->LookupSymbolNoPlaceholder(name, type->full_name());
  if (result.type == Symbol::FIELD && result.field()->is_extension()) {
    builder_->ResolvePendingType(result.field());
    return result.field();
  }
  // In a message set an entry may be named by its message type. The extension is then the one
  // declared inside that type which extends the set and has the type itself as its value.
  if (result.type == Symbol::MESSAGE && type->options().message_set_wire_format()) {
    const Descriptor* found = result.descriptor();
    for (int i = 0; i < found->extension_count(); ++i) {
      const FieldDescriptor* extension = found->extension(i);
      builder_->ResolvePendingType(extension);
      if (extension->containing_type() == type &&
          extension->type() == FieldDescriptor::TYPE_MESSAGE && extension->is_optional() &&
          extension->message_type() == found) {
        return extension;
      }
    }
  }
  return nullptr;
}

bool DescriptorBuilder::OptionInterpreter::SetAggregateOption(const FieldDescriptor* option_field,
                                                              UnknownFieldSet* unknown_fields) {
  // A message option that is named as a whole needs a value in braces. Its single fields can be
  // set through a dotted path instead, which InterpretSingleOption handles.
  if (!uninterpreted_option_->has_aggregate_value()) {
    return AddValueError("Option " + Quoted(option_field->full_name()) +
                         " is a message. To set the entire message, use syntax like " +
                         Quoted(option_field->name() + " = { <proto text format> }") +
                         ". To set fields within it, use syntax like " +
                         Quoted(option_field->name() + ".foo = value") + ".");
  }
  const Descriptor* type = option_field->message_type();
  std::set<const Descriptor*> seen;
  // Has to come before the factory sees the type: a prototype is laid out by the types of the
  // fields, and asking a pending field of an unfinished file for its type ends in a fatal check.
  builder_->ResolvePendingTypes(type, &seen);
  const Message* prototype = dynamic_factory_.GetPrototype(type);
  std::unique_ptr<Message> dynamic(prototype != nullptr ? prototype->New() : nullptr);
  DESCRIPTOR_LOG_IF(FATAL, dynamic.get() == nullptr)
      << "CHECK failed: dynamic.get() != NULL: Could not create an instance of "
      << option_field->DebugString();

  AggregateErrorCollector collector;
  AggregateOptionFinder finder;
  finder.builder_ = builder_;
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&collector);
  parser.SetFinder(&finder);
  // The text goes into a dynamic message first, so unknown names and bad values inside the braces
  // are found here and reported in the text parser's words.
  if (!parser.ParseFromString(uninterpreted_option_->aggregate_value(), dynamic.get())) {
    AddValueError("Error while parsing option value for " + Quoted(option_field->name()) + ": " +
                  collector.error_);
    return false;
  }
  std::string serial;
  dynamic->SerializeToString(&serial);
  if (option_field->type() == FieldDescriptor::TYPE_MESSAGE) {
    unknown_fields->AddLengthDelimited(option_field->number(), serial);
  } else {
    // A message-typed option is either a message or a group. For a group the bytes are decoded
    // into a nested field set, since a group is not stored as a byte string.
    DESCRIPTOR_LOG_IF(FATAL, option_field->type() != FieldDescriptor::TYPE_GROUP)
        << "CHECK failed: (option_field->type()) == (FieldDescriptor::TYPE_GROUP): ";
    UnknownFieldSet* group = unknown_fields->AddGroup(option_field->number());
    group->ParseFromArray(serial.data(), static_cast<int>(serial.size()));
  }
  return true;
}

void DescriptorBuilder::OptionInterpreter::SetInt32(int number, int32_t value,
                                                    FieldDescriptor::Type type,
                                                    UnknownFieldSet* out) {
  // The declared type picks the encoding, so the later parse by the options class reads the same
  // value back. For -1: int32 is sign-extended to 64 bits and takes ten varint bytes, sfixed32
  // takes four bytes, and sint32 becomes the varint 1.
  switch (type) {
    case FieldDescriptor::TYPE_INT32:
      out->AddVarint(number, static_cast<uint64_t>(static_cast<int64_t>(value)));
      break;
    case FieldDescriptor::TYPE_SFIXED32:
      out->AddFixed32(number, static_cast<uint32_t>(value));
      break;
    case FieldDescriptor::TYPE_SINT32:
      out->AddVarint(number, internal::WireFormatLite::ZigZagEncode32(value));
      break;
    default:
      DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_INT32: " << type;
      break;
  }
}

void DescriptorBuilder::OptionInterpreter::SetInt64(int number, int64_t value,
                                                    FieldDescriptor::Type type,
                                                    UnknownFieldSet* out) {
  // The counterpart for 64 bits: a plain varint, eight fixed bytes, or zigzag, where -2 becomes 3.
  switch (type) {
    case FieldDescriptor::TYPE_INT64:
      out->AddVarint(number, static_cast<uint64_t>(value));
      break;
    case FieldDescriptor::TYPE_SFIXED64:
      out->AddFixed64(number, static_cast<uint64_t>(value));
      break;
    case FieldDescriptor::TYPE_SINT64:
      out->AddVarint(number, internal::WireFormatLite::ZigZagEncode64(value));
      break;
    default:
      DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_INT64: " << type;
      break;
  }
}

void DescriptorBuilder::OptionInterpreter::SetUInt32(int number, uint32_t value,
                                                     FieldDescriptor::Type type,
                                                     UnknownFieldSet* out) {
  // Unsigned values have no zigzag form, so two encodings remain. The fatal branch means that the
  // option's C++ type and its declared type disagree.
  switch (type) {
    case FieldDescriptor::TYPE_UINT32:
      out->AddVarint(number, value);
      break;
    case FieldDescriptor::TYPE_FIXED32:
      out->AddFixed32(number, value);
      break;
    default:
      DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_UINT32: " << type;
      break;
  }
}

void DescriptorBuilder::OptionInterpreter::SetUInt64(int number, uint64_t value,
                                                     FieldDescriptor::Type type,
                                                     UnknownFieldSet* out) {
  switch (type) {
    case FieldDescriptor::TYPE_UINT64:
      out->AddVarint(number, value);
      break;
    case FieldDescriptor::TYPE_FIXED64:
      out->AddFixed64(number, value);
      break;
    default:
      DESCRIPTOR_LOG(FATAL) << "Invalid wire type for CPPTYPE_UINT64: " << type;
      break;
  }
}

void DescriptorBuilder::OptionInterpreter::AddWithoutInterpreting(
    const UninterpretedOption& uninterpreted_option, Message* options) {
  const FieldDescriptor* field = options->GetDescriptor()->FindFieldByName("uninterpreted_option");
  DESCRIPTOR_LOG_IF(FATAL, field == nullptr) << "CHECK failed: field != NULL: ";
  // Goes into the list that InterpretOptions cleared in the copy, so a reader of the descriptor
  // can still see the option as it was written.
  options->GetReflection()->AddMessage(options, field)->CopyFrom(uninterpreted_option);
}

const FileDescriptor* DescriptorPool::BuildFile(const FileDescriptorProto& proto) {
  return BuildFileCollectingErrors(proto, nullptr);
}

const FileDescriptor* DescriptorPool::BuildFileCollectingErrors(const FileDescriptorProto& proto,
                                                                ErrorCollector* error_collector) {
  // The files of a pool with a database come from that database alone; a file added by hand could
  // contradict what the database says about the same names.
  DESCRIPTOR_CHECK(fallback_database_ == nullptr)
      << "Cannot call BuildFile on a DescriptorPool that uses a DescriptorDatabase.  You must "
         "instead find a way to get your file into the underlying database.";
  // Held for the whole build. Lookups that the build makes on this thread notice that through
  // UnlessHeldHere and do not lock a second time.
  internal::MutexLock lock(mutex_);
  tables_->known_bad_symbols_.clear();
  tables_->known_bad_files_.clear();
  return DescriptorBuilder(this, tables_.get(), error_collector).BuildFile(proto);
}

const FileDescriptor* DescriptorPool::BuildFileFromDatabase(
    const FileDescriptorProto& proto) const {
  // Runs inside a lookup, with the mutex held. A file that failed during this lookup is not tried
  // again; without that, each import of a broken file would build it and report its errors anew.
  if (tables_->known_bad_files_.count(proto.name()) != 0) return nullptr;
  const FileDescriptor* result =
      DescriptorBuilder(this, tables_.get(), default_error_collector_).BuildFile(proto);
  if (result == nullptr) tables_->known_bad_files_.insert(proto.name());
  return result;
}

FileDescriptor* DescriptorPool::NewPlaceholderFileWithMutexHeld(const std::string& name) const {
  // Stands for a file that is missing but tolerated. The storage is zeroed, so its lists are
  // empty. What the accessors follow without a null test is set by hand: the names, the pool, the
  // options, the source info and the empty tables.
  FileDescriptor* placeholder = tables_->AllocateArray<FileDescriptor>(1);
  placeholder->name_ = tables_->AllocateString(name);
  placeholder->package_ = &internal::GetEmptyString();
  placeholder->pool_ = this;
  placeholder->options_ = &FileOptions::default_instance();
  placeholder->tables_ = &FileDescriptorTables::GetEmptyInstance();
  placeholder->source_code_info_ = &SourceCodeInfo::default_instance();
  placeholder->is_placeholder_ = true;
  placeholder->syntax_ = FileDescriptor::SYNTAX_PROTO2;
  // Nothing is left to build, so code that demands a finished file has to accept it.
  placeholder->finished_building_ = true;
  return placeholder;
}

Symbol DescriptorPool::NewPlaceholderWithMutexHeld(const std::string& name,
                                                   int placeholder_type) const {
  if (!ValidQualifiedName(name) &&
      !(name.size() > 1 && name[0] == '.' && ValidQualifiedName(name.substr(1)))) {
    return Symbol();
  }
  // A leading dot marks a fully qualified name and is not stored. Whether it was there is kept in
  // is_unqualified_placeholder_, so CopyTo can write the name back in the same form.
  const bool qualified = name[0] == '.';
  const std::string* full_name = tables_->AllocateString(qualified ? name.substr(1) : name);
  const std::string* package;
  const std::string* short_name;
  // For .pkg.Foo the full name is pkg.Foo, the package is pkg, the short name is Foo, and the file
  // gets the name pkg.Foo.placeholder.proto.
  std::string::size_type dot = full_name->find_last_of('.');
  if (dot != std::string::npos) {
    package = tables_->AllocateString(full_name->substr(0, dot));
    short_name = tables_->AllocateString(full_name->substr(dot + 1));
  } else {
    package = &internal::GetEmptyString();
    short_name = full_name;
  }
  FileDescriptor* file = NewPlaceholderFileWithMutexHeld(*full_name + ".placeholder.proto");
  file->package_ = package;
  // 1 is the builder's PLACEHOLDER_ENUM, and the 2 further down is its
  // PLACEHOLDER_EXTENDABLE_MESSAGE. Other values give a message without extension ranges.
  if (placeholder_type == 1) {
    file->enum_type_count_ = 1;
    file->enum_types_ = tables_->AllocateArray<EnumDescriptor>(1);
    EnumDescriptor* placeholder_enum = &file->enum_types_[0];
    placeholder_enum->full_name_ = full_name;
    placeholder_enum->name_ = short_name;
    placeholder_enum->file_ = file;
    placeholder_enum->options_ = &EnumOptions::default_instance();
    placeholder_enum->is_placeholder_ = true;
    placeholder_enum->is_unqualified_placeholder_ = !qualified;
    // One value with the number 0 is invented, because an enum's first value serves as a default
    // elsewhere, and a real enum has at least one.
    placeholder_enum->value_count_ = 1;
    placeholder_enum->values_ = tables_->AllocateArray<EnumValueDescriptor>(1);
    EnumValueDescriptor* value = &placeholder_enum->values_[0];
    value->name_ = tables_->AllocateString("PLACEHOLDER_VALUE");
    value->full_name_ =
        package->empty() ? value->name_ : tables_->AllocateString(*package + ".PLACEHOLDER_VALUE");
    value->number_ = 0;
    value->type_ = placeholder_enum;
    value->options_ = &EnumValueOptions::default_instance();
    return Symbol(Symbol::ENUM, placeholder_enum);
  }
  file->message_type_count_ = 1;
  file->message_types_ = tables_->AllocateArray<Descriptor>(1);
  Descriptor* placeholder_message = &file->message_types_[0];
  placeholder_message->full_name_ = full_name;
  placeholder_message->name_ = short_name;
  placeholder_message->file_ = file;
  placeholder_message->options_ = &MessageOptions::default_instance();
  placeholder_message->is_placeholder_ = true;
  placeholder_message->is_unqualified_placeholder_ = !qualified;
  if (placeholder_type == 2) {
    placeholder_message->extension_range_count_ = 1;
    placeholder_message->extension_ranges_ = tables_->AllocateArray<Descriptor::ExtensionRange>(1);
    // The end is exclusive, so the range covers the numbers from 1 to kMaxNumber. An extension of
    // the placeholder then passes the test of its number in CrossLinkField.
    placeholder_message->extension_ranges_->start = 1;
    placeholder_message->extension_ranges_->end = FieldDescriptor::kMaxNumber + 1;
    placeholder_message->extension_ranges_->options_ = &ExtensionRangeOptions::default_instance();
  }
  return Symbol(Symbol::MESSAGE, placeholder_message);
}

// Reporting.

void DescriptorBuilder::AddError(const std::string& element_name, const Message& descriptor,
                                 ErrorLocation location, const std::string& error) {
  if (error_collector_ == nullptr) {
    // The heading is written for the first error of the file alone. had_errors_ still tells the
    // first from the later ones here, so it may be set only after this test.
    if (!had_errors_) {
      DESCRIPTOR_LOG(ERROR) << "Invalid proto descriptor for file " << kQ << filename_ << kQ << ":";
    }
    DESCRIPTOR_LOG(ERROR) << "  " << element_name << ": " << error;
  } else {
    error_collector_->AddError(filename_, element_name, &descriptor, location, error);
  }
  // The build goes on from here and can find more errors, but its result will be null.
  had_errors_ = true;
}

void DescriptorBuilder::AddWarning(const std::string& element_name, const Message& descriptor,
                                   ErrorLocation location, const std::string& error) {
  // A warning leaves had_errors_ alone, so the file is still accepted.
  if (error_collector_ == nullptr) {
    DESCRIPTOR_LOG(WARNING) << filename_ << " " << element_name << ": " << error;
  } else {
    error_collector_->AddWarning(filename_, element_name, &descriptor, location, error);
  }
}

void DescriptorBuilder::AddNotDefinedError(const std::string& element_name,
                                           const Message& descriptor, ErrorLocation location,
                                           const std::string& undefined_symbol) {
  // The hints of the last lookup decide the wording: the symbol is unknown, it exists in a file
  // that is not imported, or an inner scope captured the first part of the name. The last two can
  // apply together and then give two errors.
  if (possible_undeclared_dependency_ == nullptr && undefine_resolved_name_.empty()) {
    AddError(element_name, descriptor, location,
             std::string(1, kQ) + undefined_symbol + kQ + " is not defined.");
    return;
  }
  if (possible_undeclared_dependency_ != nullptr) {
    AddError(element_name, descriptor, location,
             std::string(1, kQ) + possible_undeclared_dependency_name_ + kQ +
                 " seems to be defined in " + kQ + possible_undeclared_dependency_->name() + kQ +
                 ", which is not imported by " + kQ + filename_ + kQ +
                 ".  To use it here, please add the necessary import.");
  }
  if (!undefine_resolved_name_.empty()) {
    AddError(element_name, descriptor, location,
             std::string(1, kQ) + undefined_symbol + kQ + " is resolved to " + kQ +
                 undefine_resolved_name_ + kQ +
                 ", which is not defined. The innermost scope is searched first in name "
                 "resolution. Consider using a leading '.'(i.e., " +
                 kQ + "." + undefined_symbol + kQ + ") to start from the outermost scope.");
  }
}

void DescriptorBuilder::AddRecursiveImportError(const FileDescriptorProto& proto, int from_here) {
  std::string error_message("File recursively imports itself: ");
  // from_here is the position of the repeated file among the pending ones, so files that merely
  // lead to the cycle are left out: with main, a and b pending and a imported again, the text
  // reads a -> b -> a.
  for (size_t i = static_cast<size_t>(from_here); i < tables_->pending_files_.size(); ++i) {
    error_message.append(tables_->pending_files_[i]);
    error_message.append(" -> ");
  }
  error_message.append(proto.name());
  AddError(proto.name(), proto, DescriptorPool::ErrorCollector::OTHER, error_message);
}

void DescriptorBuilder::AddTwiceListedError(const FileDescriptorProto& proto, int index) {
  AddError(proto.dependency(index), proto, DescriptorPool::ErrorCollector::OTHER,
           "Import " + std::string(1, kQ) + proto.dependency(index) + kQ + " was listed twice.");
}

void DescriptorBuilder::AddImportError(const FileDescriptorProto& proto, int index) {
  std::string message;
  // With a database the pool tried to build the import itself, so the file is missing or had
  // errors of its own. Without one, the caller has to build imports before the files that use
  // them.
  if (pool_->fallback_database_ == nullptr) {
    message =
        "Import " + std::string(1, kQ) + proto.dependency(index) + kQ + " has not been loaded.";
  } else {
    message = "Import " + std::string(1, kQ) + proto.dependency(index) + kQ +
              " was not found or had errors.";
  }
  AddError(proto.dependency(index), proto, DescriptorPool::ErrorCollector::OTHER, message);
}

// Name resolution.

Symbol DescriptorBuilder::FindSymbolNotEnforcingDeps(const std::string& name, bool build_it) {
  // Finds a symbol wherever it is defined, imported or not. With build_it false the pool's own
  // database is left out, so that a lazily building pool does not build further files for the sake
  // of a mere reference.
  Symbol result = tables_->FindSymbol(name);
  if (result.IsNull() && pool_->underlay_ != nullptr) {
    // The underlay may build from its own database; that takes its own lock.
    result = pool_->underlay_->FindByNameHelper(name);
  }
  if (result.IsNull() && build_it && pool_->TryFindSymbolInFallbackDatabase(name)) {
    result = tables_->FindSymbol(name);
  }
  return result;
}

bool DescriptorBuilder::IsInPackage(const FileDescriptor* file, const std::string& package_name) {
  // After the prefix there must be a dot or the end of the name: foo.bar lies in the package foo,
  // foobar does not.
  return file->package().compare(0, package_name.size(), package_name) == 0 &&
         (file->package().size() == package_name.size() ||
          file->package()[package_name.size()] == '.');
}

Symbol DescriptorBuilder::FindSymbol(const std::string& name, bool build_it) {
  Symbol result = FindSymbolNotEnforcingDeps(name, build_it);
  if (result.IsNull()) return result;
  // Without enforcement a symbol is accepted from whatever file defines it, and no import is
  // marked as used.
  if (!pool_->enforce_dependencies_) return result;
  const FileDescriptor* file = result.GetFile();
  // The symbol belongs to this file or to a visible one. An import counts as used as soon as a
  // symbol from it was found.
  if (file == file_ || dependencies_.count(file) != 0) {
    unused_dependency_.erase(file);
    return result;
  }
  // A package symbol records only the first file that declared it, and that file need not be among
  // the imports. The package is visible if this file or one of its dependencies lies in it.
  if (result.type == Symbol::PACKAGE) {
    if (IsInPackage(file_, name)) return result;
    for (const FileDescriptor* dependency : dependencies_) {
      if (dependency != nullptr && IsInPackage(dependency, name)) return result;
    }
  }
  // The symbol exists but is not visible. The caller gets the null symbol, and the place is kept
  // so that the error can name the import that is needed.
  possible_undeclared_dependency_ = file;
  possible_undeclared_dependency_name_ = name;
  return Symbol();
}

Symbol DescriptorBuilder::LookupSymbolNoPlaceholder(const std::string& name,
                                                    const std::string& relative_to,
                                                    ResolveMode resolve_mode, bool build_it) {
  // Hints from an earlier lookup would explain the wrong name.
  possible_undeclared_dependency_ = nullptr;
  undefine_resolved_name_.clear();
  // A leading dot makes the name absolute, so no scopes are tried.
  if (!name.empty() && name[0] == '.') return FindSymbol(name.substr(1), build_it);

  std::string::size_type name_dot_pos = name.find_first_of('.');
  std::string first_part_of_name;
  if (name_dot_pos == std::string::npos) {
    first_part_of_name = name;
  } else {
    first_part_of_name = name.substr(0, name_dot_pos);
  }
  std::string scope_to_try(relative_to);
  // Tries scopes from the inside out, as C++ does. For Foo.Bar relative to pkg.Msg.field the first
  // part is searched as pkg.Msg.Foo and then as pkg.Foo; with no scope left, Foo.Bar is searched
  // as it stands. The last part of relative_to is dropped before the first try, so callers pass
  // the name of an element and not that of its scope.
  for (;;) {
    std::string::size_type dot_pos = scope_to_try.find_last_of('.');
    if (dot_pos == std::string::npos) return FindSymbol(name, build_it);
    scope_to_try.erase(dot_pos);
    std::string::size_type old_size = scope_to_try.size();
    scope_to_try.append(1, '.');
    scope_to_try.append(first_part_of_name);
    Symbol result = FindSymbol(scope_to_try, build_it);
    if (!result.IsNull()) {
      if (first_part_of_name.size() < name.size()) {
        // A compound name: its first part must be an aggregate holding the rest.
        if (result.IsAggregate()) {
          // Foo was found as a scope, so .Bar is appended, and the answer is final even if it is
          // null: outer scopes are not tried any more, as in C++. A first part that cannot hold
          // names does not end the search.
          scope_to_try.append(name, first_part_of_name.size(),
                              name.size() - first_part_of_name.size());
          result = FindSymbol(scope_to_try, build_it);
          if (result.IsNull()) undefine_resolved_name_ = scope_to_try;
          return result;
        }
      } else if (resolve_mode != LOOKUP_TYPES || result.IsType()) {
        return result;
      }
    }
    // Cuts the appended part off again, so the next turn starts from the bare scope.
    scope_to_try.erase(old_size);
  }
}

Symbol DescriptorBuilder::LookupSymbol(const std::string& name, const std::string& relative_to,
                                       PlaceholderType placeholder_type, ResolveMode resolve_mode,
                                       bool build_it) {
  Symbol result = LookupSymbolNoPlaceholder(name, relative_to, resolve_mode, build_it);
  // In a pool that allows unknown names a placeholder takes the place of a missing symbol. The
  // caller chooses its kind by what it expects there. A name that is not well formed still gives
  // the null symbol.
  if (result.IsNull() && pool_->allow_unknown_) {
    result = pool_->NewPlaceholderWithMutexHeld(name, placeholder_type);
  }
  return result;
}

void DescriptorBuilder::ValidateSymbolName(const std::string& name, const std::string& full_name,
                                           const Message& proto) {
  if (name.empty()) {
    AddError(full_name, proto, DescriptorPool::ErrorCollector::NAME, "Missing name.");
    return;
  }
  for (char c : name) {
    // A dot is refused too: the name is a single part, and a dot would make the full name look
    // like a deeper scope.
    if ((c < 'a' || c > 'z') && (c < 'A' || c > 'Z') && (c < '0' || c > '9') && c != '_') {
      AddError(full_name, proto, DescriptorPool::ErrorCollector::NAME,
               std::string(1, kQ) + name + kQ + " is not a valid identifier.");
    }
  }
}

bool DescriptorBuilder::AddSymbol(const std::string& full_name, const void* parent,
                                  const std::string& name, const Message& proto, Symbol symbol) {
  // Top-level symbols are filed under the file, which is where the lookups of FileDescriptor
  // search for them.
  if (parent == nullptr) parent = file_;
  if (tables_->AddSymbol(full_name, symbol)) {
    // The table of the pool and that of the file are written together. A full name that is new to
    // the pool should also be new below its parent, so a clash here is logged as a broken
    // invariant and not reported as a schema error.
    if (!file_tables_->AddAliasUnderParent(parent, name, symbol)) {
      if (!had_errors_) {
        DESCRIPTOR_LOG(ERROR) << kQ << full_name << kQ
                              << " not previously defined in symbols_by_name_, but was defined in "
                                 "symbols_by_parent_; this shouldn't be possible.";
      }
      return false;
    }
    return true;
  }
  // The full name is taken. The text depends on the owner: within the same file the enclosing
  // scope is named, for another file the name of that file is given.
  const FileDescriptor* other_file = tables_->FindSymbol(full_name).GetFile();
  if (other_file == file_) {
    std::string::size_type dot_pos = full_name.find_last_of('.');
    if (dot_pos == std::string::npos) {
      AddError(full_name, proto, DescriptorPool::ErrorCollector::NAME,
               std::string(1, kQ) + full_name + kQ + " is already defined.");
    } else {
      AddError(full_name, proto, DescriptorPool::ErrorCollector::NAME,
               std::string(1, kQ) + full_name.substr(dot_pos + 1) + kQ + " is already defined in " +
                   kQ + full_name.substr(0, dot_pos) + kQ + ".");
    }
  } else {
    AddError(full_name, proto, DescriptorPool::ErrorCollector::NAME,
             std::string(1, kQ) + full_name + kQ + " is already defined in file " + kQ +
                 (other_file == nullptr ? std::string("null") : other_file->name()) + kQ + ".");
  }
  return false;
}

void DescriptorBuilder::AddPackage(const std::string& name, const Message& proto,
                                   const FileDescriptor* file) {
  // Packages are shared between files, so an existing package is fine and ends the recursion. For
  // a new a.b.c the entries a.b.c, a.b and a are added, each pointing to this file.
  if (tables_->AddSymbol(name, Symbol(Symbol::PACKAGE, file))) {
    std::string::size_type dot_pos = name.find_last_of('.');
    if (dot_pos == std::string::npos) {
      ValidateSymbolName(name, name, proto);
    } else {
      // The string must outlive the table entry: packages are keyed by pool strings.
      AddPackage(*tables_->AllocateString(name.substr(0, dot_pos)), proto, file);
      // Only the last part is checked here; the recursion has dealt with the parts before it.
      ValidateSymbolName(name.substr(dot_pos + 1), name, proto);
    }
  } else {
    Symbol existing_symbol = tables_->FindSymbol(name);
    // A message or another symbol already has the name, and a name cannot be both that and a
    // package.
    if (existing_symbol.type != Symbol::PACKAGE) {
      const FileDescriptor* other = existing_symbol.GetFile();
      AddError(name, proto, DescriptorPool::ErrorCollector::NAME,
               std::string(1, kQ) + name + kQ +
                   " is already defined (as something other than a package) in file " + kQ +
                   (other == nullptr ? std::string("null") : other->name()) + kQ + ".");
    }
  }
}

void DescriptorBuilder::RecordPublicDependencies(const FileDescriptor* file) {
  // insert() fails for a file that was seen before, which ends the recursion where imports meet
  // again. Null stands for an import that could not be found.
  if (file == nullptr || !dependencies_.insert(file).second) return;
  for (int i = 0; file != nullptr && i < file->public_dependency_count(); ++i) {
    // Public imports pass on their symbols: if a imports b and b publicly imports c, then a may
    // use names from c.
    RecordPublicDependencies(file->public_dependency(i));
  }
}

const std::string* DescriptorBuilder::AllocateNameString(const std::string& scope,
                                                         const std::string& proto_name) {
  // The scope is empty for a top-level element of a file without a package; the name must then get
  // no leading dot.
  if (scope.empty()) return tables_->AllocateString(proto_name);
  return tables_->AllocateString(scope + "." + proto_name);
}

template <typename OptionsT, typename DescriptorT>
void DescriptorBuilder::AllocateOptions(const OptionsT& orig_options, DescriptorT* descriptor,
                                        const std::string& name_scope,
                                        const std::string& element_name) {
  OptionsT* options = tables_->AllocateMessage<OptionsT>();
  // By bytes, not by field copy: custom options the schema's own type lacks are kept.
  options->ParsePartialFromString(orig_options.SerializePartialAsString());
  descriptor->options_ = options;
  // Interpretation waits until cross-linking is done, because a custom option may be declared
  // further down in the same file. The address of orig_options is stored, so the proto must not
  // change or go away until then.
  if (options->uninterpreted_option_size() > 0) {
    options_to_interpret_.push_back(
        OptionsToInterpret{name_scope, element_name, &orig_options, options});
  }
}

// Building.

namespace {

// Whether the built file, copied back, is the proto it came from.
bool ExistingFileMatchesProto(const FileDescriptor* existing_file,
                              const FileDescriptorProto& proto) {
  FileDescriptorProto existing_proto;
  existing_file->CopyTo(&existing_proto);
  // CopyTo writes the syntax for proto3 only, so an explicit proto2 has to be added to the copy,
  // or two equal files would differ.
  if (existing_file->syntax() == FileDescriptor::SYNTAX_PROTO2 && proto.has_syntax()) {
    existing_proto.set_syntax(FileDescriptor::SyntaxName(existing_file->syntax()));
  }
  // Comparing the encoded bytes covers the whole message without listing its fields.
  return existing_proto.SerializeAsString() == proto.SerializeAsString();
}

}  // namespace

const FileDescriptor* DescriptorBuilder::BuildFile(const FileDescriptorProto& proto) {
  filename_ = proto.name();

  // Building the same file again returns the first result. A different file with the same name
  // goes on and fails in BuildFileImpl, where its name cannot be added.
  const FileDescriptor* existing_file = tables_->FindFile(filename_);
  if (existing_file != nullptr && ExistingFileMatchesProto(existing_file, proto)) {
    return existing_file;
  }

  // A file is pending while its imports are being built. Meeting it again on the way down means
  // that it imports itself through others, and going on would recurse without end.
  for (size_t i = 0; i < tables_->pending_files_.size(); ++i) {
    if (tables_->pending_files_[i] == proto.name()) {
      AddRecursiveImportError(proto, static_cast<int>(i));
      return nullptr;
    }
  }

  // Imports are built before the checkpoint of this file is set, so its own rollback does not
  // remove them. A failure is not reported at this point; BuildFileImpl will find the import
  // missing and add the error. A lazily building pool leaves this step out.
  if (!pool_->lazily_build_dependencies_ && pool_->fallback_database_ != nullptr) {
    tables_->pending_files_.push_back(proto.name());
    for (int i = 0; i < proto.dependency_size(); ++i) {
      if (tables_->FindFile(proto.dependency(i)) == nullptr &&
          (pool_->underlay_ == nullptr ||
           pool_->underlay_->FindFileByName(proto.dependency(i)) == nullptr)) {
        pool_->TryFindFileInFallbackDatabase(proto.dependency(i));
      }
    }
    tables_->pending_files_.pop_back();
  }

  // From here on, what the build adds to the tables can be undone.
  tables_->AddCheckpoint();
  const FileDescriptor* result = BuildFileImpl(proto);
  // The helper map is needed during the build alone. This has to precede the rollback, which
  // deletes the tables that file_tables_ points to.
  if (file_tables_ != nullptr) file_tables_->FinalizeTables();
  if (result != nullptr) {
    tables_->ClearLastCheckpoint();
    // The lazy steps for types and imports check this flag, because until now the symbols of the
    // file could still have been withdrawn.
    file_->finished_building_ = true;
  } else {
    tables_->RollbackToLastCheckpoint();
  }
  return result;
}

// The phases depend on one another: imports come first, as lookups check them; then the
// descriptors and their symbols; then cross-linking, which needs the symbols; then options, which
// need linked extensions; then validation, which needs the options. Many errors are recorded
// without ending the phase, so that one run can report several.
const FileDescriptor* DescriptorBuilder::BuildFileImpl(const FileDescriptorProto& proto) {
  FileDescriptor* result = tables_->AllocateArray<FileDescriptor>(1);
  file_ = result;
  result->is_placeholder_ = false;
  result->finished_building_ = false;
  if (proto.has_source_code_info()) {
    SourceCodeInfo* info = tables_->AllocateMessage<SourceCodeInfo>();
    info->CopyFrom(proto.source_code_info());
    result->source_code_info_ = info;
  } else {
    result->source_code_info_ = &SourceCodeInfo::default_instance();
  }
  file_tables_ = tables_->AllocateFileTables();
  result->tables_ = file_tables_;

  // An error but not an end: the rest is still built, so that further errors show up.
  if (!proto.has_name()) {
    AddError("", proto, DescriptorPool::ErrorCollector::OTHER,
             "Missing field: FileDescriptorProto.name.");
  }

  if (proto.syntax().empty() || proto.syntax() == "proto2") {
    result->syntax_ = FileDescriptor::SYNTAX_PROTO2;
  } else if (proto.syntax() == "proto3") {
    result->syntax_ = FileDescriptor::SYNTAX_PROTO3;
  } else {
    result->syntax_ = FileDescriptor::SYNTAX_UNKNOWN;
    AddError(proto.name(), proto, DescriptorPool::ErrorCollector::OTHER,
             "Unrecognized syntax: " + proto.syntax());
  }

  result->name_ = tables_->AllocateString(proto.name());
  result->package_ =
      proto.has_package() ? tables_->AllocateString(proto.package()) : &internal::GetEmptyString();
  result->pool_ = pool_;

  // BuildFile has already returned an identical file, so the name belongs to one with other
  // contents. Going on would only repeat the clash for each symbol, so the build ends here.
  if (!tables_->AddFile(result)) {
    AddError(proto.name(), proto, DescriptorPool::ErrorCollector::OTHER,
             "A file with this name is already in the pool.");
    return nullptr;
  }
  if (!result->package().empty()) AddPackage(result->package(), proto, result);

  // Imports.
  result->dependency_count_ = proto.dependency_size();
  result->dependencies_ = tables_->AllocateArray<const FileDescriptor*>(proto.dependency_size());
  // A lazily building file stores the names of imports that are not built yet, and a once flag
  // under which dependency() looks them up.
  if (pool_->lazily_build_dependencies_) {
    result->dependencies_once_ = tables_->AllocateOnceDynamic();
    result->dependencies_names_ =
        tables_->AllocateArray<const std::string*>(proto.dependency_size());
  } else {
    result->dependencies_once_ = nullptr;
    result->dependencies_names_ = nullptr;
  }
  unused_dependency_.clear();
  // Holds positions in the dependency list and not names, so it is compared with the loop index
  // below.
  std::set<int> weak_deps;
  for (int i = 0; i < proto.weak_dependency_size(); ++i) weak_deps.insert(proto.weak_dependency(i));
  std::set<std::string> seen_dependencies;
  for (int i = 0; i < proto.dependency_size(); ++i) {
    // Reported, but the loop continues with the entry, so the positions used by the public and
    // weak lists keep their meaning.
    if (!seen_dependencies.insert(proto.dependency(i)).second) AddTwiceListedError(proto, i);
    const FileDescriptor* dependency = tables_->FindFile(proto.dependency(i));
    if (dependency == nullptr && pool_->underlay_ != nullptr) {
      dependency = pool_->underlay_->FindFileByName(proto.dependency(i));
    }
    if (dependency == result) return nullptr;  // a self-import: nothing sensible to report
    if (dependency == nullptr) {
      if (!pool_->lazily_build_dependencies_) {
        // A missing weak import is replaced by an empty placeholder file, unless the pool enforces
        // weak imports; a pool that allows unknown names does the same for the others.
        if (pool_->allow_unknown_ || (!pool_->enforce_weak_ && weak_deps.count(i) != 0)) {
          dependency = pool_->NewPlaceholderFileWithMutexHeld(proto.dependency(i));
        } else {
          AddImportError(proto, i);
        }
      }
    } else if (pool_->enforce_dependencies_ &&
               pool_->unused_import_track_files_.count(proto.name()) != 0 &&
               dependency->public_dependency_count() == 0) {
      // Watched only if the file was named in AddUnusedImportTrackFile. An import with public
      // imports of its own is left out, since a symbol that is used through it would be booked on
      // the other file and the import would look idle.
      unused_dependency_.insert(dependency);
    }
    // Null after an import error, and also in a lazily building pool, where the name is then
    // stored beside it.
    result->dependencies_[i] = dependency;
    if (pool_->lazily_build_dependencies_ && dependency == nullptr) {
      result->dependencies_names_[i] = tables_->AllocateString(proto.dependency(i));
    }
  }

  // Public imports.
  int public_dependency_count = 0;
  result->public_dependencies_ = tables_->AllocateArray<int>(proto.public_dependency_size());
  for (int i = 0; i < proto.public_dependency_size(); ++i) {
    const int index = proto.public_dependency(i);
    // A bad index is reported and skipped, so the stored list holds valid positions only, and its
    // count can be smaller than that in the proto.
    if (index >= 0 && index < proto.dependency_size()) {
      result->public_dependencies_[public_dependency_count++] = index;
      // A public import serves the files that import this one, so it is not reported as unused. In
      // a lazily building pool dependency() must not be called here, because it would run the lazy
      // step, which demands a finished file.
      if (!pool_->lazily_build_dependencies_) unused_dependency_.erase(result->dependency(index));
    } else {
      AddError(proto.name(), proto, DescriptorPool::ErrorCollector::OTHER,
               "Invalid public dependency index.");
    }
  }
  result->public_dependency_count_ = public_dependency_count;

  if (!pool_->lazily_build_dependencies_) {
    // FindSymbol consults this set, so it has to be complete before the children are linked. Both
    // direct imports and the public imports behind them are entered.
    dependencies_.clear();
    for (int i = 0; i < result->dependency_count(); ++i) {
      RecordPublicDependencies(result->dependency(i));
    }
  }

  // Weak imports.
  int weak_dependency_count = 0;
  result->weak_dependencies_ = tables_->AllocateArray<int>(proto.weak_dependency_size());
  for (int i = 0; i < proto.weak_dependency_size(); ++i) {
    const int index = proto.weak_dependency(i);
    if (index >= 0 && index < proto.dependency_size()) {
      result->weak_dependencies_[weak_dependency_count++] = index;
    } else {
      AddError(proto.name(), proto, DescriptorPool::ErrorCollector::OTHER,
               "Invalid weak dependency index.");
    }
  }
  result->weak_dependency_count_ = weak_dependency_count;

  // Children, in declaration order.
  result->message_types_ = BuildArray<Descriptor>(
      proto.message_type(), &result->message_type_count_,
      [&](const auto& p, Descriptor* out) { BuildMessage(p, nullptr, out); });
  result->enum_types_ = BuildArray<EnumDescriptor>(
      proto.enum_type(), &result->enum_type_count_,
      [&](const auto& p, EnumDescriptor* out) { BuildEnum(p, nullptr, out); });
  result->services_ = BuildArray<ServiceDescriptor>(
      proto.service(), &result->service_count_,
      [&](const auto& p, ServiceDescriptor* out) { BuildService(p, out); });
  result->extensions_ = BuildArray<FieldDescriptor>(
      proto.extension(), &result->extension_count_,
      [&](const auto& p, FieldDescriptor* out) { BuildFieldOrExtension(p, nullptr, out, true); });

  if (proto.has_options()) {
    // Names in file options are looked up from the package. The scope search drops the last part
    // of its starting point first, so .dummy is appended: for pkg.dummy the search starts at pkg.
    AllocateOptions(proto.options(), result, result->package() + ".dummy", result->name());
  } else {
    // Null marks an element without options until CrossLinkFile puts the default instance there.
    result->options_ = nullptr;
  }

  CrossLinkFile(result, proto);

  // Resolving an option follows extensions to their extendees and types, which are in place only
  // if linking went well.
  if (!had_errors_) {
    OptionInterpreter interpreter(this);
    for (OptionsToInterpret& record : options_to_interpret_) interpreter.InterpretOptions(&record);
  }
  // The records point into proto, which the builder does not own.
  options_to_interpret_.clear();

  // Validation reads interpreted options and resolved types, so it needs a file without errors. It
  // is left out for lazily building pools, where reading a pending type would demand a finished
  // file.
  if (!had_errors_ && !pool_->lazily_build_dependencies_) ValidateFileOptions(result, proto);

  // A map field expands to a nested message with a derived name. A clash with that name shows up
  // as a duplicate of something that is not written in the schema, so a failed build gets an
  // additional explanation here.
  if (had_errors_) {
    for (int i = 0; i < proto.message_type_size(); ++i) {
      DetectMapConflicts(result->message_type(i), proto.message_type(i));
    }
  }

  if (!unused_dependency_.empty() && !pool_->lazily_build_dependencies_) {
    LogUnusedDependency(proto, result);
  }

  return had_errors_ ? nullptr : result;
}

void DescriptorBuilder::BuildMessage(const DescriptorProto& proto, const Descriptor* parent,
                                     Descriptor* result) {
  // The names of nested types start with the parent's full name, those of top-level types with the
  // package.
  const std::string& scope = parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = AllocateNameString(scope, proto.name());
  ValidateSymbolName(proto.name(), *full_name, proto);

  result->name_ = tables_->AllocateString(proto.name());
  // Set before the children are built, because they use it as their scope.
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  result->is_placeholder_ = false;
  result->is_unqualified_placeholder_ = false;

  // Oneofs come before the fields, because a field checks its oneof_index against their count and
  // stores a pointer to the oneof.
  result->oneof_decls_ = BuildArray<OneofDescriptor>(
      proto.oneof_decl(), &result->oneof_decl_count_,
      [&](const auto& p, OneofDescriptor* out) { BuildOneof(p, result, out); });
  result->fields_ = BuildArray<FieldDescriptor>(
      proto.field(), &result->field_count_,
      [&](const auto& p, FieldDescriptor* out) { BuildFieldOrExtension(p, result, out, false); });
  result->nested_types_ =
      BuildArray<Descriptor>(proto.nested_type(), &result->nested_type_count_,
                             [&](const auto& p, Descriptor* out) { BuildMessage(p, result, out); });
  result->enum_types_ = BuildArray<EnumDescriptor>(
      proto.enum_type(), &result->enum_type_count_,
      [&](const auto& p, EnumDescriptor* out) { BuildEnum(p, result, out); });
  result->extension_range_count_ = proto.extension_range_size();
  result->extension_ranges_ =
      tables_->AllocateArray<Descriptor::ExtensionRange>(proto.extension_range_size());
  for (int i = 0; i < proto.extension_range_size(); ++i) {
    BuildExtensionRange(proto.extension_range(i), result, &result->extension_ranges_[i]);
  }
  result->extensions_ = BuildArray<FieldDescriptor>(
      proto.extension(), &result->extension_count_,
      [&](const auto& p, FieldDescriptor* out) { BuildFieldOrExtension(p, result, out, true); });
  result->reserved_range_count_ = proto.reserved_range_size();
  result->reserved_ranges_ =
      tables_->AllocateArray<Descriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    BuildReservedRange(proto.reserved_range(i), result, &result->reserved_ranges_[i]);
  }
  result->reserved_name_count_ = proto.reserved_name_size();
  result->reserved_names_ = tables_->AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    result->reserved_names_[i] = tables_->AllocateString(proto.reserved_name(i));
  }

  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }

  AddSymbol(result->full_name(), parent, result->name(), proto, Symbol(Symbol::MESSAGE, result));
  CheckMessageRanges(proto, result);
}

void DescriptorBuilder::CheckMessageRanges(const DescriptorProto& proto, const Descriptor* result) {
  using EC = DescriptorPool::ErrorCollector;
  for (int i = 0; i < result->reserved_range_count(); ++i) {
    const Descriptor::ReservedRange* range1 = result->reserved_range(i);
    for (int j = i + 1; j < result->reserved_range_count(); ++j) {
      const Descriptor::ReservedRange* range2 = result->reserved_range(j);
      // Ranges include the start and exclude the end: 1 to 4 is held as 1 and 5 and does not touch
      // a range that starts at 5. The error text prints the end minus one, which is the last
      // number inside the range.
      if (range1->end > range2->start && range2->end > range1->start) {
        AddError(result->full_name(), proto.reserved_range(i), EC::NUMBER,
                 Substitute("Reserved range $0 to $1 overlaps with already-defined range $2 to $3.",
                            range2->start, range2->end - 1, range1->start, range1->end - 1));
      }
    }
  }
  // Filled completely before the loop over the fields, which tests each field's name against it.
  std::set<std::string> reserved_name_set;
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    const std::string& name = proto.reserved_name(i);
    if (!reserved_name_set.insert(name).second) {
      AddError(name, proto, EC::NAME,
               Substitute("Field name \"$0\" is reserved multiple times.", name));
    }
  }
  for (int i = 0; i < result->field_count(); ++i) {
    const FieldDescriptor* field = result->field(i);
    // A field's number may lie neither in an extension range nor in a reserved one. Both kinds of
    // range exclude their end, so a field numbered 5 is allowed next to a range that is held as 1
    // and 5.
    for (int j = 0; j < result->extension_range_count(); ++j) {
      const Descriptor::ExtensionRange* range = result->extension_range(j);
      if (range->start <= field->number() && field->number() < range->end) {
        AddError(field->full_name(), proto.extension_range(j), EC::NUMBER,
                 Substitute("Extension range $0 to $1 includes field \"$2\" ($3).", range->start,
                            range->end - 1, field->name(), field->number()));
      }
    }
    for (int j = 0; j < result->reserved_range_count(); ++j) {
      const Descriptor::ReservedRange* range = result->reserved_range(j);
      if (range->start <= field->number() && field->number() < range->end) {
        AddError(
            field->full_name(), proto.reserved_range(j), EC::NUMBER,
            Substitute("Field \"$0\" uses reserved number $1.", field->name(), field->number()));
      }
    }
    if (reserved_name_set.count(field->name()) != 0) {
      AddError(field->full_name(), proto.field(i), EC::NAME,
               Substitute("Field name \"$0\" is reserved.", field->name()));
    }
  }
  // Each extension range is compared with the reserved ranges and with the extension ranges after
  // it, so a pair of extension ranges is tested once.
  for (int i = 0; i < result->extension_range_count(); ++i) {
    const Descriptor::ExtensionRange* range1 = result->extension_range(i);
    for (int j = 0; j < result->reserved_range_count(); ++j) {
      const Descriptor::ReservedRange* range2 = result->reserved_range(j);
      if (range1->end > range2->start && range2->end > range1->start) {
        AddError(result->full_name(), proto.extension_range(i), EC::NUMBER,
                 Substitute("Extension range $0 to $1 overlaps with reserved range $2 to $3.",
                            range1->start, range1->end - 1, range2->start, range2->end - 1));
      }
    }
    for (int j = i + 1; j < result->extension_range_count(); ++j) {
      const Descriptor::ExtensionRange* range2 = result->extension_range(j);
      if (range1->end > range2->start && range2->end > range1->start) {
        AddError(
            result->full_name(), proto.extension_range(i), EC::NUMBER,
            Substitute("Extension range $0 to $1 overlaps with already-defined range $2 to $3.",
                       range2->start, range2->end - 1, range1->start, range1->end - 1));
      }
    }
  }
}

// Fills in what the proto alone can tell. The extendee, the type and an enum's default stay null
// here, because they may name symbols that are registered later; CrossLinkField resolves them.
void DescriptorBuilder::BuildFieldOrExtension(const FieldDescriptorProto& proto,
                                              const Descriptor* parent, FieldDescriptor* result,
                                              bool is_extension) {
  using EC = DescriptorPool::ErrorCollector;
  const std::string& scope = parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = AllocateNameString(scope, proto.name());
  ValidateSymbolName(proto.name(), *full_name, proto);

  result->name_ = tables_->AllocateString(proto.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->number_ = proto.number();
  result->is_extension_ = is_extension;

  std::string lowercase_name = proto.name();
  bool changed = false;
  for (char& c : lowercase_name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  // Shares the string of the name when there was nothing to lower, which saves a second copy.
  result->lowercase_name_ = changed ? tables_->AllocateString(lowercase_name) : result->name_;
  result->camelcase_name_ = tables_->AllocateString(ToCamelCase(proto.name(), true));
  // has_json_name_ records whether the schema gave the name, so CopyTo writes back an explicit one
  // and leaves a derived one out. For foo_bar the derived name is fooBar.
  if (proto.has_json_name()) {
    result->has_json_name_ = true;
    result->json_name_ = tables_->AllocateString(proto.json_name());
  } else {
    result->has_json_name_ = false;
    result->json_name_ = tables_->AllocateString(ToJsonName(proto.name()));
  }

  // A proto may give a type name without a type. CrossLinkField then sets the type from the kind
  // of symbol that it finds.
  result->type_ = static_cast<FieldDescriptor::Type>(proto.type());
  result->label_ = static_cast<FieldDescriptor::Label>(proto.label());

  if (result->label_ == FieldDescriptor::LABEL_REQUIRED && result->is_extension()) {
    AddError(result->full_name(), proto, EC::TYPE,
             "Message extensions cannot have required fields.");
  }

  result->containing_type_ = nullptr;
  result->extension_scope_ = nullptr;
  result->message_type_ = nullptr;
  result->enum_type_ = nullptr;
  result->type_name_ = nullptr;
  result->type_once_ = nullptr;
  result->default_value_enum_ = nullptr;
  result->default_value_enum_name_ = nullptr;

  result->has_default_value_ = proto.has_default_value();
  if (proto.has_default_value() && result->is_repeated()) {
    AddError(result->full_name(), proto, EC::DEFAULT_VALUE,
             "Repeated fields can't have default values.");
  }

  // Without a type it is not known yet how a default should be read. Such a field names a message
  // or an enum, and CrossLinkField deals with its default.
  if (proto.has_type()) {
    if (proto.has_default_value()) {
      // Stays null unless one of the number parsers ran, so the test after the switch concerns
      // numbers alone.
      char* end_pos = nullptr;
      const char* text = proto.default_value().c_str();
      switch (result->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          // Base 0 takes the base from the text: 0x1F is read as 31 and 010 as 8.
          result->default_value_int32_ = static_cast<int32_t>(std::strtol(text, &end_pos, 0));
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          result->default_value_int64_ = std::strtoll(text, &end_pos, 0);
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          result->default_value_uint32_ = static_cast<uint32_t>(std::strtoul(text, &end_pos, 0));
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          result->default_value_uint64_ = std::strtoull(text, &end_pos, 0);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          // These three words are compared directly and bypass the number parser, so end_pos stays
          // null for them.
          if (proto.default_value() == "inf") {
            result->default_value_float_ = std::numeric_limits<float>::infinity();
          } else if (proto.default_value() == "-inf") {
            result->default_value_float_ = -std::numeric_limits<float>::infinity();
          } else if (proto.default_value() == "nan") {
            result->default_value_float_ = std::numeric_limits<float>::quiet_NaN();
          } else {
            // Read without regard to the current locale, so a decimal comma set by the user does
            // not change how 1.5 is understood.
            result->default_value_float_ =
                io::SafeDoubleToFloat(io::NoLocaleStrtod(text, &end_pos));
          }
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          if (proto.default_value() == "inf") {
            result->default_value_double_ = std::numeric_limits<double>::infinity();
          } else if (proto.default_value() == "-inf") {
            result->default_value_double_ = -std::numeric_limits<double>::infinity();
          } else if (proto.default_value() == "nan") {
            result->default_value_double_ = std::numeric_limits<double>::quiet_NaN();
          } else {
            result->default_value_double_ = io::NoLocaleStrtod(text, &end_pos);
          }
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          if (proto.default_value() == "true") {
            result->default_value_bool_ = true;
          } else if (proto.default_value() == "false") {
            result->default_value_bool_ = false;
          } else {
            AddError(result->full_name(), proto, EC::DEFAULT_VALUE,
                     "Boolean default must be true or false.");
          }
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          result->default_value_enum_ = nullptr;  // set while cross-linking
          break;
        case FieldDescriptor::CPPTYPE_STRING:
          // A string default is stored as it is. A bytes default is held in escaped form in the
          // proto, so it is decoded here; DefaultValueAsString escapes it again.
          if (result->type() == FieldDescriptor::TYPE_STRING) {
            result->default_value_string_ = tables_->AllocateString(proto.default_value());
          } else {
            result->default_value_string_ =
                tables_->AllocateString(UnescapeCEscapeString(proto.default_value()));
          }
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          AddError(result->full_name(), proto, EC::DEFAULT_VALUE,
                   "Messages can't have default values.");
          // Reset so that CrossLinkField does not report the same thing a second time.
          result->has_default_value_ = false;
          result->default_value_string_ = nullptr;
          break;
      }
      // The whole text has to be consumed: for 12abc the parser stops at a, and the value is
      // refused. An empty text needs a test of its own, because the end pointer is at the
      // terminator there as well.
      if (end_pos != nullptr && (proto.default_value().empty() || *end_pos != '\0')) {
        AddError(result->full_name(), proto, EC::DEFAULT_VALUE,
                 "Couldn't parse default value " + std::string(1, kQ) + proto.default_value() + kQ +
                     ".");
      }
    } else {
      // Without an explicit default the implicit one applies: zero, false or the empty string. For
      // an enum it is the first value, which CrossLinkField fills in once the enum is known.
      switch (result->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          result->default_value_int32_ = 0;
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          result->default_value_int64_ = 0;
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          result->default_value_uint32_ = 0;
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          result->default_value_uint64_ = 0;
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          result->default_value_float_ = 0.0f;
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          result->default_value_double_ = 0.0;
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          result->default_value_bool_ = false;
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          result->default_value_enum_ = nullptr;
          break;
        case FieldDescriptor::CPPTYPE_STRING:
          result->default_value_string_ = &internal::GetEmptyString();
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          break;
      }
    }
  }

  // The upper limit is tested here for plain fields alone. What an extension may use depends on
  // the message it extends, which is not known yet; CrossLinkField tests the number against the
  // extension ranges of that message.
  if (result->number() <= 0) {
    AddError(result->full_name(), proto, EC::NUMBER, "Field numbers must be positive integers.");
  } else if (!is_extension && result->number() > FieldDescriptor::kMaxNumber) {
    AddError(result->full_name(), proto, EC::NUMBER,
             Substitute("Field numbers cannot be greater than $0.", FieldDescriptor::kMaxNumber));
  } else if (result->number() >= FieldDescriptor::kFirstReservedNumber &&
             result->number() <= FieldDescriptor::kLastReservedNumber) {
    AddError(
        result->full_name(), proto, EC::NUMBER,
        Substitute("Field numbers $0 through $1 are reserved for the protocol buffer library "
                   "implementation.",
                   FieldDescriptor::kFirstReservedNumber, FieldDescriptor::kLastReservedNumber));
  }

  if (is_extension) {
    if (!proto.has_extendee()) {
      AddError(result->full_name(), proto, EC::EXTENDEE,
               "FieldDescriptorProto.extendee not set for extension field.");
    }
    // The scope is the message in which the extension is written, or null at file level. The
    // message it extends goes into containing_type_, which stays null until linking.
    result->extension_scope_ = parent;
    if (proto.has_oneof_index()) {
      AddError(result->full_name(), proto, EC::OTHER,
               "FieldDescriptorProto.oneof_index should not be set for extensions.");
    }
    result->containing_oneof_ = nullptr;
  } else {
    if (proto.has_extendee()) {
      AddError(result->full_name(), proto, EC::EXTENDEE,
               "FieldDescriptorProto.extendee set for non-extension field.");
    }
    result->containing_type_ = parent;
    if (proto.has_oneof_index()) {
      // Tested before it is used as an index. After the error the field counts as belonging to no
      // oneof, so the build can go on.
      if (proto.oneof_index() < 0 || proto.oneof_index() >= parent->oneof_decl_count()) {
        AddError(result->full_name(), proto, EC::OTHER,
                 Substitute("FieldDescriptorProto.oneof_index $0 is out of range for type \"$1\".",
                            proto.oneof_index(), parent->name()));
        result->containing_oneof_ = nullptr;
      } else {
        result->containing_oneof_ = parent->oneof_decl(proto.oneof_index());
      }
    } else {
      result->containing_oneof_ = nullptr;
    }
  }

  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }

  AddSymbol(result->full_name(), parent, result->name(), proto, Symbol(Symbol::FIELD, result));
}

void DescriptorBuilder::BuildExtensionRange(const DescriptorProto_ExtensionRange& proto,
                                            const Descriptor* parent,
                                            Descriptor::ExtensionRange* result) {
  result->start = proto.start();
  result->end = proto.end();
  if (result->start <= 0) {
    AddError(parent->full_name(), proto, DescriptorPool::ErrorCollector::NUMBER,
             "Extension numbers must be positive integers.");
  }
  // The end is exclusive, so a range with the single number 5 is held as 5 and 6, and equal bounds
  // would hold nothing.
  if (result->start >= result->end) {
    AddError(parent->full_name(), proto, DescriptorPool::ErrorCollector::NUMBER,
             "Extension range end number must be greater than start number.");
  }
  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, parent->full_name(), parent->full_name());
  } else {
    result->options_ = nullptr;
  }
}

void DescriptorBuilder::BuildReservedRange(const DescriptorProto_ReservedRange& proto,
                                           const Descriptor* parent,
                                           Descriptor::ReservedRange* result) {
  // The end is exclusive here, unlike in the overload for enums.
  result->start = proto.start();
  result->end = proto.end();
  if (result->start <= 0) {
    AddError(parent->full_name(), proto, DescriptorPool::ErrorCollector::NUMBER,
             "Reserved numbers must be positive integers.");
  }
}

void DescriptorBuilder::BuildReservedRange(const EnumDescriptorProto_EnumReservedRange& proto,
                                           const EnumDescriptor* parent,
                                           EnumDescriptor::ReservedRange* result) {
  result->start = proto.start();
  result->end = proto.end();
  // Enum ranges include their end, so equal bounds mean one number and are allowed. Negative
  // numbers pass as well, since enum values can be negative.
  if (result->start > result->end) {
    AddError(parent->full_name(), proto, DescriptorPool::ErrorCollector::NUMBER,
             "Reserved range end number must be greater than start number.");
  }
}

void DescriptorBuilder::BuildOneof(const OneofDescriptorProto& proto, Descriptor* parent,
                                   OneofDescriptor* result) {
  const std::string* full_name = AllocateNameString(parent->full_name(), proto.name());
  ValidateSymbolName(proto.name(), *full_name, proto);
  result->name_ = tables_->AllocateString(proto.name());
  result->full_name_ = full_name;
  result->containing_type_ = parent;
  // The members are not known at this point; CrossLinkMessage counts and stores them after the
  // fields were built.
  result->field_count_ = 0;
  result->fields_ = nullptr;
  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }
  AddSymbol(result->full_name(), parent, result->name(), proto, Symbol(Symbol::ONEOF, result));
}

void DescriptorBuilder::BuildEnum(const EnumDescriptorProto& proto, const Descriptor* parent,
                                  EnumDescriptor* result) {
  const std::string& scope = parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = AllocateNameString(scope, proto.name());
  ValidateSymbolName(proto.name(), *full_name, proto);
  result->name_ = tables_->AllocateString(proto.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  result->is_placeholder_ = false;
  result->is_unqualified_placeholder_ = false;

  // The first value serves as the default of fields and of lazily resolved types, so an enum
  // without one could not be used.
  if (proto.value_size() == 0) {
    AddError(result->full_name(), proto, DescriptorPool::ErrorCollector::NAME,
             "Enums must contain at least one value.");
  }
  result->values_ = BuildArray<EnumValueDescriptor>(
      proto.value(), &result->value_count_,
      [&](const auto& p, EnumValueDescriptor* out) { BuildEnumValue(p, result, out); });
  result->reserved_range_count_ = proto.reserved_range_size();
  result->reserved_ranges_ =
      tables_->AllocateArray<EnumDescriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    BuildReservedRange(proto.reserved_range(i), result, &result->reserved_ranges_[i]);
  }
  result->reserved_name_count_ = proto.reserved_name_size();
  result->reserved_names_ = tables_->AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    result->reserved_names_[i] = tables_->AllocateString(proto.reserved_name(i));
  }

  CheckEnumValueUniqueness(proto, result);

  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }
  AddSymbol(result->full_name(), parent, result->name(), proto, Symbol(Symbol::ENUM, result));
  CheckEnumRanges(proto, result);
}

void DescriptorBuilder::CheckEnumRanges(const EnumDescriptorProto& proto,
                                        const EnumDescriptor* result) {
  using EC = DescriptorPool::ErrorCollector;
  for (int i = 0; i < result->reserved_range_count(); ++i) {
    const EnumDescriptor::ReservedRange* range1 = result->reserved_range(i);
    for (int j = i + 1; j < result->reserved_range_count(); ++j) {
      const EnumDescriptor::ReservedRange* range2 = result->reserved_range(j);
      // Both ends are included, hence >= where the check for messages uses >: 1 to 5 and 5 to 8
      // overlap in the number 5.
      if (range1->end >= range2->start && range2->end >= range1->start) {
        AddError(result->full_name(), proto.reserved_range(i), EC::NUMBER,
                 Substitute("Reserved range $0 to $1 overlaps with already-defined range $2 to $3.",
                            range2->start, range2->end, range1->start, range1->end));
      }
    }
  }
  std::set<std::string> reserved_name_set;
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    const std::string& name = proto.reserved_name(i);
    if (!reserved_name_set.insert(name).second) {
      AddError(name, proto, EC::NAME,
               Substitute("Enum value \"$0\" is reserved multiple times.", name));
    }
  }
  for (int i = 0; i < result->value_count(); ++i) {
    const EnumValueDescriptor* value = result->value(i);
    for (int j = 0; j < result->reserved_range_count(); ++j) {
      const EnumDescriptor::ReservedRange* range = result->reserved_range(j);
      // In contrast to messages, the end of the range is reserved too: with 2 to 4 reserved, a
      // value numbered 4 is refused.
      if (range->start <= value->number() && value->number() <= range->end) {
        AddError(value->full_name(), proto.reserved_range(j), EC::NUMBER,
                 Substitute("Enum value \"$0\" uses reserved number $1.", value->name(),
                            value->number()));
      }
    }
    if (reserved_name_set.count(value->name()) != 0) {
      AddError(value->full_name(), proto.value(i), EC::NAME,
               Substitute("Enum value \"$0\" is reserved.", value->name()));
    }
  }
}

void DescriptorBuilder::BuildEnumValue(const EnumValueDescriptorProto& proto,
                                       const EnumDescriptor* parent, EnumValueDescriptor* result) {
  result->name_ = tables_->AllocateString(proto.name());
  result->number_ = proto.number();
  result->type_ = parent;
  // Values are siblings of their enum: pkg.Color's RED is pkg.RED.
  std::string full_name = *parent->full_name_;
  // Cuts the enum's short name off its full name and keeps the dot: pkg.Color loses five
  // characters and becomes pkg. again. For a top-level enum without a package nothing remains, and
  // the value's full name is its short name.
  full_name.resize(full_name.size() - parent->name_->size());
  full_name.append(*result->name_);
  result->full_name_ = tables_->AllocateString(full_name);
  ValidateSymbolName(proto.name(), *result->full_name_, proto);

  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }

  // Registered under the enum's own parent, which makes the value visible beside the enum, as in
  // C++.
  const bool added_to_outer_scope =
      AddSymbol(result->full_name(), parent->containing_type(), result->name(), proto,
                Symbol(Symbol::ENUM_VALUE, result));
  // The second entry, below the enum itself, is the one that EnumDescriptor::FindValueByName uses.
  const bool added_to_inner_scope =
      file_tables_->AddAliasUnderParent(parent, result->name(), Symbol(Symbol::ENUM_VALUE, result));
  // The name is new in its own enum but taken outside it: two enums of one scope cannot both have
  // a value RED. AddSymbol has reported the clash already; this second error explains the rule
  // behind it.
  if (added_to_inner_scope && !added_to_outer_scope) {
    std::string outer_scope;
    if (parent->containing_type() == nullptr) {
      outer_scope = file_->package();
    } else {
      outer_scope = parent->containing_type()->full_name();
    }
    if (outer_scope.empty()) {
      outer_scope = "the global scope";
    } else {
      outer_scope = std::string(1, kQ) + outer_scope + kQ;
    }
    AddError(result->full_name(), proto, DescriptorPool::ErrorCollector::NAME,
             "Note that enum values use C++ scoping rules, meaning that enum values are siblings "
             "of their type, not children of it.  Therefore, " +
                 std::string(1, kQ) + result->name() + kQ + " must be unique within " +
                 outer_scope + ", not just within " + kQ + parent->name() + kQ + ".");
  }
  // The result is ignored on purpose of aliases: when the number is taken, the value declared
  // first stays the one that FindValueByNumber returns. ValidateEnumOptions decides whether the
  // alias is allowed.
  file_tables_->AddEnumValueByNumber(result);
}

void DescriptorBuilder::BuildService(const ServiceDescriptorProto& proto,
                                     ServiceDescriptor* result) {
  const std::string* full_name = AllocateNameString(file_->package(), proto.name());
  ValidateSymbolName(proto.name(), *full_name, proto);
  result->name_ = tables_->AllocateString(proto.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->methods_ = BuildArray<MethodDescriptor>(
      proto.method(), &result->method_count_,
      [&](const auto& p, MethodDescriptor* out) { BuildMethod(p, result, out); });
  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }
  AddSymbol(result->full_name(), nullptr, result->name(), proto, Symbol(Symbol::SERVICE, result));
}

void DescriptorBuilder::BuildMethod(const MethodDescriptorProto& proto,
                                    const ServiceDescriptor* parent, MethodDescriptor* result) {
  result->name_ = tables_->AllocateString(proto.name());
  result->service_ = parent;
  const std::string* full_name = AllocateNameString(parent->full_name(), *result->name_);
  result->full_name_ = full_name;
  ValidateSymbolName(proto.name(), *full_name, proto);
  // AllocateArray hands out zeroed memory and runs no constructor, so the two type holders are
  // initialised by hand before CrossLinkMethod fills them.
  result->input_type_.Init();
  result->output_type_.Init();
  if (proto.has_options()) {
    AllocateOptions(proto.options(), result, result->full_name(), result->full_name());
  } else {
    result->options_ = nullptr;
  }
  result->client_streaming_ = proto.client_streaming();
  result->server_streaming_ = proto.server_streaming();
  AddSymbol(result->full_name(), parent, result->name(), proto, Symbol(Symbol::METHOD, result));
}

// Cross-linking.

void DescriptorBuilder::CrossLinkFile(FileDescriptor* file, const FileDescriptorProto& proto) {
  // Options that were left null get the shared default instance, so options() has an object to
  // refer to from here on. CopyTo compares with that address to see whether the schema had
  // options.
  if (file->options_ == nullptr) file->options_ = &FileOptions::default_instance();
  // The symbols of the whole file are registered by now, so a reference may point to something
  // that is declared further down.
  for (int i = 0; i < file->message_type_count(); ++i) {
    CrossLinkMessage(&file->message_types_[i], proto.message_type(i));
  }
  for (int i = 0; i < file->extension_count(); ++i) {
    CrossLinkField(&file->extensions_[i], proto.extension(i));
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    CrossLinkEnum(&file->enum_types_[i], proto.enum_type(i));
  }
  for (int i = 0; i < file->service_count(); ++i) {
    CrossLinkService(&file->services_[i], proto.service(i));
  }
}

void DescriptorBuilder::CrossLinkMessage(Descriptor* message, const DescriptorProto& proto) {
  if (message->options_ == nullptr) message->options_ = &MessageOptions::default_instance();
  // Descriptor and proto are walked side by side. Index i names the same element in both, because
  // BuildArray kept the order.
  for (int i = 0; i < message->nested_type_count(); ++i) {
    CrossLinkMessage(&message->nested_types_[i], proto.nested_type(i));
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    CrossLinkEnum(&message->enum_types_[i], proto.enum_type(i));
  }
  for (int i = 0; i < message->field_count(); ++i) {
    CrossLinkField(&message->fields_[i], proto.field(i));
  }
  for (int i = 0; i < message->extension_count(); ++i) {
    CrossLinkField(&message->extensions_[i], proto.extension(i));
  }
  for (int i = 0; i < message->extension_range_count(); ++i) {
    if (message->extension_ranges_[i].options_ == nullptr) {
      message->extension_ranges_[i].options_ = &ExtensionRangeOptions::default_instance();
    }
  }

  // Count the members of each oneof; they must be declared one after another.
  for (int i = 0; i < message->field_count(); ++i) {
    const OneofDescriptor* oneof_decl = message->field(i)->containing_oneof();
    if (oneof_decl == nullptr) continue;
    // A member of this oneof was counted before, so i is at least 1 and there is a field before
    // this one. It has to belong to the same oneof; an order such as a1, b, a2, with b outside the
    // oneof, is refused.
    if (oneof_decl->field_count() > 0 && message->field(i - 1)->containing_oneof() != oneof_decl) {
      AddError(
          message->full_name() + "." + message->field(i - 1)->name(), proto.field(i - 1),
          DescriptorPool::ErrorCollector::OTHER,
          Substitute("Fields in the same oneof must be defined consecutively. \"$0\" cannot be "
                     "defined before the completion of the \"$1\" oneof definition.",
                     message->field(i - 1)->name(), oneof_decl->name()));
    }
    ++const_cast<OneofDescriptor*>(oneof_decl)->field_count_;
  }
  for (int i = 0; i < message->oneof_decl_count(); ++i) {
    OneofDescriptor* oneof_decl = &message->oneof_decls_[i];
    if (oneof_decl->field_count() == 0) {
      AddError(message->full_name() + "." + oneof_decl->name(), proto.oneof_decl(i),
               DescriptorPool::ErrorCollector::NAME, "Oneof must have at least one field.");
    }
    oneof_decl->fields_ = tables_->AllocateArray<const FieldDescriptor*>(oneof_decl->field_count_);
    // The members are handled in three passes: count them, allocate the array, fill it. The count
    // is set back to 0 here, serves as the write position in the third pass and ends at its old
    // value.
    oneof_decl->field_count_ = 0;
    if (oneof_decl->options_ == nullptr) oneof_decl->options_ = &OneofOptions::default_instance();
  }
  for (int i = 0; i < message->field_count(); ++i) {
    const OneofDescriptor* oneof_decl = message->field(i)->containing_oneof();
    if (oneof_decl == nullptr) continue;
    OneofDescriptor* mutable_oneof = const_cast<OneofDescriptor*>(oneof_decl);
    // The count at this moment is the field's position within the oneof; it goes up with the next
    // statement.
    message->fields_[i].index_in_oneof_ = mutable_oneof->field_count_;
    mutable_oneof->fields_[mutable_oneof->field_count_++] = message->field(i);
  }
}

void DescriptorBuilder::CrossLinkField(FieldDescriptor* field, const FieldDescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  if (field->options_ == nullptr) field->options_ = &FieldOptions::default_instance();
  // Needs the field's name and the scope that declares it, so it can run before the extendee and
  // the type are known. An early return below does not skip it.
  file_tables_->AddFieldByStylizedNames(field);

  // The extendee comes first, because AddFieldByNumber files an extension under containing_type_.
  // In a pool that allows unknown names, the kind of placeholder asked for here has an extension
  // range, so the number test below can pass.
  if (proto.has_extendee()) {
    Symbol extendee =
        LookupSymbol(proto.extendee(), field->full_name(), PLACEHOLDER_EXTENDABLE_MESSAGE);
    if (extendee.IsNull()) {
      AddNotDefinedError(field->full_name(), proto, EC::EXTENDEE, proto.extendee());
      return;
    }
    if (extendee.type != Symbol::MESSAGE) {
      AddError(field->full_name(), proto, EC::EXTENDEE,
               std::string(1, kQ) + proto.extendee() + kQ + " is not a message type.");
      return;
    }
    field->containing_type_ = extendee.descriptor();
    // The message must have set the number aside in one of its extension ranges; a number outside
    // them belongs to the message's own fields.
    if (!field->containing_type()->IsExtensionNumber(field->number())) {
      AddError(field->full_name(), proto, EC::NUMBER,
               Substitute("\"$0\" does not declare $1 as an extension number.",
                          field->containing_type()->full_name(), field->number()));
    }
  }

  // A oneof holds one member at a time, so a required or repeated member would contradict it.
  if (field->containing_oneof() != nullptr && field->label() != FieldDescriptor::LABEL_OPTIONAL) {
    AddError(field->full_name(), proto, EC::NAME,
             "Fields of oneofs must themselves have label LABEL_OPTIONAL.");
  }

  if (proto.has_type_name()) {
    // Decides what a placeholder would stand for. A default value hints at an enum, because a
    // message field cannot have one.
    const bool expecting_enum =
        (proto.type() == FieldDescriptorProto::TYPE_ENUM) || proto.has_default_value();
    const bool is_weak = !pool_->enforce_weak_ && field->options_->weak();
    // A lazily building pool must not build another file for each type reference, so the lookup
    // stays with what is built already, and a miss is no error.
    const bool is_lazy = pool_->lazily_build_dependencies_ && !is_weak;
    Symbol type = LookupSymbol(proto.type_name(), field->full_name(),
                               expecting_enum ? PLACEHOLDER_ENUM : PLACEHOLDER_MESSAGE,
                               LOOKUP_TYPES, !is_lazy);
    if (type.IsNull()) {
      if (is_lazy) {
        // Resolved on first use of the field's type.
        field->type_once_ = tables_->AllocateOnceDynamic();
        // Stored as it was written; the later lookup removes a leading dot. The default is kept as
        // text as well, since its enum is not known yet.
        field->type_name_ = tables_->AllocateString(proto.type_name());
        if (proto.has_default_value()) {
          field->default_value_enum_name_ = tables_->AllocateString(proto.default_value());
        }
        // The early return skips the registration at the end of this method, so the number is
        // entered here. Parsers look fields up by number, and that has to work before the type is
        // resolved.
        file_tables_->AddFieldByNumber(field);
        if (field->is_extension()) tables_->AddExtension(field);
        return;
      }
      // A weak field whose type is not available is treated as a field of the Empty message. If
      // that is not found either, the error below names the original type.
      if (is_weak) type = FindSymbol("morrin.protobuf.Empty");
      if (type.IsNull()) {
        AddNotDefinedError(field->full_name(), proto, EC::TYPE, proto.type_name());
        return;
      }
    }

    // The proto gave a name without a type, so the kind of symbol that was found decides.
    if (!proto.has_type()) {
      if (type.type == Symbol::MESSAGE) {
        field->type_ = FieldDescriptor::TYPE_MESSAGE;
      } else if (type.type == Symbol::ENUM) {
        field->type_ = FieldDescriptor::TYPE_ENUM;
      } else {
        AddError(field->full_name(), proto, EC::TYPE,
                 std::string(1, kQ) + proto.type_name() + kQ + " is not a type.");
        return;
      }
    }

    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (type.type != Symbol::MESSAGE) {
        AddError(field->full_name(), proto, EC::TYPE,
                 std::string(1, kQ) + proto.type_name() + kQ + " is not a message type.");
        return;
      }
      field->message_type_ = type.descriptor();
      // Reached when the proto left the type out. With the type given, BuildFieldOrExtension has
      // already refused the default and reset the flag.
      if (field->has_default_value()) {
        AddError(field->full_name(), proto, EC::DEFAULT_VALUE,
                 "Messages can't have default values.");
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      if (type.type != Symbol::ENUM) {
        AddError(field->full_name(), proto, EC::TYPE,
                 std::string(1, kQ) + proto.type_name() + kQ + " is not an enum type.");
        return;
      }
      field->enum_type_ = type.enum_descriptor();
      if (field->enum_type()->is_placeholder()) {
        // The placeholder's values are unknown: no default can be checked.
        field->has_default_value_ = false;
      }
      if (field->has_default_value()) {
        if (!io::Tokenizer::IsIdentifier(proto.default_value())) {
          AddError(field->full_name(), proto, EC::DEFAULT_VALUE,
                   "Default value for an enum field must be an identifier.");
        } else {
          // Searched relative to the enum's full name. The search drops the last part first, so
          // for pkg.Color the first try for RED is pkg.RED, which is where the enum's values are
          // registered.
          Symbol default_value =
              LookupSymbolNoPlaceholder(proto.default_value(), field->enum_type()->full_name());
          // The name can belong to another enum of the same scope, so the owner is compared as
          // well.
          if (default_value.type == Symbol::ENUM_VALUE &&
              default_value.enum_value()->type() == field->enum_type()) {
            field->default_value_enum_ = default_value.enum_value();
          } else {
            AddError(field->full_name(), proto, EC::DEFAULT_VALUE,
                     "Enum type " + std::string(1, kQ) + field->enum_type()->full_name() + kQ +
                         " has no value named " + kQ + proto.default_value() + kQ + ".");
          }
        }
      } else if (field->enum_type()->value_count() > 0) {
        // Without an explicit default the first value declared is the default, whatever its number
        // is.
        field->default_value_enum_ = field->enum_type()->value(0);
      }
    } else {
      AddError(field->full_name(), proto, EC::TYPE, "Field with primitive type has type_name.");
    }
  } else {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
        field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      AddError(field->full_name(), proto, EC::TYPE,
               "Field with message or enum type missing type_name.");
    }
  }

  // Within a file, the fields of a message and the extensions of it share one table of numbers.
  // The entry that came first stays, and the error names it.
  if (!file_tables_->AddFieldByNumber(field)) {
    const FieldDescriptor* conflicting_field =
        file_tables_->FindFieldByNumber(field->containing_type(), field->number());
    const std::string containing_type_name =
        field->containing_type() == nullptr ? "unknown" : field->containing_type()->full_name();
    if (field->is_extension()) {
      AddError(
          field->full_name(), proto, EC::NUMBER,
          Substitute("Extension number $0 has already been used in \"$1\" by extension \"$2\".",
                     field->number(), containing_type_name, conflicting_field->full_name()));
    } else {
      AddError(field->full_name(), proto, EC::NUMBER,
               Substitute("Field number $0 has already been used in \"$1\" by field \"$2\".",
                          field->number(), containing_type_name, conflicting_field->name()));
    }
  } else if (field->is_extension()) {
    // The number is taken by an extension that another file of the pool declares. This is only a
    // warning and the file is accepted; a lookup by number in the pool keeps returning the earlier
    // extension.
    if (!tables_->AddExtension(field)) {
      const FieldDescriptor* conflicting_field =
          tables_->FindExtension(field->containing_type(), field->number());
      AddWarning(field->full_name(), proto, EC::NUMBER,
                 Substitute("Extension number $0 has already been used in \"$1\" by extension "
                            "\"$2\" defined in $3.",
                            field->number(), field->containing_type()->full_name(),
                            conflicting_field->full_name(), conflicting_field->file()->name()));
    }
  }
}

void DescriptorBuilder::CrossLinkEnum(EnumDescriptor* enum_type, const EnumDescriptorProto&) {
  if (enum_type->options_ == nullptr) enum_type->options_ = &EnumOptions::default_instance();
  for (int i = 0; i < enum_type->value_count(); ++i) {
    if (enum_type->values_[i].options_ == nullptr) {
      enum_type->values_[i].options_ = &EnumValueOptions::default_instance();
    }
  }
}

void DescriptorBuilder::CrossLinkService(ServiceDescriptor* service,
                                         const ServiceDescriptorProto& proto) {
  if (service->options_ == nullptr) service->options_ = &ServiceOptions::default_instance();
  for (int i = 0; i < service->method_count(); ++i) {
    CrossLinkMethod(&service->methods_[i], proto.method(i));
  }
}

void DescriptorBuilder::CrossLinkMethod(MethodDescriptor* method,
                                        const MethodDescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  if (method->options_ == nullptr) method->options_ = &MethodOptions::default_instance();
  const bool lazy = pool_->lazily_build_dependencies_;
  // Input and output type go through the same code. The location keeps the errors for the two
  // apart.
  struct Side {
    const std::string& name;
    internal::LazyDescriptor* target;
    ErrorLocation location;
  };
  const Side sides[2] = {{proto.input_type(), &method->input_type_, EC::INPUT_TYPE},
                         {proto.output_type(), &method->output_type_, EC::OUTPUT_TYPE}};
  for (const Side& side : sides) {
    // LOOKUP_ALL accepts symbols of other kinds too, so a name that belongs to a service, for
    // example, is reported as no message type and not as undefined.
    Symbol type =
        LookupSymbol(side.name, method->full_name(), PLACEHOLDER_MESSAGE, LOOKUP_ALL, !lazy);
    if (type.IsNull()) {
      if (lazy) {
        // The name is looked up by LazyDescriptor::Get on first use.
        side.target->SetLazy(side.name, file_);
      } else {
        AddNotDefinedError(method->full_name(), proto, side.location, side.name);
      }
    } else if (type.type != Symbol::MESSAGE) {
      AddError(method->full_name(), proto, side.location,
               std::string(1, kQ) + side.name + kQ + " is not a message type.");
    } else {
      side.target->Set(type.descriptor());
    }
  }
}

// Validation.

namespace {

const std::set<std::string>* proto3_allowed_extendees = nullptr;
MorrinOnceType proto3_allowed_extendees_once = 0;

void DeleteAllowedExtendees() { delete proto3_allowed_extendees; }

// Runs once under the flag. Later builds, in whatever pool, only read the set, so they need no
// lock for it.
void InitAllowedExtendees() {
  static const char* const kOptionNames[] = {"FileOptions",   "MessageOptions",   "FieldOptions",
                                             "EnumOptions",   "EnumValueOptions", "ServiceOptions",
                                             "MethodOptions", "OneofOptions"};
  std::set<std::string>* names = new std::set<std::string>;
  for (const char* name : kOptionNames) {
    names->insert(std::string("morrin.protobuf.") + name);
    // Also the package name that the published schema file uses.
    names->insert(std::string("proto") + "2." + name);
  }
  proto3_allowed_extendees = names;
  internal::OnShutdown(&DeleteAllowedExtendees);
}

bool AllowedExtendeeInProto3(const std::string& name) {
  MorrinOnceInit(&proto3_allowed_extendees_once, &InitAllowedExtendees);
  return proto3_allowed_extendees->count(name) != 0;
}

}  // namespace

// Runs after the options were interpreted, so optimize_for, map_entry, packed and the others have
// their final values.
void DescriptorBuilder::ValidateFileOptions(FileDescriptor* file,
                                            const FileDescriptorProto& proto) {
  for (int i = 0; i < file->message_type_count(); ++i) {
    ValidateMessageOptions(&file->message_types_[i], proto.message_type(i));
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    ValidateEnumOptions(&file->enum_types_[i], proto.enum_type(i));
  }
  for (int i = 0; i < file->service_count(); ++i) {
    ValidateServiceOptions(&file->services_[i], proto.service(i));
  }
  for (int i = 0; i < file->extension_count(); ++i) {
    ValidateFieldOptions(&file->extensions_[i], proto.extension(i));
  }
  // Lite types lack the descriptors and reflection on which the full runtime depends, so a full
  // file cannot import a lite one. The first such import is reported and ends the loop.
  if (!IsLite(file)) {
    for (int i = 0; i < file->dependency_count(); ++i) {
      if (IsLite(file->dependency(i))) {
        AddError(file->name(), proto, DescriptorPool::ErrorCollector::OTHER,
                 "Files that do not use optimize_for = LITE_RUNTIME cannot import files which do "
                 "use this option.  This file is not lite, but it imports " +
                     std::string(1, kQ) + file->dependency(i)->name() + kQ + " which is.");
        break;
      }
    }
  }
  if (file->syntax() == FileDescriptor::SYNTAX_PROTO3) ValidateProto3(file, proto);
}

void DescriptorBuilder::ValidateProto3(FileDescriptor* file, const FileDescriptorProto& proto) {
  for (int i = 0; i < file->extension_count(); ++i) {
    ValidateProto3Field(&file->extensions_[i], proto.extension(i));
  }
  for (int i = 0; i < file->message_type_count(); ++i) {
    ValidateProto3Message(&file->message_types_[i], proto.message_type(i));
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    ValidateProto3Enum(&file->enum_types_[i], proto.enum_type(i));
  }
}

void DescriptorBuilder::ValidateProto3Message(Descriptor* message, const DescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  for (int i = 0; i < message->nested_type_count(); ++i) {
    ValidateProto3Message(&message->nested_types_[i], proto.nested_type(i));
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    ValidateProto3Enum(&message->enum_types_[i], proto.enum_type(i));
  }
  for (int i = 0; i < message->field_count(); ++i) {
    ValidateProto3Field(&message->fields_[i], proto.field(i));
  }
  for (int i = 0; i < message->extension_count(); ++i) {
    ValidateProto3Field(&message->extensions_[i], proto.extension(i));
  }
  if (message->extension_range_count() > 0) {
    AddError(message->full_name(), proto, EC::OTHER, "Extension ranges are not allowed in proto3.");
  }
  if (message->options().message_set_wire_format()) {
    AddError(message->full_name(), proto, EC::OTHER, "MessageSet is not supported in proto3.");
  }
  // Names are compared without underscores and in lower case. foo_bar and fooBar both give foobar
  // and clash, as both would be fooBar in JSON. The map keeps the first field of each name for the
  // error text.
  std::map<std::string, const FieldDescriptor*> name_to_field;
  for (int i = 0; i < message->field_count(); ++i) {
    std::string lowercase_name;
    for (char c : message->field(i)->name()) {
      if (c == '_') continue;
      lowercase_name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto inserted = name_to_field.emplace(lowercase_name, message->field(i));
    if (!inserted.second) {
      AddError(message->full_name(), proto, EC::OTHER,
               "The JSON camel-case name of field " + std::string(1, kQ) +
                   message->field(i)->name() + kQ + " conflicts with field " + kQ +
                   inserted.first->second->name() + kQ + ". This is not " + "allowed in proto3.");
    }
  }
}

void DescriptorBuilder::ValidateProto3Field(FieldDescriptor* field,
                                            const FieldDescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  // Custom options are written as extensions of the options messages; that is the one use of
  // extensions that proto3 permits.
  if (field->is_extension() && field->containing_type() != nullptr &&
      !AllowedExtendeeInProto3(field->containing_type()->full_name())) {
    AddError(field->full_name(), proto, EC::OTHER,
             "Extensions in proto3 are only allowed for defining options.");
  }
  if (field->is_required()) {
    AddError(field->full_name(), proto, EC::OTHER, "Required fields are not allowed in proto3.");
  }
  if (field->has_default_value()) {
    AddError(field->full_name(), proto, EC::OTHER,
             "Explicit default values are not allowed in proto3.");
  }
  // A proto2 enum has a closed set of values, while proto3 fields keep numbers they do not know,
  // so a proto3 message cannot use one.
  if (field->type_ == FieldDescriptor::TYPE_ENUM && field->enum_type_ != nullptr &&
      field->enum_type_->file()->syntax() != FileDescriptor::SYNTAX_PROTO3) {
    AddError(field->full_name(), proto, EC::TYPE,
             "Enum type " + std::string(1, kQ) + field->enum_type_->full_name() + kQ +
                 " is not a proto3 enum, but is used in " + kQ +
                 (field->containing_type() == nullptr ? std::string()
                                                      : field->containing_type()->full_name()) +
                 kQ + " which is a proto3 message type.");
  }
  if (field->type_ == FieldDescriptor::TYPE_GROUP) {
    AddError(field->full_name(), proto, EC::TYPE, "Groups are not supported in proto3 syntax.");
  }
}

void DescriptorBuilder::ValidateProto3Enum(EnumDescriptor* enm, const EnumDescriptorProto& proto) {
  // A proto3 field without a value reads as zero, and the first value is the default of an enum,
  // so the two have to be the same.
  if (enm->value_count() > 0 && enm->value(0)->number() != 0) {
    AddError(enm->full_name(), proto, DescriptorPool::ErrorCollector::OTHER,
             "The first enum value must be zero in proto3.");
  }
}

namespace {

// An entry holds an optional key numbered 1 and an optional value numbered 2, and nothing else.
bool HasMapEntryShape(const Descriptor* message) {
  // The counts are tested first, so field(0) and field(1) exist in the lines that follow.
  if (message->extension_count() != 0 || message->extension_range_count() != 0 ||
      message->nested_type_count() != 0 || message->enum_type_count() != 0 ||
      message->field_count() != 2) {
    return false;
  }
  const FieldDescriptor* key = message->field(0);
  const FieldDescriptor* value = message->field(1);
  return key->label() == FieldDescriptor::LABEL_OPTIONAL && key->number() == 1 &&
         key->name() == "key" && value->label() == FieldDescriptor::LABEL_OPTIONAL &&
         value->number() == 2 && value->name() == "value";
}

// Entries are sized and written with every field present, so an entry whose key is a message,
// or whose value is a group or another entry, would walk default instances without end.
bool CanBeMapEntry(const Descriptor* message) {
  if (!HasMapEntryShape(message)) return false;
  const FieldDescriptor* key = message->field(0);
  const FieldDescriptor* value = message->field(1);
  if (key->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) return false;
  if (value->type() == FieldDescriptor::TYPE_GROUP) return false;
  return value->type() != FieldDescriptor::TYPE_MESSAGE ||
         !value->message_type()->options().map_entry();
}

}  // namespace

void DescriptorBuilder::ValidateMessageOptions(Descriptor* message, const DescriptorProto& proto) {
  // The option can also be written by hand, on a message that is no entry at all. The runtime
  // would treat it as a pair of key and value, so the shape is tested even if no field uses the
  // type as a map.
  if (message->options().map_entry() && !CanBeMapEntry(message)) {
    AddError(message->full_name(), proto, DescriptorPool::ErrorCollector::OTHER,
             "map_entry should not be set explicitly. Use map<KeyType, ValueType> instead.");
  }
  for (int i = 0; i < message->field_count(); ++i) {
    ValidateFieldOptions(&message->fields_[i], proto.field(i));
  }
  for (int i = 0; i < message->nested_type_count(); ++i) {
    ValidateMessageOptions(&message->nested_types_[i], proto.nested_type(i));
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    ValidateEnumOptions(&message->enum_types_[i], proto.enum_type(i));
  }
  for (int i = 0; i < message->extension_count(); ++i) {
    ValidateFieldOptions(&message->extensions_[i], proto.extension(i));
  }
  // A message set may use numbers up to the largest 32-bit int. The limit is held in 64 bits,
  // because adding 1 to 2147483647 would overflow an int; the 1 is needed since the end of a range
  // is exclusive.
  const int64_t max_extension_range =
      message->options().message_set_wire_format() ? 2147483647 : FieldDescriptor::kMaxNumber;
  for (int i = 0; i < message->extension_range_count(); ++i) {
    if (message->extension_range(i)->end > max_extension_range + 1) {
      AddError(message->full_name(), proto.extension_range(i),
               DescriptorPool::ErrorCollector::NUMBER,
               Substitute("Extension numbers cannot be greater than $0.",
                          static_cast<long long>(max_extension_range)));
    }
  }
}

void DescriptorBuilder::ValidateFieldOptions(FieldDescriptor* field,
                                             const FieldDescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  if (field->options().lazy() && field->type() != FieldDescriptor::TYPE_MESSAGE) {
    AddError(field->full_name(), proto, EC::TYPE,
             "[lazy = true] can only be specified for submessage fields.");
  }
  // Packing puts the values of a repeated field into one length-delimited record. Strings, bytes
  // and messages have lengths of their own and cannot be stored that way.
  if (field->options().packed() && !field->is_packable()) {
    AddError(field->full_name(), proto, EC::TYPE,
             "[packed = true] can only be specified for repeated primitive fields.");
  }
  // A message set carries only extensions, each of them an optional message, because an item of
  // its wire form consists of a type number and a message.
  if (field->containing_type() != nullptr &&
      &field->containing_type()->options() != &MessageOptions::default_instance() &&
      field->containing_type()->options().message_set_wire_format()) {
    if (field->is_extension()) {
      if (!field->is_optional() || field->type() != FieldDescriptor::TYPE_MESSAGE) {
        AddError(field->full_name(), proto, EC::TYPE,
                 "Extensions of MessageSets must be optional messages.");
      }
    } else {
      AddError(field->full_name(), proto, EC::NAME,
               "MessageSets cannot have fields, only extensions.");
    }
  }
  // The message that is extended counts here: a lite file cannot add an extension to a message of
  // the full runtime, while a full file may extend a lite message.
  if (IsLite(field->file()) && field->containing_type() != nullptr &&
      !IsLite(field->containing_type()->file())) {
    AddError(field->full_name(), proto, EC::EXTENDEE,
             "Extensions to non-lite types can only be declared in non-lite files.  Note that you "
             "cannot extend a non-lite type to contain a lite type, but the reverse is allowed.");
  }
  if (field->is_map()) {
    // False means that the entry was not made from a map field. For a bad key or value type
    // ValidateMapEntry adds the error itself and returns true, so that this text does not come on
    // top.
    if (!ValidateMapEntry(field, proto)) {
      AddError(field->full_name(), proto, EC::OTHER,
               "map_entry should not be set explicitly. Use map<KeyType, ValueType> instead.");
    }
  }
  ValidateJSType(field, proto);
}

bool DescriptorBuilder::ValidateMapEntry(FieldDescriptor* field,
                                         const FieldDescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  const Descriptor* message = field->message_type();
  if (field->label() != FieldDescriptor::LABEL_REPEATED || !HasMapEntryShape(message)) {
    return false;
  }
  // The entry has to carry the name derived from the field and be nested in the message that holds
  // the field: for my_map that is MyMapEntry.
  if (message->name() != ToCamelCase(field->name(), false) + "Entry" ||
      field->containing_type() != message->containing_type()) {
    return false;
  }
  const FieldDescriptor* key = message->field(0);
  const FieldDescriptor* value = message->field(1);
  // The types that are not listed, namely the integer types, bool and string, are allowed as keys.
  switch (key->type()) {
    case FieldDescriptor::TYPE_ENUM:
      AddError(field->full_name(), proto, EC::TYPE, "Key in map fields cannot be enum types.");
      break;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_MESSAGE:
    case FieldDescriptor::TYPE_GROUP:
    case FieldDescriptor::TYPE_BYTES:
      AddError(field->full_name(), proto, EC::TYPE,
               "Key in map fields cannot be float/double, bytes or message types.");
      break;
    default:
      break;
  }
  // An entry that arrives without its value gets the enum's default, which is the first value, so
  // that one has to be 0.
  if (value->type() == FieldDescriptor::TYPE_ENUM && value->enum_type() != nullptr &&
      value->enum_type()->value(0)->number() != 0) {
    AddError(field->full_name(), proto, EC::TYPE,
             "Enum value in map must define 0 as the first value.");
  }
  return true;
}

void DescriptorBuilder::ValidateJSType(FieldDescriptor* field, const FieldDescriptorProto& proto) {
  const FieldOptions::JSType jstype = field->options().jstype();
  // This is the default setting, and it asks for nothing, so it is allowed on a field of any type.
  if (jstype == FieldOptions::JS_NORMAL) return;
  switch (field->type()) {
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_SINT64:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      // The option chooses how JavaScript represents 64-bit integers, which its number type cannot
      // hold exactly. That is why the other types are refused.
      if (jstype == FieldOptions::JS_STRING || jstype == FieldOptions::JS_NUMBER) return;
      AddError(field->full_name(), proto, DescriptorPool::ErrorCollector::TYPE,
               "Illegal jstype for int64, uint64, sint64, fixed64 or sfixed64 field: " +
                   FieldOptions_JSType_descriptor()->value(jstype)->name());
      break;
    default:
      AddError(field->full_name(), proto, DescriptorPool::ErrorCollector::TYPE,
               "jstype is only allowed on int64, uint64, sint64, fixed64 or sfixed64 fields.");
      break;
  }
}

void DescriptorBuilder::ValidateEnumOptions(EnumDescriptor* enm, const EnumDescriptorProto& proto) {
  // The enum permits aliases, so equal numbers need no check.
  if (enm->options().allow_alias()) return;
  std::map<int, std::string> used_values;
  for (int i = 0; i < enm->value_count(); ++i) {
    const EnumValueDescriptor* enum_value = enm->value(i);
    // The map keeps the first value of each number, and the error names it beside the later one.
    auto inserted = used_values.emplace(enum_value->number(), enum_value->full_name());
    if (!inserted.second) {
      AddError(
          enm->full_name(), proto, DescriptorPool::ErrorCollector::NUMBER,
          std::string(1, kQ) + enum_value->full_name() + kQ + " uses the same enum value as " + kQ +
              inserted.first->second + kQ +
              ". If this is intended, set 'option allow_alias = true;' to the enum definition.");
    }
  }
}

void DescriptorBuilder::ValidateServiceOptions(ServiceDescriptor* service,
                                               const ServiceDescriptorProto& proto) {
  // Generic service code needs the full runtime, so a lite file that declares a service has to
  // switch it off for both C++ and Java; one of the two being on is enough for the error.
  if (IsLite(service->file()) && (service->file()->options().cc_generic_services() ||
                                  service->file()->options().java_generic_services())) {
    AddError(service->full_name(), proto, DescriptorPool::ErrorCollector::NAME,
             "Files with optimize_for = LITE_RUNTIME cannot define services unless you set both "
             "options cc_generic_services and java_generic_sevices to false.");
  }
}

void DescriptorBuilder::CheckEnumValueUniqueness(const EnumDescriptorProto& proto,
                                                 const EnumDescriptor* result) {
  PrefixRemover remover(result->name());
  std::map<std::string, const EnumValueDescriptor*> values;
  for (int i = 0; i < result->value_count(); ++i) {
    const EnumValueDescriptor* value = result->value(i);
    // In the enum Color, COLOR_RED = 0 and RED = 1 both give Red. Generators that drop the enum's
    // name from the labels would then have one identifier for two values.
    std::string stripped = EnumValueToPascalCase(remover.MaybeRemove(value->name()));
    auto insert_result = values.emplace(stripped, value);
    const EnumValueDescriptor* first = insert_result.first->second;
    // Two names for the same number may share a label, as they mean the same value. Equal names
    // were reported as duplicates when the values were registered.
    if (!insert_result.second && first->name() != value->name() &&
        first->number() != value->number()) {
      const std::string error_message =
          "When enum name is stripped and label is PascalCased (" + stripped +
          "), this value label conflicts with " + first->name() +
          ". This will make the proto fail to compile for some languages, such as C#.";
      // Proto2 files get a warning and are accepted; for proto3 the same clash is an error.
      if (result->file()->syntax() == FileDescriptor::SYNTAX_PROTO2) {
        AddWarning(value->full_name(), proto.value(i), DescriptorPool::ErrorCollector::NAME,
                   error_message);
      } else {
        AddError(value->full_name(), proto.value(i), DescriptorPool::ErrorCollector::NAME,
                 error_message);
      }
    }
  }
}

void DescriptorBuilder::DetectMapConflicts(const Descriptor* message,
                                           const DescriptorProto& proto) {
  using EC = DescriptorPool::ErrorCollector;
  // Holds the first nested type of each name. The loops below compare fields, enums and oneofs
  // with it and report only names that belong to a map entry, because other duplicates already
  // have a full explanation from AddSymbol.
  std::map<std::string, const Descriptor*> seen_types;
  for (int i = 0; i < message->nested_type_count(); ++i) {
    const Descriptor* nested = message->nested_type(i);
    auto result = seen_types.emplace(nested->name(), nested);
    if (!result.second) {
      // Either of the two can be the expanded one: the map field foo_bar gives FooBarEntry, and a
      // type with that name can be written before or after it.
      if (result.first->second->options().map_entry() || nested->options().map_entry()) {
        AddError(message->full_name(), proto, EC::NAME,
                 "Expanded map entry type " + nested->name() +
                     " conflicts with an existing nested message type.");
      }
    }
    DetectMapConflicts(message->nested_type(i), proto.nested_type(i));
  }
  for (int i = 0; i < message->field_count(); ++i) {
    auto iter = seen_types.find(message->field(i)->name());
    if (iter != seen_types.end() && iter->second->options().map_entry()) {
      AddError(
          message->full_name(), proto, EC::NAME,
          "Expanded map entry type " + iter->second->name() + " conflicts with an existing field.");
    }
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    auto iter = seen_types.find(message->enum_type(i)->name());
    if (iter != seen_types.end() && iter->second->options().map_entry()) {
      AddError(message->full_name(), proto, EC::NAME,
               "Expanded map entry type " + iter->second->name() +
                   " conflicts with an existing enum type.");
    }
  }
  for (int i = 0; i < message->oneof_decl_count(); ++i) {
    auto iter = seen_types.find(message->oneof_decl(i)->name());
    if (iter != seen_types.end() && iter->second->options().map_entry()) {
      AddError(message->full_name(), proto, EC::NAME,
               "Expanded map entry type " + iter->second->name() +
                   " conflicts with an existing oneof type.");
    }
  }
}

void DescriptorBuilder::LogUnusedDependency(const FileDescriptorProto& proto,
                                            const FileDescriptor*) {
  // A file that extends one of these messages defines custom options.
  static const char* const kAnnotations[] = {
      "morrin.protobuf.MessageOptions",   "morrin.protobuf.FileOptions",
      "morrin.protobuf.FieldOptions",     "morrin.protobuf.EnumOptions",
      "morrin.protobuf.EnumValueOptions", "morrin.protobuf.ServiceOptions",
      "morrin.protobuf.MethodOptions",    "morrin.protobuf.StreamOptions"};
  const std::set<std::string> annotation_extensions(std::begin(kAnnotations),
                                                    std::end(kAnnotations));
  for (const FileDescriptor* unused : unused_dependency_) {
    // One extension of an options message is enough to leave the import unreported. An unused
    // import without such an extension gets the warning, which does not fail the build.
    bool is_annotation = false;
    for (int i = 0; i < unused->extension_count(); ++i) {
      if (annotation_extensions.count(unused->extension(i)->containing_type()->full_name()) != 0) {
        is_annotation = true;
        break;
      }
    }
    if (!is_annotation) {
      AddWarning(unused->name(), proto, DescriptorPool::ErrorCollector::OTHER,
                 "Import " + unused->name() + " but not used.");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Accessors and lookups.

const EnumDescriptor* Descriptor::enum_type(int index) const { return enum_types_ + index; }
// There is no range check: the caller keeps index between 0 and the count.
const EnumDescriptor* FileDescriptor::enum_type(int index) const { return enum_types_ + index; }
const EnumValueDescriptor* EnumDescriptor::value(int index) const { return values_ + index; }

// The position is the distance from the start of the array that holds the element, so no index has
// to be stored. The array belongs to the parent message or, at top level, to the file, and the
// subtraction must use the right one.
int Descriptor::index() const {
  return containing_type_ == nullptr ? static_cast<int>(this - file_->message_types_)
                                     : static_cast<int>(this - containing_type_->nested_types_);
}
int OneofDescriptor::index() const {
  return static_cast<int>(this - containing_type_->oneof_decls_);
}
int EnumDescriptor::index() const {
  return containing_type_ == nullptr ? static_cast<int>(this - file_->enum_types_)
                                     : static_cast<int>(this - containing_type_->enum_types_);
}
// Valid for declared values, as those sit in the enum's array.
int EnumValueDescriptor::index() const { return static_cast<int>(this - type_->values_); }
int ServiceDescriptor::index() const { return static_cast<int>(this - file_->services_); }
int MethodDescriptor::index() const { return static_cast<int>(this - service_->methods_); }

// Three arrays can hold a field: the fields of its message, the extensions written inside a
// message, and those at file level. For an extension the place of declaration counts, not the
// message it extends.
int FieldDescriptor::index() const {
  if (!is_extension_) return static_cast<int>(this - containing_type_->fields_);
  if (extension_scope_ != nullptr) return static_cast<int>(this - extension_scope_->extensions_);
  return static_cast<int>(this - file_->extensions_);
}

void FieldDescriptor::TypeOnceInit(const FieldDescriptor* field) { field->InternalTypeOnceInit(); }

void FieldDescriptor::InternalTypeOnceInit() const {
  // The lookup may build further files that refer to this one, so the symbols of this file have to
  // be final. Builds use ResolveTypeUnderLock instead, which makes no such demand.
  DESCRIPTOR_LOG_IF(FATAL, !(file()->finished_building_ == true))
      << "CHECK failed: file()->finished_building_ == true: ";
  if (type_name_ != nullptr) {
    // Whether the name means a message or an enum is learned from the symbol. If nothing is found,
    // the pointers stay null, and message_type() and enum_type() return null.
    Symbol result = file()->pool()->CrossLinkOnDemandHelper(*type_name_, type_ == TYPE_ENUM);
    if (result.type == Symbol::MESSAGE) {
      type_ = TYPE_MESSAGE;
      message_type_ = result.descriptor();
    } else if (result.type == Symbol::ENUM) {
      type_ = TYPE_ENUM;
      enum_type_ = result.enum_descriptor();
    }
  }
  if (enum_type_ != nullptr && default_value_enum_ == nullptr) {
    if (default_value_enum_name_ != nullptr) {
      // The same rule for sibling names as in ResolveTypeUnderLock: pkg.Color and RED give
      // pkg.RED. The two methods have to stay in step, since either may be the one that resolves a
      // field.
      std::string name = enum_type_->full_name();
      std::string::size_type last_dot = name.find_last_of('.');
      if (last_dot != std::string::npos) {
        name = name.substr(0, last_dot) + "." + *default_value_enum_name_;
      } else {
        name = *default_value_enum_name_;
      }
      Symbol result = file()->pool()->CrossLinkOnDemandHelper(name, true);
      if (result.type == Symbol::ENUM_VALUE) default_value_enum_ = result.enum_value();
    }
    // A build refuses an enum without values, so a first value is expected to exist here.
    if (default_value_enum_ == nullptr) {
      DESCRIPTOR_LOG_IF(FATAL, !(enum_type_->value_count()))
          << "CHECK failed: enum_type_->value_count(): ";
      default_value_enum_ = enum_type_->value(0);
    }
  }
}

FieldDescriptor::Type FieldDescriptor::type() const {
  // Fields that were linked eagerly have no once flag and skip this. For the others, the first
  // call to type(), message_type(), enum_type() or default_value_enum() resolves type, enum and
  // default together, and later calls read the result.
  if (type_once_ != nullptr) MorrinOnceInit(type_once_, &FieldDescriptor::TypeOnceInit, this);
  return type_;
}

const Descriptor* FieldDescriptor::message_type() const {
  if (type_once_ != nullptr) MorrinOnceInit(type_once_, &FieldDescriptor::TypeOnceInit, this);
  return message_type_;
}

const EnumDescriptor* FieldDescriptor::enum_type() const {
  if (type_once_ != nullptr) MorrinOnceInit(type_once_, &FieldDescriptor::TypeOnceInit, this);
  return enum_type_;
}

const EnumValueDescriptor* FieldDescriptor::default_value_enum() const {
  if (type_once_ != nullptr) MorrinOnceInit(type_once_, &FieldDescriptor::TypeOnceInit, this);
  return default_value_enum_;
}

bool FieldDescriptor::is_packable() const {
  const Type t = type();
  return is_repeated() && t != TYPE_STRING && t != TYPE_GROUP && t != TYPE_MESSAGE &&
         t != TYPE_BYTES;
}

bool FieldDescriptor::is_packed() const {
  if (!is_packable()) return false;
  // The default differs by syntax: proto2 packs when the option asks for it, proto3 packs unless
  // the option is set to false.
  if (file_->syntax() == FileDescriptor::SYNTAX_PROTO2) {
    return options_ != nullptr && options_->packed();
  }
  return options_ == nullptr || !options_->has_packed() || options_->packed();
}

bool FieldDescriptor::is_map() const {
  // The type is tested first, so a scalar or enum field does not reach the options of a message.
  // The null test matters for a lazily resolved type that was not found.
  return type() == TYPE_MESSAGE && message_type() != nullptr &&
         message_type()->options().map_entry();
}

const FieldDescriptor* Descriptor::FindFieldByNumber(int number) const {
  const FieldDescriptor* result = file()->tables_->FindFieldByNumber(this, number);
  // The table also holds the extensions of this message that were declared in the same file, so
  // they are filtered out. DescriptorPool::FindExtensionByNumber is the lookup for those.
  return result == nullptr || result->is_extension() ? nullptr : result;
}

const FieldDescriptor* Descriptor::FindFieldByLowercaseName(const std::string& name) const {
  const FieldDescriptor* result = file()->tables_->FindFieldByLowercaseName(this, name);
  // Extensions written inside this message are filed under it as well, so they have to be filtered
  // out here.
  return result == nullptr || result->is_extension() ? nullptr : result;
}

const FieldDescriptor* Descriptor::FindFieldByName(const std::string& name) const {
  // Extensions written inside the message share its name space with the fields. The same entry
  // therefore serves this lookup and FindExtensionByName, which differ in the last test only.
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::FIELD);
  return !result.IsNull() && !result.field()->is_extension() ? result.field() : nullptr;
}

const FieldDescriptor* Descriptor::FindExtensionByName(const std::string& name) const {
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::FIELD);
  return !result.IsNull() && result.field()->is_extension() ? result.field() : nullptr;
}

const OneofDescriptor* Descriptor::FindOneofByName(const std::string& name) const {
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::ONEOF);
  return result.IsNull() ? nullptr : result.oneof();
}

const Descriptor* Descriptor::FindNestedTypeByName(const std::string& name) const {
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::MESSAGE);
  return result.IsNull() ? nullptr : result.descriptor();
}

const EnumDescriptor* Descriptor::FindEnumTypeByName(const std::string& name) const {
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::ENUM);
  return result.IsNull() ? nullptr : result.enum_descriptor();
}

const EnumValueDescriptor* Descriptor::FindEnumValueByName(const std::string& name) const {
  // Finds the values of enums nested in this message by their bare name, because they are
  // registered beside their enum.
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::ENUM_VALUE);
  return result.IsNull() ? nullptr : result.enum_value();
}

const Descriptor::ExtensionRange* Descriptor::FindExtensionRangeContainingNumber(int number) const {
  for (int i = 0; i < extension_range_count(); ++i) {
    // The start is included and the end is not: a range held as 100 and 200 contains 199 but not
    // 200.
    if (number >= extension_range(i)->start && number < extension_range(i)->end) {
      return extension_range(i);
    }
  }
  return nullptr;
}

const Descriptor::ReservedRange* Descriptor::FindReservedRangeContainingNumber(int number) const {
  for (int i = 0; i < reserved_range_count(); ++i) {
    if (number >= reserved_range(i)->start && number < reserved_range(i)->end) {
      return reserved_range(i);
    }
  }
  return nullptr;
}

bool Descriptor::IsReservedName(const std::string& name) const {
  for (int i = 0; i < reserved_name_count(); ++i) {
    if (name == reserved_name(i)) return true;
  }
  return false;
}

const EnumValueDescriptor* EnumDescriptor::FindValueByName(const std::string& name) const {
  // Uses the entry below the enum itself, so a value of a neighbouring enum is not returned.
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::ENUM_VALUE);
  return result.IsNull() ? nullptr : result.enum_value();
}

const EnumValueDescriptor* EnumDescriptor::FindValueByNumber(int number) const {
  return file()->tables_->FindEnumValueByNumber(this, number);
}

const EnumValueDescriptor* EnumDescriptor::FindValueByNumberCreatingIfUnknown(int number) const {
  // An invented value belongs to the tables of the file and lives as long as they do.
  return file()->tables_->FindEnumValueByNumberCreatingIfUnknown(this, number);
}

const EnumDescriptor::ReservedRange* EnumDescriptor::FindReservedRangeContainingNumber(
    int number) const {
  for (int i = 0; i < reserved_range_count(); ++i) {
    // Both ends are included, as in CheckEnumRanges.
    if (number >= reserved_range(i)->start && number <= reserved_range(i)->end) {
      return reserved_range(i);
    }
  }
  return nullptr;
}

bool EnumDescriptor::IsReservedName(const std::string& name) const {
  for (int i = 0; i < reserved_name_count(); ++i) {
    if (name == reserved_name(i)) return true;
  }
  return false;
}

const MethodDescriptor* ServiceDescriptor::FindMethodByName(const std::string& name) const {
  Symbol result = file()->tables_->FindNestedSymbolOfType(this, name, Symbol::METHOD);
  return result.IsNull() ? nullptr : result.method();
}

const Descriptor* FileDescriptor::FindMessageTypeByName(const std::string& name) const {
  // The parent is the file itself, which the builder's AddSymbol puts in place of a null parent.
  // Nested types have their message as parent and are not found here.
  Symbol result = tables_->FindNestedSymbolOfType(this, name, Symbol::MESSAGE);
  return result.IsNull() ? nullptr : result.descriptor();
}

const EnumDescriptor* FileDescriptor::FindEnumTypeByName(const std::string& name) const {
  Symbol result = tables_->FindNestedSymbolOfType(this, name, Symbol::ENUM);
  return result.IsNull() ? nullptr : result.enum_descriptor();
}

const EnumValueDescriptor* FileDescriptor::FindEnumValueByName(const std::string& name) const {
  Symbol result = tables_->FindNestedSymbolOfType(this, name, Symbol::ENUM_VALUE);
  return result.IsNull() ? nullptr : result.enum_value();
}

const ServiceDescriptor* FileDescriptor::FindServiceByName(const std::string& name) const {
  Symbol result = tables_->FindNestedSymbolOfType(this, name, Symbol::SERVICE);
  return result.IsNull() ? nullptr : result.service();
}

const FieldDescriptor* FileDescriptor::FindExtensionByName(const std::string& name) const {
  Symbol result = tables_->FindNestedSymbolOfType(this, name, Symbol::FIELD);
  return !result.IsNull() && result.field()->is_extension() ? result.field() : nullptr;
}

void FileDescriptor::DependenciesOnceInit(const FileDescriptor* to_init) {
  to_init->InternalDependenciesOnceInit();
}

void FileDescriptor::InternalDependenciesOnceInit() const {
  DESCRIPTOR_LOG_IF(FATAL, !(finished_building_ == true))
      << "CHECK failed: finished_building_ == true: ";
  // Imports that were already built with this file have no stored name and keep their pointer. The
  // others are looked up now, which may build them; one that cannot be found stays null.
  for (int i = 0; i < dependency_count(); ++i) {
    if (dependencies_names_[i] != nullptr) {
      dependencies_[i] = pool_->FindFileByName(*dependencies_names_[i]);
    }
  }
}

const FileDescriptor* FileDescriptor::dependency(int index) const {
  // The first call resolves the whole list and not just this entry, so later calls only read the
  // array.
  if (dependencies_once_ != nullptr) {
    MorrinOnceInit(dependencies_once_, &FileDescriptor::DependenciesOnceInit, this);
  }
  return dependencies_[index];
}

namespace internal {

void LazyDescriptor::Set(const Descriptor* descriptor) {
  // A type is either known at once or looked up later. These checks make sure that SetLazy was not
  // used on the same object, as Once could then disagree with the pointer set here.
  DESCRIPTOR_CHECK(!name_);
  DESCRIPTOR_CHECK(!once_);
  DESCRIPTOR_CHECK(!file_);
  descriptor_ = descriptor;
}

void LazyDescriptor::SetLazy(const std::string& name, const FileDescriptor* file) {
  DESCRIPTOR_CHECK(!descriptor_);
  DESCRIPTOR_CHECK(!file_);
  DESCRIPTOR_CHECK(!name_);
  DESCRIPTOR_CHECK(!once_);
  // Only valid while a lazily building pool builds the file. The name and the flag come from the
  // tables of that pool, so a rollback of the build releases them together with the method.
  DESCRIPTOR_CHECK(file && file->pool_);
  DESCRIPTOR_CHECK(file->pool_->lazily_build_dependencies_);
  DESCRIPTOR_CHECK(!file->finished_building_);
  file_ = file;
  name_ = file->pool_->tables_->AllocateString(name);
  once_ = file->pool_->tables_->AllocateOnceDynamic();
}

void LazyDescriptor::OnceStatic(LazyDescriptor* lazy) { lazy->Once(); }

void LazyDescriptor::Once() {
  if (name_ != nullptr) {
    DESCRIPTOR_CHECK(file_->finished_building_);
    // A name that is missing or belongs to another kind leaves the pointer null.
    // MethodDescriptor::CopyTo then writes the recorded name instead.
    Symbol result = file_->pool_->CrossLinkOnDemandHelper(*name_, false);
    if (descriptor_ == nullptr && result.type == Symbol::MESSAGE) descriptor_ = result.descriptor();
  }
}

const Descriptor* LazyDescriptor::Get() {
  // Without a flag the type was given through Set, or none was found when the file was linked.
  if (once_ != nullptr) MorrinOnceInit(once_, &LazyDescriptor::OnceStatic, this);
  return descriptor_;
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Copying back into schema messages.

void FileDescriptor::CopyTo(FileDescriptorProto* proto) const {
  proto->set_name(name());
  if (!package().empty()) proto->set_package(package());
  // Proto2 is left unwritten, so the copy does not show whether the schema had named it.
  // ExistingFileMatchesProto adds it where the comparison needs it.
  if (syntax() == SYNTAX_PROTO3) proto->set_syntax(SyntaxName(syntax()));
  for (int i = 0; i < dependency_count(); ++i) {
    // A lazily built file keeps the names of imports it has not found yet.
    if (dependencies_names_ != nullptr && dependencies_names_[i] != nullptr &&
        dependencies_[i] == nullptr) {
      proto->add_dependency(*dependencies_names_[i]);
    } else {
      const FileDescriptor* dependency = dependencies_[i];
      if (dependency == nullptr) dependency = this->dependency(i);
      proto->add_dependency(dependency != nullptr ? dependency->name() : std::string());
    }
  }
  for (int i = 0; i < public_dependency_count(); ++i) {
    // The values are positions in the dependency list, which was copied above in the same order.
    proto->add_public_dependency(public_dependencies_[i]);
  }
  for (int i = 0; i < weak_dependency_count(); ++i) {
    proto->add_weak_dependency(weak_dependencies_[i]);
  }
  for (int i = 0; i < message_type_count(); ++i) message_type(i)->CopyTo(proto->add_message_type());
  for (int i = 0; i < enum_type_count(); ++i) enum_type(i)->CopyTo(proto->add_enum_type());
  for (int i = 0; i < service_count(); ++i) service(i)->CopyTo(proto->add_service());
  for (int i = 0; i < extension_count(); ++i) extension(i)->CopyTo(proto->add_extension());
  // Compared by address: a file whose schema had options has an object of its own, even if that is
  // empty, so an empty options message is copied too.
  if (&options() != &FileOptions::default_instance()) proto->mutable_options()->CopyFrom(options());
}

void FileDescriptor::CopySourceCodeInfoTo(FileDescriptorProto* proto) const {
  // CopyTo leaves the source info out, so a caller that wants comments and positions has to call
  // this as well.
  if (source_code_info_ != nullptr && source_code_info_ != &SourceCodeInfo::default_instance()) {
    proto->mutable_source_code_info()->CopyFrom(*source_code_info_);
  }
}

void Descriptor::CopyTo(DescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < field_count(); ++i) field(i)->CopyTo(proto->add_field());
  for (int i = 0; i < oneof_decl_count(); ++i) oneof_decl(i)->CopyTo(proto->add_oneof_decl());
  for (int i = 0; i < nested_type_count(); ++i) nested_type(i)->CopyTo(proto->add_nested_type());
  for (int i = 0; i < enum_type_count(); ++i) enum_type(i)->CopyTo(proto->add_enum_type());
  for (int i = 0; i < extension_range_count(); ++i) {
    extension_range(i)->CopyTo(proto->add_extension_range());
  }
  for (int i = 0; i < extension_count(); ++i) extension(i)->CopyTo(proto->add_extension());
  for (int i = 0; i < reserved_range_count(); ++i) {
    DescriptorProto_ReservedRange* range = proto->add_reserved_range();
    range->set_start(reserved_range(i)->start);
    // Copied as stored, with an exclusive end, which is the form that BuildReservedRange reads.
    range->set_end(reserved_range(i)->end);
  }
  for (int i = 0; i < reserved_name_count(); ++i) proto->add_reserved_name(reserved_name(i));
  if (&options() != &MessageOptions::default_instance())
    proto->mutable_options()->CopyFrom(options());
}

void Descriptor::ExtensionRange::CopyTo(DescriptorProto_ExtensionRange* proto) const {
  proto->set_start(start);
  proto->set_end(end);
  if (options_ != &ExtensionRangeOptions::default_instance()) {
    proto->mutable_options()->CopyFrom(*options_);
  }
}

void FieldDescriptor::CopyTo(FieldDescriptorProto* proto) const {
  proto->set_name(name());
  proto->set_number(number());
  if (has_json_name_) proto->set_json_name(json_name());
  proto->set_label(static_cast<FieldDescriptorProto::Label>(label()));
  proto->set_type(static_cast<FieldDescriptorProto::Type>(type()));
  if (is_extension()) {
    // The dot marks the name as absolute, so a later build needs no scope search and cannot end up
    // at another type. A placeholder made from a relative name goes back without the dot.
    if (!containing_type()->is_unqualified_placeholder_) proto->set_extendee(".");
    proto->mutable_extendee()->append(containing_type()->full_name());
  }
  if (cpp_type() == CPPTYPE_MESSAGE) {
    if (message_type() == nullptr) {
      // Still unresolved in a lazily built pool: the recorded name is all there is.
      if (type_name_ != nullptr) proto->set_type_name(*type_name_);
    } else {
      if (message_type()->is_placeholder()) {
        // A placeholder may stand for an enum.
        proto->clear_type();
      }
      if (!message_type()->is_unqualified_placeholder_) proto->set_type_name(".");
      proto->mutable_type_name()->append(message_type()->full_name());
    }
  } else if (cpp_type() == CPPTYPE_ENUM) {
    if (enum_type() == nullptr) {
      if (type_name_ != nullptr) proto->set_type_name(*type_name_);
    } else {
      if (!enum_type()->is_unqualified_placeholder_) proto->set_type_name(".");
      proto->mutable_type_name()->append(enum_type()->full_name());
    }
  }
  if (has_default_value()) {
    // The enum of a lazily built field may not have been found. The default is then known as text
    // only, and that text is copied.
    if (cpp_type() == CPPTYPE_ENUM && default_value_enum() == nullptr &&
        default_value_enum_name_ != nullptr) {
      proto->set_default_value(*default_value_enum_name_);
    } else {
      // Without quotes, which is the form that BuildFieldOrExtension reads.
      proto->set_default_value(DefaultValueAsString(false));
    }
  }
  // index() gives the position in the message's list of oneofs, the number that
  // BuildFieldOrExtension checks and resolves. Extensions cannot be in a oneof.
  if (containing_oneof() != nullptr && !is_extension()) {
    proto->set_oneof_index(containing_oneof()->index());
  }
  if (&options() != &FieldOptions::default_instance())
    proto->mutable_options()->CopyFrom(options());
}

void OneofDescriptor::CopyTo(OneofDescriptorProto* proto) const {
  proto->set_name(name());
  if (&options() != &OneofOptions::default_instance())
    proto->mutable_options()->CopyFrom(options());
}

void EnumDescriptor::CopyTo(EnumDescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < value_count(); ++i) value(i)->CopyTo(proto->add_value());
  for (int i = 0; i < reserved_range_count(); ++i) {
    EnumDescriptorProto_EnumReservedRange* range = proto->add_reserved_range();
    range->set_start(reserved_range(i)->start);
    range->set_end(reserved_range(i)->end);
  }
  for (int i = 0; i < reserved_name_count(); ++i) proto->add_reserved_name(reserved_name(i));
  if (&options() != &EnumOptions::default_instance()) proto->mutable_options()->CopyFrom(options());
}

void EnumValueDescriptor::CopyTo(EnumValueDescriptorProto* proto) const {
  proto->set_name(name());
  proto->set_number(number());
  if (&options() != &EnumValueOptions::default_instance()) {
    proto->mutable_options()->CopyFrom(options());
  }
}

void ServiceDescriptor::CopyTo(ServiceDescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < method_count(); ++i) method(i)->CopyTo(proto->add_method());
  if (&options() != &ServiceOptions::default_instance())
    proto->mutable_options()->CopyFrom(options());
}

void MethodDescriptor::CopyTo(MethodDescriptorProto* proto) const {
  proto->set_name(name());
  for (int side = 0; side < 2; ++side) {
    internal::LazyDescriptor& lazy = side == 0 ? input_type_ : output_type_;
    std::string* target = side == 0 ? proto->mutable_input_type() : proto->mutable_output_type();
    // Get() resolves a pending type, so copying a method may build other files.
    const Descriptor* type = lazy.Get();
    if (type == nullptr) {
      // The type is still unknown, so the name goes back as the schema had it, with or without a
      // leading dot.
      if (lazy.name() != nullptr) *target = *lazy.name();
      continue;
    }
    if (!type->is_unqualified_placeholder_) *target = ".";
    target->append(type->full_name());
  }
  if (&options() != &MethodOptions::default_instance())
    proto->mutable_options()->CopyFrom(options());
  if (client_streaming_) proto->set_client_streaming(true);
  if (server_streaming_) proto->set_server_streaming(true);
}

std::string FieldDescriptor::DefaultValueAsString(bool quote_string_type) const {
  // Calling this on a field without an explicit default ends in a fatal check, so callers test
  // has_default_value() first.
  DESCRIPTOR_CHECK(has_default_value()) << "No default value";
  switch (cpp_type()) {
    case CPPTYPE_INT32:
      return SimpleItoa(default_value_int32());
    case CPPTYPE_INT64:
      return SimpleItoa(static_cast<long long>(default_value_int64()));
    case CPPTYPE_UINT32:
      return SimpleItoa(default_value_uint32());
    case CPPTYPE_UINT64:
      return SimpleItoa(static_cast<unsigned long long>(default_value_uint64()));
    case CPPTYPE_FLOAT:
      return SimpleFtoa(default_value_float());
    case CPPTYPE_DOUBLE:
      return SimpleDtoa(default_value_double());
    case CPPTYPE_BOOL:
      return default_value_bool() ? "true" : "false";
    case CPPTYPE_STRING:
      // Strings have three forms: quoted and escaped on request, escaped without quotes for bytes,
      // which BuildFieldOrExtension decodes again, and unchanged for other strings.
      if (quote_string_type) return "\"" + CEscape(default_value_string()) + "\"";
      if (type() == TYPE_BYTES) return CEscape(default_value_string());
      return default_value_string();
    case CPPTYPE_ENUM:
      return default_value_enum()->name();
    case CPPTYPE_MESSAGE:
      DESCRIPTOR_LOG(ERROR) << "Messages can't have default values!";
      break;
  }
  DESCRIPTOR_LOG(FATAL) << "Can't get here: failed to get default value as string";
  return "";
}

// ---------------------------------------------------------------------------------------------
// Source locations.

bool FileDescriptor::GetSourceLocation(const std::vector<int>& path,
                                       SourceLocation* out_location) const {
  MORRIN_LOG_IF_AT(FATAL, out_location == nullptr, "protobuf/stubs/logging")
      << "'out_location' must not be NULL";
  // Without source info there is nothing to search, and the map of paths is not built.
  if (source_code_info_ == nullptr || source_code_info_ == &SourceCodeInfo::default_instance()) {
    return false;
  }
  const SourceCodeInfo_Location* location = tables_->GetSourceLocation(path, source_code_info_);
  if (location == nullptr) return false;
  const int span_size = location->span_size();
  if (span_size != 3 && span_size != 4) return false;
  out_location->start_line = location->span(0);
  out_location->start_column = location->span(1);
  out_location->end_line = location->span(span_size == 3 ? 0 : 2);
  out_location->end_column = location->span(span_size - 1);
  out_location->leading_comments = location->leading_comments();
  out_location->trailing_comments = location->trailing_comments();
  // The caller may reuse the output object, so comments of an earlier call are removed first.
  out_location->leading_detached_comments.clear();
  for (int i = 0; i < location->leading_detached_comments_size(); ++i) {
    out_location->leading_detached_comments.push_back(location->leading_detached_comments(i));
  }
  return true;
}

void Descriptor::GetLocationPath(std::vector<int>* output) const {
  // The path alternates field numbers and indexes that lead from the file's proto to this element.
  // The outer message writes its part first. For the second type nested in the first message of a
  // file, the path is the file's message field, 0, the nested type field, 1.
  if (containing_type() != nullptr) {
    containing_type()->GetLocationPath(output);
    output->push_back(DescriptorProto::kNestedTypeFieldNumber);
  } else {
    output->push_back(FileDescriptorProto::kMessageTypeFieldNumber);
  }
  output->push_back(index());
}

void FieldDescriptor::GetLocationPath(std::vector<int>* output) const {
  // Follows the place where the extension is written and not the message it extends, as that is
  // where its text and comments stand.
  if (is_extension()) {
    if (extension_scope() == nullptr) {
      output->push_back(FileDescriptorProto::kExtensionFieldNumber);
    } else {
      extension_scope()->GetLocationPath(output);
      output->push_back(DescriptorProto::kExtensionFieldNumber);
    }
  } else {
    containing_type()->GetLocationPath(output);
    output->push_back(DescriptorProto::kFieldFieldNumber);
  }
  output->push_back(index());
}

void OneofDescriptor::GetLocationPath(std::vector<int>* output) const {
  containing_type()->GetLocationPath(output);
  output->push_back(DescriptorProto::kOneofDeclFieldNumber);
  output->push_back(index());
}

void EnumDescriptor::GetLocationPath(std::vector<int>* output) const {
  if (containing_type() != nullptr) {
    containing_type()->GetLocationPath(output);
    output->push_back(DescriptorProto::kEnumTypeFieldNumber);
  } else {
    output->push_back(FileDescriptorProto::kEnumTypeFieldNumber);
  }
  output->push_back(index());
}

void EnumValueDescriptor::GetLocationPath(std::vector<int>* output) const {
  // Goes through the enum, although the value's full name lies beside it: in the schema the value
  // is written inside the enum.
  type()->GetLocationPath(output);
  output->push_back(EnumDescriptorProto::kValueFieldNumber);
  output->push_back(index());
}

// Joins GetLocationPath with the search in the file. It returns false, with the output left alone,
// when the file has no source info or no usable entry for the path; the same holds for the
// variants of the other descriptors.
bool Descriptor::GetSourceLocation(SourceLocation* out_location) const {
  std::vector<int> path;
  GetLocationPath(&path);
  return file()->GetSourceLocation(path, out_location);
}

bool FieldDescriptor::GetSourceLocation(SourceLocation* out_location) const {
  std::vector<int> path;
  GetLocationPath(&path);
  return file()->GetSourceLocation(path, out_location);
}

bool OneofDescriptor::GetSourceLocation(SourceLocation* out_location) const {
  std::vector<int> path;
  GetLocationPath(&path);
  // A oneof has no file pointer of its own and asks its message.
  return containing_type()->file()->GetSourceLocation(path, out_location);
}

bool EnumDescriptor::GetSourceLocation(SourceLocation* out_location) const {
  std::vector<int> path;
  GetLocationPath(&path);
  return file()->GetSourceLocation(path, out_location);
}

bool EnumValueDescriptor::GetSourceLocation(SourceLocation* out_location) const {
  std::vector<int> path;
  GetLocationPath(&path);
  return type()->file()->GetSourceLocation(path, out_location);
}

}  // namespace protobuf
}  // namespace morrin
