#include "messageruntime/io/tokenizer.h"

#include <cstdio>

#include "messageruntime/io/strtod.h"
#include "messageruntime/io/zero_copy_stream.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/stubs/strutil.h"

namespace morrin {
namespace protobuf {
namespace io {
namespace {

constexpr char kLogFile[] = "protobuf/io/tokenizer";
constexpr int kTabWidth = 8;

// Character classes of the text syntax.
struct Whitespace {
  static bool InClass(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
};
struct WhitespaceNoNewline {
  static bool InClass(char c) { return c != '\n' && Whitespace::InClass(c); }
};
struct Unprintable {
  static bool InClass(char c) { return c < ' ' && c > '\0'; }
};
struct Digit {
  static bool InClass(char c) { return c >= '0' && c <= '9'; }
};
struct OctalDigit {
  static bool InClass(char c) { return c >= '0' && c <= '7'; }
};
struct HexDigit {
  static bool InClass(char c) {
    return Digit::InClass(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
};
struct Letter {
  static bool InClass(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
};
struct Alphanumeric {
  static bool InClass(char c) { return Letter::InClass(c) || Digit::InClass(c); }
};
struct Escape {
  static bool InClass(char c) {
    switch (c) {
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
      case '\\':
      case '?':
      case '\'':
      case '"':
        return true;
      default:
        return false;
    }
  }
};

// 0-9, then a-z / A-Z as 10 to 35; -1 for anything else.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

char TranslateEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '\\':
      return '\\';
    case '?':
      return '?';
    case '\'':
      return '\'';
    case '"':
      return '"';
    default:
      return '?';
  }
}

void AppendUtf8(uint32_t code_point, std::string* output) {
  char bytes[4];
  int size;
  if (code_point <= 0x7f) {
    bytes[0] = static_cast<char>(code_point);
    size = 1;
  } else if (code_point <= 0x7ff) {
    bytes[0] = static_cast<char>(0xc0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3f));
    size = 2;
  } else if (code_point <= 0xffff) {
    bytes[0] = static_cast<char>(0xe0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3f));
    size = 3;
  } else {
    bytes[0] = static_cast<char>(0xf0 | ((code_point >> 18) & 0x07));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3f));
    size = 4;
  }
  output->append(bytes, size);
}

// Reads `count` characters as hex digits without checking them (the tokenizer already did);
// false when the text ends first.
bool ReadHexDigits(const char* p, const char* end, int count, uint32_t* result) {
  if (end - p < count) return false;
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 4) + static_cast<uint32_t>(DigitValue(p[i]));
  *result = value;
  return true;
}

constexpr uint32_t kMinHeadSurrogate = 0xd800;
constexpr uint32_t kMaxHeadSurrogate = 0xdc00;
constexpr uint32_t kMinTrailSurrogate = 0xdc00;
constexpr uint32_t kMaxTrailSurrogate = 0xe000;

// `p` points at the "u" or "U" of an escape. Returns the position after the code point (a
// surrogate pair written as two escapes counts as one), or `p` itself when the digits are cut
// off by the end of the text.
const char* FetchUnicodePoint(const char* p, const char* end, uint32_t* code_point) {
  const char* cursor = p;
  const int length = *cursor == 'u' ? 4 : 8;
  ++cursor;
  if (!ReadHexDigits(cursor, end, length, code_point)) return p;
  cursor += length;
  constexpr int kTrailEscapeLength = 6;  // "\uXXXX"
  if (*code_point >= kMinHeadSurrogate && *code_point < kMaxHeadSurrogate &&
      end - cursor >= kTrailEscapeLength && cursor[0] == '\\' && cursor[1] == 'u') {
    uint32_t trail;
    if (ReadHexDigits(cursor + 2, end, 4, &trail) && trail >= kMinTrailSurrogate &&
        trail < kMaxTrailSurrogate) {
      *code_point =
          0x10000 + ((*code_point - kMinHeadSurrogate) << 10) + (trail - kMinTrailSurrogate);
      cursor += kTrailEscapeLength;
    }
  }
  return cursor;
}

}  // namespace

ErrorCollector::~ErrorCollector() = default;

Tokenizer::Tokenizer(ZeroCopyInputStream* input, ErrorCollector* error_collector)
    : input_(input), error_collector_(error_collector) {
  Refresh();
}

