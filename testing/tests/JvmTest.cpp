#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/jvm/ChildRun.h"
#include "testing/jvm/Jvm.h"

namespace testsupport {
namespace {

jint JNICALL twice(JNIEnv*, jclass, jint value) { return value * 2; }

TEST(JvmTest, JavaCallsRegisteredNativeAndBack) {
  JNIEnv* env = Jvm::shared().env();
  jclass echo = env->FindClass("testsupport/NativeEcho");
  ASSERT_NE(echo, nullptr) << Jvm::takeException(env);
  const JNINativeMethod methods[] = {
      {const_cast<char*>("twice"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(&twice)}};
  ASSERT_EQ(env->RegisterNatives(echo, methods, 1), JNI_OK);

  jmethodID callTwice = env->GetStaticMethodID(echo, "callTwice", "(I)I");
  ASSERT_NE(callTwice, nullptr);
  EXPECT_EQ(env->CallStaticIntMethod(echo, callTwice, 20), 41);
  EXPECT_EQ(Jvm::takeException(env), "");
  env->DeleteLocalRef(echo);
}

TEST(JvmTest, JavaExceptionIsSeenAsPending) {
  JNIEnv* env = Jvm::shared().env();
  jclass echo = env->FindClass("testsupport/NativeEcho");
  ASSERT_NE(echo, nullptr);
  jmethodID fail = env->GetStaticMethodID(echo, "fail", "(Ljava/lang/String;)V");
  jstring message = env->NewStringUTF("boom");
  env->CallStaticVoidMethod(echo, fail, message);
  EXPECT_EQ(Jvm::takeException(env), "java.lang.IllegalStateException: boom");
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(message);
  env->DeleteLocalRef(echo);
}

TEST(JvmTest, SecondThreadAttaches) {
  JNIEnv* mainEnv = Jvm::shared().env();
  JNIEnv* otherEnv = nullptr;
  std::thread([&] {
    otherEnv = Jvm::shared().env();
    jclass string = otherEnv->FindClass("java/lang/String");
    EXPECT_NE(string, nullptr);
    otherEnv->DeleteLocalRef(string);
    Jvm::shared().vm()->DetachCurrentThread();
  }).join();
  EXPECT_NE(otherEnv, nullptr);
  EXPECT_NE(otherEnv, mainEnv);
}

// Faults planted for the checks of the run: each DISABLED_ test below fails only by a check of the
// fixture or a sanitizer, and the test after it runs it in a child, which must fail.

// A Java call that throws, its exception left unchecked as the thread's last JNI call.
void uncheckedThrow(JNIEnv* env) {
  jclass echo = env->FindClass("testsupport/NativeEcho");
  jmethodID fail = env->GetStaticMethodID(echo, "fail", "(Ljava/lang/String;)V");
  env->CallStaticVoidMethod(echo, fail, nullptr);
}

// The VM first created on a spawned thread, which makes the unchecked call and ends.
TEST(PlantedFault, DISABLED_UncheckedCallOnTheThreadThatCreatedTheVm) {
  std::thread([] { uncheckedThrow(Jvm::shared().env()); }).join();
}

TEST(JvmChecksTest, AnUncheckedCallOnTheThreadThatCreatedTheVmFailsItsTest) {
  const ChildRun run =
      runTestInChild("PlantedFault.DISABLED_UncheckedCallOnTheThreadThatCreatedTheVm");
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("without checking exceptions"), std::string::npos) << run.output;
}

#if defined(__SANITIZE_ADDRESS__)
// A block nothing points to once the test ends.
TEST(PlantedFault, DISABLED_LeakOfFourKilobytes) {
  Jvm::shared().env();
  char* volatile block = new char[4096];
  block[0] = 1;
  block = nullptr;
}

// A block whose address only a Java object the test dropped holds, as a peer's handle whose
// object went without closing it.
TEST(PlantedFault, DISABLED_LeakHeldByADroppedJavaObject) {
  JNIEnv* env = Jvm::shared().env();
  char* block = new char[4096];
  block[0] = 1;
  jclass boxed = env->FindClass("java/lang/Long");
  jmethodID valueOf = env->GetStaticMethodID(boxed, "valueOf", "(J)Ljava/lang/Long;");
  jobject box = env->CallStaticObjectMethod(boxed, valueOf,
                                            static_cast<jlong>(reinterpret_cast<intptr_t>(block)));
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(box);
  env->DeleteLocalRef(boxed);
}

// The same held by a Java object still reachable (a global reference): no leak.
TEST(PlantedFault, DISABLED_BlockHeldByALiveJavaObject) {
  JNIEnv* env = Jvm::shared().env();
  char* block = new char[4096];
  block[0] = 1;
  jclass boxed = env->FindClass("java/lang/Long");
  jmethodID valueOf = env->GetStaticMethodID(boxed, "valueOf", "(J)Ljava/lang/Long;");
  jobject box = env->CallStaticObjectMethod(boxed, valueOf,
                                            static_cast<jlong>(reinterpret_cast<intptr_t>(block)));
  EXPECT_FALSE(env->ExceptionCheck());
  env->NewGlobalRef(box);
  env->DeleteLocalRef(box);
  env->DeleteLocalRef(boxed);
}

TEST(JvmChecksTest, ALeakInAJvmTestFailsTheRun) {
  for (const char* planted : {"PlantedFault.DISABLED_LeakOfFourKilobytes",
                              "PlantedFault.DISABLED_LeakHeldByADroppedJavaObject"}) {
    SCOPED_TRACE(planted);
    const ChildRun run = runTestInChild(planted);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << run.output;
    // Only the planted block: the VM's own, and the peers and buffers Java still holds, are none.
    EXPECT_NE(run.output.find("SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation"),
              std::string::npos)
        << run.output;
  }
  const ChildRun held = runTestInChild("PlantedFault.DISABLED_BlockHeldByALiveJavaObject");
  EXPECT_EQ(held.status, 0) << held.output;
}
#endif

#if defined(__SANITIZE_THREAD__)
// Two project threads copy one Java array into one project buffer, a global or a heap block:
// the copies are the VM's (GetByteArrayRegion), the memory is the project's.
char plantedGlobalBuffer[256];

void copyIntoFromTwoThreads(char* buffer) {
  JNIEnv* env = Jvm::shared().env();
  jbyteArray array = env->NewByteArray(256);
  jobject shared = env->NewGlobalRef(array);
  env->DeleteLocalRef(array);
  std::mutex mutex;
  std::condition_variable allReady;
  int ready = 0;
  auto copy = [&] {
    JNIEnv* threadEnv = Jvm::shared().env();
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++ready;
      allReady.notify_all();
      allReady.wait(lock, [&] { return ready == 2; });
    }
    for (int i = 0; i < 200; ++i) {
      threadEnv->GetByteArrayRegion(static_cast<jbyteArray>(shared), 0, 256,
                                    reinterpret_cast<jbyte*>(buffer));
    }
    Jvm::shared().vm()->DetachCurrentThread();
  };
  std::thread first(copy), second(copy);
  first.join();
  second.join();
  env->DeleteGlobalRef(shared);
}

TEST(PlantedFault, DISABLED_RaceThroughAJniCopyIntoAProjectGlobal) {
  copyIntoFromTwoThreads(plantedGlobalBuffer);
}

TEST(PlantedFault, DISABLED_RaceThroughAJniCopyIntoAProjectHeapBlock) {
  static char* block = new char[256];
  copyIntoFromTwoThreads(block);
}

// Heap blocks the project has a system library allocate: a vector's storage after it grew, a
// string strdup copied.
TEST(PlantedFault, DISABLED_RaceThroughAJniCopyIntoAGrownVector) {
  static std::vector<char>* grown = new std::vector<char>;
  for (int i = 0; i < 256; ++i) grown->push_back(0);
  copyIntoFromTwoThreads(grown->data());
}

TEST(PlantedFault, DISABLED_RaceThroughAJniCopyIntoAStrdupCopy) {
  static char* copied = strdup(std::string(256, 'x').c_str());
  copyIntoFromTwoThreads(copied);
}

// Run as by hand: without the suite's TSAN_OPTIONS.
TEST(JvmChecksTest, ARaceInProjectMemoryFailsTheRunThoughTheVmMadeTheAccesses) {
  struct Case {
    const char* test;
    const char* names;  // what the report names of the memory
  };
  const Case cases[] = {
      {"PlantedFault.DISABLED_RaceThroughAJniCopyIntoAProjectGlobal", "plantedGlobalBuffer"},
      {"PlantedFault.DISABLED_RaceThroughAJniCopyIntoAProjectHeapBlock", "heap block"},
      {"PlantedFault.DISABLED_RaceThroughAJniCopyIntoAGrownVector", "heap block"},
      {"PlantedFault.DISABLED_RaceThroughAJniCopyIntoAStrdupCopy", "heap block"}};
  for (const Case& planted : cases) {
    SCOPED_TRACE(planted.test);
    const ChildRun run = runTestInChild(planted.test, {"TSAN_OPTIONS"});
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(planted.names), std::string::npos) << run.output;
  }
}
#endif

}  // namespace
}  // namespace testsupport
