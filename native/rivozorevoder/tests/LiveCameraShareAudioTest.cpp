// The live-streaming bridge, the camera-share peer, the audio service and the touch wiring
// through the host and a real JVM. Everything Java hands in is checked before it is read.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <soundfilters/AudioProcessorConfigurationJni.h>
#include <wemble/json.h>

#include "effects-framework/AREngineServices/CameraShareService.h"
#include "effects-framework/fx/services/ILiveStreamingService.h"
#include "effects-framework/fx/services/ITouchService.h"
#include "effects-framework/scene/AudioService.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kLiveImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/live/implementation/LiveStreamingServiceImpl;";
constexpr const char* kReaction =
    "com/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction";

using Counts = std::map<std::string, int>;

// Plays both ends of the bridge: java_ pushes data in through its native methods and service_
// reads it back, while queries leave through service_ and are answered from java_.
class LiveStreamingTest : public ServicesJvmTest {
 protected:
  void SetUp() override {
    ServicesJvmTest::SetUp();
    host_->createLiveStreamingService();
    service_ = host_->getLiveStreamingService();
    ASSERT_NE(service_, nullptr);
    java_ = madeService("live", kLiveImpl);
  }
  // A null name is passed on as a Java null, so tests can tell it apart from a name that matches
  // no kind.
  jobject reaction(const char* name, jint count) {
    jclass type = env_->FindClass(kReaction);
    return env_->NewObject(type, env_->GetMethodID(type, "<init>", "(Ljava/lang/String;I)V"),
                           name ? javaString(name) : nullptr, count);
  }
  // Null entries stay null in the Java array, which lets a test mix unusable elements with good
  // ones.
  std::string updateReactions(std::vector<jobject> reactions) {
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(reactions.size()),
                                              env_->FindClass(kReaction), nullptr);
    for (size_t i = 0; i < reactions.size(); ++i) {
      env_->SetObjectArrayElement(array, static_cast<jsize>(i), reactions[i]);
    }
    return callText(java_, "reactions",
                    "([Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction;)"
                    "Ljava/lang/String;",
                    array);
  }
  // A null text becomes a null array element and does not shorten the array, so positions still
  // line up with the counts.
  jobjectArray strings(std::vector<const char*> texts) {
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(texts.size()),
                                              env_->FindClass("java/lang/String"), nullptr);
    for (size_t i = 0; i < texts.size(); ++i) {
      env_->SetObjectArrayElement(array, static_cast<jsize>(i),
                                  texts[i] ? javaString(texts[i]) : nullptr);
    }
    return array;
  }
  jintArray ints(std::vector<jint> values) {
    jintArray array = env_->NewIntArray(static_cast<jsize>(values.size()));
    // Copies the values into the Java array, so the vector need not outlive this call.
    env_->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return array;
  }
  // Names and counts travel as two separate arrays, so a test can give them different lengths.
  std::string answer(jobjectArray names, jintArray counts) {
    return callText(java_, "answerOnThread", "([Ljava/lang/String;[I)Ljava/lang/String;", names,
                    counts);
  }
  // Starts a hashtag query whose answers land in `answers`.
  void query(std::shared_ptr<std::vector<Counts>> answers) {
    // The handler captures the shared pointer by value, so the vector stays valid for as long as
    // the service keeps the handler.
    service_->sendCountHashtagCommentAggregationQuery(
        LiveStreamingVotesPerUserOne, true, 4,
        [answers](std::unique_ptr<Counts> counts) { answers->push_back(*counts); });
  }

  std::shared_ptr<ILiveStreamingService> service_;
  jobject java_ = nullptr;
};

TEST_F(LiveStreamingTest, ReactionsAreReadByKindAndBadElementsAreSkipped) {
  // The null in the middle is skipped without ending the read: love, which follows it, still
  // counts 2, and the total is 3 + 2 = 5.
  ASSERT_EQ(updateReactions({reaction("like", 3), nullptr, reaction("love", 2)}), "");
  EXPECT_EQ(service_->getReactionCount(0), 3u);
  EXPECT_EQ(service_->getReactionCount(1), 2u);
  EXPECT_EQ(service_->getReactionCount(3), 0u);
  EXPECT_EQ(service_->getTotalReactionCount(), 5u);
  // Kinds just outside the known range give 0 instead of reading beyond the counters.
  for (int kind : {6, -1}) EXPECT_EQ(service_->getReactionCount(kind), 0u);
  // A null name is the empty name, which unknown kinds look up.
  ASSERT_EQ(updateReactions({reaction(nullptr, 4)}), "");
  EXPECT_EQ(service_->getReactionCount(6), 4u);
  // An update replaces the previous batch and does not add to it, so the 3 counted for like is
  // gone.
  EXPECT_EQ(service_->getReactionCount(0), 0u);
  EXPECT_NE(callText(java_, "reactions",
                     "([Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction;)"
                     "Ljava/lang/String;",
                     nullptr),
            "");
  // A null array is refused before the counters are touched, so the last good batch remains.
  EXPECT_EQ(service_->getReactionCount(6), 4u);
}