Tokenizer::~Tokenizer() {
  if (buffer_size_ > buffer_pos_) input_->BackUp(buffer_size_ - buffer_pos_);
}

// Reading characters.

void Tokenizer::NextChar() {
  if (current_char_ == '\n') {
    ++line_;
    column_ = 0;
  } else if (current_char_ == '\t') {
    column_ += kTabWidth - column_ % kTabWidth;
  } else {
    ++column_;
  }
  ++buffer_pos_;
  if (buffer_pos_ < buffer_size_) {
    current_char_ = buffer_[buffer_pos_];
  } else {
    Refresh();
  }
}

void Tokenizer::Refresh() {
  if (read_error_) {
    current_char_ = '\0';
    return;
  }
  if (record_target_ != nullptr && record_start_ < buffer_size_) {
    record_target_->append(buffer_ + record_start_, buffer_size_ - record_start_);
    record_start_ = 0;
  }
  const void* data = nullptr;
  buffer_ = nullptr;
  buffer_pos_ = 0;
  do {
    if (!input_->Next(&data, &buffer_size_)) {
      buffer_size_ = 0;
      read_error_ = true;
      current_char_ = '\0';
      return;
    }
  } while (buffer_size_ == 0);
  buffer_ = static_cast<const char*>(data);
  current_char_ = buffer_[0];
}

void Tokenizer::RecordTo(std::string* target) {
  record_target_ = target;
  record_start_ = buffer_pos_;
}

void Tokenizer::StopRecording() {
  if (buffer_pos_ != record_start_) {
    record_target_->append(buffer_ + record_start_, buffer_pos_ - record_start_);
  }
  record_target_ = nullptr;
  record_start_ = -1;
}

void Tokenizer::StartToken() {
  current_.type = TYPE_START;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
  RecordTo(&current_.text);
}

void Tokenizer::EndToken() {
  StopRecording();
  current_.end_column = column_;
}

void Tokenizer::AddError(const std::string& message) {
  error_collector_->AddError(line_, column_, message);
}

bool Tokenizer::TryConsume(char c) {
  if (current_char_ != c) return false;
  NextChar();
  return true;
}

template <typename CharClass>
bool Tokenizer::LookingAt() const {
  return CharClass::InClass(current_char_);
}

template <typename CharClass>
bool Tokenizer::TryConsumeOne() {
  if (!CharClass::InClass(current_char_)) return false;
  NextChar();
  return true;
}

template <typename CharClass>
void Tokenizer::ConsumeZeroOrMore() {
  while (CharClass::InClass(current_char_)) NextChar();
}

template <typename CharClass>
void Tokenizer::ConsumeOneOrMore(const char* error) {
  if (!CharClass::InClass(current_char_)) {
    AddError(error);
    return;
  }
  ConsumeZeroOrMore<CharClass>();
}

// Comments.

Tokenizer::CommentStart Tokenizer::TryConsumeCommentStart() {
  if (comment_style_ == CPP_COMMENT_STYLE && TryConsume('/')) {
    if (TryConsume('/')) return LINE_COMMENT;
    if (TryConsume('*')) return BLOCK_COMMENT;
    // A lone slash is a symbol, returned without reading past it.
    current_.type = TYPE_SYMBOL;
    current_.text = "/";
    current_.line = line_;
    current_.column = column_ - 1;
    current_.end_column = column_;
    return SLASH_NOT_COMMENT;
  }
  if (comment_style_ == SH_COMMENT_STYLE && TryConsume('#')) return LINE_COMMENT;
  return NO_COMMENT;
}

void Tokenizer::ConsumeLineComment() {
  while (!read_error_ && current_char_ != '\n') NextChar();
  TryConsume('\n');
}

void Tokenizer::ConsumeBlockComment() {
  const int start_line = line_;
  const int start_column = column_;
  while (true) {
    while (current_char_ != '\0' && current_char_ != '*' && current_char_ != '/' &&
           current_char_ != '\n') {
      NextChar();
    }
    if (TryConsume('\n')) {
      ConsumeZeroOrMore<WhitespaceNoNewline>();
      if (TryConsume('*') && TryConsume('/')) return;
    } else if (TryConsume('*')) {
      if (TryConsume('/')) return;
    } else if (TryConsume('/')) {
      if (current_char_ == '*') {
        AddError("\"/*\" inside block comment.  Block comments cannot be nested.");
      }
    } else if (read_error_) {
      AddError("End-of-file inside block comment.");
      error_collector_->AddError(start_line, start_column - 2, "  Comment started here.");
      return;
    } else {
      NextChar();  // a 0 byte inside the comment
    }
  }
}

