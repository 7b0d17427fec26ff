// The descriptor runtime's hot paths beside their floors: reading a registered schema file
// (against copying its bytes) and the parsers' extension lookup by number (against a plain
// ordered-map lookup of the same key).
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "messageruntime/descriptor.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

const std::string& SchemaBytes() {
  // Copied once from the generated bytes. Both schema benchmarks read this string, so the copy and
  // the parse handle the same number of bytes.
  static const std::string bytes(morrin_protobuf_descriptor_proto::kEncodedFile,
                                 morrin_protobuf_descriptor_proto::kEncodedFileSize);
  return bytes;
}

void BM_CopySchemaBytes(benchmark::State& state) {
  const std::string& bytes = SchemaBytes();
  // Sized before the loop, so the loop measures the copy and no allocation.
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&copy[0], bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CopySchemaBytes);

void BM_ParseSchemaFile(benchmark::State& state) {
  const std::string& bytes = SchemaBytes();
  FileDescriptorProto file;
  for (auto _ : state) {
    // Clear keeps the elements, so the steady state parses without new objects.
    benchmark::DoNotOptimize(file.ParseFromString(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSchemaFile);

// Builds a pool once with a message Extended, whose range runs from 100 up to but not including
// 200, and the int32 extension ext with number 150. The pool is kept for the life of the process,
// so the extendee pointer handed out stays valid across benchmarks.
const DescriptorPool& PoolWithExtension(const Descriptor** extendee) {
  static DescriptorPool* pool = [] {
    DescriptorPool* built = new DescriptorPool;
    FileDescriptorProto file;
    file.set_name("bench.proto");
    DescriptorProto* message = file.add_message_type();
    message->set_name("Extended");
    DescriptorProto_ExtensionRange* range = message->add_extension_range();
    range->set_start(100);
    range->set_end(200);
    FieldDescriptorProto* extension = file.add_extension();
    extension->set_name("ext");
    extension->set_number(150);
    extension->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
    extension->set_type(FieldDescriptorProto::TYPE_INT32);
    // The leading dot makes the name absolute; the file has no package, so the message's full name
    // is just Extended.
    extension->set_extendee(".Extended");
    built->BuildFile(file);
    return built;
  }();
  *extendee = pool->FindMessageTypeByName("Extended");
  return *pool;
}

void BM_MapLookupFloor(benchmark::State& state) {
  const Descriptor* extendee = nullptr;
  PoolWithExtension(&extendee);
  std::map<std::pair<const Descriptor*, int>, int> map;
  // The ten keys run from 145 to 154, so the lookup of 150 hits, at the entry with the value 105.
  for (int i = 100; i < 110; ++i) map.emplace(std::make_pair(extendee, i + 45), i);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(std::make_pair(extendee, 150)));
}
BENCHMARK(BM_MapLookupFloor);

void BM_FindExtensionByNumberHit(benchmark::State& state) {
  const Descriptor* extendee = nullptr;
  const DescriptorPool& pool = PoolWithExtension(&extendee);
  // The extension is already built, so a call costs the pool's lock and one search in the
  // extension map.
  for (auto _ : state) benchmark::DoNotOptimize(pool.FindExtensionByNumber(extendee, 150));
}
BENCHMARK(BM_FindExtensionByNumberHit);

}  // namespace
}  // namespace protobuf
}  // namespace morrin
