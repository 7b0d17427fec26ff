// Checked conversions between numbers and text: to<T>(value) converts or throws ConversionError
// (text that is not a number, a value out of the target's range, a double that is not a whole
// number where an integer is wanted). toAppend() appends the text form of a value to a string.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"

namespace wemble {

class WEMBLE_EXPORT ConversionError : public std::range_error {
 public:
  explicit ConversionError(const std::string& what);
  ~ConversionError() override;
};

namespace detail::conv {

[[noreturn]] WEMBLE_EXPORT void throwConversionError(const std::string& message);

// Text to a number: the whole text must be the number (blanks around it are allowed).
WEMBLE_EXPORT int64_t parseSigned(StringPiece text);
WEMBLE_EXPORT uint64_t parseUnsigned(StringPiece text);
WEMBLE_EXPORT double parseDouble(StringPiece text);
WEMBLE_EXPORT bool parseBool(StringPiece text);

// The shortest text that reads back as the same double ("1.5", "1", "1e21", "NaN").
WEMBLE_EXPORT void appendDouble(double value, std::string* out);
WEMBLE_EXPORT std::string describe(double value);

template <class T>
inline constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class To, class From>
To integerFromInteger(From value) {
  if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
    if (value < std::numeric_limits<To>::min() || value > std::numeric_limits<To>::max()) {
      throwConversionError("integer out of range: " + std::to_string(value));
    }
  } else if constexpr (std::is_signed_v<From>) {
    if (value < 0 ||
        static_cast<std::make_unsigned_t<From>>(value) > std::numeric_limits<To>::max()) {
      throwConversionError("integer out of range: " + std::to_string(value));
    }
  } else {
    if (value > static_cast<std::make_unsigned_t<To>>(std::numeric_limits<To>::max())) {
      throwConversionError("integer out of range: " + std::to_string(value));
    }
  }
  return static_cast<To>(value);
}

template <class To>
To integerFromDouble(double value) {
  // Bounds as doubles: min is a power of two (exact); max + 1 is one too.
  constexpr double kLow = static_cast<double>(std::numeric_limits<To>::min());
  constexpr double kHighExclusive =
      static_cast<double>(std::numeric_limits<To>::max() / 2 + 1) * 2.0;
  if (!(value >= kLow && value < kHighExclusive)) {
    throwConversionError("double out of integer range: " + describe(value));
  }
  To result = static_cast<To>(value);
  if (static_cast<double>(result) != value) {
    throwConversionError("double is not a whole number: " + describe(value));
  }
  return result;
}

template <class To, class From>
To floatFromInteger(From value) {
  const To result = static_cast<To>(value);
  // Exactness in integer arithmetic, so it holds where long double is no wider than double: the
  // result must lie inside From's range (max + 1 is a power of two, exact in To) and convert back
  // to the same integer.
  constexpr To kHighExclusive =
      static_cast<To>(std::numeric_limits<From>::max() / 2 + 1) * static_cast<To>(2);
  if (!(result < kHighExclusive) || static_cast<From>(result) != value) {
    throwConversionError("integer cannot be held exactly: " + std::to_string(value));
  }
  return result;
}

}  // namespace detail::conv

// Converts between numbers, bools and text with range and exactness checks.
template <class To, class From>
To to(const From& value) {
  using namespace detail::conv;
  using F = std::decay_t<From>;
  if constexpr (std::is_same_v<To, F> && !std::is_convertible_v<F, StringPiece>) {
    return value;
  } else if constexpr (std::is_same_v<To, std::string>) {
    if constexpr (std::is_same_v<F, bool>) {
      return value ? "true" : "false";
    } else if constexpr (kIsInteger<F>) {
      return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<F>) {
      std::string out;
      appendDouble(static_cast<double>(value), &out);
      return out;
    } else {
      return StringPiece(value).str();
    }
  } else if constexpr (std::is_same_v<To, bool>) {
    if constexpr (std::is_arithmetic_v<F>) {
      return value != 0;
    } else {
      return parseBool(StringPiece(value));
    }
  } else if constexpr (kIsInteger<To>) {
    if constexpr (std::is_same_v<F, bool>) {
      return static_cast<To>(value ? 1 : 0);
    } else if constexpr (kIsInteger<F>) {
      return integerFromInteger<To>(value);
    } else if constexpr (std::is_floating_point_v<F>) {
      return integerFromDouble<To>(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<To>) {
      return integerFromInteger<To>(parseSigned(StringPiece(value)));
    } else {
      return integerFromInteger<To>(parseUnsigned(StringPiece(value)));
    }
  } else if constexpr (std::is_floating_point_v<To>) {
    if constexpr (std::is_same_v<F, bool>) {
      return value ? To(1) : To(0);
    } else if constexpr (kIsInteger<F>) {
      return floatFromInteger<To>(value);
    } else if constexpr (std::is_floating_point_v<F>) {
      if constexpr (sizeof(To) < sizeof(F)) {
        // Narrowing keeps precision loss but refuses magnitudes the target cannot hold.
        if (value == value &&
            (value > std::numeric_limits<To>::max() || value < std::numeric_limits<To>::lowest()) &&
            value != std::numeric_limits<F>::infinity() &&
            value != -std::numeric_limits<F>::infinity()) {
          throwConversionError("double out of float range: " + describe(value));
        }
      }
      return static_cast<To>(value);
    } else {
      return to<To>(parseDouble(StringPiece(value)));
    }
  } else {
    static_assert(sizeof(To) == 0, "no conversion between these types");
  }
}

// Appends the text form of a value (decimal for integers, shortest form for doubles).
template <class T>
void toAppend(const T& value, std::string* out) {
  if constexpr (std::is_same_v<T, char>) {
    out->push_back(value);
  } else if constexpr (std::is_arithmetic_v<T>) {
    if constexpr (std::is_floating_point_v<T>) {
      detail::conv::appendDouble(static_cast<double>(value), out);
    } else {
      out->append(to<std::string>(value));
    }
  } else {
    StringPiece piece(value);
    out->append(piece.data(), piece.size());
  }
}

}  // namespace wemble
