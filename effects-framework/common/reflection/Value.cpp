/*
 * Turns a Value into text or into a requested C++ type. Each typed read tests the alternatives it
 * accepts and otherwise throws a ReflectionError naming the expected type. The two number
 * alternatives stand in for each other, but strings are not parsed and bools do not count as
 * numbers.
 */
#include "effects-framework/common/reflection/Value.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <double-conversion/double-to-string.h>
#include <double-conversion/utils.h>
#include <wemble/Format.h>

#include "effects-framework/common/Narrowing.h"

namespace plimo::fx::scripting::reflection {

// Defined out of line, like the destructor of ReflectionError, so that under the Itanium C++ ABI
// the vtable and type information are emitted in this translation unit.
IDynamic::~IDynamic() = default;

ReflectionError::ReflectionError(const char* message) : std::runtime_error(message) {}
ReflectionError::ReflectionError(const std::string& message) : std::runtime_error(message) {}
ReflectionError::~ReflectionError() = default;

namespace {

// For example, 3.0 gives "3", 1e20 is written out in full, and 1e21 gives "1E21".
std::string doubleToString(double value) {
  // Plain decimals for exponents in [-6, 21), exponent form outside, as script engines print.
  static const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 0, 0);
  char buffer[64];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  converter.ToShortest(value, &builder);
  // The length comes from position() because the text in the buffer has not been terminated yet.
  return std::string(buffer, builder.position());
}

struct ToStringVisitor {
  std::string operator()(std::nullptr_t) const { return "null/undefined"; }
  std::string operator()(bool value) const { return value ? "true" : "false"; }
  std::string operator()(double value) const { return doubleToString(value); }
  std::string operator()(long long value) const { return std::to_string(value); }
  std::string operator()(const std::string& value) const { return value; }
  std::string operator()(const std::shared_ptr<IDynamic>& value) const {
    return value ? value->describe() : std::string();
  }
};

// Truncates toward zero when the result fits in [minimum, maximum]; NaN never fits.
template <typename Integer>
bool truncateInto(double value, Integer* result) {
  const double truncated = std::trunc(value);
  // 2^(bits-1) is exact as a double; the range is [-2^(bits-1), 2^(bits-1)).
  constexpr double limit = static_cast<double>(Integer(1) << (sizeof(Integer) * 8 - 2)) * 2.0;
  // NaN fails both comparisons and is rejected by the negation. For 64 bits, -2^63 passes and 2^63
  // does not. The test must precede the cast, which is undefined for a value out of range.
  if (!(truncated >= -limit && truncated < limit)) return false;
  *result = static_cast<Integer>(truncated);
  return true;
}

}  // namespace

std::string toString(const Value& value) { return std::visit(ToStringVisitor{}, value); }

bool toBool(const Value& value) {
  // The case numbers follow the order of alternatives in Value, so reordering that variant means
  // changing them too. Null reads as false, and NaN as true because it differs from 0.
  switch (value.index()) {
    case 0:
      return false;
    case 1:
      return std::get<bool>(value);
    case 2:
      return std::get<double>(value) != 0;
    case 3:
      return std::get<long long>(value) != 0;
    default:
      throw ReflectionError("Type mismatch. Expected: bool");
  }
}

// The two number forms differ out of range: the integer 4294967297 gives 1, the double
// 4294967297.0 gives 2147483647.
int toInt(const Value& value) {
  if (const auto* integer = std::get_if<long long>(&value)) return lowBitsToInt32(*integer);
  if (const auto* number = std::get_if<double>(&value)) return saturateToInt32(*number);
  throw ReflectionError("Type mismatch. Expected: int");
}

long long toInt64(const Value& value) {
  if (const auto* integer = std::get_if<long long>(&value)) return *integer;
  int64_t result = 0;
  if (const auto* number = std::get_if<double>(&value)) {
    // 2.9 gives 2 and -2.9 gives -2; a double that does not fit falls through to the mismatch
    // error.
    if (truncateInto(*number, &result)) return result;
  }
  throw ReflectionError("Type mismatch. Expected: int64_t");
}

float toFloat(const Value& value) {
  if (const auto* number = std::get_if<double>(&value)) return narrowToFloat(*number);
  // Every 64-bit integer lies within float's range, so a plain cast only rounds: 16777217 becomes
  // 16777216.
  if (const auto* integer = std::get_if<long long>(&value)) return static_cast<float>(*integer);
  throw ReflectionError("Type mismatch. Expected: float");
}

double toDouble(const Value& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* integer = std::get_if<long long>(&value)) return static_cast<double>(*integer);
  throw ReflectionError("Type mismatch. Expected: double");
}

std::string toStdString(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw ReflectionError("Type mismatch. Expected: string");
}

// A null value is a different alternative, so it throws instead of giving an empty pointer.
std::shared_ptr<IDynamic> toObjectReference(const Value& value) {
  if (const auto* object = std::get_if<std::shared_ptr<IDynamic>>(&value)) return *object;
  throw ReflectionError("Type mismatch. Expected: object reference");
}

namespace detail {

std::string wrongArgumentCountMessage(std::size_t expected, std::size_t received) {
  return wemble::format("Wrong number of arguments: expected {}, received {}", expected, received);
}

}  // namespace detail

}  // namespace plimo::fx::scripting::reflection
