#include "wemble/Conv.h"

#include <cctype>
#include <cerrno>
#include <charconv>

#include <double-conversion/double-conversion.h>

namespace wemble {

ConversionError::ConversionError(const std::string& what) : std::range_error(what) {}
ConversionError::~ConversionError() = default;

namespace detail::conv {
namespace {

StringPiece trimmed(StringPiece text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.advance(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.subtract(1);
  return text;
}

std::string quoted(StringPiece text) { return "\"" + text.str() + "\""; }

template <class T>
T parseInteger(StringPiece text) {
  StringPiece digits = trimmed(text);
  if (!digits.empty() && digits.front() == '+') digits.advance(1);
  if (digits.empty()) throwConversionError("empty input string: " + quoted(text));
  T value = 0;
  auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, 10);
  if (error == std::errc::result_out_of_range) {
    throwConversionError("integer out of range: " + quoted(text));
  }
  if (error != std::errc() || end != digits.end()) {
    throwConversionError("not an integer: " + quoted(text));
  }
  return value;
}

}  // namespace

void throwConversionError(const std::string& message) { throw ConversionError(message); }

int64_t parseSigned(StringPiece text) { return parseInteger<int64_t>(text); }

uint64_t parseUnsigned(StringPiece text) { return parseInteger<uint64_t>(text); }

double parseDouble(StringPiece text) {
  StringPiece number = trimmed(text);
  if (number.empty()) throwConversionError("empty input string: " + quoted(text));
  using double_conversion::StringToDoubleConverter;
  StringToDoubleConverter converter(StringToDoubleConverter::ALLOW_CASE_INSENSITIVITY, 0.0,
                                    std::numeric_limits<double>::quiet_NaN(), "infinity", "nan");
  int consumed = 0;
  double value =
      converter.StringToDouble(number.data(), static_cast<int>(number.size()), &consumed);
  if (consumed != static_cast<int>(number.size())) {
    // "inf" and "infinity" both read as infinity.
    StringPiece rest = number;
    bool negative = rest.removePrefix("-");
    if (!negative) rest.removePrefix("+");
    std::string lower;
    for (char c : rest)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "inf")
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    throwConversionError("not a number: " + quoted(text));
  }
  return value;
}

bool parseBool(StringPiece text) {
  StringPiece word = trimmed(text);
  std::string lower;
  for (char c : word)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "true" || lower == "1") return true;
  if (lower == "false" || lower == "0") return false;
  throwConversionError("not a boolean: " + quoted(text));
}

void appendDouble(double value, std::string* out) {
  using double_conversion::DoubleToStringConverter;
  static const DoubleToStringConverter converter(DoubleToStringConverter::NO_FLAGS, "Infinity",
                                                 "NaN", 'e', -6, 21, 6, 1);
  char buffer[64];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  converter.ToShortest(value, &builder);
  int length = builder.position();
  out->append(builder.Finalize(), static_cast<std::size_t>(length));
}

std::string describe(double value) {
  std::string out;
  appendDouble(value, &out);
  return out;
}

}  // namespace detail::conv
}  // namespace wemble
