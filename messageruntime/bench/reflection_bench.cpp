// Serializing and parsing one message three ways side by side: generated code (the floor), the
// wire format over reflection on the generated class, and a dynamic message of the same type.
// Two messages: descriptor.proto's own FileDescriptorProto and a flat one of 30 scalars.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/tests/reflection_test.pb.h"
#include "messageruntime/wire_format.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

const FileDescriptorProto& SchemaFile() {
  static const FileDescriptorProto* file = [] {
    auto* proto = new FileDescriptorProto;
    // Filled once by copying the built descriptor of the schema file back into a message; the
    // object is kept for the life of the process.
    DescriptorPool::generated_pool()
        ->FindFileByName("morrin/protobuf/descriptor.proto")
        ->CopyTo(proto);
    return proto;
  }();
  return *file;
}

const reftest::Flat& FlatMessage() {
  static const reftest::Flat* flat = [] {
    auto* message = new reftest::Flat;
    const Reflection* reflection = message->GetReflection();
    const Descriptor* type = message->GetDescriptor();
    // Values grow with the field's index, so the fields differ from one another. The first field
    // gets zero, or true if it is a bool; a type without a case, such as a string, stays unset.
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          reflection->SetInt32(message, field, -1000 * i);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          // From index 22 on the value lies below the range of 32 bits, as 22 times 100000000 is
          // 2200000000.
          reflection->SetInt64(message, field, -100000000LL * i);
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          reflection->SetUInt32(message, field, 1000u * i);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          reflection->SetUInt64(message, field, 100000000ULL * i);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          reflection->SetFloat(message, field, 0.5f * i);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          reflection->SetDouble(message, field, 0.25 * i);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          reflection->SetBool(message, field, i % 2 == 0);
          break;
        default:
          break;
      }
    }
    return message;
  }();
  return *flat;
}

// One factory serves the dynamic copies and is never deleted, so the prototypes it hands out
// outlast the messages made from them.
DynamicMessageFactory& Factory() {
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  return *factory;
}

std::unique_ptr<Message> DynamicCopy(const Message& message) {
  std::unique_ptr<Message> dynamic(Factory().GetPrototype(message.GetDescriptor())->New());
  // Goes through the wire format because the two objects share a descriptor but no C++ class.
  dynamic->ParseFromString(message.SerializeAsString());
  return dynamic;
}

std::string ReflectionSerialize(const Message& message) {
  // ByteSize must come first: it stores the sizes of nested messages, which
  // SerializeWithCachedSizes then writes as length prefixes without computing them again.
  const int size = static_cast<int>(internal::WireFormat::ByteSize(message));
  std::string out;
  out.reserve(static_cast<size_t>(size));
  io::StringOutputStream stream(&out);
  io::CodedOutputStream output(&stream);
  internal::WireFormat::SerializeWithCachedSizes(message, size, &output);
  return out;
}

bool ReflectionParse(const std::string& bytes, Message* message) {
  // ParseAndMergePartial adds to what the message holds, so without Clear the repeated fields
  // would grow with every iteration. Required fields are not checked on this path.
  message->Clear();
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  return internal::WireFormat::ParseAndMergePartial(&input, message);
}

const Message& Sample(int which) {
  if (which == 0) return SchemaFile();
  return FlatMessage();
}

// Called after the loop, when the iteration count is final. The argument 0 stands for the schema
// file and 1 for the flat message, as in Sample.
void SetLabel(benchmark::State& state, const std::string& bytes) {
  state.SetLabel(state.range(0) == 0 ? "FileDescriptorProto" : "Flat30");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_SerializeGenerated(benchmark::State& state) {
  const Message& message = Sample(static_cast<int>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    // The string is reused, so its buffer can serve later iterations.
    bytes.clear();
    message.SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetLabel(state, bytes);
}
BENCHMARK(BM_SerializeGenerated)->Arg(0)->Arg(1);

void BM_SerializeReflectionOnGenerated(benchmark::State& state) {
  const Message& message = Sample(static_cast<int>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    // A fresh string is returned on each pass, so this figure includes an allocation that the
    // generated case can avoid.
    bytes = ReflectionSerialize(message);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetLabel(state, bytes);
}
BENCHMARK(BM_SerializeReflectionOnGenerated)->Arg(0)->Arg(1);

void BM_SerializeDynamic(benchmark::State& state) {
  // The copy is made before the loop, so neither its parse nor the preparation of the dynamic type
  // is measured.
  std::unique_ptr<Message> dynamic = DynamicCopy(Sample(static_cast<int>(state.range(0))));
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    dynamic->SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetLabel(state, bytes);
}
BENCHMARK(BM_SerializeDynamic)->Arg(0)->Arg(1);

void BM_ParseGenerated(benchmark::State& state) {
  const Message& sample = Sample(static_cast<int>(state.range(0)));
  const std::string bytes = sample.SerializeAsString();
  // One message is reused for all iterations, so after the first pass the parse can work with
  // objects it already has.
  std::unique_ptr<Message> message(sample.New());
  for (auto _ : state) benchmark::DoNotOptimize(message->ParseFromString(bytes));
  SetLabel(state, bytes);
}
BENCHMARK(BM_ParseGenerated)->Arg(0)->Arg(1);

void BM_ParseReflectionOnGenerated(benchmark::State& state) {
  const Message& sample = Sample(static_cast<int>(state.range(0)));
  const std::string bytes = sample.SerializeAsString();
  std::unique_ptr<Message> message(sample.New());
  for (auto _ : state) benchmark::DoNotOptimize(ReflectionParse(bytes, message.get()));
  SetLabel(state, bytes);
}
BENCHMARK(BM_ParseReflectionOnGenerated)->Arg(0)->Arg(1);

void BM_ParseDynamic(benchmark::State& state) {
  const Message& sample = Sample(static_cast<int>(state.range(0)));
  const std::string bytes = sample.SerializeAsString();
  std::unique_ptr<Message> dynamic = DynamicCopy(sample);
  // Parses into the copy that already holds this data; ParseFromString clears it first.
  for (auto _ : state) benchmark::DoNotOptimize(dynamic->ParseFromString(bytes));
  SetLabel(state, bytes);
}
BENCHMARK(BM_ParseDynamic)->Arg(0)->Arg(1);

}  // namespace
}  // namespace protobuf
}  // namespace morrin
