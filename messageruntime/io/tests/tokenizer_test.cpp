/*
 * Feeds text to the tokenizer and compares its tokens and errors, rendered as plain strings, with
 * expected ones. Most lexical tests go through Scan, which runs each input twice with different
 * block sizes and requires equal results. The static parsing helpers are tested directly, with a
 * log recorder where bad text should be logged instead of reported to a collector. The number
 * readers are also run under a comma locale, which is process-wide state and so is held by a guard
 * object.
 */
#include "messageruntime/io/tokenizer.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/io/strtod.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "testing/recorders/RuntimeLogRecorder.h"

namespace morrin {
namespace protobuf {
namespace io {
namespace {

class RecordingErrorCollector : public ErrorCollector {
 public:
  // Errors are joined in the order they arrive, so a comparison with the whole text also checks
  // their order and number.
  void AddError(int line, int column, const std::string& message) override {
    text += std::to_string(line) + ":" + std::to_string(column) + ": " + message + "\n";
  }
  std::string text;
};

// Lines and columns count from 0 and the end column is one past the last character: "foo_1" at the
// start of the input gives "ident:foo_1@0:0-5".
struct Scanned {
  std::string tokens;  // "kind:text@line:column-end" per token, one a line
  std::string errors;
};

const char* KindName(Tokenizer::TokenType type) {
  // Indexed by the enum's value, so the names must stay in the order of TokenType.
  static const char* const kNames[] = {"start", "end", "ident", "int", "float", "string", "symbol"};
  return kNames[type];
}

// Tokenizes whole, and again one byte per block, which must give the same tokens and errors.
Scanned Scan(const std::string& input,
             Tokenizer::CommentStyle style = Tokenizer::CPP_COMMENT_STYLE) {
  Scanned results[2];
  // -1 gives the whole input as one block; 1 forces a refill after every character, so tokens,
  // escapes and comment marks are all split across blocks.
  const int block_sizes[] = {-1, 1};
  for (int i = 0; i < 2; ++i) {
    ArrayInputStream stream(input.data(), static_cast<int>(input.size()), block_sizes[i]);
    RecordingErrorCollector errors;
    Tokenizer tokenizer(&stream, &errors);
    tokenizer.set_comment_style(style);
    while (tokenizer.Next()) {
      const Tokenizer::Token& t = tokenizer.current();
      results[i].tokens += std::string(KindName(t.type)) + ":" + t.text + "@" +
                           std::to_string(t.line) + ":" + std::to_string(t.column) + "-" +
                           std::to_string(t.end_column) + "\n";
    }
    // Next also returns false at the end, and the current token must then be the end token.
    EXPECT_EQ(tokenizer.current().type, Tokenizer::TYPE_END);
    // Copied after the loop because reaching the end can itself raise errors, as an unclosed block
    // comment does.
    results[i].errors = errors.text;
  }
  EXPECT_EQ(results[0].tokens, results[1].tokens) << input;
  EXPECT_EQ(results[0].errors, results[1].errors) << input;
  // The runs have been compared by now, so callers check just one of them.
  return results[0];
}

TEST(TokenizerTest, TokensAndLexicalErrors) {
  struct Case {
    std::string input;
    std::string tokens;
    std::string errors;
  };
  // An error does not stop the scan: "1.2.3" reports its second point and still yields "1.2" and
  // ".3". A tab moves to the next multiple of 8, so x is at column 16 after two tabs and at 8
  // after "ab" and a tab. An unclosed comment gives two errors, first at the end of input and then
  // at its start. Adjacent control characters share one error, and the explicit length 6 keeps the
  // NUL in that input. Bytes above ASCII become one symbol each, with one error each.
  const Case cases[] = {
      {"foo_1 12 1.5 \"s\\n\" 'q' ;",
       "ident:foo_1@0:0-5\nint:12@0:6-8\nfloat:1.5@0:9-12\n"
       "string:\"s\\n\"@0:13-18\nstring:'q'@0:19-22\nsymbol:;@0:23-24\n",
       ""},
      {"0x ", "int:0x@0:0-2\n", "0:2: \"0x\" must be followed by hex digits.\n"},
      {"08", "int:08@0:0-2\n", "0:1: Numbers starting with leading zero must be in octal.\n"},
      {"1.2.3", "float:1.2@0:0-3\nfloat:.3@0:3-5\n",
       "0:3: Already saw decimal point or exponent; can't have another one.\n"},
      {"0x1.", "int:0x1@0:0-3\nsymbol:.@0:3-4\n", "0:3: Hex and octal numbers must be integers.\n"},
      {"abc.5", "ident:abc@0:0-3\nfloat:.5@0:3-5\n",
       "0:3: Need space between identifier and decimal point.\n"},
      {"abc .5", "ident:abc@0:0-3\nfloat:.5@0:4-6\n", ""},
      {"1e", "float:1e@0:0-2\n", "0:2: \"e\" must be followed by exponent.\n"},
      {"1e+5 2E-3", "float:1e+5@0:0-4\nfloat:2E-3@0:5-9\n", ""},
      {"12abc", "int:12@0:0-2\nident:abc@0:2-5\n",
       "0:2: Need space between number and identifier.\n"},
      {"1.5f", "float:1.5@0:0-3\nident:f@0:3-4\n",
       "0:3: Need space between number and identifier.\n"},
      {"a // line\nb /* block\n  */ c", "ident:a@0:0-1\nident:b@1:0-1\nident:c@2:5-6\n", ""},
      {"a / b", "ident:a@0:0-1\nsymbol:/@0:2-3\nident:b@0:4-5\n", ""},
      {"\t\tx", "ident:x@0:16-17\n", ""},
      {"ab\tx", "ident:ab@0:0-2\nident:x@0:8-9\n", ""},
      {"/* a /* b */ c", "ident:c@0:13-14\n",
       "0:6: \"/*\" inside block comment.  Block comments cannot be nested.\n"},
      {"x /* open\n", "ident:x@0:0-1\n",
       "1:0: End-of-file inside block comment.\n0:2:   Comment started here.\n"},
      {"x // open", "ident:x@0:0-1\n", ""},
      {"\"open", "string:\"open@0:0-5\n", "0:5: Unexpected end of string.\n"},
      {"\"a\nb\"", "string:\"a@0:0-2\nident:b@1:0-1\nstring:\"@1:1-2\n",
       "0:2: String literals cannot cross line boundaries.\n1:2: Unexpected end of string.\n"},
      {"'\\x' '\\u12' '\\U00200000' '\\q'",
       "string:'\\x'@0:0-4\nstring:'\\u12'@0:5-11\nstring:'\\U00200000'@0:12-24\n"
       "string:'\\q'@0:25-29\n",
       "0:3: Expected hex digits for escape sequence.\n"
       "0:10: Expected four hex digits for \\u escape sequence.\n"
       "0:17: Expected eight hex digits up to 10ffff for \\U escape sequence\n"
       "0:27: Invalid escape sequence in string literal.\n"},
      {std::string("a\x01\x02 \0b", 6), "ident:a@0:0-1\nident:b@0:5-6\n",
       "0:1: Invalid control characters encountered in text.\n"
       "0:4: Invalid control characters encountered in text.\n"},
      {"\xc3\xa9", "symbol:\xc3@0:0-1\nsymbol:\xa9@0:1-2\n",
       "0:0: Interpreting non ascii codepoint 195.\n0:1: Interpreting non ascii codepoint 169.\n"},
  };
  for (const Case& c : cases) {
    Scanned scanned = Scan(c.input);
    EXPECT_EQ(scanned.tokens, c.tokens) << c.input;
    EXPECT_EQ(scanned.errors, c.errors) << c.input;
  }
}

TEST(TokenizerTest, HashStyleComments) {
  // In this style "/" has no special meaning, so both the one inside the comment and the one after
  // it are free of comment handling; only the second becomes a token.
  Scanned hash = Scan("a # note / x\n/ b", Tokenizer::SH_COMMENT_STYLE);
  EXPECT_EQ(hash.tokens, "ident:a@0:0-1\nsymbol:/@1:0-1\nident:b@1:2-3\n");
  EXPECT_EQ(hash.errors, "");
  // With the default style "#" is an ordinary symbol.
  Scanned slash = Scan("a # b");
  EXPECT_EQ(slash.tokens, "ident:a@0:0-1\nsymbol:#@0:2-3\nident:b@0:4-5\n");
}

TEST(TokenizerTest, OptionsChangeWhatIsAccepted) {
  // With default settings the "f" suffixes, the line break inside the string and "3x" would each
  // be reported. The three options below must accept them all without an error.
  std::string input = "1.5f 2e3F \"a\nb\" 3x";
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  RecordingErrorCollector errors;
  {
    Tokenizer tokenizer(&stream, &errors);
    tokenizer.set_allow_f_after_float(true);
    tokenizer.set_allow_multiline_strings(true);
    tokenizer.set_require_space_after_number(false);
    std::vector<std::string> texts;
    while (tokenizer.Next()) texts.push_back(tokenizer.current().text);
    EXPECT_EQ(texts, (std::vector<std::string>{"1.5f", "2e3F", "\"a\nb\"", "3", "x"}));
    // The loop ended on the end token, so the last real token is now the previous one.
    EXPECT_EQ(tokenizer.previous().text, "x");
  }
  EXPECT_EQ(errors.text, "");
}

TEST(TokenizerTest, UnreadBytesGoBackToTheStream) {
  std::string input = "first second";
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  RecordingErrorCollector errors;
  {
    // The scope ends the tokenizer before the stream is read again, since its destructor hands
    // back what it has not used. The space after "first" had to be looked at to end the token, yet
    // it must be returned too.
    Tokenizer tokenizer(&stream, &errors);
    ASSERT_TRUE(tokenizer.Next());
    EXPECT_EQ(tokenizer.current().text, "first");
  }
  const void* data;
  int size;
  ASSERT_TRUE(stream.Next(&data, &size));
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), " second");
}

TEST(TokenizerTest, ParseInteger) {
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  };
  // The maximum is inclusive: 0x7fffffff passes and 0x80000000 does not. 18446744073709551616 is
  // 2^64, one past what the type holds. A leading 0 selects octal, so "017" is 1*8+7 = 15 and "09"
  // is refused for its 9. Text with no digits is accepted as 0.
  const Case cases[] = {
      {"18446744073709551615", kMax, true, kMax},
      {"18446744073709551616", kMax, false, 0},
      {"99999999999999999999999999", kMax, false, 0},
      {"0x7fffffff", 0x7fffffff, true, 0x7fffffff},
      {"0x80000000", 0x7fffffff, false, 0},
      {"0X1f", 255, true, 31},
      {"017", 255, true, 15},
      {"09", kMax, false, 0},
      {"0", kMax, true, 0},
      {"", kMax, true, 0},
      {"12a", kMax, false, 0},
      {"256", 255, false, 0},
  };
  for (const Case& c : cases) {
    // A start value that no case expects, to show that a failed parse leaves the output alone.
    uint64_t output = 12345;
    EXPECT_EQ(Tokenizer::ParseInteger(c.text, c.max, &output), c.ok) << c.text;
    EXPECT_EQ(output, c.ok ? c.value : 12345) << c.text;
  }
}

TEST(TokenizerTest, ParseFloat) {
  // Must exist before the first parse, so that the check for no records covers all the calls above
  // it.
  testsupport::RuntimeLogRecorder recorder;
  EXPECT_EQ(Tokenizer::ParseFloat("1.5"), 1.5);
  // The tokenizer reports "1e" as an error but still yields it as a float token, so the parser
  // must take it without logging and ignore the empty exponent.
  EXPECT_EQ(Tokenizer::ParseFloat("1e"), 1.0);
  EXPECT_EQ(Tokenizer::ParseFloat("1e-"), 1.0);
  EXPECT_EQ(Tokenizer::ParseFloat("2.5f"), 2.5);
  EXPECT_EQ(Tokenizer::ParseFloat(".25"), 0.25);
  EXPECT_TRUE(recorder.records().empty());
  // A sign is never part of a float token, so "-2" is logged, but the value is still returned.
  EXPECT_EQ(Tokenizer::ParseFloat("-2"), -2.0);
  EXPECT_EQ(Tokenizer::ParseFloat("3x\n"), 3.0);
  auto records = recorder.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LOGLEVEL_ERROR);
  EXPECT_EQ(records[0].file, "protobuf/io/tokenizer");
  EXPECT_EQ(
      records[0].text,
      " Tokenizer::ParseFloat() passed text that could not have been tokenized as a float: -2");
  EXPECT_EQ(records[1].text,
            " Tokenizer::ParseFloat() passed text that could not have been tokenized as a float: "
            "3x\\n");
}

