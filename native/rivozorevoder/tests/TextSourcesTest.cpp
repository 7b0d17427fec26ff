/*
 * Drives the weather, music, location and date services through the host against Java fakes on a
 * real JVM, and checks what getText answers for each key. A test creates a service through host_,
 * takes the C++ side from its getter and reaches the Java object behind it with madeService. For
 * weather, music and location, answersOf gives the object whose mode decides how a request ends:
 * kept open, answered inside the call, rejected or thrown. Kept requests are settled later by
 * resolveKept or rejectKept, and the request counts show what was cached. The closing tests cover
 * lifetime: peers released by Java, a stopped effect, and repeated create and destroy calls.
 */
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kWeatherImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl;";
constexpr const char* kMusicImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/music/implementation/MusicServiceImpl;";
constexpr const char* kLocationImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/location/implementation/LocationServiceImpl;";
constexpr const char* kDateImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/date/implementation/DateServiceImpl;";

// Near misses that must answer nullopt from each service they are put to, since keys match
// exactly: "CurrentCity" and "timeShort" differ from real keys only in case, "currentcity " by a
// trailing space, and "temperature" is only the start of "temperaturevalue".
const std::vector<std::string> kStrangerKeys = {"CurrentCity", "currentcity ", "timeShort", "",
                                                "speedkmph",   "temperature"};

class TextSourcesTest : public ServicesJvmTest {
 protected:
  // A Java weather record.
  jobject weatherRecord(float celsius, float fahrenheit, const char* tempUnit, float meters,
                        float feet, const char* altitudeUnit) {
    jclass type =
        env_->FindClass("com/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherData");
    jmethodID of = env_->GetStaticMethodID(
        type, "of",
        "(FFLjava/lang/String;FFLjava/lang/String;)"
        "Lcom/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherData;");
    // A null unit is passed on as a null Java reference, so a record can lack its units. The
    // variadic call promotes the floats to double, which is the form JNI reads for an F parameter.
    jobject record = env_->CallStaticObjectMethod(
        type, of, celsius, fahrenheit, tempUnit ? javaString(tempUnit) : nullptr, meters, feet,
        altitudeUnit ? javaString(altitudeUnit) : nullptr);
    EXPECT_FALSE(env_->ExceptionCheck());
    return record;
  }
  // Returns the C++ service and fills answers with the Java object that steers its requests.
  // Creation comes first because both lookups need a service that exists.
  std::shared_ptr<IWeatherService> makeWeather(jobject* answers) {
    host_->createWeatherService();
    *answers = answersOf(madeService("weather", kWeatherImpl));
    return host_->getWeatherService();
  }
};

TEST_F(TextSourcesTest, WeatherTextIsAbsentBeforeTheAnswerAndThereAfterWithoutASecondRequest) {
  jobject answers;
  auto weather = makeWeather(&answers);
  ASSERT_NE(weather, nullptr);
  // The first key sends the one request and the other three find it still pending, so four queries
  // count as one. Here nullopt means "not known yet", the same answer an unknown key gets.
  for (const char* key : {"temperaturevalue", "temperatureunit", "altitudevalue", "altitudeunit"}) {
    EXPECT_EQ(weather->getText(key), std::nullopt) << key;
  }
  EXPECT_EQ(count(answers, "getWeather"), 1);
  // An empty result means Java took the answer without an exception. The record carries both
  // scales, and its units "c" and "meter" select 21.5 over 70.7 and 1234567 over 4050417.
  EXPECT_EQ(resolveKept(answers, weatherRecord(21.5f, 70.7f, "c", 1234567.f, 4050417.f, "meter")),
            "");
  EXPECT_EQ(weather->getText("temperaturevalue"), "21.5");
  // The literal is split because a hex escape takes as many hex digits as follow it: written
  // together, the C would be read as part of \xB0. The two bytes are the degree sign in UTF-8.
  EXPECT_EQ(weather->getText("temperatureunit"),
            "\xC2\xB0"
            "C");
  // Numbers keep six significant digits, so 1234567 turns into scientific form while 21.5 stays as
  // it is.
  EXPECT_EQ(weather->getText("altitudevalue"), "1.23457e+06");
  EXPECT_EQ(weather->getText("altitudeunit"), "m");
  for (const std::string& key : kStrangerKeys) {
    EXPECT_EQ(weather->getText(key), std::nullopt) << key;
  }
  EXPECT_EQ(count(answers, "getWeather"), 1);
  // Script requests are Java requests of their own.
  std::future<WeatherData> script = weather->getWeather();
  // getWeather does not share the request cached for the texts, even though that one is already
  // answered. The new request is kept open, so its future is not ready.
  EXPECT_EQ(count(answers, "getWeather"), 2);
  EXPECT_FALSE(isReady(script));
}

