// Dynamic texts: the placeholder scanner (against the engine's regular expression), the case
// formats, the remembered answers and their refresh, the editable source.
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/StaticInitialisers.h"
#include "effects-framework/fx/model/render/DynamicTextSource.h"
#include "testing/effects/FakeServices.h"

namespace plimo::fx {
namespace {

// What the regular expression finds, in the scanner's record.
std::vector<Placeholder> byRegex(const std::string& text) {
  std::vector<Placeholder> found;
  for (std::sregex_iterator it(text.begin(), text.end(), dynamicTextPattern), end; it != end;
       ++it) {
    const std::smatch& m = *it;
    // The odd groups hold the parts in the order of the record's fields, and group 0 the whole
    // match. A group that took no part gives an empty string, so a missing part and an empty one
    // look alike.
    found.push_back({m[1].str(), m[3].str(), m[5].str(), m[7].str(), m[9].str(), m[0].str()});
  }
  return found;
}

TEST(PlaceholderParse, FieldsOfEachForm) {
  struct Case {
    const char* text;
    std::vector<Placeholder> expected;
  };
  // The default reaches to the last closing brace on its line: "${A|x} and ${B|y}" is one
  // placeholder with the default "x} and ${B|y". With a line break between them the same kind of
  // text gives two. Lower-case names, upper-case brackets, empty parts and an unclosed brace give
  // none.
  const std::vector<Case> cases = {
      {"${WEATHER[temperaturevalue]:uppercase|--}",
       {{"WEATHER", "temperaturevalue", "", "uppercase", "--",
         "${WEATHER[temperaturevalue]:uppercase|--}"}}},
      {"at ${DATE[custom](HH:mm)} now",
       {{"DATE", "custom", "HH:mm", "", "", "${DATE[custom](HH:mm)}"}}},
      {"${A|x} and ${B|y}", {{"A", "", "", "", "x} and ${B|y", "${A|x} and ${B|y}"}}},
      {"${A|x}\n${B}", {{"A", "", "", "", "x", "${A|x}"}, {"B", "", "", "", "", "${B}"}}},
      {"${a} ${A[B]} ${A()} ${A:} ${A:b[c]} ${} ${A", {}},
      {"$${A}}", {{"A", "", "", "", "", "${A}"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsePlaceholders(c.text), c.expected) << c.text;
    EXPECT_EQ(byRegex(c.text), c.expected) << c.text;
  }
}

TEST(PlaceholderParse, AgreesWithTheRegularExpressionOnRandomTexts) {
  // The fixed seed yields the same texts each time, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "${}[]()|:AZaz \n\r.";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 1000);
    for (int i = 0; i < length; ++i) {
      // Drawing "$" and "{" in succession from the alphabet would be rare, so one step in five
      // adds the pair to produce enough candidates.
      if (random() % 5 == 0) {
        text += "${";
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    ASSERT_EQ(parsePlaceholders(text), byRegex(text)) << text;
  }
}

TEST(PlaceholderParse, HostileTextsNeitherCrashNorRecurse) {
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"${", "|", "[", "}", "]", "(", ")", ":", "A", "a", "\n"};
  // Without any service each placeholder falls back to its default, so this loop exercises
  // scanning and replacing alone.
  DynamicTextSource source(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int round = 0; round < 10000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    substitutePlaceholders(text, parsePlaceholders(text), source);
  }
  // A scanner that called itself for each character would run out of stack on a million of them.
  // The regular expression is not tried here, since matchers that recurse have that very problem.
  const std::string huge = "${WEATHER|" + std::string(1000000, 'x') + "}";
  const std::vector<Placeholder> found = parsePlaceholders(huge);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].defaultValue.size(), 1000000u);
  EXPECT_EQ(substitutePlaceholders(huge, found, source), std::string(1000000, 'x'));
}

TEST(CaseFormat, Table) {
  struct Case {
    const char* text;
    const char* format;
    const char* expected;
  };
  // Title case starts a word after a space or a full stop, but not after a hyphen, an apostrophe
  // or a tab. Sentence case also lowers the rest: "ONE TWO" becomes "One two". Bytes outside ASCII
  // pass through unchanged, and so does the whole text when the format is unknown or empty.
  const std::vector<Case> cases = {
      {"new york", "uppercase", "NEW YORK"},
      {"New York", "lowercase", "new york"},
      {"hello.world foo", "titlecase", "Hello.World Foo"},
      {"hello. world? yes", "sentencecase", "Hello. World? Yes"},
      {"a.b", "sentencecase", "A.B"},
      {"one two", "sentencecase", "One two"},
      {"ONE TWO", "sentencecase", "One two"},
      {"mary-jane o'neil", "titlecase", "Mary-jane O'neil"},
      {"one\ttwo", "titlecase", "One\ttwo"},
      {"one!\ttwo", "sentencecase", "One!\ttwo"},
      {"caf\xc3\xa9 \xc3\xa9t\xc3\xa9", "titlecase", "Caf\xc3\xa9 \xc3\xa9t\xc3\xa9"},
      {"hello World", "camelcase", "hello World"},
      {"hello World", "", "hello World"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyCaseFormat(c.text, c.format), c.expected) << c.text << " " << c.format;
  }
}

class DynamicTextSourceTest : public ::testing::Test {
 protected:
  std::shared_ptr<fxtest::FakeWeatherService> weather_ =
      std::make_shared<fxtest::FakeWeatherService>();
  std::shared_ptr<fxtest::FakeUIControlService> editable_ =
      std::make_shared<fxtest::FakeUIControlService>();
  // Declared after the two fakes it is given. The test keeps its own pointers to them, so it can
  // change their answers later.
  DynamicTextSource source_{nullptr, nullptr, editable_, nullptr, weather_, nullptr};
};

TEST_F(DynamicTextSourceTest, AnswersAreRememberedAndRefreshNamesChangedKeys) {
  Placeholder temperature = parsePlaceholders("${WEATHER[temperaturevalue]|--}")[0];
  Placeholder upper = parsePlaceholders("${WEATHER[temperaturevalue]:uppercase|--}")[0];
  Placeholder city = parsePlaceholders("${LOCATION[currentcity]|nowhere}")[0];
  EXPECT_EQ(source_.resolve(city), "nowhere");  // no source: not remembered
  EXPECT_EQ(source_.resolve(temperature), "--");
  // resolve() ignores the format, so both placeholders ask for the same value and the service is
  // asked once.
  EXPECT_EQ(source_.resolve(upper), "--");  // shares the entry
  EXPECT_EQ(weather_->take().size(), 1u);
  EXPECT_EQ(source_.answerCount(), 1u);

  std::vector<std::string> keys;
  Subscription subscription =
      source_.changed.subscribe([&](const std::string& key) { keys.push_back(key); });
  // The weather still has no new answer, so refresh() finds nothing different and names no key.
  source_.refresh();
  EXPECT_TRUE(keys.empty());
  weather_->answers["temperaturevalue"] = "21c";
  source_.refresh();
  // The key is the name in front of the bracket, not the full placeholder text.
  EXPECT_EQ(keys, std::vector<std::string>{"WEATHER"});
  // The remembered answer is "21c"; the format is applied on top of it at this point.
  EXPECT_EQ(resolveAndFormat(source_, upper), "21C");
  source_.refresh();
  EXPECT_EQ(keys.size(), 1u);

  const std::string text = "It is ${WEATHER[temperaturevalue]:uppercase} in ${LOCATION|here}";
  // LOCATION has no service behind it and becomes its default, while the weather part uses the
  // remembered answer.
  EXPECT_EQ(substitutePlaceholders(text, parsePlaceholders(text), source_), "It is 21C in here");
}

TEST_F(DynamicTextSourceTest, TheEditableTextIsEmptyWhileEditing) {
  Placeholder name = parsePlaceholders("${EDITABLE|your name}")[0];
  EXPECT_EQ(source_.resolve(name), "your name");
  editable_->newText = "Ada";
  // While editing is on, the answer is empty text rather than the default "your name", even though
  // new text is already waiting.
  editable_->editing = true;
  source_.refresh();
  EXPECT_EQ(source_.resolve(name), "");
  editable_->editing = false;
  // Answers are remembered, so the end of editing shows up after a refresh.
  source_.refresh();
  EXPECT_EQ(source_.resolve(name), "Ada");  // taken while editing, shown after
}

}  // namespace
}  // namespace plimo::fx