TEST(TokenizerTest, ParseStringAppend) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"\"plain\"", "plain"},
      {"'it''s'", "it''s"},
      {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\'\\\"\"", "\a\b\f\n\r\t\v\\?'\""},
      {"\"\\101\\0\\1234\"", std::string("A\0S4", 4)},
      {"\"\\x41\\x4142\\x\"", std::string("AA42\0", 5)},
      {"\"\\u00e9\"", "\xc3\xa9"},
      {"\"\\u20ac\"", "\xe2\x82\xac"},
      {"\"\\U0001F600\"", "\xf0\x9f\x98\x80"},
      {"\"\\uD83D\\uDE00\"", "\xf0\x9f\x98\x80"},
      {"\"\\uD83D\"", "\xed\xa0\xbd"},
      {"\"\\uD83D\\u0041\"",
       "\xed\xa0\xbd"
       "A"},
      {"\"\\u12", "u12"},
      {"\"\\z\"", "?"},
      {"\"end\\", "end\\"},
  };
  for (const Case& c : cases) {
    // The leading ">" shows that decoding appends and does not replace.
    std::string output = ">";
    Tokenizer::ParseStringAppend(c.text, &output);
    EXPECT_EQ(output, ">" + c.decoded) << c.text;
  }
  // Created after the loop, so that the single record expected below can only come from the empty
  // text.
  testsupport::RuntimeLogRecorder recorder;
  std::string output = "kept";
  Tokenizer::ParseStringAppend("", &output);
  EXPECT_EQ(output, "kept");
  auto records = recorder.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text,
            " Tokenizer::ParseStringAppend() passed text that could not have been tokenized as a "
            "string: ");
}