TEST_F(TextSourcesTest, WeatherUnitsAreReadUpperCased) {
  struct Case {
    const char* tempUnit;
    const char* altitudeUnit;
    const char* temperature;
    const char* temperatureUnit;
    const char* altitude;
    const char* altitudeUnitText;
  };
  // Upper-casing makes "c" and "meter" match, but only a whole match with C or METER picks the
  // metric value. "CELSIUS", "METERS" and null units all fall back to Fahrenheit and feet, as "f"
  // and "foot" do.
  const Case cases[] = {
      {"c", "meter", "21.5",
       "\xC2\xB0"
       "C",
       "100", "m"},
      {"C", "METER", "21.5",
       "\xC2\xB0"
       "C",
       "100", "m"},
      {"CELSIUS", "METERS", "70.7",
       "\xC2\xB0"
       "F",
       "328", "ft"},
      {"f", "foot", "70.7",
       "\xC2\xB0"
       "F",
       "328", "ft"},
      {nullptr, nullptr, "70.7",
       "\xC2\xB0"
       "F",
       "328", "ft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempUnit ? c.tempUnit : "null");
    jobject answers;
    auto weather = makeWeather(&answers);
    // The answer arrives during the getWeather call itself, so the very first getText below can
    // already use it.
    setMode(answers, kAnswerInside,
            weatherRecord(21.5f, 70.7f, c.tempUnit, 100, 328, c.altitudeUnit));
    EXPECT_EQ(weather->getText("temperaturevalue"), c.temperature);
    EXPECT_EQ(weather->getText("temperatureunit"), c.temperatureUnit);
    EXPECT_EQ(weather->getText("altitudevalue"), c.altitude);
    EXPECT_EQ(weather->getText("altitudeunit"), c.altitudeUnitText);
    // A weather service holds on to its answer, so each case needs a new one. Without this destroy
    // the next create would keep the held service and the first record's texts would show up in
    // every case.
    host_->destroyWeatherService();
  }
}

TEST_F(TextSourcesTest, AWeatherRequestThatThrowsIsNotCachedAFailedAnswerIs) {
  jobject answers;
  auto weather = makeWeather(&answers);
  // A request that throws leaves nothing behind: the error reaches the caller, and the next query
  // asks Java again, which brings the count to 2.
  setMode(answers, kThrow);
  EXPECT_EQ(errorOf([&] { weather->getText("temperaturevalue"); }),
            "java.lang.IllegalStateException: getWeather refused");
  setMode(answers, kKeep);
  EXPECT_EQ(weather->getText("temperaturevalue"), std::nullopt);
  EXPECT_EQ(count(answers, "getWeather"), 2);
  EXPECT_EQ(rejectKept(answers, "no weather here"), "");
  // Reading twice shows that the stored failure survives being read. A plain std::future could be
  // read only once, and a dropped failure would send a third request.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(errorOf([&] { weather->getText("altitudeunit"); }), "no weather here");
  }
  EXPECT_EQ(count(answers, "getWeather"), 2);
}

TEST_F(TextSourcesTest, AWeatherAnswerOfTheWrongClassStoresNothing) {
  jobject answers;
  auto weather = makeWeather(&answers);
  EXPECT_EQ(weather->getText("temperaturevalue"), std::nullopt);
  // A String cannot be cast to the weather record. The exception goes back to the Java caller that
  // gave the answer, and the text stays absent instead of turning into an error.
  EXPECT_NE(resolveKept(answers, javaString("warm")).find("ClassCastException"), std::string::npos);
  EXPECT_EQ(weather->getText("temperaturevalue"), std::nullopt);
}