TEST_F(LiveStreamingTest, CommentsViewersAndTheLiveFlagArriveThroughTheNatives) {
  jclass type = classOf(java_);
  jmethodID comment =
      env_->GetMethodID(type, "addNewCommentNative", "(Ljava/lang/String;Ljava/lang/String;I)V");
  env_->CallVoidMethod(java_, comment, javaString("u1"), javaString("first"), 10);
  // A pending Java exception would make the next JNI call invalid, so it is checked after each
  // native call.
  ASSERT_FALSE(env_->ExceptionCheck());
  // The worst input a caller can pass, placed between two good comments to show that it neither
  // throws nor disturbs its neighbours.
  env_->CallVoidMethod(java_, comment, nullptr, nullptr, -1);
  ASSERT_FALSE(env_->ExceptionCheck());
  env_->CallVoidMethod(java_, comment, javaString("u3"), javaString("third"), 30);
  ASSERT_FALSE(env_->ExceptionCheck());
  env_->CallVoidMethod(java_, env_->GetMethodID(type, "updateConcurrentViewerCountNative", "(I)V"),
                       42);
  ASSERT_FALSE(env_->ExceptionCheck());
  jmethodID live = env_->GetMethodID(type, "updateIsLiveNative", "(Z)V");
  env_->CallVoidMethod(java_, live, JNI_TRUE);
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_TRUE(service_->isLive());
  env_->CallVoidMethod(java_, live, JNI_FALSE);
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_FALSE(service_->isLive());
  EXPECT_EQ(service_->getConcurrentViewerCount(), 42u);
  // Taking the comments hands them over in arrival order and empties the store, which is why the
  // second take at the end finds nothing.
  auto comments = service_->takeNewComments();
  ASSERT_EQ(comments->size(), 3u);
  EXPECT_EQ((*comments)[0]->body, "first");
  EXPECT_EQ((*comments)[1]->body, "");
  // The timestamp is read as unsigned 32-bit here, so Java's -1 appears as 4294967295.
  EXPECT_EQ(static_cast<uint32_t>((*comments)[1]->timestampInVideoMs), 0xffffffffu);
  EXPECT_EQ((*comments)[2]->body, "third");
  EXPECT_TRUE(service_->takeNewComments()->empty());
}

TEST_F(LiveStreamingTest, AnswersReachTheirQuerysHandlerAndNothingIsReadPastAnArray) {
  auto answers = std::make_shared<std::vector<Counts>>();
  // One query is enough for all the answers below, because its handler stays registered after it
  // has been called.
  query(answers);
  EXPECT_EQ(logOf(java_), "hashtag 1|true|4");
  // A repeated name keeps its last count: a is 1 and then 3, so the map holds 3.
  ASSERT_EQ(answer(strings({"a", "b", "a"}), ints({1, 2, 3})), "");
  // Three names meet two counts, so reading stops after two pairs and y is dropped. The null name
  // still takes part, as the key for 6.
  ASSERT_EQ(answer(strings({"x", nullptr, "y"}), ints({5, 6})), "");
  // Empty arrays are a valid answer and call the handler with an empty map, the third entry
  // expected below.
  ASSERT_EQ(answer(strings({}), ints({})), "");
  // A null array is refused before the handler runs, so it adds no fourth entry.
  EXPECT_NE(answer(nullptr, ints({1})), "");
  EXPECT_EQ(*answers, (std::vector<Counts>{{{"a", 3}, {"b", 2}}, {{"x", 5}, {"", 6}}, {}}));

  service_->sendCountSpecificCommentAggregationQuery(LiveStreamingVotesPerUserMany, false, 2, {},
                                                     nullptr);
  service_->sendCountSpecificCommentAggregationQuery(LiveStreamingVotesPerUserOne, true, 1,
                                                     {"yes", "no"}, nullptr);
  // The last field of a specific query is the number of comments sent: 0 for the empty list and 2
  // for yes and no. The first field is the vote mode, 1 for One and 0 for Many.
  EXPECT_EQ(logOf(java_), "hashtag 1|true|4,specific 0|false|2||0,specific 1|true|1|yes+no|2");
  // An empty handler is never called.
  EXPECT_EQ(answer(strings({"a"}), ints({1})), "");
}

