// Parse and serialize of a typical item and of 1, 1,000 and 100,000 items, beside memcpy of the
// same bytes (the limit) and a plain hand-written encoder and decoder of the same fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/proto/item.pb.h"
#include "client/proto/tests/item_fixture.h"

namespace {

const fenwel::ds::Item& TypicalItem() {
  static const fenwel::ds::Item item = testsupport::FilledItem();
  return item;
}

void SetBytes(benchmark::State& state, size_t bytes_per_iteration, int messages) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_iteration));
  state.SetItemsProcessed(state.iterations() * messages);
}

void BM_Serialize(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fenwel::ds::Item& item = TypicalItem();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int i = 0; i < count; ++i) {
      out.clear();
      item.AppendToString(&out);
      bytes += out.size();
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, bytes, count);
}
BENCHMARK(BM_Serialize)->Arg(1)->Arg(1000)->Arg(100000);

void BM_Parse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string bytes = TypicalItem().SerializeAsString();
  fenwel::ds::Item item;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      bool ok = item.ParseFromString(bytes);
      benchmark::DoNotOptimize(ok);
    }
  }
  SetBytes(state, bytes.size() * count, count);
}
BENCHMARK(BM_Parse)->Arg(1)->Arg(1000)->Arg(100000);

void BM_Memcpy(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string bytes = TypicalItem().SerializeAsString();
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      memcpy(target.data(), bytes.data(), bytes.size());
      benchmark::ClobberMemory();
    }
  }
  SetBytes(state, bytes.size() * count, count);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(1000)->Arg(100000);

// The same fields written straight into a buffer with no presence, sizes or unknown fields:
// what a hand-written encoder of this one record would cost.
struct PlainItem {
  std::vector<std::pair<int, std::string>> strings;
  std::vector<std::pair<int, int64_t>> numbers;
};

PlainItem PlainFrom(const fenwel::ds::Item& item) {
  PlainItem plain;
  // Top-level text and number fields of the item; sub-messages go in as their bytes.
  plain.strings = {{1, item.id()},
                   {3, item.title()},
                   {4, item.mime_type()},
                   {24, item.description()},
                   {48, item.md5_checksum()},
                   {45, item.file_extension()},
                   {78, item.head_revision_id()},
                   {57, item.etag()},
                   {19, item.open_url()},
                   {20, item.thumbnail_url()},
                   {72, item.team_fenwel_id()},
                   {84, item.capabilities().SerializeAsString()},
                   {85, item.permission_summary().SerializeAsString()},
                   {15, item.owners(0).SerializeAsString()},
                   {17, item.last_modifying_user().SerializeAsString()}};
  plain.numbers = {{88, item.stable_id()},
                   {14, item.file_size()},
                   {28, item.quota_bytes_used()},
                   {75, item.version()},
                   {10, item.create_date_millis()},
                   {11, item.modified_date_millis()},
                   {12, item.modified_by_me_date_millis()},
                   {13, item.last_viewed_by_me_date_millis()},
                   {70, item.recency_date_millis()},
                   {5, 1},
                   {22, 1},
                   {31, 1},
                   {63, 1},
                   {44, 1},
                   {64, 1},
                   {65, 1},
                   {66, 1},
                   {25, 3},
                   {39, 3}};
  return plain;
}

char* PutVarint(uint64_t value, char* out) {
  while (value >= 0x80) {
    *out++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

size_t EncodePlain(const PlainItem& plain, char* out) {
  char* start = out;
  for (const auto& field : plain.numbers) {
    out = PutVarint(static_cast<uint64_t>(field.first) << 3, out);
    out = PutVarint(static_cast<uint64_t>(field.second), out);
  }
  for (const auto& field : plain.strings) {
    out = PutVarint(static_cast<uint64_t>(field.first) << 3 | 2, out);
    out = PutVarint(field.second.size(), out);
    memcpy(out, field.second.data(), field.second.size());
    out += field.second.size();
  }
  return static_cast<size_t>(out - start);
}

void BM_HandWrittenEncoder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const PlainItem plain = PlainFrom(TypicalItem());
  std::vector<char> buffer(4096);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int i = 0; i < count; ++i) {
      bytes += EncodePlain(plain, buffer.data());
      benchmark::ClobberMemory();
    }
  }
  SetBytes(state, bytes, count);
}
BENCHMARK(BM_HandWrittenEncoder)->Arg(1)->Arg(1000)->Arg(100000);

bool GetVarint(const char*& in, const char* end, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && in < end; shift += 7) {
    const auto byte = static_cast<uint8_t>(*in++);
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) {
      *value = result;
      return true;
    }
  }
  return false;
}

// Reads what EncodePlain wrote back into the same fields: tags, varints and length-delimited
// texts with their bounds checked, nothing else (no presence, no unknown fields, no UTF-8).
bool DecodePlain(const char* in, size_t size, PlainItem* plain) {
  const char* end = in + size;
  size_t next_string = 0;
  size_t next_number = 0;
  while (in < end) {
    uint64_t tag = 0;
    if (!GetVarint(in, end, &tag)) return false;
    if ((tag & 7) == 0) {
      uint64_t value = 0;
      if (!GetVarint(in, end, &value) || next_number >= plain->numbers.size()) return false;
      plain->numbers[next_number++] = {static_cast<int>(tag >> 3), static_cast<int64_t>(value)};
    } else if ((tag & 7) == 2) {
      uint64_t length = 0;
      if (!GetVarint(in, end, &length) || length > static_cast<uint64_t>(end - in) ||
          next_string >= plain->strings.size()) {
        return false;
      }
      plain->strings[next_string].first = static_cast<int>(tag >> 3);
      plain->strings[next_string++].second.assign(in, length);
      in += length;
    } else {
      return false;
    }
  }
  return true;
}

void BM_HandWrittenDecoder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const PlainItem plain = PlainFrom(TypicalItem());
  std::vector<char> buffer(4096);
  const size_t size = EncodePlain(plain, buffer.data());
  PlainItem decoded = plain;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      bool ok = DecodePlain(buffer.data(), size, &decoded);
      benchmark::DoNotOptimize(ok);
    }
  }
  SetBytes(state, size * count, count);
}
BENCHMARK(BM_HandWrittenDecoder)->Arg(1)->Arg(1000)->Arg(100000);

}  // namespace
