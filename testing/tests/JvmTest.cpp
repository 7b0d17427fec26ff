#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <limits.h>
#include <mutex>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files/TempDir.h"
#include "testing/jvm/ChildRun.h"
#include "testing/jvm/JniCopies.h"
#include "testing/jvm/Jvm.h"
#include "testing/jvm/ModuleOrigin.h"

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

// A native called from Java that takes one kind of JNI copy of its arguments and, when planted,
// never releases it.
struct JniCopy {
  const char* kind;
  jobject (*array)(JNIEnv*);  // the argument array of its type, or none
  void (*take)(JNIEnv*, jstring, jobject, bool release);
};

template <typename Array, typename Element>
void takeElements(JNIEnv* env, jobject array, bool release,
                  Element* (JNIEnv::*get)(Array, jboolean*),
                  void (JNIEnv::*put)(Array, Element*, jint)) {
  Element* copy = (env->*get)(static_cast<Array>(array), nullptr);
  if (release) (env->*put)(static_cast<Array>(array), copy, 0);
}

#define TESTING_ARRAY_COPY(Type, ArrayType, ElementType)                                          \
  JniCopy {                                                                                       \
    "Get" #Type "ArrayElements", [](JNIEnv* env) -> jobject { return env->New##Type##Array(4); }, \
        [](JNIEnv* env, jstring, jobject array, bool release) {                                   \
          takeElements<ArrayType, ElementType>(env, array, release,                               \
                                               &JNIEnv::Get##Type##ArrayElements,                 \
                                               &JNIEnv::Release##Type##ArrayElements);            \
        }                                                                                         \
  }
const JniCopy kJniCopies[] = {
    {"GetStringUTFChars", nullptr,
     [](JNIEnv* env, jstring text, jobject, bool release) {
       const char* copy = env->GetStringUTFChars(text, nullptr);
       if (release) env->ReleaseStringUTFChars(text, copy);
     }},
    {"GetStringChars", nullptr,
     [](JNIEnv* env, jstring text, jobject, bool release) {
       const jchar* copy = env->GetStringChars(text, nullptr);
       if (release) env->ReleaseStringChars(text, copy);
     }},
    TESTING_ARRAY_COPY(Boolean, jbooleanArray, jboolean),
    TESTING_ARRAY_COPY(Byte, jbyteArray, jbyte),
    TESTING_ARRAY_COPY(Char, jcharArray, jchar),
    TESTING_ARRAY_COPY(Short, jshortArray, jshort),
    TESTING_ARRAY_COPY(Int, jintArray, jint),
    TESTING_ARRAY_COPY(Long, jlongArray, jlong),
    TESTING_ARRAY_COPY(Float, jfloatArray, jfloat),
    TESTING_ARRAY_COPY(Double, jdoubleArray, jdouble),
};
#undef TESTING_ARRAY_COPY

const JniCopy* copyTaken = nullptr;
bool copyReleased = false;

void JNICALL copyNative(JNIEnv* env, jclass, jstring text, jobject array) {
  copyTaken->take(env, text, array, copyReleased);
}

// Calls NativeEcho.copy from Java with `copy`'s arguments.
void callCopyThroughJava(const JniCopy& copy, bool release) {
  JNIEnv* env = Jvm::shared().env();
  jclass echo = env->FindClass("testsupport/NativeEcho");
  const JNINativeMethod methods[] = {{const_cast<char*>("copy"),
                                      const_cast<char*>("(Ljava/lang/String;Ljava/lang/Object;)V"),
                                      reinterpret_cast<void*>(&copyNative)}};
  ASSERT_EQ(env->RegisterNatives(echo, methods, 1), JNI_OK);
  jmethodID call =
      env->GetStaticMethodID(echo, "callCopy", "(Ljava/lang/String;Ljava/lang/Object;)V");
  jstring text = env->NewStringUTF("copied");
  jobject array = copy.array != nullptr ? copy.array(env) : nullptr;
  copyTaken = &copy;
  copyReleased = release;
  env->CallStaticVoidMethod(echo, call, text, array);
  EXPECT_EQ(Jvm::takeException(env), "");
  env->DeleteLocalRef(text);
  if (array != nullptr) env->DeleteLocalRef(array);
  env->DeleteLocalRef(echo);
}

void PrintTo(const JniCopy& copy, std::ostream* out) { *out << copy.kind; }

class PlantedJniCopy : public testing::TestWithParam<JniCopy> {};

TEST_P(PlantedJniCopy, NeverReleased) { callCopyThroughJava(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(DISABLED_PlantedFault, PlantedJniCopy, testing::ValuesIn(kJniCopies),
                         [](const testing::TestParamInfo<JniCopy>& info) {
                           return std::string(info.param.kind);
                         });

TEST(PlantedFault, DISABLED_EveryJniCopyReleased) {
  for (const JniCopy& copy : kJniCopies) callCopyThroughJava(copy, true);
}

// Copies released as hosts release them: by another thread than took them, or with JNI_ABORT.
TEST(PlantedFault, DISABLED_CopiesReleasedOnAnotherThreadOrAborted) {
  JNIEnv* env = Jvm::shared().env();
  // Global references: a local one is no reference on the other thread.
  auto text = static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF("copied")));
  auto numbers = static_cast<jintArray>(env->NewGlobalRef(env->NewIntArray(4)));
  const char* chars = env->GetStringUTFChars(text, nullptr);
  jint* elements = env->GetIntArrayElements(numbers, nullptr);
  std::thread([&] {
    JNIEnv* other = Jvm::shared().env();
    other->ReleaseStringUTFChars(text, chars);
    other->ReleaseIntArrayElements(numbers, elements, JNI_ABORT);
  }).join();
  jbyteArray bytes = env->NewByteArray(4);
  jbyte* written = env->GetByteArrayElements(bytes, nullptr);
  env->ReleaseByteArrayElements(bytes, written, JNI_COMMIT);  // written back, still held
  env->ReleaseByteArrayElements(bytes, written, JNI_ABORT);
  env->DeleteLocalRef(bytes);
  env->DeleteGlobalRef(numbers);
  env->DeleteGlobalRef(text);
}

// A copy one test takes and a later test releases: the test that ended holding it fails, the one
// that released it does not.
jstring heldText = nullptr;
const char* heldChars = nullptr;
TEST(PlantedFault, DISABLED_HeldA_TakesACopy) {
  JNIEnv* env = Jvm::shared().env();
  heldText = static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF("held")));
  heldChars = env->GetStringUTFChars(heldText, nullptr);
}
TEST(PlantedFault, DISABLED_HeldB_ReleasesIt) {
  JNIEnv* env = Jvm::shared().env();
  ASSERT_NE(heldChars, nullptr);
  env->ReleaseStringUTFChars(heldText, heldChars);
  env->DeleteGlobalRef(heldText);
}

