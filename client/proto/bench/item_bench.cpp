// Serialize and parse of the filled item in batches of 1, 1,000 and 100,000 items laid end to end
// in one buffer, beside the floors: a plain hand-written encoder and decoder of the very same
// fields (client/proto/tests/plain_item_codec.h) and memcpy of the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/proto/item.pb.h"
#include "client/proto/tests/item_fixture.h"
#include "client/proto/tests/plain_item_codec.h"
#include "testing/benchmarks/repeated_runs.h"

namespace {

using testsupport::PlainItem;

// Built on the first call and kept for the life of the process, so the benchmarks share one item
// and the returned reference stays valid.
const fenwel::ds::Item& TypicalItem() {
  static const fenwel::ds::Item item = testsupport::FilledItem();
  return item;
}

const std::string& TypicalBytes() {
  static const std::string bytes = TypicalItem().SerializeAsString();
  return bytes;
}

// Aborts the whole run, so that a benchmark whose output or input is wrong never goes on to report
// a speed.
void Fail(const char* what) {
  fprintf(stderr, "item_bench: %s\n", what);
  std::abort();
}

// The floors must do the generated code's work: the same bytes out, the same fields back.
const PlainItem& CheckedPlainItem() {
  // The initializer runs once, on the first call; later calls only return the stored item. Callers
  // make that first call before their timing loop, which keeps these checks out of the measured
  // time.
  static const PlainItem plain = [] {
    PlainItem from = testsupport::PlainFrom(TypicalItem());
    const std::string& bytes = TypicalBytes();
    if (testsupport::EncodePlainItemToString(from) != bytes) {
      Fail("the plain encoder's bytes differ from the generated serializer's");
    }
    PlainItem decoded;
    if (!testsupport::DecodePlainItem(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      &decoded)) {
      Fail("the plain decoder refused the generated serializer's bytes");
    }
    // Fields are compared through their encoding. That works only because the encoder was matched
    // to the generated bytes just above, so the order of the two checks matters.
    if (testsupport::EncodePlainItemToString(decoded) != bytes) {
      Fail("the plain decoder did not read back every field");
    }
    return from;
  }();
  return plain;
}

// `count` copies of the item's bytes end to end.
std::string Batch(int count) {
  std::string batch;
  batch.reserve(TypicalBytes().size() * count);
  for (int i = 0; i < count; ++i) batch += TypicalBytes();
  return batch;
}

// Must follow the timing loop, when the iteration count is final. One iteration handles a whole
// batch: 50 iterations with a count of 1,000 report 50,000 items.
void SetBytes(benchmark::State& state, int count) {
  const auto items = static_cast<int64_t>(state.iterations()) * count;
  state.SetBytesProcessed(items * static_cast<int64_t>(TypicalBytes().size()));
  state.SetItemsProcessed(items);
}

void BM_Serialize(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fenwel::ds::Item& item = TypicalItem();
  // Written once before timing, as the floors' buffers are, so that no page is first touched
  // inside the loop.
  std::string out(TypicalBytes().size() * count, '\0');
  for (auto _ : state) {
    // Empties the string but keeps its storage, so the appends refill the same memory and each
    // iteration starts from nothing.
    out.clear();
    for (int i = 0; i < count; ++i) item.AppendToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  // Checked outside the timed loop. Because of the clear, the string holds just the last
  // iteration's batch, which is what one batch should equal.
  if (out != Batch(count)) Fail("serialize wrote other bytes");
  SetBytes(state, count);
}
BENCHMARK(BM_Serialize)->Arg(1)->Arg(1000)->Arg(100000)->Apply(testsupport::WithFastestRun);

void BM_PlainEncoder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const PlainItem& plain = CheckedPlainItem();
  // Room for the last item's whole working buffer.
  std::vector<uint8_t> out(TypicalBytes().size() * count + testsupport::kPlainItemBufferSize);
  for (auto _ : state) {
    uint8_t* at = out.data();
    // The returned position is where the next item starts, which lays the items end to end; each
    // iteration begins again at the front of the buffer.
    for (int i = 0; i < count; ++i) at = testsupport::EncodePlainItem(plain, at);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
  }
  SetBytes(state, count);
}
BENCHMARK(BM_PlainEncoder)->Arg(1)->Arg(1000)->Arg(100000)->Apply(testsupport::WithFastestRun);

void BM_Parse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string batch = Batch(count);
  const size_t size = TypicalBytes().size();
  fenwel::ds::Item item;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      // The wire format does not mark where a message ends, so each call gets exactly one item's
      // slice: item i starts at i * size. Parsing clears the message first, so reusing it does not
      // mix fields between items.
      if (!item.ParseFromArray(batch.data() + i * size, static_cast<int>(size))) {
        Fail("parse refused the item");
      }
    }
    benchmark::DoNotOptimize(item);
  }
  if (item.SerializeAsString() != TypicalBytes()) Fail("parse read other fields");
  SetBytes(state, count);
}
BENCHMARK(BM_Parse)->Arg(1)->Arg(1000)->Arg(100000)->Apply(testsupport::WithFastestRun);

void BM_PlainDecoder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Called for its checks alone, so the decoder is verified even when a filter runs just this
  // benchmark.
  CheckedPlainItem();
  const std::string batch = Batch(count);
  const auto* bytes = reinterpret_cast<const uint8_t*>(batch.data());
  const size_t size = TypicalBytes().size();
  PlainItem item;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      if (!testsupport::DecodePlainItem(bytes + i * size, size, &item)) {
        Fail("the plain decoder refused the item");
      }
    }
    benchmark::DoNotOptimize(item);
  }
  SetBytes(state, count);
}
BENCHMARK(BM_PlainDecoder)->Arg(1)->Arg(1000)->Arg(100000)->Apply(testsupport::WithFastestRun);

void BM_Memcpy(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string batch = Batch(count);
  std::vector<char> target(batch.size());
  const size_t size = TypicalBytes().size();
  for (auto _ : state) {
    // Copies item by item, not the batch in one call, to match the per-item calls of the other
    // benchmarks.
    for (int i = 0; i < count; ++i) {
      memcpy(target.data() + i * size, batch.data() + i * size, size);
    }
    benchmark::ClobberMemory();
  }
  SetBytes(state, count);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(1000)->Arg(100000)->Apply(testsupport::WithFastestRun);

}  // namespace