TEST_F(LiveStreamingTest, AFailingQueryAndAQueryAfterTheBridgeIsGoneCallNoHandler) {
  auto answers = std::make_shared<std::vector<Counts>>();
  setThrowing(java_, true);
  // A Java exception while sending comes out of the query call itself, and the handler is not run.
  EXPECT_NE(errorOf([&] { query(answers); }), "");
  setThrowing(java_, false);
  // After the release a query returns without an error and without reaching Java. The log
  // therefore keeps one entry, left by the attempt that threw.
  callVoid(java_, "release");
  query(answers);
  EXPECT_EQ(logOf(java_), "hashtag 1|true|4");
  EXPECT_TRUE(answers->empty());
  EXPECT_EQ(service_->getReactionCount(0), 0u);  // the service outlives the bridge
}

class CameraShareTest : public ServicesJvmTest {
 protected:
  void SetUp() override {
    ServicesJvmTest::SetUp();
    host_->createCameraShareService();
    service_ = host_->getCameraShareService();
    ASSERT_NE(service_, nullptr);
    java_ = madeService("cameraShare",
                        "Lcom/velkor/lensway/rivozorevoder/services/camerashare/implementation/"
                        "CameraShareServiceImpl;");
  }
  std::string setArguments(const char* json) {
    return callText(java_, "setArguments", "(Ljava/lang/String;)Ljava/lang/String;",
                    json ? javaString(json) : nullptr);
  }
  // The array is flat, with a key followed by its path. Its element type is Object so that a test
  // can also pass something that is not a string.
  std::string setTextures(std::vector<jobject> pairs) {
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(pairs.size()),
                                              env_->FindClass("java/lang/Object"), nullptr);
    for (size_t i = 0; i < pairs.size(); ++i) {
      env_->SetObjectArrayElement(array, static_cast<jsize>(i), pairs[i]);
    }
    return callText(java_, "setTextures", "([Ljava/lang/Object;)Ljava/lang/String;", array);
  }
  // Compares arguments by their JSON text, which gives a readable difference when a check fails.
  std::string arguments() { return wemble::toJson(*service_->getEffectArguments()); }

  std::shared_ptr<ICameraShareService> service_;
  jobject java_ = nullptr;
};

TEST_F(CameraShareTest, ArgumentsAreAnObjectAndBadTextChangesNothing) {
  EXPECT_EQ(arguments(), "{}");
  ASSERT_EQ(setArguments("{\"a\":1}"), "");
  // Holds on to the current arguments. Later updates put a new object in place and do not edit
  // this one, so it still reads a as 1 at the end.
  auto taken = service_->getEffectArguments();
  // This is well-formed JSON, but the top level has to be an object, so an array is refused.
  EXPECT_EQ(setArguments("[1]"),
            "java.lang.RuntimeException:Camera share arguments is not an object.");
  EXPECT_NE(setArguments("{\"a\":"), "");
  EXPECT_EQ(setArguments(""), "");
  EXPECT_NE(setArguments(nullptr), "");
  // The array, the cut-off text and the null each left the earlier arguments in place.
  EXPECT_EQ(arguments(), "{\"a\":1}");
  ASSERT_EQ(setArguments("{}"), "");
  EXPECT_EQ(arguments(), "{}");
  EXPECT_EQ(wemble::toJson(*taken), "{\"a\":1}");
}

TEST_F(CameraShareTest, TexturesAreStreamsOverTheirPathsAndABadMapIsRefusedWhole) {
  // Asking for the texture service creates a camera-share peer of its own, which is why the host
  // log shows two creations.
  auto textures = host_->getDeepLinkTextureService();
  ASSERT_NE(textures, nullptr);
  EXPECT_EQ(hostCallsOf("createCameraShare"), "createCameraShareService,createCameraShareService");
  // The texture service came from a second Java object; feed that one.
  java_ = madeService("cameraShare",
                      "Lcom/velkor/lensway/rivozorevoder/services/camerashare/implementation/"
                      "CameraShareServiceImpl;");
  // A path to a missing file is accepted, because the file is not needed until the stream is read.
  // The failure appears at read() below.
  ASSERT_EQ(setTextures({javaString("logo"), javaString("/missing/logo.png")}), "");
  auto stream = textures->getDeepLinkTexture("logo");
  ASSERT_NE(stream, nullptr);
  // Repeated lookups return the same stream object, so callers share its state.
  EXPECT_EQ(textures->getDeepLinkTexture("logo"), stream);
  EXPECT_EQ(textures->getDeepLinkTexture("other"), nullptr);
  uint8_t byte;
  EXPECT_NE(errorOf([&] { stream->read(&byte, 1); }), "");
  // A null path, a null key and a path that is not a string. Each is refused before the stored map
  // changes, so the logo stream survives.
  for (auto pairs : {std::vector<jobject>{javaString("x"), nullptr},
                     std::vector<jobject>{nullptr, javaString("/p")},
                     std::vector<jobject>{javaString("x"), javaInteger(3)}}) {
    EXPECT_NE(setTextures(pairs), "");
    EXPECT_EQ(textures->getDeepLinkTexture("logo"), stream);
  }
  // An empty map is valid and replaces the old one, which removes logo.
  ASSERT_EQ(setTextures({}), "");
  EXPECT_EQ(textures->getDeepLinkTexture("logo"), nullptr);
}

