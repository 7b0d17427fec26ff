/*
 * Turns JSON text into a dynamic value and prints one back. For reading, parseJson drives a
 * rapidjson reader that reports events to Builder; Builder grows the value in place under a stack
 * of open containers, and a handler that returns false stops the parse, leaving its reason for the
 * error message. For printing, Printer walks the value recursively into one string, sorting object
 * members by key text. Numbers are typed by their spelling, and whole doubles print with ".0", so
 * 2 and 2.0 stay apart across a round trip.
 */
#include "wemble/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <double-conversion/double-conversion.h>
#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace wemble {

namespace json {
parse_error::parse_error(const std::string& what) : std::runtime_error(what) {}
parse_error::~parse_error() = default;
}  // namespace json

namespace {

// Builds the value from the reader's events; containers open on a stack of pointers.
class Builder {
 public:
  bool Null() { return add(dynamic()); }
  bool Bool(bool b) { return add(dynamic(b)); }
  bool Int(int i) { return add(dynamic(i)); }
  bool Uint(unsigned u) { return add(dynamic(u)); }
  bool Int64(int64_t i) { return add(dynamic(i)); }
  // Integers in a dynamic are signed 64-bit, and its constructor refuses a larger unsigned value,
  // so from 9223372036854775808 up the number becomes a double instead.
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return add(dynamic(static_cast<double>(u)));
    return add(dynamic(static_cast<int64_t>(u)));
  }
  bool Double(double d) { return add(dynamic(d)); }
  // Numbers come as their text: rapidjson 1.1.0's full-precision conversion reads outside its
  // power table for long mantissas with small exponents ("1.<100 digits>e-400"), so the value is
  // made here, integers as rapidjson would type them and the rest correctly rounded.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      if (text[0] == '-') {
        int64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc()) {
          if (value >= INT32_MIN) return Int(static_cast<int>(value));
          return Int64(value);
        }
      } else {
        uint64_t value = 0;
        // from_chars reports a range error rather than wrapping, and control then drops to the
        // double conversion below: 18446744073709551616 is one past UINT64_MAX and becomes a
        // double.
        if (std::from_chars(text, end, value).ec == std::errc()) {
          if (value <= UINT32_MAX) return Uint(static_cast<unsigned>(value));
          return Uint64(value);
        }
      }
    }
    static const double_conversion::StringToDoubleConverter converter(
        double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0, std::nan(""), nullptr, nullptr);
    int processed = 0;
    const double value = converter.StringToDouble(text, static_cast<int>(length), &processed);
    // Overflow such as 1e400 comes out as infinity, which toJson could not print again, so it
    // fails the parse.
    if (std::isinf(value)) {
      failure_ = rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
      return false;
    }
    return Double(value);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!checkNoSurrogates(text, length)) return false;
    return add(dynamic(std::string(text, length)));
  }
  bool StartObject() { return open(dynamic::object()); }
  // The key is only remembered here; the member is created when its value arrives. One key_ is
  // enough for nested objects, because a container is placed under its key as soon as it opens,
  // before an inner key overwrites it.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!checkNoSurrogates(text, length)) return false;
    key_ = std::string(text, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(dynamic::array()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  dynamic take() { return std::move(root_); }
  const std::string& failure() const { return failure_; }

 private:
  // Where the next value goes: the root, the end of the open array, or the pending member.
  dynamic* place(dynamic value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    dynamic& container = *open_.back();
    if (container.isArray()) {
      container.push_back(std::move(value));
      return &*(container.end() - 1);
    }
    // A repeated key finds the existing member and overwrites it, which is how the last duplicate
    // wins: {"a":1,"a":2} gives 2.
    dynamic& member = container[key_];
    member = std::move(value);
    return &member;
  }
  bool add(dynamic value) {
    place(std::move(value));
    return true;
  }
  // Places the empty container first; later events fill it through the stored pointer. The limit
  // is checked before the push, so 512 open containers are accepted and the 513th stops the parse.
  bool open(dynamic container) {
    if (open_.size() >= json::kMaxNestingDepth) {
      failure_ = "nesting deeper than " + std::to_string(json::kMaxNestingDepth) + " levels";
      return false;
    }
    // An open array is the last element of its parent, which gets no elements until it
    // closes, so the pointer stays valid.
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  // \uD800-\uDFFF escapes that are not a proper pair come out as encoded surrogates.
  bool checkNoSurrogates(const char* text, std::size_t length) {
    for (std::size_t i = 0; i + 1 < length; ++i) {
      if (static_cast<unsigned char>(text[i]) == 0xED &&
          static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
        failure_ = "unpaired UTF-16 surrogate in \\u escape";
        return false;
      }
    }
    return true;
  }

  dynamic root_;
  // The path from the root to the innermost open container, which is at the back. The pointers
  // lead into root_, so a Builder must not be copied or moved while parsing.
  std::vector<dynamic*> open_;
  std::string key_;
  std::string failure_;
};

std::string positionOf(StringPiece text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

void appendQuoted(StringPiece text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[byte >> 4]);
          out->push_back(kHex[byte & 0xF]);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

void appendJsonDouble(double value, std::string* out) {
  if (!std::isfinite(value)) {
    throw TypeError("finite double (NaN and infinity have no JSON form)", dynamic::DOUBLE);
  }
  using double_conversion::DoubleToStringConverter;
  // A whole double keeps its ".0" so that the text reads back as a double.
  static const DoubleToStringConverter converter(
      DoubleToStringConverter::EMIT_TRAILING_DECIMAL_POINT |
          DoubleToStringConverter::EMIT_TRAILING_ZERO_AFTER_POINT,
      nullptr, nullptr, 'e', -6, 21, 6, 1);
  char buffer[64];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  // Decimal notation serves exponents from -6 to 20 and e-notation the rest: 2.0 prints as "2.0",
  // 1e21 as "1e21". Either spelling makes RawNumber produce a double again.
  converter.ToShortest(value, &builder);
  // The length is read before Finalize, because position() may not be called on a finalized
  // builder.
  int length = builder.position();
  out->append(builder.Finalize(), static_cast<std::size_t>(length));
}

// Keys of different kinds can give the same text: the string "1" and the integer 1 both give "1",
// while the double 1.0 gives "1.0". Null, array and object keys throw.
std::string keyText(const dynamic& key) {
  if (key.isString()) return key.getString();
  if (key.isInt() || key.isBool()) return key.asString();
  if (key.isDouble()) {
    std::string text;
    appendJsonDouble(key.getDouble(), &text);
    return text;
  }
  throw TypeError("string/int/double/bool object key", key.type());
}

class Printer {
 public:
  explicit Printer(bool pretty) : pretty_(pretty) {}

  void print(const dynamic& value, std::size_t depth) {
    switch (value.type()) {
      case dynamic::NULLT:
        out_.append("null");
        break;
      case dynamic::BOOL:
        out_.append(value.getBool() ? "true" : "false");
        break;
      case dynamic::INT64: {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.getInt());
        out_.append(buffer, result.ptr);
        break;
      }
      case dynamic::DOUBLE:
        appendJsonDouble(value.getDouble(), &out_);
        break;
      case dynamic::STRING:
        appendQuoted(value.getString(), &out_);
        break;
      case dynamic::ARRAY:
        printArray(value, depth);
        break;
      case dynamic::OBJECT:
        printObject(value, depth);
        break;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void newline(std::size_t depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
  }

  void printArray(const dynamic& array, std::size_t depth) {
    out_.push_back('[');
    bool first = true;
    for (const dynamic& element : array) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      print(element, depth + 1);
    }
    if (!first) newline(depth);
    out_.push_back(']');
  }

  void printObject(const dynamic& object, std::size_t depth) {
    struct Member {
      std::string key;
      int keyType;
      const dynamic* value;
    };
    std::vector<Member> members;
    members.reserve(object.size());
    for (const auto& [key, value] : object.items()) {
      members.push_back({keyText(key), key.type(), &value});
    }
    // Key text is compared byte by byte, so "a10" comes before "a2". The key type breaks ties
    // between keys of equal text; without it their order would depend on how the object iterates.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      return a.key != b.key ? a.key < b.key : a.keyType < b.keyType;
    });
    out_.push_back('{');
    bool first = true;
    for (const Member& member : members) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      appendQuoted(member.key, &out_);
      out_.append(pretty_ ? ": " : ":");
      print(*member.value, depth + 1);
    }
    if (!first) newline(depth);
    out_.push_back('}');
  }

  bool pretty_;
  std::string out_;
};

}  // namespace

dynamic parseJson(StringPiece text) {
  // memchr must not see the null pointer of an empty piece.
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  // The memory stream reports '\0' at its end, so a NUL inside the text would pass for the end,
  // and "1\0x" would parse as 1.
  if (nul != nullptr) {
    auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    throw json::parse_error("json parse error at " + positionOf(text, offset) +
                            ": NUL byte in the text");
  }
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  Builder builder;
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseIterativeFlag;
  rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (result.IsError()) {
    // When a handler stops the parse, the result holds only a general termination code, so
    // Builder's own reason is preferred if there is one.
    std::string reason = builder.failure().empty()
                             ? std::string(rapidjson::GetParseError_En(result.Code()))
                             : builder.failure();
    throw json::parse_error("json parse error at " + positionOf(text, result.Offset()) + ": " +
                            reason);
  }
  return builder.take();
}

std::string toJson(const dynamic& value) {
  Printer printer(false);
  printer.print(value, 0);
  return printer.take();
}

std::string toPrettyJson(const dynamic& value) {
  Printer printer(true);
  printer.print(value, 0);
  return printer.take();
}

}  // namespace wemble
