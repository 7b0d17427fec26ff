/*
 * Exercises property_get and property_set against a real temporary file named by
 * ANDROID_PROPERTIES_FILE. The fixture writes a small file and points the variable at it before
 * each test, then clears both. The property store outlives the single tests, so they rely on the
 * change of file name to make it load again.
 */
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include <cutils/properties.h>
#include <gtest/gtest.h>

namespace {

class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/propertiesXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; the stream below opens the file again by path.
    close(fd);
    path_ = pattern;
    // Covers the parser's cases: a comment, spaces around '=', a plain pair, and a line without
    // '=' that is skipped.
    std::ofstream(path_) << "# board settings\nro.product.model = X1\npersist.sys.mode=factory\n"
                         << "broken line\n";
    setenv("ANDROID_PROPERTIES_FILE", path_.c_str(), 1);
  }
  // Clears the variable as well, so no later lookup names the removed file.
  void TearDown() override {
    unsetenv("ANDROID_PROPERTIES_FILE");
    unlink(path_.c_str());
  }
  std::string path_;
};

TEST_F(PropertiesTest, ReadsFileAndFallsBackToDefault) {
  char value[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("ro.product.model", value, "none"), 2);
  EXPECT_STREQ(value, "X1");
  EXPECT_EQ(property_get("ro.missing", value, "none"), 4);
  EXPECT_STREQ(value, "none");
  EXPECT_EQ(property_get("ro.missing", value, nullptr), 0);
  EXPECT_STREQ(value, "");
}

TEST_F(PropertiesTest, SetWritesTheFileBack) {
  ASSERT_EQ(property_set("sys.test.result", "pass"), 0);
  std::stringstream text;
  // property_set replaces the file before it returns, so the result can be read at once. The model
  // line comes back without the spaces it was written with.
  text << std::ifstream(path_).rdbuf();
  EXPECT_NE(text.str().find("sys.test.result=pass"), std::string::npos);
  EXPECT_NE(text.str().find("ro.product.model=X1"), std::string::npos);
  char value[PROPERTY_VALUE_MAX];
  property_get("sys.test.result", value, "");
  EXPECT_STREQ(value, "pass");
}

TEST_F(PropertiesTest, RejectsBadKeysAndOverlongValues) {
  EXPECT_EQ(property_set("", "x"), -1);
  EXPECT_EQ(property_set("a=b", "x"), -1);
  // With the limit at 92, a value of 92 characters is refused and one of 91 is accepted, as the
  // NUL needs a byte.
  EXPECT_EQ(property_set("k", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), -1);
  EXPECT_EQ(property_set("k", std::string(PROPERTY_VALUE_MAX - 1, 'v').c_str()), 0);
}

TEST_F(PropertiesTest, ValueIsCutToBufferSize) {
  std::ofstream(path_) << "long=" << std::string(200, 'z') << "\n";
  // A store that already holds this path would not notice the rewrite. One lookup with the
  // variable unset empties it, and setting the path again forces a load.
  unsetenv("ANDROID_PROPERTIES_FILE");
  char scratch[PROPERTY_VALUE_MAX];
  property_get("x", scratch, "");  // forget the earlier file
  setenv("ANDROID_PROPERTIES_FILE", path_.c_str(), 1);
  char value[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("long", value, ""), PROPERTY_VALUE_MAX - 1);
  EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'z'));
}

}  // namespace
