// Text queries of the Java-backed services through the real JVM: "timeshort" (one Java call and
// a string conversion) and "currentsongtitle" (a promise and a Java call that answers inside
// it) beside an empty native-to-Java call on the same thread, and one frame asking every key.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

const char* testingJvmClassPath() { return FXBRIDGE_BENCH_CLASS_PATH; }

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr const char* kAllKeys[] = {
    "temperaturevalue", "temperatureunit",   "altitudevalue",    "altitudeunit",
    "currentsongtitle", "currentsongartist", "currentsonggenre", "currentsongplaybacktime",
    "currentcity",      "timeshort",         "timelong",         "dayofweek",
    "dateshort",        "datemedium",        "datelong",         "datefull",
    "speedmph",         "speedkmph",         "speedunit"};

// The library loaded by Java, a host and the four text sources made through it; the Java
// fakes answer inside the call.
struct JavaServices {
  JavaServices() {
    env = testsupport::Jvm::shared().env();
    static const bool loaded = [this] {
      jclass loader = env->FindClass("com/velkor/lensway/rivozorevoder/testing/Loader");
      env->CallStaticObjectMethod(
          loader, env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)Ljava/lang/String;"),
          env->NewStringUTF(FXBRIDGE_LIBRARY_PATH));
      return !env->ExceptionCheck();
    }();
    (void)loaded;
    scope = std::make_unique<jni::ThreadScope>(env, jni::internal::CacheEnvTag());
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostMain>();
    javaHost = jni::make_global(jni::adopt_local<jni::JObject>(
        env->NewObject(type.get(), type->getMethod("<init>", "()V"))));
    host = jni::nativePeerOf<EffectServiceHostMain>(javaHost);
    host->createWeatherService();
    host->createMusicService();
    host->createLocationService();
    host->createDateService();
    answerInside(
        "weather",
        "Lcom/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl;",
        nullptr);
    answerInside(
        "music",
        "Lcom/velkor/lensway/rivozorevoder/services/music/implementation/MusicServiceImpl;",
        env->NewStringUTF("Title"));
    answerInside(
        "location",
        "Lcom/velkor/lensway/rivozorevoder/services/location/implementation/LocationServiceImpl;",
        env->NewStringUTF("Bern"));
    date = jni::make_global(jni::adopt_local<jni::JObject>(
        field(javaHost.get(), "date",
              "Lcom/velkor/lensway/rivozorevoder/services/date/implementation/DateServiceImpl;")));
    env->SetBooleanField(date.get(),
                         env->GetFieldID(env->GetObjectClass(date.get()), "recording", "Z"), false);
    nothing = env->GetMethodID(env->GetObjectClass(date.get()), "nothing", "()V");
  }
  jobject field(jobject object, const char* name, const char* type) {
    return env->GetObjectField(object, env->GetFieldID(env->GetObjectClass(object), name, type));
  }
  void answerInside(const char* name, const char* type, jobject value) {
    jobject service = field(javaHost.get(), name, type);
    jobject answers =
        field(service, "answers", "Lcom/velkor/lensway/rivozorevoder/testing/Answers;");
    jclass answersClass = env->GetObjectClass(answers);
    env->SetIntField(answers, env->GetFieldID(answersClass, "mode", "I"), value ? 1 : 0);
    env->SetObjectField(answers, env->GetFieldID(answersClass, "value", "Ljava/lang/Object;"),
                        value);
    if (std::string(name) == "music") {
      jclass integer = env->FindClass("java/lang/Integer");
      jmethodID valueOf = env->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;");
      jobject time = env->CallStaticObjectMethod(integer, valueOf, 83000);
      mustNotThrow("Integer.valueOf");
      jmethodID answerWith =
          env->GetMethodID(answersClass, "answerWith", "(Ljava/lang/String;Ljava/lang/Object;)V");
      jstring method = env->NewStringUTF("getCurrentSongPlaybackTimeMs");
      env->CallVoidMethod(answers, answerWith, method, time);
      mustNotThrow("Answers.answerWith");
    }
  }

  // The set-up cannot go on past a Java exception.
  void mustNotThrow(const char* what) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    std::fprintf(stderr, "%s threw\n", what);
    std::abort();
  }

  JNIEnv* env;
  std::unique_ptr<jni::ThreadScope> scope;
  jni::global_ref<jni::JObject> javaHost;
  jni::global_ref<jni::JObject> date;
  jmethodID nothing;
  EffectServiceHostMain* host;
};

JavaServices& services() {
  static JavaServices shared;
  return shared;
}

// Baseline: an empty Java method called from native code.
void BM_EmptyJavaCall(benchmark::State& state) {
  JavaServices& java = services();
  for (auto _ : state) {
    java.env->CallVoidMethod(java.date.get(), java.nothing);
    if (java.env->ExceptionCheck()) state.SkipWithError("Java threw");
  }
}
BENCHMARK(BM_EmptyJavaCall);

void BM_TimeShortText(benchmark::State& state) {
  auto date = services().host->getDateService();
  for (auto _ : state) benchmark::DoNotOptimize(date->getText("timeshort"));
}
BENCHMARK(BM_TimeShortText);

void BM_CurrentSongTitleText(benchmark::State& state) {
  auto music = services().host->getMusicService();
  for (auto _ : state) benchmark::DoNotOptimize(music->getText("currentsongtitle"));
}
BENCHMARK(BM_CurrentSongTitleText);

// One frame of an effect that shows every key: each asked of its word's source (speed has no
// source here, so its three keys are asked of the date source, which refuses them at once).
void BM_FrameOfAllKeys(benchmark::State& state) {
  JavaServices& java = services();
  std::shared_ptr<IDynamicTextSource> sources[] = {
      java.host->getWeatherService(), java.host->getMusicService(), java.host->getLocationService(),
      java.host->getDateService()};
  auto sourceOf = [&](size_t key) -> IDynamicTextSource& {
    if (key < 4) return *sources[0];
    if (key < 8) return *sources[1];
    if (key < 9) return *sources[2];
    return *sources[3];
  };
  for (auto _ : state) {
    for (size_t key = 0; key < std::size(kAllKeys); ++key) {
      benchmark::DoNotOptimize(sourceOf(key).getText(kAllKeys[key]));
    }
  }
}
BENCHMARK(BM_FrameOfAllKeys);

}  // namespace
}  // namespace plimo::services::android
