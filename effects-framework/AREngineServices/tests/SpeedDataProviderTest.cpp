/*
 * Checks the texts SpeedDataProvider gives for its keys, before and after a sample arrives, and
 * that a sample already handed out outlives its replacement.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/SpeedDataProvider.h"

namespace plimo::dataprovider {
namespace {

std::shared_ptr<const SpeedData> sample(float speed, std::optional<int32_t> unit = std::nullopt) {
  return std::make_shared<const SpeedData>(SpeedData{speed, unit});
}

TEST(SpeedDataProviderTest, NoSampleGivesNoTextForAnyKey) {
  SpeedDataProvider provider;
  EXPECT_FALSE(provider.getSpeedData().has_value());
  for (const char* key : {"speedmph", "speedkmph", "speedunit", "other", ""}) {
    EXPECT_EQ(provider.getText(key), std::nullopt) << key;
  }
}

TEST(SpeedDataProviderTest, TextsOfSamples) {
  // The speed counts as km/h whatever the unit says, and mph is 0.6213 times it: 100 gives 62.13.
  // Unit 0 reads km/h and 1 reads mph; 7 or no unit gives an empty text.
  const struct {
    float speed;
    std::optional<int32_t> unit;
    const char* mph;
    const char* kmph;
    const char* unitText;
  } cases[] = {
      {12.345f, std::nullopt, "7.67", "12.35", ""},
      {0.0f, std::nullopt, "0", "0", ""},
      {100.0f, 0, "62.13", "100", "km/h"},
      {1.0f, 1, "0.62", "1", "mph"},
      {-3.5f, 7, "-2.17", "-3.5", ""},
      {123456.0f, 0, "76703.2", "123456", "km/h"},
      {-123456789.0f, std::nullopt, "-7.67037e", "-1.23457e", ""},
  };
  SpeedDataProvider provider;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    provider.setSpeedData(sample(c.speed, c.unit));
    // Long numbers are cut to nine characters by the ten-byte buffer.
    EXPECT_EQ(provider.getText("speedmph"), c.mph);
    EXPECT_EQ(provider.getText("speedkmph"), c.kmph);
    EXPECT_EQ(provider.getText("speedunit"), c.unitText);
    // An unknown key gives no value at all, unlike speedunit, which gives an empty text when the
    // unit is missing.
    EXPECT_EQ(provider.getText("speed"), std::nullopt);
  }
}

TEST(SpeedDataProviderTest, ReaderKeepsItsSampleWhenANewOneArrives) {
  SpeedDataProvider provider;
  provider.setSpeedData(sample(10));
  // Copies the shared pointer, so the next setSpeedData replaces the provider's sample and not
  // this one.
  std::shared_ptr<const SpeedData> held = *provider.getSpeedData();
  provider.setSpeedData(sample(20));
  EXPECT_EQ(held->speed, 10);
  EXPECT_EQ((*provider.getSpeedData())->speed, 20);
  provider.setSpeedData(sample(std::nanf("")));
  // NaN is stored as it came; it never equals itself, hence isnan.
  EXPECT_TRUE(std::isnan((*provider.getSpeedData())->speed));
}

}  // namespace
}  // namespace plimo::dataprovider
