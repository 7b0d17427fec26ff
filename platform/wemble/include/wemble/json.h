// JSON text to and from dynamic values. Printing is deterministic: object members come out in
// ascending order of their key text and numbers in their shortest exact form, so equal values
// always print the same text (cache keys are built from it).
#pragma once

#include <stdexcept>
#include <string>

#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"
#include "wemble/dynamic.h"

namespace wemble {

namespace json {

// Invalid JSON text: the message names the line, the column and what was wrong.
class WEMBLE_EXPORT parse_error : public std::runtime_error {
 public:
  explicit parse_error(const std::string& what);
  ~parse_error() override;
};

// How deep arrays and objects may nest in parsed text.
inline constexpr std::size_t kMaxNestingDepth = 512;

}  // namespace json

// The value of a JSON text (RFC 8259: any value at the top; UTF-8 checked; \u escapes with
// surrogate pairs; integers that fit 64 bits stay integers, larger ones become doubles).
// Throws json::parse_error. Duplicate members: the last one wins.
WEMBLE_EXPORT dynamic parseJson(StringPiece text);

// Compact text: no blanks. NaN and infinities have no JSON form and throw TypeError; object
// keys that are numbers or bools print as their text form, in quotes.
WEMBLE_EXPORT std::string toJson(const dynamic& value);
// Indented text: two blanks per level, ": " after keys.
WEMBLE_EXPORT std::string toPrettyJson(const dynamic& value);

}  // namespace wemble
