// The CurrentSong and Locale modules in a real script context over service doubles, and where
// the module list puts the promise, song and locale modules.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/tests/AnswerDoubles.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;

// The identifier is public so that a test can change it after the module was made and see whether
// the module asks again.
class LocaleDouble : public services::ILocaleService {
 public:
  std::string getDeviceLocaleIdentifier() override { return identifier; }
  std::string identifier;
};

class CurrentSongTest : public ModuleTest {
 protected:
  void SetUp() override {
    // The flag and the service must both be in place before start(), since the module is made
    // there and needs the two of them.
    manifest_.music = true;
    services_->musicService = music_;
    // concat('') and add(0) leave the values as they are but make derived signals that consume the
    // module's own. The variables keep them, so song() can read the last value of all four after
    // any tick.
    start(
        "var S = require('CurrentSong');"
        "var title = S.title.concat(''), artist = S.artist.concat(''),"
        "    genre = S.genre.concat(''), time = S.playbackTimeMs.add(0);"
        "function song() {"
        "  return [title.lastValue, artist.lastValue, genre.lastValue, time.lastValue].join('|');"
        "}");
  }
  std::shared_ptr<MusicDouble> music_ = std::make_shared<MusicDouble>();
};

TEST_F(CurrentSongTest, ReadyAnswersFollowTheServiceTickByTick) {
  music_->title = "Blue";
  music_->artist = "Ada";
  music_->genre = "jazz";
  music_->playbackTimeMs = 1500;
  tickAt(1);
  EXPECT_EQ(execString("song()"), "Blue|Ada|jazz|1500");
  music_->title = "Red";
  music_->playbackTimeMs = -20;
  tickAt(2);
  EXPECT_EQ(execString("song()"), "Red|Ada|jazz|-20") << "a negative time stays negative";
  music_->title = "";
  // The smallest 32-bit value checks that the time reaches the script as a signed number without
  // wrapping. The empty title of the same tick is a ready answer like any other.
  music_->playbackTimeMs = INT32_MIN;
  tickAt(3);
  EXPECT_EQ(execString("song()"), "|Ada|jazz|-2147483648");
}

TEST_F(CurrentSongTest, AnswersNotReadyInTheTickGiveEmptyAndZero) {
  music_->title = "Blue";
  music_->playbackTimeMs = 1500;
  tickAt(1);
  // From here on the double leaves its answers open. The tick must not wait for them or show the
  // values of the tick before, so the texts turn empty and the time 0.
  music_->ready = false;
  const int before = music_->asked;
  tickAt(2);
  EXPECT_EQ(execString("song()"), "|||0");
  EXPECT_EQ(music_->asked - before, 4) << "each component asks once per tick";
  // Answered late, from Java's thread: the next tick asks anew and does not use them.
  for (size_t i = 0; i < 3; ++i) music_->lateTexts.answer(i, "late");
  music_->late.answer(0, 99);
  tickAt(3);
  EXPECT_EQ(execString("song()"), "|||0");
  // Two ticks of four requests make 8. The double is still not ready, so "late" or 99 appearing
  // above would mean that tick 3 had used an old answer.
  EXPECT_EQ(music_->asked - before, 8);
}

TEST_F(CurrentSongTest, PropertiesAreReadOnlySignalsOfOneComponentEach) {
  // SetUp has already read the four properties, and each must have added one component.
  for (const char* name : {"Title", "Artist", "Genre", "PlaybackTime"}) {
    EXPECT_EQ(componentCount(name), 1u) << name;
  }
  // The script object is a fresh wrapper at each read, so scripts cannot compare signals by
  // identity.
  EXPECT_EQ(execString("String(S.title !== S.title)"), "true") << "a new object every read";
  EXPECT_EQ(errorOf("S.title = 'x'"), "title error: Attempting to set a read-only property: title");
  EXPECT_EQ(errorOf("S.playbackTimeMs = 1"),
            "playbackTimeMs error: Attempting to set a read-only property: playbackTimeMs");
}

TEST_F(ModuleTest, LocaleIsReadOnceWhenTheModuleIsMade) {
  auto locale = std::make_shared<LocaleDouble>();
  locale->identifier = "pt_BR";
  manifest_.locale = true;
  services_->localeService = locale;
  start("var L = require('Locale');");
  EXPECT_EQ(execString("L.fromDevice"), "pt_BR");
  // The service now answers differently, but the module keeps the text it read at start(), even
  // after a tick.
  locale->identifier = "de_DE";
  tickAt(1);
  EXPECT_EQ(execString("L.fromDevice"), "pt_BR");
  EXPECT_EQ(errorOf("L.fromDevice = 'x'"),
            "fromDevice error: Attempting to set a read-only property: fromDevice");
  // A second start() makes a new module, which reads the identifier again. An empty identifier
  // stays an empty string and does not become undefined.
  locale->identifier = "";
  start("var L = require('Locale');");
  EXPECT_EQ(execString("typeof L.fromDevice + ':' + L.fromDevice"), "string:");
}

// The promise, song and locale modules among the ones around them, by flag and service.
TEST(ModuleListOrderTest, PromiseSongAndLocaleModules) {
  // The names this test cares about. The rest, such as "Diagnostics", are filtered out, so modules
  // outside this set do not disturb the order checked here.
  const std::set<std::string> shown = {
      "Random", "TouchGestures", "Identity", "PageScopedIdentity", "Networking",  "DeviceMotion",
      "Locale", "WorldTracking", "Weather",  "CurrentSong",        "FaceGestures"};
  auto namesFor = [&shown](const manifest::Manifest& manifest,
                           std::shared_ptr<services::EffectServiceProvider> services) {
    std::vector<std::string> names = madeModuleNames(manifest, std::move(services));
    // remove_if keeps the remaining names in their relative order, which the test depends on.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return shown.count(name) == 0; }),
                names.end());
    return names;
  };
  class World : public services::IWorldTrackingService {
    void trackPoint(int, int) override {}
  };
  manifest::Manifest all;
  all.touch = all.deviceMotion = all.worldTracking = true;
  all.identity = all.pageScopedIdentity = all.networking = true;
  all.locale = all.weather = all.music = true;
  auto services = std::make_shared<services::EffectServiceProvider>();
  services->worldTrackingService = std::make_shared<World>();
  EXPECT_THAT(namesFor(all, services),
              ElementsAre("Random", "TouchGestures", "Identity", "PageScopedIdentity", "Networking",
                          "DeviceMotion", "WorldTracking", "FaceGestures"))
      << "without services: identity and networking still made; locale, weather, song not";
  // Adding the services puts Locale between DeviceMotion and WorldTracking, and Weather and
  // CurrentSong after WorldTracking, without moving the others.
  services->localeService = std::make_shared<LocaleDouble>();
  services->weatherService = std::make_shared<WeatherDouble>();
  services->musicService = std::make_shared<MusicDouble>();
  EXPECT_THAT(namesFor(all, services),
              ElementsAre("Random", "TouchGestures", "Identity", "PageScopedIdentity", "Networking",
                          "DeviceMotion", "Locale", "WorldTracking", "Weather", "CurrentSong",
                          "FaceGestures"));
  // The services alone are not enough: without flags, Locale, WorldTracking, Weather and
  // CurrentSong all drop out again.
  EXPECT_THAT(namesFor(manifest::Manifest{}, services), ElementsAre("Random", "FaceGestures"))
      << "services without flags";
}

}  // namespace
}  // namespace plimo::fx::testing