class AudioTest : public ServicesJvmTest {
 protected:
  void SetUp() override {
    ServicesJvmTest::SetUp();
    // A function-local static is initialised once per process, so the natives are registered at
    // the first test of this fixture and not again for the later ones.
    static bool registered = [] {
      velkor::soundfilters::AudioProcessorConfigurationJni::registerNatives();
      return true;
    }();
    (void)registered;
    host_->createAudioService();
    service_ = host_->getAudioService();
    ASSERT_NE(service_, nullptr);
    java_ = madeService("audio",
                        "Lcom/velkor/lensway/rivozorevoder/services/audio/implementation/"
                        "AudioServiceImpl;");
  }
  std::shared_ptr<IAudioService> service_;
  jobject java_ = nullptr;
};

TEST_F(AudioTest, EveryOperationReachesJavaInOrder) {
  // The fields reach Java in the order they are written here, which is also the order of the log
  // entry.
  service_->play({"bell", "ding.wav", true, false, 1.5f, true, {}});
  // Stopping goes by the first field alone: the log shows just bell, and the different file and
  // flags have no effect.
  service_->stop({"bell", "other.wav", false, true, 0.0f, false, {}});
  // Both processors go out in one call. The log lists the parameters of pitch with mix before
  // shift, and echo takes up its slot as null, so the list keeps its length.
  service_->addMicrophoneProcessors(
      {{{"pitch", {{"shift", 2.0}, {"mix", 0.5}}}, {"echo", {{"delay", 0.25}}}}, {}});
  // An empty list is still sent and appears as add[].
  service_->addMicrophoneProcessors({});
  service_->play({"", "", false, false, 0.0f, false, {}});  // empty strings, not null
  service_->removeMicrophoneProcessors();
  // The volume passes through unchanged, so 3.0 is not limited to 1.
  service_->setMicrophoneVolume(3.0f);
  // Adds nothing to the Java log, whose last entry is the volume change above.
  service_->notifyNothingPlaying();
  EXPECT_EQ(
      logOf(java_),
      "play bell|ding.wav|true|false|1.5|true,stop bell,add[pitch(mix=0.5 shift=2.0);null],"
      "add[],play ||false|false|0.0|false,removeMicrophoneProcessors,setMicrophoneVolume 3.0");
  EXPECT_EQ(hostCallsOf("createAudio"), "createAudioService(false, false)");
}

TEST_F(AudioTest, JavaFailuresContinueAndNothingIsCalledOnceThePeerIsGone) {
  setThrowing(java_, true);
  // The Java exception reaches the caller, and the service stays usable once Java stops throwing.
  EXPECT_NE(errorOf([&] { service_->setMicrophoneVolume(1.0f); }), "");
  setThrowing(java_, false);
  callVoid(java_, "release");
  service_->play({"bell", "ding.wav", false, false, 1.0f, false, {}});
  service_->addMicrophoneProcessors({{{"echo", {}}}});
  // The one entry comes from the call that threw. The play and the processors sent after the
  // release did not reach Java.
  EXPECT_EQ(logOf(java_), "setMicrophoneVolume 1.0");
  // The host still reports the destruction once, even though the Java peer was released before it.
  host_->destroyAudioService();
  EXPECT_EQ(host_->getAudioService(), nullptr);
  EXPECT_EQ(hostCallsOf("destroyAudio"), "destroyAudioService");
}

using TouchWiringTest = ServicesJvmTest;

TEST_F(TouchWiringTest, TheHostHandsOutThePeersQueueUntilDestroyed) {
  host_->createTouchService();
  std::shared_ptr<TouchServiceAndroid> peer = host_->getTouchServiceAndroid();
  ASSERT_NE(peer, nullptr);
  // Compares pointers: the host hands out the peer's own queue, so touches put in by the peer are
  // seen by whoever holds the service.
  EXPECT_EQ(host_->getTouchService(), peer->getTouchQueue());
  // A create while a peer exists does not ask Java for another one, so the log keeps a single
  // entry.
  host_->createTouchService();
  EXPECT_EQ(hostCallsOf("createTouch"), "createTouchService");
  // Stopping the effect removes the touch service and tells Java once. The local peer pointer
  // still holds the object, so the nulls below show that the host gave up its own references.
  host_->stopEffect();
  EXPECT_EQ(host_->getTouchService(), nullptr);
  EXPECT_EQ(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(hostCallsOf("destroyTouch"), "destroyTouchService");
}

}  // namespace
}  // namespace plimo::services::android::testing