TEST_F(TextSourcesTest, MusicAsksJavaOnEveryQueryAndTakesOnlyAReadyAnswer) {
  host_->createMusicService();
  auto music = host_->getMusicService();
  ASSERT_NE(music, nullptr);
  jobject answers = answersOf(madeService("music", kMusicImpl));
  // A known key without a ready answer gives an empty text here, where weather gives nullopt. In
  // this service nullopt is left for unknown keys.
  for (const char* key :
       {"currentsongtitle", "currentsongartist", "currentsonggenre", "currentsongplaybacktime"}) {
    EXPECT_EQ(music->getText(key), "") << key;
  }
  EXPECT_EQ(music->getText("currentsongtitle"), "");
  EXPECT_EQ(count(answers, "getCurrentSongTitle"), 2);
  // A late answer does not reach an earlier query's text (the playback request, which takes
  // an Integer, refuses the String).
  EXPECT_NE(resolveKept(answers, javaString("late")).find("to java/lang/Integer."),
            std::string::npos);
  EXPECT_EQ(music->getText("currentsongtitle"), "");
  for (const std::string& key : kStrangerKeys) {
    EXPECT_EQ(music->getText(key), std::nullopt) << key;
  }
  // Four requests from the loop plus the title queries before and after the late answer make six.
  // The unknown keys added none.
  EXPECT_EQ(total(answers), 6);
  setMode(answers, kAnswerInside, javaString("Für Elise"));
  EXPECT_EQ(music->getText("currentsongartist"), "Für Elise");
  // A null answer from Java becomes an empty text, not nullopt.
  setMode(answers, kAnswerInside, nullptr);
  EXPECT_EQ(music->getText("currentsonggenre"), "");
}

TEST_F(TextSourcesTest, MusicPlaybackTimeIsMinutesAndTwoDigitSeconds) {
  host_->createMusicService();
  auto music = host_->getMusicService();
  jobject answers = answersOf(madeService("music", kMusicImpl));
  // Milliseconds are cut to whole seconds before the split: 999 gives 0:00, and 3599999 gives 3599
  // seconds, so 59:59 where rounding would show 60:00. Minutes are not carried into hours, so
  // 3600000 reads 60:00.
  const std::pair<jint, const char*> cases[] = {
      {0, "0:00"}, {999, "0:00"}, {61000, "1:01"}, {3600000, "60:00"}, {3599999, "59:59"}};
  for (const auto& [ms, text] : cases) {
    setMode(answers, kAnswerInside, javaInteger(ms));
    EXPECT_EQ(music->getText("currentsongplaybacktime"), text) << ms;
  }
  setMode(answers, kReject);
  EXPECT_EQ(errorOf([&] { music->getText("currentsongplaybacktime"); }),
            "getCurrentSongPlaybackTimeMs failed");
  setMode(answers, kKeep);
  std::future<int32_t> time = music->getCurrentSongPlaybackTimeMs();
  // The request expects an Integer, so the String is refused on the Java side. The refusal does
  // not settle the future, which goes on waiting.
  EXPECT_NE(resolveKept(answers, javaString("12")).find("ClassCastException"), std::string::npos);
  EXPECT_FALSE(isReady(time));
}

TEST_F(TextSourcesTest, LocationAsksOnceForCurrentCityOnly) {
  host_->createLocationService();
  auto location = host_->getLocationService();
  ASSERT_NE(location, nullptr);
  jobject answers = answersOf(madeService("location", kLocationImpl));
  // Unknown keys go first so that the total of zero proves they are turned away before Java is
  // asked.
  for (const std::string& key : kStrangerKeys) {
    EXPECT_EQ(location->getText(key), std::nullopt) << key;
  }
  EXPECT_EQ(total(answers), 0);
  // While the request is pending the city reads as empty. The second query joins the same request,
  // and once that is answered the name is served without another one.
  EXPECT_EQ(location->getText("currentcity"), "");
  EXPECT_EQ(location->getText("currentcity"), "");
  EXPECT_EQ(count(answers, "getCurrentCityName"), 1);
  EXPECT_EQ(resolveKept(answers, javaString("Genève")), "");
  EXPECT_EQ(location->getText("currentcity"), "Genève");
  EXPECT_EQ(count(answers, "getCurrentCityName"), 1);
}

