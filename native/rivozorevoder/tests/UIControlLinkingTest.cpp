// The UI-control and inter-effect linking peers through the host and a real JVM: the editor
// opens on a tap and answers from a Java thread of its own; links reach Java only for ids the
// manifest lists; neither reaches Java once its peer is gone.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/services/IInterEffectLinkingService.h"
#include "effects-framework/fx/services/IUIControlService.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kUIControlImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/uicontrol/implementation/UIControlServiceImpl;";
constexpr const char* kLinkingImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/intereffectlinking/implementation/"
    "InterEffectLinkingServiceImpl;";

// Each call makes a new touch, so a test can check the handling of every tap on its own. The type
// 0 and state 2 are the values a Java TAP gesture arrives with in the touch service's test.
std::shared_ptr<Touch> tap() { return std::make_shared<Touch>(std::make_pair(1u, 1u), 0, 2); }

class UIControlTest : public ServicesJvmTest {
 protected:
  // The base set-up runs first because host_ is used right after it. The manifest's editable text
  // brings up the service, and its initial "ab" is taken here so that later takeNewText calls
  // report only the results of edits.
  void SetUp() override {
    ServicesJvmTest::SetUp();
    auto effect = std::make_shared<manifest::Manifest>();
    effect->editableText = EditableText{"ab", 1.5f, 2.0f};
    host_->prepareServices(effect);
    service_ = host_->getUIControlService();
    ASSERT_NE(service_, nullptr);
    java_ = madeService("uiControl", kUIControlImpl);
    ASSERT_EQ(service_->takeNewText(), "ab");
  }
  jintArray ints(const std::vector<jint>& values) {
    jintArray array = env_->NewIntArray(static_cast<jsize>(values.size()));
    env_->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return array;
  }
  // Finishes the edit from a Java thread. The result is empty when Java accepted the call and
  // otherwise describes the exception.
  std::string complete(const char* text, jintArray lineBreaks) {
    return callText(java_, "completeOnThread", "(Ljava/lang/String;[I)Ljava/lang/String;",
                    javaString(text), lineBreaks);
  }

  std::shared_ptr<IUIControlService> service_;
  jobject java_ = nullptr;
};

TEST_F(UIControlTest, OneTapOpensTheEditorAndTheAnswerIsShownWithItsLineBreaks) {
  struct Case {
    std::vector<jint> lineBreaks;
    const char* shown;
  };
  // Break positions count characters of the answered text, not of the text as it grows, and need
  // no sorting: {2, 0} puts one break at each end of "ab", and {1, 1} puts two between the
  // letters. Positions outside 0 to 2, such as -1 and 3, are dropped.
  const Case cases[] = {{{1, 1}, "a\n\nb"}, {{2, 0}, "\nab\n"}, {{}, "ab"}, {{-1, 3}, "ab"}};
  std::string expectedLog;
  bool edited = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto touches = std::vector<std::shared_ptr<Touch>>{tap(), tap(), tap()};
    service_->processTouches(touches);
    // The first tap opens the editor and is consumed. The taps behind it in the same batch are
    // left without any verdict.
    EXPECT_TRUE(touches[0]->isConsumed());
    EXPECT_FALSE(touches[1]->isHandled());
    EXPECT_FALSE(touches[2]->isHandled());
    EXPECT_TRUE(service_->isEditing());
    // Every opening logs the plain "ab", even after "a\n\nb" was shown, so inserted breaks are not
    // fed back into the editor. The flag is false for the first opening and true once an edit has
    // been completed.
    expectedLog += std::string(expectedLog.empty() ? "" : ",") + "enterTextEditMode ab|" +
                   (edited ? "true" : "false") + "|1.5|2.0";
    EXPECT_EQ(logOf(java_), expectedLog);
    ASSERT_EQ(complete("ab", ints(c.lineBreaks)), "");
    ASSERT_EQ(complete("ignored", ints({})), "");  // no request pending any more
    EXPECT_EQ(service_->takeNewText(), c.shown);
    EXPECT_FALSE(service_->isEditing());
    // New text is handed out once; a second take finds none.
    EXPECT_EQ(service_->takeNewText(), std::nullopt);
    edited = true;
  }
}

