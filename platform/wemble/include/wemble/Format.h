// Brace formatting. format() fills positional placeholders ("{}", "{1}", "{:.2f}", "{0:>4}",
// "{{" and "}}" for braces) from its arguments; svformat() fills named placeholders ("{name}")
// from a map, which is how shader templates are expanded. Malformed texts throw BadFormatArg.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"

template <>
struct fmt::formatter<wemble::StringPiece> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(wemble::StringPiece piece, Context& context) const {
    return fmt::formatter<std::string_view>::format(piece.view(), context);
  }
};

namespace wemble {

// A malformed format text, a placeholder without an argument, or format options that do not
// apply to its argument.
class WEMBLE_EXPORT BadFormatArg : public std::invalid_argument {
 public:
  explicit BadFormatArg(const std::string& what);
  ~BadFormatArg() override;
};

namespace detail::format {

WEMBLE_EXPORT std::string vformat(StringPiece text, fmt::format_args args);

// Calls `append(name, formatOptions)` for each named placeholder and `literal(piece)` for the text
// between them; throws BadFormatArg on malformed braces.
template <class Literal, class Named>
void scanNamed(StringPiece text, Literal&& literal, Named&& named);

[[noreturn]] WEMBLE_EXPORT void throwBadFormat(const std::string& message);

}  // namespace detail::format

// The text with each positional placeholder replaced by its argument.
template <class... Args>
std::string format(StringPiece text, const Args&... args) {
  return detail::format::vformat(text, fmt::make_format_args(args...));
}

// As format(); the name other code bases use for the string-returning form.
template <class... Args>
std::string sformat(StringPiece text, const Args&... args) {
  return format(text, args...);
}

// The text with each "{name}" replaced by map.at(name), verbatim; "{name:options}" formats the
// value with its format options. A name the map lacks throws std::out_of_range.
template <class Map>
std::string svformat(StringPiece text, const Map& map) {
  std::string out;
  out.reserve(text.size());
  detail::format::scanNamed(
      text, [&](StringPiece piece) { out.append(piece.data(), piece.size()); },
      [&](StringPiece name, StringPiece formatOptions) {
        auto found = map.find(typename Map::key_type(name.data(), name.size()));
        if (found == map.end()) throw std::out_of_range("_Map_base::at");
        const auto& value = found->second;
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
          if (formatOptions.empty()) {
            out.append(std::string_view(value));
            return;
          }
        }
        std::string pattern = "{:";
        pattern.append(formatOptions.data(), formatOptions.size());
        pattern += '}';
        out += format(pattern, value);
      });
  return out;
}

namespace detail::format {

template <class Literal, class Named>
void scanNamed(StringPiece text, Literal&& literal, Named&& named) {
  const char* p = text.begin();
  const char* end = text.end();
  const char* runStart = p;
  while (p != end) {
    char c = *p;
    if (c != '{' && c != '}') {
      ++p;
      continue;
    }
    literal(StringPiece(runStart, p));
    if (p + 1 != end && p[1] == c) {  // "{{" or "}}"
      literal(StringPiece(p, 1));
      p += 2;
      runStart = p;
      continue;
    }
    if (c == '}') throwBadFormat("single '}' in format string");
    const char* close = p + 1;
    while (close != end && *close != '}' && *close != '{') ++close;
    if (close == end || *close == '{') throwBadFormat("missing ending '}'");
    StringPiece inside(p + 1, close);
    StringPiece name = inside;
    StringPiece formatOptions;
    auto colon = inside.find(':');
    if (colon != StringPiece::npos) {
      name = inside.subpiece(0, colon);
      formatOptions = inside.subpiece(colon + 1);
    }
    if (name.empty()) throwBadFormat("argument name must not be empty");
    named(name, formatOptions);
    p = close + 1;
    runStart = p;
  }
  literal(StringPiece(runStart, p));
}

}  // namespace detail::format

}  // namespace wemble