TEST_F(TextSourcesTest, ALocationFailureIsCachedAThrowingRequestIsNot) {
  host_->createLocationService();
  auto location = host_->getLocationService();
  jobject answers = answersOf(madeService("location", kLocationImpl));
  setMode(answers, kThrow);
  EXPECT_NE(errorOf([&] { location->getText("currentcity"); }), "");
  setMode(answers, kReject);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(errorOf([&] { location->getText("currentcity"); }), "getCurrentCityName failed");
  }
  // One request threw and one was rejected. The second pass of the loop read the cached rejection,
  // or the count would be 3.
  EXPECT_EQ(count(answers, "getCurrentCityName"), 2);
}

TEST_F(TextSourcesTest, DateMakesOneJavaCallPerQuery) {
  host_->createDateService();
  auto date = host_->getDateService();
  ASSERT_NE(date, nullptr);
  jobject javaDate = madeService("date", kDateImpl);
  const std::pair<const char*, const char*> keys[] = {
      {"timeshort", "getTimeShortStyle"},   {"timelong", "getTimeLongStyle"},
      {"dayofweek", "getDayOfWeek"},        {"dateshort", "getDateShortStyle"},
      {"datemedium", "getDateMediumStyle"}, {"datelong", "getDateLongStyle"},
      {"datefull", "getDateFullStyle"}};
  // The Java fake answers with the method's name and a running call number, so the first key must
  // give "getTimeShortStyle 1" and the seventh "getDateFullStyle 7". A cached or doubled call
  // would shift the numbers.
  int call = 0;
  for (const auto& [key, method] : keys) {
    EXPECT_EQ(date->getText(key), std::string(method) + " " + std::to_string(++call));
  }
  // Asking for the first key again gives call 8, not the earlier text with its 1, so nothing is
  // cached.
  EXPECT_EQ(date->getText("timeshort"), "getTimeShortStyle 8");
  for (const std::string& key : kStrangerKeys) {
    EXPECT_EQ(date->getText(key), std::nullopt) << key;
  }
  // The custom style is answered without Java: the log below holds just the eight calls made by
  // known keys, with no trace of this one or of the unknown keys.
  EXPECT_EQ(*date->getCustomStyle(), "");
  EXPECT_EQ(callText(javaDate, "callLog", "()Ljava/lang/String;"),
            "getTimeShortStyle,getTimeLongStyle,getDayOfWeek,getDateShortStyle,"
            "getDateMediumStyle,getDateLongStyle,getDateFullStyle,getTimeShortStyle");
  env_->SetBooleanField(javaDate, env_->GetFieldID(classOf(javaDate), "answerNull", "Z"), true);
  EXPECT_EQ(date->getText("datefull"), "");
  // answerNull is still set, but the exception comes first and passes through getText with its
  // Java class and message.
  env_->SetBooleanField(javaDate, env_->GetFieldID(classOf(javaDate), "throwing", "Z"), true);
  EXPECT_EQ(errorOf([&] { date->getText("datelong"); }),
            "java.lang.IllegalStateException: getDateLongStyle failed");
}

TEST_F(TextSourcesTest, BridgesOutlivingTheirPeersAnswerThatTheServiceIsGone) {
  host_->createWeatherService();
  host_->createMusicService();
  host_->createLocationService();
  host_->createDateService();
  auto weather = host_->getWeatherService();
  auto music = host_->getMusicService();
  auto location = host_->getLocationService();
  auto date = host_->getDateService();
  // The host lets go of its services here, while the shared pointers taken above keep the C++
  // objects alive past their peers.
  host_->stopEffect();
  EXPECT_EQ(host_->getWeatherService(), nullptr);
  for (const char* name : {"weather", "music", "location", "date"}) {
    // Builds the type descriptor from the field name: "weather" ends in
    // "weather/implementation/WeatherServiceImpl;". The char cast is needed because std::toupper
    // returns an int, which cannot be appended to a string with +.
    std::string type = std::string("Lcom/velkor/lensway/rivozorevoder/services/") + name +
                       "/implementation/" + char(std::toupper(name[0])) + (name + 1) +
                       "ServiceImpl;";
    callVoid(madeService(name, type.c_str()), "release");
  }
  EXPECT_EQ(errorOf([&] { weather->getText("temperaturevalue"); }), "service no longer available");
  EXPECT_EQ(errorOf([&] { music->getCurrentSongTitle().get(); }), "service no longer available");
  EXPECT_EQ(errorOf([&] { music->getText("currentsongtitle"); }), "service no longer available");
  EXPECT_EQ(errorOf([&] { location->getText("currentcity"); }), "service no longer available");
  // Date differs from the other three: with its peer gone it answers an empty text and does not
  // throw.
  EXPECT_EQ(date->getText("timeshort"), "");
}

