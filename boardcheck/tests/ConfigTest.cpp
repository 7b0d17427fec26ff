// The configuration parser over real files: every line kind, comments, bad lines, missing file.
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "boardcheck/config.h"
#include "testing/files/TempDir.h"

namespace {

// The parser leaves its results in global tables that outlive a test, so each test starts from
// config_reset(); parse() then puts the given text in a real file and returns the parser's result.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { config_reset(); }
  std::string path() const { return dir_ + "/PCBA.conf"; }
  int parse(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(path(), std::ios::binary) << text;
    return parse_config_file(path().c_str());
  }
  testsupport::TempDir folder_{"configtest"};
  // Must stay below folder_: members are initialised in declaration order, and this one calls
  // folder_.path().
  std::string dir_ = folder_.path();
};

TEST_F(ConfigTest, ItemLinesFillEntriesInFileOrder) {
  EXPECT_EQ(parse("# items\n0\t1\n1\t0\n2\t1\n"), 0);
  EXPECT_TRUE(item_enabled(0));
  EXPECT_FALSE(item_enabled(1));
  EXPECT_TRUE(item_enabled(2));
  for (int id = 3; id < CONFIG_ITEM_MAX; id++) EXPECT_FALSE(item_enabled(id)) << id;
  EXPECT_FALSE(item_enabled(-1));
  EXPECT_FALSE(item_enabled(64));
}

// item_enabled() looks up by position: the only line fills entry 0, so 0 is enabled and 5 is not,
// although the stored id is 5.
TEST_F(ConfigTest, EntryIndexIsTheLineNumberNotTheId) {
  EXPECT_EQ(parse("5\t1\n"), 0);
  EXPECT_TRUE(item_enabled(0));
  EXPECT_FALSE(item_enabled(5));
  EXPECT_EQ(config_items[0].id, 5);
}

TEST_F(ConfigTest, SensorLinesSetDeviceNames) {
  // Runs of tabs count as one separator, sensorX is taken as a sensor line, and the unknown kind
  // Foo is passed over without failing the parse.
  EXPECT_EQ(parse("sensor\t\tTs\t\tmsg2138 touch\nsensorX\tAcc\tbma250\nsensor\tLux\tltr558\n"
                  "sensor\tPxy\tltr558p\nsensor\tHde\theadset\nsensor\tHdk\theadset-key\n"
                  "sensor\tFoo\tnothing\n"),
            0);
  EXPECT_STREQ(sensor_dev_name[SENSOR_TS], "msg2138 touch");
  EXPECT_STREQ(sensor_dev_name[SENSOR_ACC], "bma250");
  EXPECT_STREQ(sensor_dev_name[SENSOR_LUX], "ltr558");
  EXPECT_STREQ(sensor_dev_name[SENSOR_PXY], "ltr558p");
  EXPECT_STREQ(sensor_dev_name[SENSOR_HDE], "headset");
  EXPECT_STREQ(sensor_dev_name[SENSOR_HDK], "headset-key");
}

TEST_F(ConfigTest, KeyLinesFillTheKeyTableWithLabels) {
  // Jog has no known label, yet it still takes an entry with its name and code; only the label
  // stays empty.
  EXPECT_EQ(parse("key\tPower\t116\nkey\t\tVolumeDown\t\t114\nkey\tMenu\t139\nkey\tJog\t200\n"), 0);
  ASSERT_EQ(key_count, 4);
  EXPECT_EQ(key_info[0].keycode, 116);
  EXPECT_STREQ(key_info[0].name, "Power");
  EXPECT_STREQ(key_info[0].label, "Power Key");
  EXPECT_STREQ(key_info[1].label, "Volumedown Key");
  EXPECT_STREQ(key_info[2].label, "Menu Key");
  EXPECT_TRUE(config_has_key("Menu"));
  EXPECT_STREQ(key_info[3].name, "Jog");
  EXPECT_STREQ(key_info[3].label, "");
  EXPECT_EQ(key_info[3].keycode, 200);
}