// Tokens.

bool Tokenizer::Next() {
  previous_ = current_;
  while (!read_error_) {
    ConsumeZeroOrMore<Whitespace>();
    switch (TryConsumeCommentStart()) {
      case LINE_COMMENT:
        ConsumeLineComment();
        continue;
      case BLOCK_COMMENT:
        ConsumeBlockComment();
        continue;
      case SLASH_NOT_COMMENT:
        return true;
      case NO_COMMENT:
        break;
    }
    if (read_error_) break;

    if (LookingAt<Unprintable>() || current_char_ == '\0') {
      AddError("Invalid control characters encountered in text.");
      NextChar();
      while (TryConsumeOne<Unprintable>() || (!read_error_ && TryConsume('\0'))) {
      }
      continue;
    }

    StartToken();
    TokenType type;
    if (TryConsumeOne<Letter>()) {
      ConsumeZeroOrMore<Alphanumeric>();
      type = TYPE_IDENTIFIER;
    } else if (TryConsume('0')) {
      type = ConsumeNumber(true, false);
    } else if (TryConsume('.')) {
      if (TryConsumeOne<Digit>()) {
        if (previous_.type == TYPE_IDENTIFIER && current_.line == previous_.line &&
            current_.column == previous_.end_column) {
          error_collector_->AddError(line_, column_ - 2,
                                     "Need space between identifier and decimal point.");
        }
        type = ConsumeNumber(false, true);
      } else {
        type = TYPE_SYMBOL;
      }
    } else if (TryConsumeOne<Digit>()) {
      type = ConsumeNumber(false, false);
    } else if (TryConsume('"')) {
      ConsumeString('"');
      type = TYPE_STRING;
    } else if (TryConsume('\'')) {
      ConsumeString('\'');
      type = TYPE_STRING;
    } else {
      if (current_char_ & 0x80) {
        char message[64];
        snprintf(message, sizeof(message), "Interpreting non ascii codepoint %d.",
                 static_cast<unsigned char>(current_char_));
        AddError(message);
      }
      NextChar();
      type = TYPE_SYMBOL;
    }
    EndToken();
    current_.type = type;
    return true;
  }

  current_.type = TYPE_END;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
  current_.end_column = column_;
  return false;
}

Tokenizer::TokenType Tokenizer::ConsumeNumber(bool started_with_zero, bool started_with_dot) {
  bool is_float = false;
  if (started_with_zero && (TryConsume('x') || TryConsume('X'))) {
    ConsumeOneOrMore<HexDigit>("\"0x\" must be followed by hex digits.");
  } else if (started_with_zero && LookingAt<Digit>()) {
    ConsumeZeroOrMore<OctalDigit>();
    if (LookingAt<Digit>()) {
      AddError("Numbers starting with leading zero must be in octal.");
      ConsumeZeroOrMore<Digit>();
    }
  } else {
    if (started_with_dot) {
      is_float = true;
      ConsumeZeroOrMore<Digit>();
    } else {
      ConsumeZeroOrMore<Digit>();
      if (TryConsume('.')) {
        is_float = true;
        ConsumeZeroOrMore<Digit>();
      }
    }
    if (TryConsume('e') || TryConsume('E')) {
      is_float = true;
      if (!TryConsume('-')) TryConsume('+');
      ConsumeOneOrMore<Digit>("\"e\" must be followed by exponent.");
    }
    if (allow_f_after_float_ && (TryConsume('f') || TryConsume('F'))) is_float = true;
  }

  if (LookingAt<Letter>() && require_space_after_number_) {
    AddError("Need space between number and identifier.");
  } else if (current_char_ == '.') {
    if (is_float) {
      AddError("Already saw decimal point or exponent; can't have another one.");
    } else {
      AddError("Hex and octal numbers must be integers.");
    }
  }
  return is_float ? TYPE_FLOAT : TYPE_INTEGER;
}

