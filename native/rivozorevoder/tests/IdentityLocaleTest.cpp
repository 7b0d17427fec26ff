/*
 * Drives identity and locale requests through the host and compares what C++ receives with what
 * the Java peers recorded. Identity calls return futures that complete when Java answers a promise
 * it has kept, so the tests choose when and in which order answers arrive. Locale data flows the
 * other way: Java pushes a string and C++ reads the latest one. In both cases the host has to
 * create the service first, because the Java object is looked up from that creation.
 */
#include <string>

#include <gtest/gtest.h>

#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kIdentityImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/identity/implementation/IdentityServiceImpl;";
constexpr const char* kLocaleImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/locale/implementation/LocaleServiceImpl;";

class IdentityLocaleTest : public ServicesJvmTest {};

TEST_F(IdentityLocaleTest, EveryIdentityCallIsAJavaRequestWithAFutureOfItsOwn) {
  host_->createIdentityService();
  auto identity = host_->getIdentityService();
  ASSERT_NE(identity, nullptr);
  jobject answers = answersOf(madeService("identity", kIdentityImpl));
  std::future<std::string> first = identity->getAccessToken();
  std::future<std::string> second = identity->getAccessToken();
  EXPECT_EQ(count(answers, "getAccessToken"), 2);
  // Index 0 is the promise of the first call. Answering it while the second stays open shows that
  // two calls to the same method do not share a result.
  jobject promise =
      env_->CallObjectMethod(answers,
                             env_->GetMethodID(classOf(answers), "kept",
                                               "(I)Lcom/velkor/promisebridge/NativeDataPromise;"),
                             0);
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(
      callText(answers, "resolveAgainOnThread",
               "(Lcom/velkor/promisebridge/NativeDataPromise;Ljava/lang/Object;)Ljava/lang/String;",
               promise, javaString("token-1")),
      "");
  EXPECT_EQ(first.get(), "token-1");
  EXPECT_FALSE(isReady(second));

  using Request = std::future<std::string> (IIdentityService::*)();
  const std::pair<Request, const char*> requests[] = {
      {&IIdentityService::getPageScopedID, "getPageScopedID"},
      {&IIdentityService::getAppScopedID, "getAppScopedID"},
      {&IIdentityService::getFullName, "getFullName"},
      {&IIdentityService::getEmailAddress, "getEmailAddress"}};
  // In this mode Java answers during the call, so the loop can use get() at once without waiting
  // for a later resolve.
  setMode(answers, kAnswerInside, javaString(""));
  for (const auto& [request, name] : requests) {
    EXPECT_EQ(((*identity).*request)().get(), "") << name;
    EXPECT_EQ(count(answers, name), 1) << name;
  }
  // The future is discarded inside the lambda, so the refusal has to be thrown by the call itself
  // and not stored in its result.
  setMode(answers, kThrow);
  EXPECT_EQ(errorOf([&] { identity->getFullName(); }),
            "java.lang.IllegalStateException: getFullName refused");
  // The open request still completes after the service is gone.
  host_->destroyIdentityService();
  // The first promise was answered already, so its second answer fails; the open one takes it.
  EXPECT_EQ(resolveKept(answers, javaString("token-2")),
            "java.lang.RuntimeException: std::future_error: Promise already satisfied");
  // The second future outlives the service because the open promise, not the service, holds the
  // state that completes it.
  ASSERT_TRUE(isReady(second));
  EXPECT_EQ(second.get(), "token-2");
  EXPECT_EQ(hostCalls(), "createIdentityService,destroyIdentityService");
}

TEST_F(IdentityLocaleTest, AnIdentityPromiseDroppedUnansweredIsABrokenPromise) {
  host_->createIdentityService();
  jobject answers = answersOf(madeService("identity", kIdentityImpl));
  std::future<std::string> name = host_->getIdentityService()->getFullName();
  dropKept(answers);
  // Java letting go of the promise does not complete the future by itself. The native promise must
  // be destroyed first, which can happen later, so wait for readiness before get().
  collectUntil([&] { return isReady(name); });
  try {
    name.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

TEST_F(IdentityLocaleTest, TheLocaleIsEmptyUntilJavaSetsItAndThenTheLatest) {
  host_->createLocaleService();
  auto locale = host_->getLocaleService();
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(locale->getDeviceLocaleIdentifier(), "");
  jobject java = madeService("locale", kLocaleImpl);
  const char* descriptor = "(Ljava/lang/String;)Ljava/lang/String;";
  EXPECT_EQ(callText(java, "trySet", descriptor, javaString("de_CH")), "");
  EXPECT_EQ(callText(java, "trySet", descriptor, javaString("fr_FR")), "");
  EXPECT_EQ(locale->getDeviceLocaleIdentifier(), "fr_FR");
  // Null is refused before the stored value changes, so the read below still gives fr_FR, the
  // later of the two accepted values.
  EXPECT_EQ(callText(java, "trySet", descriptor, nullptr),
            "java.lang.NullPointerException: Java string is null");
  EXPECT_EQ(locale->getDeviceLocaleIdentifier(), "fr_FR");
  // Stopping the effect keeps the locale service. The second create finds the same object, and the
  // host log shows a single creation.
  host_->stopEffect();
  host_->createLocaleService();
  EXPECT_EQ(host_->getLocaleService(), locale);
  EXPECT_EQ(hostCallsOf("create"), "createLocaleService");
}

}  // namespace
}  // namespace plimo::services::android::testing