TEST_F(ConfigTest, AllKeyNamesHaveTheirLabels) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {{"Power", "Power Key"},       {"VolumeDown", "Volumedown Key"},
               {"VolumeUp", "Volumeup Key"}, {"Camera", "Camera Key"},
               {"Home", "Homepage Key"},     {"Menu", "Menu Key"},
               {"Back", "Back Key"},         {"F1", "F1 key"}};
  std::string text;
  for (const auto& c : cases) text += std::string("key\t") + c.name + "\t1\n";
  EXPECT_EQ(parse(text), 0);
  ASSERT_EQ(key_count, 8);
  for (int i = 0; i < 8; i++) EXPECT_STREQ(key_info[i].label, cases[i].label) << cases[i].name;
}

TEST_F(ConfigTest, LastLinesWithoutNewline) {
  // An item line needs its newline; key and sensor lines then get a zero code or empty name.
  EXPECT_EQ(parse("0\t1\n1\t1"), -1);
  EXPECT_TRUE(item_enabled(0));
  EXPECT_FALSE(item_enabled(1));

  // Clears what the previous parse stored, so the count of 1 below comes from this text alone.
  config_reset();
  EXPECT_EQ(parse("key\tPower\t116"), 0);
  ASSERT_EQ(key_count, 1);
  EXPECT_EQ(key_info[0].keycode, 0);

  config_reset();
  EXPECT_EQ(parse("sensor\tTs\ttouch"), 0);
  EXPECT_STREQ(sensor_dev_name[SENSOR_TS], "");
}

TEST_F(ConfigTest, MalformedLineStopsTheParseAndKeepsEarlierLines) {
  // Spaces where tabs are required, in either gap, and an id of ten digits.
  const char* bad_lines[] = {"7 1\n",           "sensor Ts touch\n", "sensor\tTs touch\n",
                             "key Power 116\n", "key\tPower 116\n",  "1234567890\t1\n"};
  for (const char* bad : bad_lines) {
    config_reset();
    // The good line after the bad one shows that parsing stopped: had the bad line merely been
    // skipped, 1\t1 would have filled entry 1.
    EXPECT_EQ(parse(std::string("0\t1\n") + bad + "1\t1\n"), -1) << bad;
    EXPECT_TRUE(item_enabled(0)) << bad;
    EXPECT_FALSE(item_enabled(1)) << bad;
  }
}

TEST_F(ConfigTest, UnknownLinesAndCommentsAreSkipped) {
  // Skipped lines use up no entry: the item is on the fourth line but lands in entry 0.
  EXPECT_EQ(parse("# comment\n\nhello world\n0\t1\n"), 0);
  EXPECT_TRUE(item_enabled(0));
}

TEST_F(ConfigTest, EmptyAndMissingFiles) {
  EXPECT_EQ(parse(""), 0);
  // A missing file is an error, while an empty one parses successfully; both leave the tables as
  // the reset left them.
  EXPECT_EQ(parse_config_file((dir_ + "/absent.conf").c_str()), -1);
  for (int id = 0; id < CONFIG_ITEM_MAX; id++) EXPECT_FALSE(item_enabled(id));
  EXPECT_EQ(key_count, 0);
}

TEST_F(ConfigTest, TablesKeepTheirLimits) {
  std::string text;
  // Surplus lines are dropped without an error: of 70 items entry 63 still holds id 63, and of ten
  // keys the eighth keeps code 7, so later lines overwrite nothing.
  for (int i = 0; i < 70; i++) text += std::to_string(i) + "\t1\n";
  for (int i = 0; i < 10; i++) text += "key\tF1\t" + std::to_string(i) + "\n";
  text += "sensor\tTs\t" + std::string(100, 'n') + "\n";
  EXPECT_EQ(parse(text), 0);
  EXPECT_EQ(config_items[63].id, 63);
  EXPECT_EQ(key_count, CONFIG_KEY_MAX);
  EXPECT_EQ(key_info[7].keycode, 7);
  // The 100-character name is cut to leave room for the terminating NUL.
  EXPECT_EQ(std::string(sensor_dev_name[SENSOR_TS]), std::string(CONFIG_NAME_MAX - 1, 'n'));
}

}  // namespace
