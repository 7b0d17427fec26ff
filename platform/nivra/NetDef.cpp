// The NetDef wire form: a bounds-checked reader (every length is checked against the bytes left,
// and every part counted against what the input allows, before anything is allocated) and the
// matching writer.
#include <algorithm>
#include <cstring>

#include "nivra/nivra.h"
#include "nivra_internal.h"

namespace nivra {
namespace {

// The low three bits of a tag, which say how to find the end of a value even when its field is
// unknown.
enum WireType { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

// What a parse may make: a part costs its place in its vector and what a string keeps on the
// heap, so an empty part of two bytes on the wire costs its whole struct. Never more than a
// workspace may hold, however long the input.
constexpr size_t kBytesPerInputByte = 16;
// A flat share for small nets: an empty operator of two wire bytes earns only 32 bytes by the
// factor above, less than its struct takes.
constexpr size_t kFreeBytes = size_t{64} << 10;
constexpr size_t kMostBytes = static_cast<size_t>(kWorkspaceBudget);

// The heap bytes of a string of that length, past what it keeps in place.
size_t heapOfString(size_t length) {
  // An empty string's capacity is what fits without a heap block. Where that is 15, a length of 15
  // costs nothing and 16 costs the block for 17 bytes, the terminator included.
  static const size_t inPlace = std::string().capacity();
  return length > inPlace ? heapBlock(length + 1) : 0;
}

// Two budgets drawn down together: one grows with the input, the other is the caller's limit. An
// input of 1000 bytes may make 1000 * 16 + 65536 = 81536 bytes. The constructor compares by
// division before it multiplies, so a huge input gets the cap instead of an overflowed product.
class Allowance {
 public:
  // What an input of `input` bytes may make, and no more than `most` bytes.
  Allowance(size_t input, size_t most)
      : left_(input > (kMostBytes - kFreeBytes) / kBytesPerInputByte
                  ? kMostBytes
                  : input * kBytesPerInputByte + kFreeBytes),
        leftOfMost_(most) {}
  // `count` parts of `size` bytes each, or false when they do not fit what is left.
  bool take(size_t count, size_t size) {
    // Dividing keeps a huge count from overflowing count * size. Both budgets are tested before
    // either is reduced, so a refused call changes neither, and size 0 passes even when nothing is
    // left.
    if (size != 0 && count > left_ / size) return false;
    if (size != 0 && count > leftOfMost_ / size) {
      pastMost_ = true;
      return false;
    }
    left_ -= count * size;
    leftOfMost_ -= count * size;
    return true;
  }
  // Whether a part that the input allows was refused for `most`.
  bool pastMost() const { return pastMost_; }

 private:
  size_t left_;
  size_t leftOfMost_;
  bool pastMost_ = false;
};

// A cursor over bytes it does not own, which must outlive it. Copies move independently, which
// lets a message be walked twice. After a false return the position may already have moved, so
// callers give up the whole parse.
class Reader {
 public:
  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}
  bool done() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  bool varint(uint64_t& value) {
    value = 0;
    // Seven bits a byte, lowest first: AC 02 gives 44 + (2 << 7) = 300. The tenth byte lands at
    // shift 63, where just one bit is left, so a value above 1 there is refused, as is an eleventh
    // byte.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const uint8_t byte = static_cast<uint8_t>(*p_++);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return shift < 63 || byte <= 1;
    }
    return false;
  }
  bool fixed32(uint32_t& value) {
    if (left() < 4) return false;
    // Built byte by byte, lowest first, so the result does not depend on the host's byte order: 78
    // 56 34 12 gives 0x12345678.
    value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<uint32_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
    p_ += 4;
    return true;
  }
  // A length-delimited field's bytes, checked against what is left.
  bool bytes(Reader& inner) {
    uint64_t length;
    // The length is compared as a 64-bit number before it is added to the pointer, so the slice
    // cannot end past this reader's own end. The outer cursor then steps over the whole slice,
    // however much of it the inner reader uses.
    if (!varint(length) || length > left()) return false;
    inner = Reader(p_, p_ + length);
    p_ += length;
    return true;
  }
  bool string(std::string& out, Allowance& allowance) {
    Reader inner(nullptr, nullptr);
    // The charge comes before the copy, so a long string that does not fit is never allocated. A
    // field that repeats is charged again each time, though the later text replaces the earlier.
    if (!bytes(inner) || !allowance.take(1, heapOfString(inner.left()))) return false;
    out.assign(inner.p_, inner.end_);
    return true;
  }
  // The varints in what is left, by their last bytes.
  size_t varints() const {
    size_t count = 0;
    // The last byte of a varint is the one with its high bit clear: 96 01 05 holds two, 150 and 5.
    // An unfinished varint at the end is not counted here, and `readInts` later fails on it.
    for (const char* p = p_; p != end_; ++p) count += (static_cast<uint8_t>(*p) & 0x80) == 0;
    return count;
  }
  bool skip(int wire) {
    uint64_t ignored;
    uint32_t ignored32;
    Reader inner(nullptr, nullptr);
    switch (wire) {
      case kVarint:
        return varint(ignored);
      case kFixed64:
        if (left() < 8) return false;
        p_ += 8;
        return true;
      case kLength:
        return bytes(inner);
      case kFixed32:
        return fixed32(ignored32);
      default:
        return false;  // groups and unknown wire types
    }
  }
  bool tag(int& field, int& wire) {
    uint64_t value;
    // A tag is field << 3 | wire, so 0x12 is field 2 with wire type 2. The 32-bit limit keeps the
    // field within 29 bits, which fits an int.
    if (!varint(value) || value > 0xffffffffu) return false;
    field = static_cast<int>(value >> 3);
    wire = static_cast<int>(value & 7);
    return field != 0;
  }