void Tokenizer::ConsumeString(char delimiter) {
  while (true) {
    switch (current_char_) {
      case '\0':
        AddError("Unexpected end of string.");
        return;
      case '\n':
        if (!allow_multiline_strings_) {
          AddError("String literals cannot cross line boundaries.");
          return;
        }
        NextChar();
        break;
      case '\\':
        NextChar();
        if (TryConsumeOne<Escape>() || TryConsumeOne<OctalDigit>()) {
        } else if (TryConsume('x')) {
          if (!TryConsumeOne<HexDigit>()) AddError("Expected hex digits for escape sequence.");
        } else if (TryConsume('u')) {
          if (!TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
              !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>()) {
            AddError("Expected four hex digits for \\u escape sequence.");
          }
        } else if (TryConsume('U')) {
          // At most 10ffff: two zeros, a zero or a one, then five hex digits.
          if (!TryConsume('0') || !TryConsume('0') || !(TryConsume('0') || TryConsume('1')) ||
              !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
              !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
              !TryConsumeOne<HexDigit>()) {
            AddError("Expected eight hex digits up to 10ffff for \\U escape sequence");
          }
        } else {
          AddError("Invalid escape sequence in string literal.");
        }
        break;
      default:
        if (current_char_ == delimiter) {
          NextChar();
          return;
        }
        NextChar();
        break;
    }
  }
}

// Value helpers.

bool Tokenizer::ParseInteger(const std::string& text, uint64_t max_value, uint64_t* output) {
  size_t pos = 0;
  int base = 10;
  if (!text.empty() && text[0] == '0') {
    if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      pos = 2;
    } else {
      base = 8;
    }
  }
  uint64_t result = 0;
  for (; pos < text.size(); ++pos) {
    int digit = DigitValue(text[pos]);
    if (digit < 0 || digit >= base) return false;
    if (static_cast<uint64_t>(digit) > max_value || result > (max_value - digit) / base) {
      return false;
    }
    result = result * base + digit;
  }
  *output = result;
  return true;
}

double Tokenizer::ParseFloat(const std::string& text) {
  const char* start = text.c_str();
  char* end;
  double result = NoLocaleStrtod(start, &end);
  // The tokenizer lets an exponent without digits and an f suffix through.
  if (*end == 'e' || *end == 'E') {
    ++end;
    if (*end == '-' || *end == '+') ++end;
  }
  if (*end == 'f' || *end == 'F') ++end;
  if (static_cast<size_t>(end - start) != text.size() || *start == '-') {
    MORRIN_LOG_AT(ERROR, kLogFile)
        << " Tokenizer::ParseFloat() passed text that could not have been tokenized as a float: "
        << CEscape(text);
  }
  return result;
}

void Tokenizer::ParseStringAppend(const std::string& text, std::string* output) {
  if (text.empty()) {
    MORRIN_LOG_AT(ERROR, kLogFile) << " Tokenizer::ParseStringAppend() passed text that could "
                                      "not have been tokenized as a string: ";
    return;
  }
  output->reserve(output->size() + text.size());
  const char quote = text[0];
  const char* const end = text.data() + text.size();
  for (const char* p = text.data() + 1; p < end; ++p) {
    if (*p == '\\' && p + 1 < end) {
      ++p;
      if (OctalDigit::InClass(*p)) {
        int code = *p - '0';
        for (int more = 0; more < 2 && p + 1 < end && OctalDigit::InClass(p[1]); ++more) {
          ++p;
          code = code * 8 + (*p - '0');
        }
        output->push_back(static_cast<char>(code));
      } else if (*p == 'x') {
        int code = 0;
        for (int more = 0; more < 2 && p + 1 < end && HexDigit::InClass(p[1]); ++more) {
          ++p;
          code = code * 16 + DigitValue(*p);
        }
        output->push_back(static_cast<char>(code));
      } else if (*p == 'u' || *p == 'U') {
        uint32_t code_point;
        const char* after = FetchUnicodePoint(p, end, &code_point);
        if (after == p) {
          output->push_back(*p);
        } else {
          AppendUtf8(code_point, output);
          p = after - 1;
        }
      } else {
        output->push_back(TranslateEscape(*p));
      }
    } else if (*p == quote && p + 1 == end) {
      // The closing quote.
    } else {
      output->push_back(*p);
    }
  }
}

bool Tokenizer::IsIdentifier(const std::string& text) {
  if (text.empty() || !Letter::InClass(text[0])) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!Alphanumeric::InClass(text[i])) return false;
  }
  return true;
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