TEST(JvmChecksTest, AJniCopyNeverReleasedFailsItsTest) {
  for (const JniCopy& copy : kJniCopies) {
    SCOPED_TRACE(copy.kind);
    const ChildRun run = runTestInChild(
        std::string("DISABLED_PlantedFault/PlantedJniCopy.NeverReleased/") + copy.kind);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string(copy.kind) + ": 1 never released"), std::string::npos)
        << run.output;
  }
  for (const char* test : {"PlantedFault.DISABLED_EveryJniCopyReleased",
                           "PlantedFault.DISABLED_CopiesReleasedOnAnotherThreadOrAborted"}) {
    const ChildRun released = runTestInChild(test);
    EXPECT_EQ(released.status, 0) << test << released.output;
    EXPECT_NE(released.output.find("[  PASSED  ] 1 test"), std::string::npos)
        << test << released.output;
  }
  const ChildRun later =
      runTestInChild("PlantedFault.DISABLED_HeldA_*:PlantedFault.DISABLED_HeldB_*");
  EXPECT_NE(later.status, 0) << later.output;
  EXPECT_NE(later.output.find("[  FAILED  ] PlantedFault.DISABLED_HeldA_TakesACopy"),
            std::string::npos)
      << later.output;
  EXPECT_NE(later.output.find("[       OK ] PlantedFault.DISABLED_HeldB_ReleasesIt"),
            std::string::npos)
      << later.output;
}

// A thread beside the tests takes a copy and gives it back, over and over: none is ever leaked,
// so no test ends blamed for the one in flight as it ends.
class DISABLED_CopiesInFlightOnAnotherThread : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    stop_ = false;
    thread_ = std::thread([] {
      JNIEnv* env = Jvm::shared().env();
      jstring text = env->NewStringUTF("in flight");
      while (!stop_) {
        const char* chars = env->GetStringUTFChars(text, nullptr);
        env->ReleaseStringUTFChars(text, chars);
        ++rounds_;
      }
      env->DeleteLocalRef(text);
    });
  }
  static void TearDownTestSuite() {
    stop_ = true;
    thread_.join();
  }
  static inline std::atomic<bool> stop_{false};
  static inline std::atomic<long> rounds_{0};
  static inline std::thread thread_;
};
// Each test ends while the thread goes on taking and giving back.
TEST_P(DISABLED_CopiesInFlightOnAnotherThread, LeaksNothing) {
  const long start = rounds_;
  while (rounds_ < start + 100) sched_yield();
}
INSTANTIATE_TEST_SUITE_P(Tests, DISABLED_CopiesInFlightOnAnotherThread, testing::Range(0, 200));

