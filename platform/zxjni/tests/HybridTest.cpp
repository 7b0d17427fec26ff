/*
 * Exercises native peers held by Java objects, mostly by round trips through a running JVM. The
 * suite's setup registers three natives on the subject class. Each test then builds Java objects,
 * reaches their peers from C++ or through Java calls, and checks values, deletions and the
 * exceptions crossing either way. A shared counter of destroyed subjects, zeroed before each test,
 * shows whether a peer was freed exactly once. The last tests expect the process to die.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"
#include "zxjni/Initialize.h"

namespace velkor::jni {
namespace {

// Atomic because in the racing test a peer may be destroyed on either of two threads.
std::atomic<int> subjectsDeleted{0};

struct Subject : HybridClass<Subject> {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/test/HybridSubject;";
  // A subject built by Java's constructor gets the default 7, which the tests read back as "7".
  explicit Subject(int v = 7) : value(v) {}
  ~Subject() override { ++subjectsDeleted; }
  int value;
};

// A peer whose HybridPeer part is its second base, as the effect host has it.
struct FirstBase {
  // The vtable pointer and the ints fill the start of the object, so in SecondBasePeer the
  // HybridPeer part lies at a nonzero offset.
  virtual ~FirstBase() = default;
  int padding[3] = {1, 2, 3};
};
struct SecondBasePeer : FirstBase, HybridPeer {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/test/TestHybrid;";
  int value = 42;
};

struct Missing : HybridPeer {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/test/NoSuchClass;";
};
// A class that exists but is unrelated to String, so a cast to it fails on the type; a cast to
// Nowhere fails earlier, on finding the class.
struct Boolean : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Boolean;";
};
struct Nowhere : JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/test/Nowhere;";
};
// Names the subject's class but is not its peer type.
struct Stranger : HybridPeer {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/test/HybridSubject;";
};

// withPeer resolves `self` to its peer. With an empty or absent holder the lambda does not run,
// and Java sees a NullPointerException.
jint subjectValue(JNIEnv* env, jobject self) {
  return withPeer<Subject>(env, self, [](Subject& subject) { return subject.value; });
}

// Runs inside runNative so that a C++ exception, such as a failed entry cast in forEachMapEntry,
// reaches Java as a Java exception instead of unwinding through the VM's frames.
jstring joinEntries(JNIEnv* env, jobject, jobject map) {
  return runNative(env, [&]() -> jstring {
    std::string joined;
    forEachMapEntry<JString, JString>(map, [&](local_ref<JString>& key, local_ref<JString>& value) {
      joined += key->toStdString() + "=" + value->toStdString() + ";";
    });
    // Java must receive a live reference: without release() the local_ref would delete it before
    // the native returns.
    return make_jstring(joined).release();
  });
}

class HybridTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    JavaVM* vm = testsupport::Jvm::shared().vm();
    velkor::omnil::initialize(vm, [] {
      cachedJavaClass<Subject>()->registerNatives(
          {{const_cast<char*>("initHybrid"), const_cast<char*>("()Lcom/velkor/jni/HybridData;"),
            reinterpret_cast<void*>(&HybridClass<Subject>::initHybrid)},
           {const_cast<char*>("value"), const_cast<char*>("()I"),
            reinterpret_cast<void*>(&subjectValue)},
           {const_cast<char*>("joinEntries"),
            const_cast<char*>("(Ljava/util/Map;)Ljava/lang/String;"),
            reinterpret_cast<void*>(&joinEntries)}});
    });
    // initialize() is noexcept and leaves a registration failure pending in Java, so this is where
    // such a failure shows.
    ASSERT_EQ(testsupport::Jvm::takeException(testsupport::Jvm::shared().env()), "");
  }

  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    subjectsDeleted = 0;
  }
  // A test that provokes a Java exception has to take it or have it translated before it ends, or
  // it fails here.
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  // Runs Java's no-argument constructor. If that throws, the adopted reference is null, which
  // local_ref never tries to delete, and the pending exception is rethrown in C++.
  local_ref<JObject> newSubject() {
    alias_ref<JClass> type = cachedJavaClass<Subject>();
    auto made = adopt_local<JObject>(env_->NewObject(type.get(), type->getMethod("<init>", "()V")));
    throwPendingJniExceptionAsCppException();
    return made;
  }
  // Looks the method up on the object's runtime class. The check before returning keeps callers
  // from making further JNI calls with an exception pending.
  local_ref<JObject> callObject(alias_ref<JObject> object, const char* name,
                                const char* descriptor) {
    auto result = adopt_local<JObject>(
        env_->CallObjectMethod(object.get(), getObjectClass(object)->getMethod(name, descriptor)));
    throwPendingJniExceptionAsCppException();
    return result;
  }
  // The Java method reports success and failure alike as text: the value, or the exception's class
  // name and description. The temporary string reference lives until the end of the full
  // expression, so the copy is made in time.
  std::string tryValue(alias_ref<JObject> subject) {
    return static_ref_cast<JString>(callObject(subject, "tryValue", "()Ljava/lang/String;"))
        ->toStdString();
  }

  // A JNIEnv belongs to one thread; this one serves the test's own thread, and the racing threads
  // fetch theirs.
  JNIEnv* env_ = nullptr;
};

TEST_F(HybridTest, DescriptorsAndClassNamesAreJoinedAndCut) {
  EXPECT_EQ(classNameOf("Lcom/velkor/jni/HybridData;"), "com/velkor/jni/HybridData");
  // An array descriptor stays whole, because that is the form JNI's FindClass takes for arrays.
  EXPECT_EQ(classNameOf("[Ljava/lang/String;"), "[Ljava/lang/String;");
  EXPECT_EQ(methodDescriptor({"I", "I", "I"}, "V"), "(III)V");
  EXPECT_EQ(methodDescriptor({}, "Lcom/velkor/jni/HybridData;"), "()Lcom/velkor/jni/HybridData;");
}

TEST_F(HybridTest, APeerIsFoundThroughMHybridDataAndResetDeletesItOnce) {
  local_ref<JObject> subject = newSubject();  // Java's constructor calls the static initHybrid
  Subject* peer = HybridClass<Subject>::nativePeer(subject);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer, nativePeerOf<Subject>(subject));
  EXPECT_EQ(tryValue(subject), "7");
  // Java must see a write made through the C++ pointer, which shows that both sides use the same
  // object.
  peer->value = 9;
  EXPECT_EQ(tryValue(subject), "9");
  callObject(subject, "holder", "()Lcom/velkor/jni/HybridData;");
  env_->CallVoidMethod(subject.get(), getObjectClass(subject)->getMethod("reset", "()V"));
  throwPendingJniExceptionAsCppException();
  // The second reset meets an empty holder and must leave the count at 1.
  env_->CallVoidMethod(subject.get(), getObjectClass(subject)->getMethod("reset", "()V"));
  throwPendingJniExceptionAsCppException();
  EXPECT_EQ(subjectsDeleted.load(), 1);
  // The holder is empty now: the native raises NullPointerException into Java.
  EXPECT_EQ(tryValue(subject), "java.lang.NullPointerException:java.lang.NullPointerException");
  EXPECT_THROW(nativePeerOf<Subject>(subject), JniException);
}

TEST_F(HybridTest, AMissingHolderThrowsNullPointerExceptionIntoJava) {
  alias_ref<JClass> type = cachedJavaClass<Subject>();
  auto subject = adopt_local<JObject>(env_->CallStaticObjectMethod(
      type.get(), type->getStaticMethod("withoutHolder", "()Lcom/velkor/jni/test/HybridSubject;")));
  throwPendingJniExceptionAsCppException();
  EXPECT_EQ(tryValue(subject), "java.lang.NullPointerException:java.lang.NullPointerException");
  EXPECT_THROW(findNativePointer(subject), JniException);
}

TEST_F(HybridTest, ASecondBasePeerInAHybridClassBaseMapsBack) {
  auto object = findClassLocal("com/velkor/jni/test/TestHybrid");
  auto made =
      adopt_local<JObject>(env_->NewObject(object.get(), object->getMethod("<init>", "()V")));
  auto* peer = new SecondBasePeer;
  // Converting to HybridPeer* shifts the address to the second base, and the holder stores that
  // shifted address and takes ownership.
  setNativePointer(getDestructor<SecondBasePeer>(made), std::unique_ptr<HybridPeer>(peer));
  HybridPeer* stored = findNativePointer(made);
  EXPECT_EQ(stored, static_cast<HybridPeer*>(peer));
  EXPECT_NE(static_cast<void*>(stored), static_cast<void*>(peer));  // the part is not at the start
  // The way back must undo the shift; merely reinterpreting the stored address would give a wrong
  // pointer and a wrong `value`.
  EXPECT_EQ(nativePeerOf<SecondBasePeer>(made), peer);
  EXPECT_EQ(nativePeerOf<SecondBasePeer>(made)->value, 42);
  // Storing null deletes the peer.
  setNativePointer(getDestructor<SecondBasePeer>(made), nullptr);
  EXPECT_THROW(findNativePointer(made), JniException);
}

// Java's release (resetNative) and a native store of null into the same holder, racing: the
// peer goes once, and neither release touches it after the other freed it.
TEST_F(HybridTest, JavasReleaseRacingANativeStoreOfNullDeletesThePeerOnce) {
  constexpr int kRounds = 2000;
  std::vector<global_ref<JObject>> subjects;
  std::vector<global_ref<detail::HybridDestructor>> destructors;
  for (int i = 0; i < kRounds; ++i) {
    local_ref<JObject> subject = newSubject();
    local_ref<JObject> holder = callObject(subject, "holder", "()Lcom/velkor/jni/HybridData;");
    // Global references, since local ones are valid only on the thread that made them. Holding
    // each subject also prevents garbage collection from releasing its peer ahead of the race.
    destructors.push_back(make_global(getDestructor<detail::HybridData>(holder)));
    subjects.push_back(make_global(subject));
  }
  std::atomic<int> started{0};
  std::atomic<bool> failed{false};
  auto race = [&](bool java) {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jmethodID reset = getObjectClass(subjects.front())->getMethod("reset", "()V");
    for (int i = 0; i < kRounds; ++i) {
      // Both threads start each round together.
      started.fetch_add(1);
      while (started.load() < 2 * (i + 1)) std::this_thread::yield();
      if (java) {
        env->CallVoidMethod(subjects[i].get(), reset);
        if (!testsupport::Jvm::takeException(env).empty()) failed = true;
      } else {
        setNativePointer(destructors[i], nullptr);
      }
    }
  };
  std::thread javaSide(race, true);
  std::thread nativeSide(race, false);
  javaSide.join();
  nativeSide.join();
  EXPECT_FALSE(failed.load());
  // A skipped deletion would lower the total and a repeated one would raise it.
  EXPECT_EQ(subjectsDeleted.load(), kRounds);
  for (const global_ref<JObject>& subject : subjects) {
    EXPECT_EQ(tryValue(subject), "java.lang.NullPointerException:java.lang.NullPointerException");
  }
}

TEST_F(HybridTest, NewJavaObjectOwnsItsPeer) {
  local_ref<JObject> made = HybridClass<Subject>::newJavaObject(11);
  EXPECT_EQ(tryValue(made), "11");
  // A holder can own a peer without any Java subject around it. getHybridData yields the base
  // type, hence the downcast.
  local_ref<detail::HybridData> hybrid = makeHybridData(std::make_unique<Subject>(3));
  EXPECT_EQ(static_cast<Subject*>(getHybridData(hybrid))->value, 3);
}

TEST_F(HybridTest, FailedLookupsAreRetried) {
  EXPECT_THROW(cachedJavaClass<Missing>(), JniException);
  EXPECT_THROW(cachedJavaClass<Missing>(), JniException);  // tried again, not a cached null
  EXPECT_THROW(getVoidMethod(cachedJavaClass<Subject>(), "absent"), JniException);
  EXPECT_THROW(getMethodReturningObject<JString>(cachedJavaClass<Subject>(), "absent"),
               JniException);
  // A valid name must still resolve after "absent" failed for the same class and return type.
  EXPECT_NE(getMethodReturningObject<JString>(cachedJavaClass<Subject>(), "tryValue"), nullptr);
}

TEST_F(HybridTest, CheckedCastsNameBothClasses) {
  // Null casts to any type, as in Java, and gives an empty reference.
  EXPECT_FALSE(checkedCast<Boolean>(nullptr));
  local_ref<JString> text = make_jstring("x");
  EXPECT_TRUE(checkedCast<JString>(text));
  try {
    checkedCast<Boolean>(text);
    ADD_FAILURE() << "no exception";
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(),
                 "java.lang.ClassCastException: Tried to cast from class java.lang.String to "
                 "java/lang/Boolean.");
  }
  try {
    checkedCast<Nowhere>(text);
    ADD_FAILURE() << "no exception";
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(),
                 "java.lang.ClassCastException: Could not find class com/velkor/jni/test/Nowhere.");
  }
}

TEST_F(HybridTest, MapEntriesAreWalkedAndCheckedFromANative) {
  // TreeMap iterates in key order, which makes the joined text predictable.
  local_ref<JClass> mapType = findClassLocal("java/util/TreeMap");
  auto map =
      adopt_local<JObject>(env_->NewObject(mapType.get(), mapType->getMethod("<init>", "()V")));
  jmethodID put =
      mapType->getMethod("put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  // put returns the previous value as a local reference, deleted here. The two temporary strings
  // stay alive until the whole call expression ends.
  env_->DeleteLocalRef(
      env_->CallObjectMethod(map.get(), put, make_jstring("a").get(), make_jstring("1").get()));
  throwPendingJniExceptionAsCppException();
  env_->DeleteLocalRef(
      env_->CallObjectMethod(map.get(), put, make_jstring("b").get(), make_jstring("2").get()));
  throwPendingJniExceptionAsCppException();
  local_ref<JObject> subject = newSubject();
  jmethodID join =
      getObjectClass(subject)->getMethod("joinEntries", "(Ljava/util/Map;)Ljava/lang/String;");
  auto joined = adopt_local<JString>(
      static_cast<jstring>(env_->CallObjectMethod(subject.get(), join, map.get())));
  throwPendingJniExceptionAsCppException();
  EXPECT_EQ(joined->toStdString(), "a=1;b=2;");
  // A value of another class ends the walk with ClassCastException.
  local_ref<JClass> integerType = findClassLocal("java/lang/Integer");
  // Generics are erased at run time, so the map accepts an Integer and the mismatch appears only
  // during the walk, at "c", after "a" and "b".
  auto number = adopt_local<JObject>(env_->CallStaticObjectMethod(
      integerType.get(), integerType->getStaticMethod("valueOf", "(I)Ljava/lang/Integer;"), 5));
  throwPendingJniExceptionAsCppException();
  env_->DeleteLocalRef(
      env_->CallObjectMethod(map.get(), put, make_jstring("c").get(), number.get()));
  throwPendingJniExceptionAsCppException();
  // The exception is still pending here, and DeleteLocalRef is among the few JNI calls permitted
  // in that state.
  env_->DeleteLocalRef(env_->CallObjectMethod(subject.get(), join, map.get()));
  EXPECT_NE(testsupport::Jvm::takeException(env_).find("ClassCastException"), std::string::npos);
}

using HybridDeathTest = HybridTest;

TEST_F(HybridDeathTest, AWrongPeerTypeOrASecondSetEndsTheProcess) {
  // This style re-executes the test binary for the child, which starts its own VM; a plain fork
  // would copy a multithreaded VM with only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Stranger names the subject's Java class, so finding the holder succeeds and only the check of
  // the C++ type can stop the call.
  EXPECT_DEATH(
      {
        local_ref<JObject> subject = newSubject();
        nativePeerOf<Stranger>(subject);
      },
      "Assert \\(zxjni/Hybrid:279\\): Incorrect C\\+\\+ type in hybrid field");
  // Storing null into a filled holder is allowed, as the second-base test does; storing another
  // peer is fatal.
  EXPECT_DEATH(
      {
        local_ref<detail::HybridData> hybrid = makeHybridData(std::make_unique<Subject>());
        makeHybridData(hybrid, std::make_unique<Subject>());
      },
      "Fatal error \\(zxjni/Hybrid:54\\): Attempt to set C\\+\\+ native pointer twice");
}

}  // namespace
}  // namespace velkor::jni
