// A Java collator installed through the JNI export from a real JVM, chosen when ICU is missing.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <jni.h>

#include "client/android/natural_collator/natural_collator.h"
#include "testing/jvm/Jvm.h"
#include "testing/recorders/LogRecorder.h"

// Declared here by hand, so the name and parameters must match the JNI export exactly: extern "C"
// leaves the parameter types out of the symbol, and a mismatch would still link. The test calls it
// as a plain function, passing the collator as `self`.
extern "C" void Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(
    JNIEnv* env, jobject self);

namespace brannic {
namespace {

constexpr char kClass[] = "com/morrin/apps/fenwel/brannic/android/NaturalCollator";

// Gives the caller a local reference to drop. The class reference goes here because the test never
// returns to Java, which would otherwise free such references, and it makes thousands of
// collators.
jobject NewCollator(JNIEnv* env) {
  jclass type = env->FindClass(kClass);
  EXPECT_NE(type, nullptr) << testsupport::Jvm::takeException(env);
  jobject object = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
  env->DeleteLocalRef(type);
  return object;
}

// The count is kept per Java object, so comparing the counts of two collators tells which one a
// comparison reached.
int Calls(JNIEnv* env, jobject collator) {
  jclass type = env->GetObjectClass(collator);
  int calls = env->GetIntField(collator, env->GetFieldID(type, "calls", "I"));
  env->DeleteLocalRef(type);
  return calls;
}

// Copies UTF-16 units by explicit length, so a zero inside the string does not end it. The copy is
// made before the release, after which `chars` may no longer be read.
std::u16string Field(JNIEnv* env, jobject collator, const char* name) {
  jclass type = env->GetObjectClass(collator);
  auto text = static_cast<jstring>(
      env->GetObjectField(collator, env->GetFieldID(type, name, "Ljava/lang/String;")));
  const jchar* chars = env->GetStringChars(text, nullptr);
  std::u16string copy(reinterpret_cast<const char16_t*>(chars), env->GetStringLength(text));
  env->ReleaseStringChars(text, chars);
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(type);
  return copy;
}

TEST(NaturalCollatorJvmTest, JavaCollatorIsChosenWithoutIcuAndASecondInstallReplacesTheFirst) {
  // The missing ICU and the installed collator must both be in place before the first
  // NaturalCompare, because the comparator is chosen there once for the process.
  SetIcuLibrariesForTesting("/nonexistent/libicuuc.so", "/nonexistent/libicui18n.so", 72);
  JNIEnv* env = testsupport::Jvm::shared().env();
  jobject first = NewCollator(env);
  ASSERT_NE(first, nullptr);
  Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(env, first);

  // Recording starts ahead of the first comparison, since the lines about the choice are logged
  // during it.
  testsupport::LogRecorder log;
  EXPECT_LT(NaturalCompare("SortFile9.2", "SortFile10"), 0);
  EXPECT_TRUE(log.contains("brannic.collator", "Using JavaUpcall collator"));
  EXPECT_TRUE(log.contains("brannic.android", "GetJNIUpcallCollator"));
  EXPECT_GT(Calls(env, first), 0);

  // Strings come from the byte lengths through UTF-16: zeros kept, bad bytes as U+FFFD.
  NaturalCompare(std::string("a\0b", 3), std::string("\xff\xc3", 2));
  EXPECT_EQ(Field(env, first, "lastA"), std::u16string(u"a\0b", 3));
  // 0xff can start no UTF-8 sequence and 0xc3 is a lead byte cut off by the end, so each gives its
  // own U+FFFD.
  EXPECT_EQ(Field(env, first, "lastB"), std::u16string(u"\uFFFD\uFFFD"));
  NaturalCompare(std::string("\xf0\x9f\x98\x80"), std::string("\xe2\x82\xac"));
  EXPECT_EQ(Field(env, first, "lastA"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(Field(env, first, "lastB"), std::u16string(u"\u20ac"));

  // A second install: comparisons reach the new object and the first is no longer held.
  jclass weak_type = env->FindClass("java/lang/ref/WeakReference");
  jobject weak = env->NewObject(
      weak_type, env->GetMethodID(weak_type, "<init>", "(Ljava/lang/Object;)V"), first);
  jobject second = NewCollator(env);
  Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(env, second);
  const int before = Calls(env, first);
  NaturalCompare("SortFile9", "SortFile11");
  EXPECT_EQ(Calls(env, first), before);
  // Exactly one: the install itself makes no compare() call, and one NaturalCompare makes one.
  EXPECT_EQ(Calls(env, second), 1);
  // This local reference alone would keep the object alive. With it gone, only a reference still
  // held by the bridge could stop the collection.
  env->DeleteLocalRef(first);
  jclass system = env->FindClass("java/lang/System");
  jmethodID gc = env->GetStaticMethodID(system, "gc", "()V");
  jmethodID get = env->GetMethodID(weak_type, "get", "()Ljava/lang/Object;");
  bool collected = false;
  // System.gc() is only a request, so the collection gets up to 20 chances.
  for (int i = 0; i < 20 && !collected; ++i) {
    env->CallStaticVoidMethod(system, gc);
    ASSERT_FALSE(env->ExceptionCheck());
    jobject still = env->CallObjectMethod(weak, get);
    ASSERT_FALSE(env->ExceptionCheck());
    collected = still == nullptr;
    // What get() returns is a strong reference again; kept, it would stop the next round from
    // collecting the object.
    if (still) env->DeleteLocalRef(still);
  }
  EXPECT_TRUE(collected);

  // An install whose class has no compare() leaves the collator in use as it was.
  jclass object_type = env->FindClass("java/lang/Object");
  jobject plain = env->NewObject(object_type, env->GetMethodID(object_type, "<init>", "()V"));
  Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(env, plain);
  EXPECT_LT(NaturalCompare("SortFile9", "SortFile11"), 0);
  // One call from the comparison after the second install and one from the line above, so the
  // refused object took nothing over.
  EXPECT_EQ(Calls(env, second), 2);

  // Installs racing comparisons on another thread: each comparison holds the collator it took,
  // so CheckJNI never sees a reference deleted under it.
  std::atomic<bool> stop{false};
  std::thread comparer([&stop] {
    while (!stop.load()) NaturalCompare("SortFile9", "SortFile11");
  });
  for (int i = 0; i < 3000; ++i) {
    jobject next = NewCollator(env);
    Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(env, next);
    env->DeleteLocalRef(next);
    // Collects at i = 0, 500 and so on to 2500, so replaced collators really disappear while the
    // other thread compares.
    if (i % 500 == 0) {
      env->CallStaticVoidMethod(system, gc);
      EXPECT_FALSE(env->ExceptionCheck());
    }
  }
  stop.store(true);
  comparer.join();
  EXPECT_LT(NaturalCompare("SortFile9", "SortFile11"), 0);
}

}  // namespace
}  // namespace brannic