// A thread the test ran to its end kept a copy: the test's.
TEST(PlantedFault, DISABLED_ACopyKeptByAThreadThatEnded) {
  std::thread([] {
    JNIEnv* env = Jvm::shared().env();
    env->GetStringUTFChars(static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF("kept"))),
                           nullptr);
  }).join();
}

TEST(JvmChecksTest, ACopyInFlightOnAnotherThreadBlamesNoTest) {
  const ChildRun run = runTestInChild("Tests/DISABLED_CopiesInFlightOnAnotherThread.*");
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
  EXPECT_NE(run.output.find("[  PASSED  ] 200 tests"), std::string::npos)
      << run.output.substr(0, 4000);
  const ChildRun kept = runTestInChild("PlantedFault.DISABLED_ACopyKeptByAThreadThatEnded");
  EXPECT_NE(kept.output.find("[  FAILED  ] PlantedFault.DISABLED_ACopyKeptByAThreadThatEnded"),
            std::string::npos)
      << kept.output;
}

// Copies no test's window sees: kept by a suite's set-up, taken in its tear-down after the last
// test's check, or held for the suite and given back at its end.
enum class SuiteCopy { kTakenInSetUp, kTakenInTearDown, kHeldForTheSuite };

template <SuiteCopy kWhen>
class SuiteTakesACopy : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kWhen != SuiteCopy::kTakenInTearDown) take();
  }
  static void TearDownTestSuite() {
    if (kWhen == SuiteCopy::kTakenInTearDown) take();
    if (kWhen == SuiteCopy::kHeldForTheSuite) {
      Jvm::shared().env()->ReleaseStringUTFChars(text_, chars_);
      Jvm::shared().env()->DeleteGlobalRef(text_);
    }
  }

 private:
  static void take() {
    JNIEnv* env = Jvm::shared().env();
    text_ = static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF("suite")));
    chars_ = env->GetStringUTFChars(text_, nullptr);
  }
  static inline jstring text_ = nullptr;
  static inline const char* chars_ = nullptr;
};

using DISABLED_CopyTakenInSetUp = SuiteTakesACopy<SuiteCopy::kTakenInSetUp>;
using DISABLED_CopyTakenInTearDown = SuiteTakesACopy<SuiteCopy::kTakenInTearDown>;
using DISABLED_CopyHeldForTheSuite = SuiteTakesACopy<SuiteCopy::kHeldForTheSuite>;
TEST_F(DISABLED_CopyTakenInSetUp, Runs) {}
TEST_F(DISABLED_CopyTakenInTearDown, Runs) {}
TEST_F(DISABLED_CopyHeldForTheSuite, Runs) {}

TEST(JvmChecksTest, AJniCopyKeptOutsideAnyTestFailsTheRun) {
  for (const char* suite : {"DISABLED_CopyTakenInSetUp", "DISABLED_CopyTakenInTearDown"}) {
    SCOPED_TRACE(suite);
    const ChildRun run = runTestInChild(std::string(suite) + ".Runs");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("never released by the end of the run:\nGetStringUTFChars: 1 held"),
              std::string::npos)
        << run.output;
  }
  const ChildRun held = runTestInChild("DISABLED_CopyHeldForTheSuite.Runs");
  EXPECT_EQ(held.status, 0) << held.output;
  EXPECT_EQ(held.output.find("never released"), std::string::npos) << held.output;
}

