// Where the descriptor pool finds schema files it has not built yet. The encoded database keeps
// the serialized FileDescriptorProto of each registered file (not copied: the caller keeps the
// bytes alive) and indexes only its name, top-level symbols and extensions.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morrin {
namespace protobuf {

class FileDescriptorProto;

class DescriptorDatabase {
 public:
  DescriptorDatabase() = default;
  virtual ~DescriptorDatabase();
  DescriptorDatabase(const DescriptorDatabase&) = delete;
  DescriptorDatabase& operator=(const DescriptorDatabase&) = delete;

  // Each fills `output` with the whole file and returns true, or returns false leaving it as is.
  virtual bool FindFileByName(const std::string& filename, FileDescriptorProto* output) = 0;
  virtual bool FindFileContainingSymbol(const std::string& symbol_name,
                                        FileDescriptorProto* output) = 0;
  virtual bool FindFileContainingExtension(const std::string& containing_type, int field_number,
                                           FileDescriptorProto* output) = 0;
  // Appends the known extension numbers of the type; true when it appended any.
  virtual bool FindAllExtensionNumbers(const std::string& extendee_type,
                                       std::vector<int>* output) = 0;
  // Every file name known; the encoded database answers false.
  virtual bool FindAllFileNames(std::vector<std::string>* output);
};

class EncodedDescriptorDatabase : public DescriptorDatabase {
 public:
  EncodedDescriptorDatabase();
  ~EncodedDescriptorDatabase() override;

  // Parses the bytes (required fields checked) and indexes the file; false, with an ERROR
  // record, on bad data, a file name already present or a clashing symbol or extension.
  // Entries added before a clash stay.
  bool Add(const void* encoded_file_descriptor, int size);

  bool FindFileByName(const std::string& filename, FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorProto* output) override;
  bool FindFileContainingExtension(const std::string& containing_type, int field_number,
                                   FileDescriptorProto* output) override;
  bool FindAllExtensionNumbers(const std::string& extendee_type, std::vector<int>* output) override;

 private:
  using Value = std::pair<const void*, int>;

  // Ordered by unsigned bytes; no symbol key equals or is a dotted parent of another.
  class DescriptorIndex {
   public:
    bool AddFile(const FileDescriptorProto& file, Value value);
    Value FindFile(const std::string& filename) const;
    Value FindSymbol(const std::string& name) const;
    Value FindExtension(const std::string& containing_type, int field_number) const;
    bool FindAllExtensionNumbers(const std::string& containing_type,
                                 std::vector<int>* output) const;

   private:
    template <typename Message>
    bool AddNestedExtensions(const Message& message, Value value);
    template <typename Field>
    bool AddExtension(const Field& field, Value value);
    bool AddSymbol(const std::string& name, Value value);

    struct BytesLess {
      bool operator()(const std::string& a, const std::string& b) const { return a < b; }
    };
    std::map<std::string, Value, BytesLess> by_name_;
    std::map<std::string, Value, BytesLess> by_symbol_;
    std::map<std::pair<std::string, int>, Value> by_extension_;
  };

  bool MaybeParse(Value value, FileDescriptorProto* output);

  DescriptorIndex index_;
};

}  // namespace protobuf
}  // namespace morrin
