// Splits text of the Protocol Buffers text syntax, read from a zero-copy stream, into
// identifiers, numbers, quoted strings and one-character symbols with 0-based line and column.
// Lexical errors go to an error collector and tokenizing goes on; the static helpers turn token
// text into values.
#pragma once

#include <cstdint>
#include <string>

namespace morrin {
namespace protobuf {
namespace io {

class ZeroCopyInputStream;

// Receives lexical and parse errors with their 0-based position.
class ErrorCollector {
 public:
  ErrorCollector() = default;
  virtual ~ErrorCollector();
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;
  virtual void AddError(int line, int column, const std::string& message) = 0;
  virtual void AddWarning(int /*line*/, int /*column*/, const std::string& /*message*/) {}
};

class Tokenizer {
 public:
  // Neither is owned; both must outlive the tokenizer. Reads the first block at once.
  Tokenizer(ZeroCopyInputStream* input, ErrorCollector* error_collector);
  // Gives the unread part of the last block back to the stream.
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  enum TokenType {
    TYPE_START,
    TYPE_END,
    TYPE_IDENTIFIER,
    TYPE_INTEGER,
    TYPE_FLOAT,
    TYPE_STRING,
    TYPE_SYMBOL,
  };

  struct Token {
    TokenType type = TYPE_START;
    std::string text;  // the characters consumed, quotes included
    int line = 0;
    int column = 0;
    int end_column = 0;  // the column just after the token
  };

  const Token& current() const { return current_; }
  const Token& previous() const { return previous_; }

  // Reads the next token; false at the end of input, where the current token is TYPE_END.
  bool Next();

  // Value helpers for token text.
  // Base 16 after "0x", 8 after another leading "0", else 10; false (output untouched) when a
  // digit does not fit the base or the value exceeds `max_value`.
  static bool ParseInteger(const std::string& text, uint64_t max_value, uint64_t* output);
  // Requires: text tokenized as a float (otherwise an ERROR is logged; a value is still given).
  static double ParseFloat(const std::string& text);
  // Requires: text tokenized as a string, quotes included; appends the decoded bytes.
  static void ParseStringAppend(const std::string& text, std::string* output);
  static bool IsIdentifier(const std::string& text);

  enum CommentStyle {
    CPP_COMMENT_STYLE,  // "//" line comments and "/*" block comments
    SH_COMMENT_STYLE,   // "#" line comments
  };

  // Options, set before the first Next.
  void set_allow_f_after_float(bool value) { allow_f_after_float_ = value; }
  void set_comment_style(CommentStyle style) { comment_style_ = style; }
  void set_require_space_after_number(bool value) { require_space_after_number_ = value; }
  void set_allow_multiline_strings(bool value) { allow_multiline_strings_ = value; }

 private:
  enum CommentStart { NO_COMMENT, LINE_COMMENT, BLOCK_COMMENT, SLASH_NOT_COMMENT };

  void NextChar();
  void Refresh();
  void RecordTo(std::string* target);
  void StopRecording();
  void StartToken();
  void EndToken();
  void AddError(const std::string& message);

  bool TryConsume(char c);
  template <typename CharClass>
  bool LookingAt() const;
  template <typename CharClass>
  bool TryConsumeOne();
  template <typename CharClass>
  void ConsumeZeroOrMore();
  template <typename CharClass>
  void ConsumeOneOrMore(const char* error);

  CommentStart TryConsumeCommentStart();
  void ConsumeLineComment();
  void ConsumeBlockComment();
  TokenType ConsumeNumber(bool started_with_zero, bool started_with_dot);
  void ConsumeString(char delimiter);

  Token current_;
  Token previous_;
  ZeroCopyInputStream* input_;
  ErrorCollector* error_collector_;

  char current_char_ = '\0';
  const char* buffer_ = nullptr;
  int buffer_size_ = 0;
  int buffer_pos_ = 0;
  bool read_error_ = false;
  int line_ = 0;
  int column_ = 0;
  std::string* record_target_ = nullptr;
  int record_start_ = -1;

  bool allow_f_after_float_ = false;
  CommentStyle comment_style_ = CPP_COMMENT_STYLE;
  bool require_space_after_number_ = true;
  bool allow_multiline_strings_ = false;
};

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