TEST_F(UIControlTest, AThrowingEditorLeavesTheTapUnconsumedAndTheServiceIdle) {
  setThrowing(java_, true);
  auto touches = std::vector<std::shared_ptr<Touch>>{tap()};
  // The tap is marked only after Java has opened the editor. Since the throw leaves it unmarked,
  // the same touch can open the editor on the next try.
  EXPECT_NE(errorOf([&] { service_->processTouches(touches); }), "");
  EXPECT_FALSE(touches[0]->isConsumed());
  EXPECT_FALSE(service_->isEditing());
  setThrowing(java_, false);
  service_->processTouches(touches);
  EXPECT_TRUE(touches[0]->isConsumed());
  // A null line-break array is refused; the edit stays open.
  EXPECT_NE(complete("x", nullptr), "");
  EXPECT_TRUE(service_->isEditing());
}

TEST_F(UIControlTest, OnceThePeerIsGoneTapsOpenNothingAndAnOpenEditEndsEmpty) {
  service_->processTouches({tap()});
  ASSERT_TRUE(service_->isEditing());
  callVoid(java_, "release");  // the open edit's promise breaks
  // A broken promise ends the edit without any text, so the service does not stay in editing for
  // good.
  EXPECT_EQ(service_->takeNewText(), std::nullopt);
  EXPECT_FALSE(service_->isEditing());
  auto touches = std::vector<std::shared_ptr<Touch>>{tap()};
  service_->processTouches(touches);
  EXPECT_FALSE(touches[0]->isConsumed());
  EXPECT_FALSE(service_->isEditing());
  // Only the opening from before the release is logged; the second tap never reached Java.
  EXPECT_EQ(logOf(java_), "enterTextEditMode ab|false|1.5|2.0");
}

class RecordingListener : public IInterEffectLinkingListener {
 public:
  void onGoToEffectFailed(const std::string& effectId, const std::string& reason) override {
    // Failures can arrive on a Java thread, as failOnThread delivers them, so the list is guarded.
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(effectId + ": " + reason);
  }
  std::mutex mutex;
  std::vector<std::string> failures;
};

class LinkingTest : public ServicesJvmTest {
 protected:
  // May be called again in one test. That adds the same listener a second time, yet the expected
  // failures list each one once.
  std::shared_ptr<IInterEffectLinkingService> prepare(std::vector<std::string> ids) {
    auto effect = std::make_shared<manifest::Manifest>();
    effect->linkableEffectIds = std::move(ids);
    host_->prepareServices(effect);
    java_ = madeService("linking", kLinkingImpl);
    auto service = host_->getInterEffectLinkingService();
    service->addListener(listener_);
    return service;
  }
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  jobject java_ = nullptr;
};

TEST_F(LinkingTest, OnlyListedIdsReachJavaAndJavasFailuresReachTheListeners) {
  auto service = prepare({"A", "B"});
  service->goToEffect("B");
  EXPECT_EQ(logOf(java_), "goToEffect B");
  EXPECT_TRUE(listener_->failures.empty());

  prepare({"B"});  // the held service only takes the new ids
  EXPECT_EQ(host_->getInterEffectLinkingService(), service);
  // Ids are compared with case: "b" is not the listed "B", so the listener is told and the Java
  // log stays as it was.
  service->goToEffect("b");
  EXPECT_EQ(logOf(java_), "goToEffect B");
  // Failures coming from Java are not checked against the manifest: "C" is not listed and still
  // reaches the listener.
  ASSERT_EQ(
      callText(java_, "failOnThread", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
               javaString("C"), javaString("no network")),
      "");
  EXPECT_EQ(listener_->failures,
            (std::vector<std::string>{"b: effectID not specified in manifest", "C: no network"}));
}

TEST_F(LinkingTest, NothingReachesJavaOnceThePeerIsGone) {
  auto service = prepare({"A"});
  callVoid(java_, "release");
  // "A" is listed, so only the missing peer can stop this call.
  service->goToEffect("A");
  EXPECT_EQ(logOf(java_), "");
  host_->stopEffect();
  EXPECT_EQ(host_->getInterEffectLinkingService(), nullptr);
  // Stopping the effect still tells the Java host to destroy the service, once, although the peer
  // was already released.
  EXPECT_EQ(hostCallsOf("destroyInterEffect"), "destroyInterEffectLinkingService");
}

}  // namespace
}  // namespace plimo::services::android::testing