TEST(TokenizerTest, IsIdentifier) {
  // Letters and underscores may start a name and digits may only follow; a dotted name is several
  // tokens, not one identifier.
  EXPECT_TRUE(Tokenizer::IsIdentifier("_a1"));
  EXPECT_TRUE(Tokenizer::IsIdentifier("Z"));
  EXPECT_FALSE(Tokenizer::IsIdentifier(""));
  EXPECT_FALSE(Tokenizer::IsIdentifier("1a"));
  EXPECT_FALSE(Tokenizer::IsIdentifier("a.b"));
  EXPECT_FALSE(Tokenizer::IsIdentifier("a-b"));
}

// Restores the numeric locale whatever the test's outcome.
class NumericLocale {
 public:
  // Passing null only asks for the current name. It is copied into a string before the body runs,
  // because a later setlocale call may overwrite the text the returned pointer refers to.
  explicit NumericLocale(const char* name) : previous_(setlocale(LC_NUMERIC, nullptr)) {
    // A null result means the locale isn't installed and nothing was changed; tests check active()
    // before relying on it.
    active_ = setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { setlocale(LC_NUMERIC, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_;
};

TEST(StrtodTest, ReadsAPointInACommaLocale) {
  NumericLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.active()) << "de_DE.UTF-8 missing: scripts/install-deps generates it";
  char probe[8];
  snprintf(probe, sizeof(probe), "%.1f", 1.5);
  // Confirms that the C library really prints a comma now; otherwise the reads below could pass
  // without the second parse.
  ASSERT_STREQ(probe, "1,5");
  const char text[] = "1.5 rest";
  char* end = nullptr;
  EXPECT_EQ(NoLocaleStrtod(text, &end), 1.5);
  // The stop is given in the original text, just past "1.5", not in the rewritten copy.
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(Tokenizer::ParseFloat("2.25e1"), 22.5);
  // A point with no digits after it is still part of the number, as in the C locale.
  const char plain[] = "7.x";
  // The first parse stops at offset 1, on the point; the second reads "7,x" and stops at 2, so
  // `end` moves forward.
  EXPECT_EQ(NoLocaleStrtod(plain, &end), 7.0);
  EXPECT_EQ(end, plain + 2);
}

TEST(StrtodTest, ReadsInTheCLocale) {
  char* end = nullptr;
  const char text[] = "-0.125e2,";
  EXPECT_EQ(NoLocaleStrtod(text, &end), -12.5);
  // The number is 8 characters long and the parse stops at the comma, so no second parse takes
  // place.
  EXPECT_EQ(end, text + 8);
  EXPECT_EQ(NoLocaleStrtod("3", nullptr), 3.0);
}

TEST(StrtodTest, SafeDoubleToFloat) {
  const float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(SafeDoubleToFloat(1e39), kInf);
  EXPECT_EQ(SafeDoubleToFloat(-1e39), -kInf);
  // This is the largest float written as a double. It is not above the bound, so it must stay
  // finite.
  EXPECT_EQ(SafeDoubleToFloat(3.4028234663852886e38), std::numeric_limits<float>::max());
  EXPECT_EQ(SafeDoubleToFloat(0.5), 0.5f);
  EXPECT_TRUE(std::isnan(SafeDoubleToFloat(std::nan(""))));
}

// Outside input: random bytes, unterminated strings and comments at the end, numbers of any
// length. Every run must end, and the one-byte-block run must agree with the whole one.
TEST(TokenizerTest, ArbitraryInputEndsCleanly) {
  // The fixed seed produces the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(37);
  // Characters that start or continue numbers, exponents, strings, escapes and comments, so that
  // random picks reach those states far more often than raw bytes do.
  const std::string alphabet = "ab09xXeE.+-_\"'\\/*#\n\t uU\x01\x80";
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    size_t length = random() % 64;
    for (size_t i = 0; i < length; ++i) {
      // Even rounds use arbitrary bytes and odd rounds the alphabet. Lengths run from 0 to 63, so
      // empty input may occur as well.
      input.push_back(round % 2 == 0 ? static_cast<char>(random())
                                     : alphabet[random() % alphabet.size()]);
    }
    // The results are dropped because Scan itself compares the two block sizes and checks for the
    // end token.
    Scan(input);
    Scan(input, Tokenizer::SH_COMMENT_STYLE);
  }
  // Each of these stops in the middle of an escape, string, comment or number.
  for (const char* tail : {"\"abc\\", "'abc", "/* abc *", "// abc", "\"\\U0010", "0x"}) Scan(tail);
  std::string long_number(100000, '7');
  Scanned scanned = Scan(long_number + ".5e12");
  EXPECT_EQ(scanned.errors, "");
  EXPECT_EQ(scanned.tokens.substr(0, 6), "float:");
  uint64_t value;
  // Too many digits for 64 bits is a failure for an integer, while the same text read as a float
  // goes past the double range and becomes infinity.
  EXPECT_FALSE(Tokenizer::ParseInteger(long_number, std::numeric_limits<uint64_t>::max(), &value));
  EXPECT_TRUE(std::isinf(Tokenizer::ParseFloat(long_number)));
}

}  // namespace
}  // namespace io
}  // namespace protobuf
}  // namespace morrin