// Java releasing a service's peer on its own leaves the host's service over a dead link: it
// counts as not held, so the next create asks Java again and hands out the new one. Every
// service the host builds over its peer's link.
TEST_F(TextSourcesTest, AServiceWhosePeerJavaReleasedIsAskedForAgain) {
  struct Case {
    const char* field;
    const char* type;
    const char* create;
    std::function<void()> make;
    // Returning shared_ptr<void> lets services of unrelated types share one table. They are only
    // compared by address.
    std::function<std::shared_ptr<void>()> get;
  };
  const std::string services = "Lcom/velkor/lensway/rivozorevoder/services/";
  const std::vector<Case> cases = {
      {"weather", "weather/implementation/WeatherServiceImpl;", "createWeatherService",
       [&] { host_->createWeatherService(); }, [&] { return host_->getWeatherService(); }},
      {"music", "music/implementation/MusicServiceImpl;", "createMusicService",
       [&] { host_->createMusicService(); }, [&] { return host_->getMusicService(); }},
      {"location", "location/implementation/LocationServiceImpl;", "createLocationService",
       [&] { host_->createLocationService(); }, [&] { return host_->getLocationService(); }},
      {"date", "date/implementation/DateServiceImpl;", "createDateService",
       [&] { host_->createDateService(); }, [&] { return host_->getDateService(); }},
      {"video", "video/implementation/VideoServiceImpl;", "createVideoService",
       [&] { host_->createVideoService(); }, [&] { return host_->getVideoService(); }},
      {"audio", "audio/implementation/AudioServiceImpl;", "createAudioService",
       [&] { host_->createAudioService(); }, [&] { return host_->getAudioService(); }},
      {"touch", "touch/implementation/TouchServiceImpl;", "createTouchService",
       [&] { host_->createTouchService(); }, [&] { return host_->getTouchService(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    c.make();
    // Holding the first service until the comparison matters: were it freed, the new one could be
    // allocated at the same address and look like the old.
    const std::shared_ptr<void> first = c.get();
    ASSERT_NE(first, nullptr);
    c.make();  // held: Java is not asked again
    callVoid(madeService(c.field, (services + c.type).c_str()), "release");
    c.make();
    EXPECT_NE(c.get(), first);
    const std::string asked = hostCallsOf(c.create);
    int times = 0;
    // Counts how often the create call appears in the host's log. Of the three make calls only the
    // first and the last, after the release, may reach Java, hence two.
    for (size_t at = asked.find(c.create); at != std::string::npos;
         at = asked.find(c.create, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, 2) << asked;
  }
}

TEST_F(TextSourcesTest, HostMakesEachTextSourceOnceAndDestroysJavaFirst) {
  host_->createWeatherService();
  auto first = host_->getWeatherService();
  host_->createWeatherService();
  EXPECT_EQ(host_->getWeatherService(), first);
  setThrowOnDestroy(true);
  // Java is told first, and the C++ service is dropped only once that succeeds. A throwing destroy
  // therefore leaves the same service in place, and the call can be repeated.
  EXPECT_THROW(host_->destroyWeatherService(), jni::JniException);
  EXPECT_EQ(host_->getWeatherService(), first);
  setThrowOnDestroy(false);
  host_->destroyWeatherService();
  // With nothing held this does not reach Java. The log below shows two destroy calls for the
  // three made here: the one that threw and the one that succeeded.
  host_->destroyWeatherService();
  EXPECT_EQ(host_->getWeatherService(), nullptr);
  setHostAnswer(1);
  host_->createDateService();
  // Java was asked, as the log shows, but with this host answer no date service is held.
  EXPECT_EQ(host_->getDateService(), nullptr);
  EXPECT_EQ(hostCalls(),
            "createWeatherService,destroyWeatherService,destroyWeatherService,createDateService");
}

}  // namespace
}  // namespace plimo::services::android::testing