 private:
  const char* p_;
  const char* end_;
};

// How many values of each field 1 to 6 a message holds, counted without making any; with
// `packed`, the length-delimited fields 5 (floats) and 6 (varints) count the values they pack.
bool countValues(Reader r, bool packed, size_t (&counts)[7]) {
  // The reader came by value, so the caller's own cursor stays at the start for the second pass
  // that makes the parts.
  int field, wire;
  while (!r.done()) {
    if (!r.tag(field, wire)) return false;
    size_t values = 1;
    // Field 5 of an operator is a nested argument, also length-delimited, so only a caller reading
    // an argument may ask for unpacking. There, 12 bytes in field 5 count as three floats;
    // otherwise they are one value.
    if (packed && wire == kLength && (field == 5 || field == 6)) {
      Reader inner(nullptr, nullptr);
      if (!r.bytes(inner)) return false;
      values = field == 5 ? inner.left() / 4 : inner.varints();
    } else if (!r.skip(wire)) {
      return false;
    }
    // The bound protects the seven slots of `counts`; higher fields are skipped by the readers
    // too. Slot 0 stays unused because `tag` refuses field 0.
    if (field <= 6) counts[field] += values;
  }
  return true;
}

// Room for `count` more parts, counted first with their block's header and rounding.
template <class T>
bool reserve(std::vector<T>& parts, size_t count, Allowance& allowance) {
  // The first charge proves that count * sizeof(T) fits, so the products in the second cannot
  // overflow. A charge already made is not returned on failure, as the parse ends there.
  if (!allowance.take(count, sizeof(T)) ||
      !allowance.take(1, heapBlock(count * sizeof(T)) - count * sizeof(T))) {
    return false;
  }
  // One block for all the counted parts, so the second pass appends without growing the vector
  // beyond what was charged.
  parts.reserve(parts.size() + count);
  return true;
}

float floatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Takes either one bare value or a packed run and appends to `out`, so a list may arrive in
// several pieces and keeps its order.
bool readFloats(Reader& r, int wire, std::vector<float>& out) {
  uint32_t bits;
  if (wire == kFixed32) {
    if (!r.fixed32(bits)) return false;
    out.push_back(floatOf(bits));
    return true;
  }
  if (wire != kLength) return false;
  Reader inner(nullptr, nullptr);
  // A length that is not a multiple of 4 is refused, which also makes the rounded-down count in
  // `countValues` exact for the runs accepted here.
  if (!r.bytes(inner) || inner.left() % 4 != 0) return false;
  while (!inner.done()) {
    if (!inner.fixed32(bits)) return false;
    out.push_back(floatOf(bits));
  }
  return true;
}

bool readInts(Reader& r, int wire, std::vector<int64_t>& out) {
  uint64_t value;
  if (wire == kVarint) {
    if (!r.varint(value)) return false;
    // Negative numbers travel as their 64-bit two's complement: -1 is nine bytes FF and a last 01,
    // the largest tenth byte `varint` accepts.
    out.push_back(static_cast<int64_t>(value));
    return true;
  }
  if (wire != kLength) return false;
  Reader inner(nullptr, nullptr);
  if (!r.bytes(inner)) return false;
  while (!inner.done()) {
    if (!inner.varint(value)) return false;
    out.push_back(static_cast<int64_t>(value));
  }
  return true;
}

// Counts and reserves the lists first, then reads the fields in whatever order they come. For a
// scalar field that repeats, the last value stays.
bool readArgument(Reader r, Argument& arg, Allowance& allowance) {
  size_t counts[7] = {};
  if (!countValues(r, true, counts) || !reserve(arg.floats, counts[5], allowance) ||
      !reserve(arg.ints, counts[6], allowance)) {
    return false;
  }
  int field, wire;
  while (!r.done()) {
    if (!r.tag(field, wire)) return false;
    bool ok;
    uint32_t bits;
    uint64_t value;
    std::string text;
    switch (field) {
      case 1:
        ok = wire == kLength && r.string(arg.name, allowance);
        break;
      case 2:
        ok = wire == kFixed32 && r.fixed32(bits);
        if (ok) arg.f = floatOf(bits);
        break;
      case 3:
        ok = wire == kVarint && r.varint(value);
        if (ok) arg.i = static_cast<int64_t>(value);
        break;
      case 4:
        ok = wire == kLength && r.string(text, allowance);
        if (ok) arg.s = std::move(text);
        break;
      case 5:
        ok = readFloats(r, wire, arg.floats);
        break;
      case 6:
        ok = readInts(r, wire, arg.ints);
        break;
      default:
        ok = r.skip(wire);
    }
    if (!ok) return false;
  }
  return true;
}

bool readOperator(Reader r, OperatorDef& op, Allowance& allowance) {
  size_t counts[7] = {};
  // Only the vectors' blocks are charged here; the text of each name is charged when `string`
  // reads it.
  if (!countValues(r, false, counts) || !reserve(op.input, counts[1], allowance) ||
      !reserve(op.output, counts[2], allowance) || !reserve(op.arg, counts[5], allowance)) {
    return false;
  }
  int field, wire;
  while (!r.done()) {
    if (!r.tag(field, wire)) return false;
    bool ok;
    Reader inner(nullptr, nullptr);
    switch (field) {
      case 1:
      case 2: {
        std::string text;
        ok = wire == kLength && r.string(text, allowance);
        if (ok) (field == 1 ? op.input : op.output).push_back(std::move(text));
        break;
      }
      case 3:
        ok = wire == kLength && r.string(op.name, allowance);
        break;
      case 4:
        ok = wire == kLength && r.string(op.type, allowance);
        break;
      case 5:
        ok = wire == kLength && r.bytes(inner);
        if (ok) {
          // The argument is filled in place. `op.arg` does not grow while `readArgument` runs, so
          // the reference to its last element holds.
          op.arg.emplace_back();
          ok = readArgument(inner, op.arg.back(), allowance);
        }
        break;
      default:
        ok = r.skip(wire);
    }
    if (!ok) return false;
  }
  return true;
}

// Builds one message in memory. A nested message needs a writer of its own, because its length has
// to stand before its bytes.
class Writer {
 public:
  void tag(int field, int wire) { varint(static_cast<uint64_t>(field) << 3 | wire); }
  void varint(uint64_t value) {
    while (value >= 0x80) {
      // The cast keeps the low eight bits: seven of value and the flag that more follow. 300
      // becomes AC 02, and 0 skips the loop and becomes a single zero byte.
      out_.push_back(static_cast<char>(value | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  void fixed32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(bits >> (8 * i)));
  }
  void bytes(int field, const std::string& data) {
    tag(field, kLength);
    varint(data.size());
    out_ += data;
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

std::string writeArgument(const Argument& arg) {
  Writer w;
  w.bytes(1, arg.name);
  // Tests whether the value is present, not whether it is nonzero, so a stored 0 is written and
  // comes back as present.
  if (arg.f) {
    w.tag(2, kFixed32);
    w.fixed32(*arg.f);
  }
  if (arg.i) {
    w.tag(3, kVarint);
    w.varint(static_cast<uint64_t>(*arg.i));
  }
  if (arg.s) w.bytes(4, *arg.s);
  // An empty list is left out and reads back as empty. The others are packed under one tag, the
  // form that `countValues` unpacks.
  if (!arg.floats.empty()) {
    Writer packed;
    for (float v : arg.floats) packed.fixed32(v);
    w.bytes(5, packed.out());
  }
  if (!arg.ints.empty()) {
    Writer packed;
    for (int64_t v : arg.ints) packed.varint(static_cast<uint64_t>(v));
    w.bytes(6, packed.out());
  }
  return w.out();
}

// The field numbers must match the cases of `readOperator`. Order is kept within inputs, outputs
// and arguments, which is all the reader restores.
std::string writeOperator(const OperatorDef& op) {
  Writer w;
  for (const std::string& name : op.input) w.bytes(1, name);
  for (const std::string& name : op.output) w.bytes(2, name);
  if (!op.name.empty()) w.bytes(3, op.name);
  w.bytes(4, op.type);
  for (const Argument& arg : op.arg) w.bytes(5, writeArgument(arg));
  return w.out();
}

// Reads `data` into `out`, every part counted against `allowance` before it is made; `out` is
// left as it was when reading fails.
bool parseNet(const std::string& data, Allowance& allowance, NetDef& out) {
  NetDef parsed;
  Reader r(data.data(), data.data() + data.size());
  size_t counts[7] = {};
  // The operator limit is tested before any charge, so a net refused for it does not report
  // `pastMost`.
  if (!countValues(r, false, counts) || counts[2] > maxOperatorsPerRun() ||
      !reserve(parsed.op, counts[2], allowance) ||
      !reserve(parsed.external_input, counts[3], allowance) ||
      !reserve(parsed.external_output, counts[4], allowance)) {
    return false;
  }
  int field, wire;
  while (!r.done()) {
    if (!r.tag(field, wire)) return false;
    bool ok;
    Reader inner(nullptr, nullptr);
    switch (field) {
      case 1:
        ok = wire == kLength && r.string(parsed.name, allowance);
        break;
      case 2:
        ok = wire == kLength && r.bytes(inner);
        if (ok) {
          parsed.op.emplace_back();
          ok = readOperator(inner, parsed.op.back(), allowance);
        }
        break;
      case 3:
      case 4: {
        std::string text;
        ok = wire == kLength && r.string(text, allowance);
        if (ok)
          (field == 3 ? parsed.external_input : parsed.external_output).push_back(std::move(text));
        break;
      }
      default:
        ok = r.skip(wire);
    }
    if (!ok) return false;
  }
  // Reached only when every field has been read, so a failure halfway drops `parsed` and leaves
  // the target alone.
  out = std::move(parsed);
  return true;
}

}  // namespace

bool NetDef::ParseFromString(const std::string& data) {
  // With the whole budget as the limit, the input's own allowance is never the larger of the two.
  return ParseFromString(data, kWorkspaceBudget, nullptr);
}

bool NetDef::ParseFromString(const std::string& data, int64_t mostBytes, bool* pastMost) {
  // A negative limit becomes 0; cast as it is, it would turn into a huge one.
  Allowance allowance(data.size(), static_cast<size_t>(std::max<int64_t>(mostBytes, 0)));
  const bool parsed = parseNet(data, allowance, *this);
  // Tells a net that hit the caller's limit from one that is malformed or too large for its input.
  if (pastMost != nullptr) *pastMost = !parsed && allowance.pastMost();
  return parsed;
}

namespace {

int64_t heapOf(const std::string& text) {
  // Measured by capacity, since that is what the block holds; a string kept in place comes to 0.
  return static_cast<int64_t>(heapOfString(text.capacity()));
}
template <class T>
int64_t heapOf(const std::vector<T>& parts) {
  return static_cast<int64_t>(heapBlock(parts.capacity() * sizeof(T)));
}
int64_t heapOfNames(const std::vector<std::string>& names) {
  int64_t total = heapOf(names);
  for (const std::string& name : names) total += heapOf(name);
  return total;
}

}  // namespace

// Adds up heap blocks only, without the NetDef object itself. The operator and argument structs
// are already inside their vectors' blocks, so the loops add just what each of them owns.
int64_t NetDef::bytes() const {
  int64_t total =
      heapOf(name) + heapOf(op) + heapOfNames(external_input) + heapOfNames(external_output);
  for (const OperatorDef& o : op) {
    total += heapOfNames(o.input) + heapOfNames(o.output) + heapOf(o.name) + heapOf(o.type) +
             heapOf(o.arg);
    for (const Argument& a : o.arg) {
      total += heapOf(a.name) + (a.s ? heapOf(*a.s) : 0) + heapOf(a.floats) + heapOf(a.ints);
    }
  }
  return total;
}

// Writes the fields that `parseNet` reads, under the same numbers. An empty net name is omitted,
// but empty external names are written so that the lists keep their length.
std::string NetDef::SerializeAsString() const {
  Writer w;
  if (!name.empty()) w.bytes(1, name);
  for (const OperatorDef& o : op) w.bytes(2, writeOperator(o));
  for (const std::string& n : external_input) w.bytes(3, n);
  for (const std::string& n : external_output) w.bytes(4, n);
  return w.out();
}

}  // namespace nivra