// The class library's code (libjava.so's) is the JDK's, so its copies go uncounted, and the test's
// own is not: run with the VM reached through a link.
TEST(PlantedFault, DISABLED_TheClassLibrarysCodeIsTheJdks) {
  Jvm::shared().env();
  const std::string home = loadedJdkHome();
  char real[PATH_MAX];
  ASSERT_NE(realpath(home.c_str(), real), nullptr) << home;
  ASSERT_NE(std::string(real) + "/", home) << "the VM was reached by its real path";
  void* java = dlopen((std::string(real) + "/lib/libjava.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(java, nullptr) << dlerror();
  const void* classLibrary = dlsym(java, "JNU_GetStringPlatformChars");
  ASSERT_NE(classLibrary, nullptr) << dlerror();
  EXPECT_TRUE(isJdkCode(classLibrary)) << moduleOf(classLibrary) << " beside the VM in " << home;
  EXPECT_FALSE(isJdkCode(reinterpret_cast<const void*>(&twice)));
}

// The JDK reached through two links, as a JAVA_HOME of /usr/lib/jvm/default-java reaches
// java-1.17.0-openjdk-amd64 and that its real folder: the VM loads its class library from the
// real one, and the class library's code is still the JDK's: its copies are the VM's, not the
// test's.
TEST(JvmChecksTest, TheClassLibrarysCopiesAreTheVmsWhicheverLinksReachTheJdk) {
  namespace fs = std::filesystem;
  const fs::path jdk = fs::canonical(loadedJdkHome());
  TempDir links("jdk-links");
  fs::create_directory_symlink(jdk, links.file("java-1.17.0-openjdk-amd64"));
  fs::create_directory_symlink(links.file("java-1.17.0-openjdk-amd64"), links.file("default-java"));
  const ChildRun run =
      runTestInChild("PlantedFault.DISABLED_TheClassLibrarysCodeIsTheJdks", {}, "/proc/self/exe",
                     {"LD_LIBRARY_PATH=" + links.file("default-java/lib/server")});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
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

constexpr int kCannotMount = 77;

// The planted race on a project global, run from a build whose real path lies under /usr: in a
// mount namespace of its own, the build folder is bound under /usr/local/src and its path as
// compiled in becomes a link to there (a tmpfs over its parent holds links to the rest).
TEST(PlantedFault, DISABLED_RaceOnAProjectGlobalOfABuildUnderUsr) {
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(TESTING_BUILD_ROOT);
  const fs::path binary = fs::canonical("/proc/self/exe");
  const fs::path parent = root.parent_path();
  const fs::path stage = "/usr/local/src";
  const fs::path moved = stage / "lens" / root.filename();
  const fs::path parentCopy = stage / "lens" / "parent";
  const auto cannot = [](const char* what) {
    std::perror(what);
    std::_Exit(kCannotMount);
  };
  // A build already under /usr proves this by the project-memory race test; one at the top of
  // the tree has no parent to cover.
  if (root.string().rfind("/usr/", 0) == 0 || parent == root.root_path()) {
    errno = EEXIST;
    cannot(root.c_str());
  }
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    cannot("unshare");
  }
  if (mount("tmpfs", stage.c_str(), "tmpfs", 0, nullptr) != 0) cannot("tmpfs on /usr/local/src");
  fs::create_directories(moved);
  fs::create_directories(parentCopy);
  if (mount(root.c_str(), moved.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount(parent.c_str(), parentCopy.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount("tmpfs", parent.c_str(), "tmpfs", 0, nullptr) != 0) {
    cannot("bind");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(parentCopy)) {
    const fs::path name = entry.path().filename();
    fs::create_symlink(name == root.filename() ? moved : entry.path(), parent / name);
  }
  const std::string program = (moved / binary.lexically_relative(root)).string();
  std::printf("running %s\n", program.c_str());
  std::fflush(stdout);
  execl(program.c_str(), program.c_str(),
        "--gtest_filter=PlantedFault.DISABLED_RaceThroughAJniCopyIntoAProjectGlobal",
        "--gtest_also_run_disabled_tests", nullptr);
  cannot("exec");
}

// Run as by hand: without the suite's TSAN_OPTIONS, by its path or by a name that is no file
// in the folder it runs in, as a shell gives a binary it found on PATH (the loader names the main
// program by it).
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
  for (const char* name : {"/proc/self/exe", "jvm_test-found-on-PATH"}) {
    for (const Case& planted : cases) {
      SCOPED_TRACE(std::string(planted.test) + " run as " + name);
      const ChildRun run = runTestInChild(planted.test, {"TSAN_OPTIONS"}, name);
      EXPECT_NE(run.status, 0) << run.output;
      EXPECT_NE(run.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find(planted.names), std::string::npos) << run.output;
    }
  }
}

// Where the build folder lies says nothing of whose a module is: under /usr as under /work.
TEST(JvmChecksTest, ARaceOnAProjectGlobalFailsTheRunOfABuildUnderUsr) {
  const ChildRun run = runTestInChild("PlantedFault.DISABLED_RaceOnAProjectGlobalOfABuildUnderUsr",
                                      {"TSAN_OPTIONS"});
  if (run.status == kCannotMount)
    GTEST_SKIP() << "the build cannot be moved under /usr here: " << run.output;
  EXPECT_NE(run.output.find("running /usr/local/src/"), std::string::npos) << run.output;
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("plantedGlobalBuffer"), std::string::npos) << run.output;
}
#endif

}  // namespace
}  // namespace testsupport
