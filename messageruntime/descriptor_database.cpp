/*
 * Maps file names, symbols and extension numbers to the serialized file that declares them, and
 * parses that file afresh for each lookup that finds one. Add parses the bytes once to fill three
 * maps, whose entries for one file share the same pointer and size. A lookup takes that pair from
 * one map and passes it to MaybeParse, where a null pointer means nothing was found. Names nested
 * in a message are resolved through their outermost type, which works only while AddSymbol keeps a
 * symbol and its dotted child from both being keys.
 */
#include "messageruntime/descriptor_database.h"

#include "messageruntime/stubs/common.h"
#include "morrin/protobuf/descriptor.pb.h"

#define DATABASE_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/descriptor_database")

namespace morrin {
namespace protobuf {

namespace {

// The ordering of by_symbol_ depends on this alphabet: '.' is its lowest character, so no
// unrelated key can sort between a symbol and its children. A key such as foo-x would fall between
// foo and foo.Bar and break the neighbour checks. An empty name passes.
bool ValidSymbolName(const std::string& name) {
  for (char c : name) {
    const bool ok = c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                    (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// Equal, or `child` continues `parent` with a dot.
bool IsSubSymbol(const std::string& parent, const std::string& child) {
  // The size test keeps child[parent.size()] in range; the dot test keeps foo.Bar from counting as
  // the parent of foo.Barn.
  return child == parent ||
         (child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0 &&
          child[parent.size()] == '.');
}

}  // namespace

DescriptorDatabase::~DescriptorDatabase() = default;

bool DescriptorDatabase::FindAllFileNames(std::vector<std::string>*) { return false; }

bool EncodedDescriptorDatabase::DescriptorIndex::AddFile(const FileDescriptorProto& file,
                                                         Value value) {
  // The name goes in first, so a file whose name is already present adds no symbols or extensions,
  // and the earlier entry keeps its value.
  if (!by_name_.emplace(file.name(), value).second) {
    DATABASE_LOG(ERROR) << "File already exists in database: " << file.name();
    return false;
  }
  // Package foo.bar gives the prefix "foo.bar.", so message Baz is stored as foo.bar.Baz. Without
  // a package the name stands bare, with no leading dot.
  std::string prefix;
  if (file.has_package()) prefix = file.package();
  if (!prefix.empty()) prefix += '.';
  for (int i = 0; i < file.message_type_size(); ++i) {
    if (!AddSymbol(prefix + file.message_type(i).name(), value)) return false;
    if (!AddNestedExtensions(file.message_type(i), value)) return false;
  }
  for (int i = 0; i < file.enum_type_size(); ++i) {
    if (!AddSymbol(prefix + file.enum_type(i).name(), value)) return false;
  }
  // A top-level extension gets two entries: one under its own name and one under its extendee and
  // number.
  for (int i = 0; i < file.extension_size(); ++i) {
    if (!AddSymbol(prefix + file.extension(i).name(), value)) return false;
    if (!AddExtension(file.extension(i), value)) return false;
  }
  for (int i = 0; i < file.service_size(); ++i) {
    if (!AddSymbol(prefix + file.service(i).name(), value)) return false;
  }
  return true;
}

template <typename Message>
bool EncodedDescriptorDatabase::DescriptorIndex::AddNestedExtensions(const Message& message,
                                                                     Value value) {
  // Extensions declared at any nesting depth are indexed by extendee and number. Their names need
  // no symbol entry, since the enclosing top-level message already covers them.
  for (int i = 0; i < message.nested_type_size(); ++i) {
    if (!AddNestedExtensions(message.nested_type(i), value)) return false;
  }
  for (int i = 0; i < message.extension_size(); ++i) {
    if (!AddExtension(message.extension(i), value)) return false;
  }
  return true;
}

template <typename Field>
bool EncodedDescriptorDatabase::DescriptorIndex::AddExtension(const Field& field, Value value) {
  // Only fully qualified extendees can be indexed; relative ones count as success.
  if (field.extendee().empty() || field.extendee()[0] != '.') return true;
  // The leading dot is dropped: extendee .foo.Bar with number 100 becomes the key (foo.Bar, 100),
  // so lookups must pass the type name without a dot.
  const auto key = std::make_pair(field.extendee().substr(1), field.number());
  if (!by_extension_.emplace(key, value).second) {
    DATABASE_LOG(ERROR) << "Extension conflicts with extension already in database: extend "
                        << field.extendee() << " { " << field.name() << " = " << field.number()
                        << " }";
    return false;
  }
  return true;
}

bool EncodedDescriptorDatabase::DescriptorIndex::AddSymbol(const std::string& name, Value value) {
  if (!ValidSymbolName(name)) {
    DATABASE_LOG(ERROR) << "Invalid symbol name: " << name;
    return false;
  }
  if (by_symbol_.empty()) {
    by_symbol_.emplace(name, value);
    return true;
  }
  // Checking the two neighbours is enough. A key between foo and foo.Bar would itself have to
  // start with "foo.", and such a key cannot coexist with foo. So an equal or parent key can only
  // be the one just before this position.
  auto after = by_symbol_.upper_bound(name);
  if (after != by_symbol_.begin()) {
    auto before = std::prev(after);
    if (IsSubSymbol(before->first, name)) {
      DATABASE_LOG(ERROR) << "Symbol name \"" << name << "\" conflicts with the existing symbol \""
                          << before->first << "\".";
      return false;
    }
  }
  // '.' sorts before every other symbol character, so a child of `name` would come right after.
  if (after != by_symbol_.end() && IsSubSymbol(name, after->first)) {
    DATABASE_LOG(ERROR) << "Symbol name \"" << name << "\" conflicts with the existing symbol \""
                        << after->first << "\".";
    return false;
  }
  // Nothing was inserted since upper_bound, so the new key belongs directly before this position
  // and the hint spares a second search.
  by_symbol_.emplace_hint(after, name, value);
  return true;
}

EncodedDescriptorDatabase::Value EncodedDescriptorDatabase::DescriptorIndex::FindFile(
    const std::string& filename) const {
  auto it = by_name_.find(filename);
  return it == by_name_.end() ? Value(nullptr, 0) : it->second;
}

EncodedDescriptorDatabase::Value EncodedDescriptorDatabase::DescriptorIndex::FindSymbol(
    const std::string& name) const {
  // Steps back to the greatest key not above the name. With foo.Bar stored, foo.Bar.Baz.qux lands
  // on foo.Bar and returns its file. The match proves only the outermost type: foo.Bar.missing
  // returns the same file.
  auto it = by_symbol_.upper_bound(name);
  if (it == by_symbol_.begin()) return Value(nullptr, 0);
  --it;
  return IsSubSymbol(it->first, name) ? it->second : Value(nullptr, 0);
}

EncodedDescriptorDatabase::Value EncodedDescriptorDatabase::DescriptorIndex::FindExtension(
    const std::string& containing_type, int field_number) const {
  auto it = by_extension_.find(std::make_pair(containing_type, field_number));
  return it == by_extension_.end() ? Value(nullptr, 0) : it->second;
}

bool EncodedDescriptorDatabase::DescriptorIndex::FindAllExtensionNumbers(
    const std::string& containing_type, std::vector<int>* output) const {
  bool found = false;
  // Pairs sort by type and then by number, so one type's entries are adjacent and come out in
  // ascending order. Valid field numbers start at 1, so 0 lies before them.
  for (auto it = by_extension_.lower_bound(std::make_pair(containing_type, 0));
       it != by_extension_.end() && it->first.first == containing_type; ++it) {
    output->push_back(it->first.second);
    found = true;
  }
  return found;
}

EncodedDescriptorDatabase::EncodedDescriptorDatabase() = default;
EncodedDescriptorDatabase::~EncodedDescriptorDatabase() = default;

bool EncodedDescriptorDatabase::Add(const void* encoded_file_descriptor, int size) {
  FileDescriptorProto file;
  if (!file.ParseFromArray(encoded_file_descriptor, size)) {
    DATABASE_LOG(ERROR)
        << "Invalid file descriptor data passed to EncodedDescriptorDatabase::Add().";
    return false;
  }
  // The parsed message serves only to build the index and is gone on return; the maps hold the
  // caller's pointer.
  return index_.AddFile(file, Value(encoded_file_descriptor, size));
}

bool EncodedDescriptorDatabase::MaybeParse(Value value, FileDescriptorProto* output) {
  // The index signals a miss with a null pointer, so the output stays untouched in that case.
  if (value.first == nullptr) return false;
  return output->ParseFromArray(value.first, value.second);
}

bool EncodedDescriptorDatabase::FindFileByName(const std::string& filename,
                                               FileDescriptorProto* output) {
  return MaybeParse(index_.FindFile(filename), output);
}

bool EncodedDescriptorDatabase::FindFileContainingSymbol(const std::string& symbol_name,
                                                         FileDescriptorProto* output) {
  return MaybeParse(index_.FindSymbol(symbol_name), output);
}

bool EncodedDescriptorDatabase::FindFileContainingExtension(const std::string& containing_type,
                                                            int field_number,
                                                            FileDescriptorProto* output) {
  return MaybeParse(index_.FindExtension(containing_type, field_number), output);
}

bool EncodedDescriptorDatabase::FindAllExtensionNumbers(const std::string& extendee_type,
                                                        std::vector<int>* output) {
  return index_.FindAllExtensionNumbers(extendee_type, output);
}

}  // namespace protobuf
}  // namespace morrin
