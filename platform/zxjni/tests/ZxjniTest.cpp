/*
 * Exercises the JNI layer against a live Java VM: text conversion, exceptions in both directions,
 * native registration, ownership of native peers and thread attachment. Suite setup registers four
 * native functions on a Java test class; tests then call static Java methods, some of which come
 * back into those natives, and examine the result or the JniException. A Java exception raised
 * through a raw JNI call stays pending until throwPendingJniExceptionAsCppException turns it into
 * a C++ one, so the calling helpers do that right after running Java code. Peer deletions are
 * counted in one global, reset before each test.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "omnil/executor/Eventually.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/zxjni.h"

namespace velkor::jni {
namespace {

constexpr const char* kBridge = "com/velkor/jni/test/NativeBridge";

// The string is released from its owning reference because Java receives the raw one; an owner
// that kept it would delete the local reference on the way out.
jstring echo(JNIEnv* env, jclass, jstring text) {
  return runNative(env,
                   [&] { return make_jstring(alias_ref<JString>(text)->toStdString()).release(); });
}

// The throw happens inside runNative, because a C++ exception cannot unwind through the Java
// frames that called this function.
void throwCpp(JNIEnv* env, jclass, jstring message) {
  runNative(env, [&] { throw std::runtime_error(alias_ref<JString>(message)->toStdString()); });
}

// The temporary strings live until the end of the full call expression, so both c_str() pointers
// stay valid while the exception is built. The message goes in without further arguments and is
// therefore taken literally, percent signs included.
void throwJavaFromNative(JNIEnv* env, jclass, jstring className, jstring message) {
  runNative(env, [&] {
    throwNewJavaException(alias_ref<JString>(className)->toStdString().c_str(),
                          alias_ref<JString>(message)->toStdString().c_str());
  });
}

void callThrowingJava(JNIEnv* env, jclass type) {
  runNative(env, [&] {
    // Looked up on the first call and kept. If the lookup throws, the static stays uninitialised
    // and the next call tries again.
    static const jmethodID boom = alias_ref<JClass>(type)->getStaticMethod("boom", "()V");
    // A Java throw does not interrupt C++: this returns normally with the exception pending, and
    // the next line converts it so that runNative can hand the same throwable back to Java.
    Environment::current()->CallStaticVoidMethod(type, boom);
    throwPendingJniExceptionAsCppException();
  });
}

// Each descriptor must match the Java declaration and the C++ parameters after the environment and
// class. The compiler cannot check this, since reinterpret_cast erases the function types. The
// const_casts are there because JNI's method table may declare its text fields as non-const.
void registerBridge() {
  registerNatives(
      kBridge,
      {{const_cast<char*>("echo"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
        reinterpret_cast<void*>(&echo)},
       {const_cast<char*>("throwCpp"), const_cast<char*>("(Ljava/lang/String;)V"),
        reinterpret_cast<void*>(&throwCpp)},
       {const_cast<char*>("throwJavaFromNative"),
        const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
        reinterpret_cast<void*>(&throwJavaFromNative)},
       {const_cast<char*>("callThrowingJava"), const_cast<char*>("()V"),
        reinterpret_cast<void*>(&callThrowingJava)}});
}

// Atomic so that a deletion on a thread other than the test's is counted properly.
std::atomic<int> peersDeleted{0};

// The base destructor is virtual, so deleting through a base pointer still reaches this count.
struct CountingPeer : detail::BaseHybridClass {
  ~CountingPeer() override { ++peersDeleted; }
};

class ZxjniTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    JavaVM* vm = testsupport::Jvm::shared().vm();
    int registrations = 0;
    ASSERT_EQ(velkor::omnil::initialize(vm,
                                        [&] {
                                          ++registrations;
                                          registerBridge();
                                        }),
              JNI_VERSION_1_6);
    ASSERT_EQ(registrations, 1);
    // The version returned above does not prove success: initialize returns it even when
    // registration throws, leaving the failure as a pending Java exception. Hence this separate
    // check.
    ASSERT_EQ(testsupport::Jvm::takeException(testsupport::Jvm::shared().env()), "");
  }

  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    peersDeleted = 0;
  }
  // A test that expects a Java exception has to consume it itself, or it is reported here.
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  alias_ref<JClass> bridge() { return findClassStatic(kBridge); }

  // The arguments pass through C varargs, which convert nothing to JNI types. Callers must hand
  // over raw values that fit the descriptor, such as ref.get() or a jint, not the reference
  // wrappers.
  template <class... Args>
  local_ref<JObject> callStatic(const char* name, const char* descriptor, Args... args) {
    jmethodID method = bridge()->getStaticMethod(name, descriptor);
    auto result =
        adopt_local<JObject>(env_->CallStaticObjectMethod(bridge().get(), method, args...));
    // Checked before the result is used, since the result means nothing if the method threw.
    throwPendingJniExceptionAsCppException();
    return result;
  }
  template <class... Args>
  std::string callStaticString(const char* name, const char* descriptor, Args... args) {
    return static_ref_cast<JString>(callStatic(name, descriptor, args...))->toStdString();
  }

  // Stores a new counting peer in a HybridData$Destructor object.
  void storePeer(jobject destructor) {
    static const jfieldID pointer =
        findClassStatic("com/velkor/jni/HybridData$Destructor")->getField("mNativePointer", "J");
    // The integer keeps no type, so the pointer is first converted to the base class, the type
    // under which a peer is deleted. From here on the Java object owns the peer; a previous value
    // in the field is overwritten, not deleted.
    env_->SetLongField(destructor, pointer,
                       static_cast<jlong>(reinterpret_cast<intptr_t>(
                           static_cast<detail::BaseHybridClass*>(new CountingPeer))));
  }
  // Looks the field up in the object's own class, so it serves unrelated holder types and
  // inherited fields alike. The result is a raw local reference that the caller must adopt.
  jobject destructorOf(jobject holder) {
    auto type = adopt_local<JClass>(env_->GetObjectClass(holder));
    jfieldID field = type->getField("mDestructor", "Lcom/velkor/jni/HybridData$Destructor;");
    return env_->GetObjectField(holder, field);
  }
  void callVoid(jobject object, const char* name) {
    auto type = adopt_local<JClass>(env_->GetObjectClass(object));
    env_->CallVoidMethod(object, type->getMethod(name, "()V"));
    throwPendingJniExceptionAsCppException();
  }

  JNIEnv* env_ = nullptr;
};

TEST_F(ZxjniTest, ARegisteredNativeRoundTripsTextExactly) {
  // Nine bytes: four for the emoji, one blank, two for é, the NUL and x. The explicit lengths keep
  // the NUL from ending the text. JNI's modified UTF-8 would encode both the emoji and the NUL
  // differently, so this text shows whether real UTF-8 is produced.
  const std::string text = std::string("\xF0\x9F\x98\x80 \xC3\xA9", 7) + std::string(1, '\0') + "x";
  local_ref<JString> made = make_jstring(text);
  EXPECT_EQ(env_->GetStringLength(made.get()), 6);  // surrogate pair, blank, é, NUL, x
  // Each direction is checked alone before the round trip, in which two opposite conversion errors
  // could cancel out.
  jmethodID isEmoji = bridge()->getStaticMethod("isEmoji", "(Ljava/lang/String;)Z");
  EXPECT_TRUE(env_->CallStaticBooleanMethod(bridge().get(), isEmoji, made.get()));
  throwPendingJniExceptionAsCppException();
  EXPECT_EQ(callStaticString("emoji", "()Ljava/lang/String;"), text);
  EXPECT_EQ(callStaticString("roundTrip", "(Ljava/lang/String;)Ljava/lang/String;", made.get()),
            text);
}

TEST_F(ZxjniTest, BrokenTextBecomesReplacementCharacters) {
  // The byte FF never occurs in UTF-8 and becomes U+FFFD, written EF BF BD. The literal is split
  // so that b is not read as another hex digit.
  EXPECT_EQ(make_jstring("a\xFF"
                         "b")
                ->toStdString(),
            "a\xEF\xBF\xBD"
            "b");
  // These bytes would encode the surrogate D800, which UTF-8 forbids. Each of the three bytes is
  // replaced separately, giving three replacement characters.
  EXPECT_EQ(make_jstring("\xED\xA0\x80")->toStdString(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // A high surrogate with no low one after it: it alone is replaced, and the x that follows
  // survives.
  const jchar lone[] = {0xD800, u'x'};
  auto fromJava = adopt_local<JString>(env_->NewString(lone, 2));
  EXPECT_EQ(fromJava->toStdString(), "\xEF\xBF\xBDx");
  // A null C string yields an empty reference, while reading text through a null reference throws.
  EXPECT_FALSE(make_jstring(static_cast<const char*>(nullptr)));
  EXPECT_THROW(alias_ref<JString>(nullptr)->toStdString(), JniException);
}

TEST_F(ZxjniTest, ExceptionsCrossBothWaysWithTheirMessages) {
  auto failure = [&](int which) {
    return callStaticString("failureOf", "(I)Ljava/lang/String;", static_cast<jint>(which));
  };
  EXPECT_EQ(failure(0), "java.lang.RuntimeException:native failure \xC3\xA9");
  EXPECT_EQ(failure(1), "java.lang.IllegalArgumentException:bad argument");
  // A Java exception that passed through C++ arrives in Java as the very object thrown.
  EXPECT_EQ(failure(2), "java.lang.IllegalStateException:boom from Java:same");
}

TEST_F(ZxjniTest, APendingJavaExceptionBecomesAJniExceptionCarryingTheThrowable) {
  jmethodID boom = bridge()->getStaticMethod("boom", "()V");
  env_->CallStaticVoidMethod(bridge().get(), boom);
  try {
    throwPendingJniExceptionAsCppException();
    FAIL() << "no exception";
  } catch (const JniException& e) {
    // Converting must also clear the exception, because the field lookups below are not allowed
    // while one is pending.
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: boom from Java");
    jfieldID last = bridge()->getStaticField("lastThrown", "Ljava/lang/Throwable;");
    auto thrown = adopt_local<JObject>(env_->GetStaticObjectField(bridge().get(), last));
    // Compared through the VM, since two references to one object may have different raw values.
    EXPECT_TRUE(e.getThrowable()->isSameObject(thrown));

    // And back: translating it leaves that throwable pending.
    try {
      // The translation takes no argument and works on the exception being handled, so it has to
      // run inside a catch block.
      throw;
    } catch (...) {
      translatePendingCppExceptionToJavaException();
    }
    auto pending = adopt_local<JObject>(env_->ExceptionOccurred());
    // ExceptionOccurred leaves the exception pending; it must be cleared before further JNI calls.
    env_->ExceptionClear();
    EXPECT_TRUE(pending->isSameObject(thrown));
  }
  EXPECT_NO_THROW(throwPendingJniExceptionAsCppException());  // nothing pending: no-op
  EXPECT_NO_THROW(throwCppExceptionIf(false));
  EXPECT_THROW(throwCppExceptionIf(true), std::runtime_error);
}

TEST_F(ZxjniTest, FormattedJavaExceptionsAreCutAt511Bytes) {
  const std::string longText(600, 'a');
  try {
    // The formatted text has 601 bytes; the cut at 511 drops the last 89 letters and the
    // exclamation mark.
    throwNewJavaException("java/lang/IllegalStateException", "%s!", longText.c_str());
  } catch (const JniException& e) {
    EXPECT_EQ(std::string(e.what()), "java.lang.IllegalStateException: " + std::string(511, 'a'));
  }
  try {
    throwNewJavaException("java/lang/NullPointerException", "Must pass non-null %s to %s",
                          "FerlanHolder", "newGraphQLService");
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(),
                 "java.lang.NullPointerException: Must pass non-null FerlanHolder to "
                 "newGraphQLService");
  }
  try {
    // No arguments follow, so the text must not be formatted: "% li" would be read as a conversion
    // for a long that was never passed.
    throwNewJavaException("java/lang/RuntimeException", "100% literal");
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(), "java.lang.RuntimeException: 100% literal");
  }
}

TEST_F(ZxjniTest, MissingClassesMethodsAndNativesBecomeJniExceptions) {
  struct Case {
    std::function<void()> call;
    const char* error;
  };
  const Case cases[] = {
      {[] { findClassLocal("com/velkor/jni/Missing"); }, "java.lang.NoClassDefFoundError"},
      {[] { findClassStatic("com/velkor/jni/Missing"); }, "java.lang.NoClassDefFoundError"},
      {[this] { bridge()->getMethod("absent", "()V"); }, "java.lang.NoSuchMethodError"},
      {[this] { bridge()->getStaticField("absent", "I"); }, "java.lang.NoSuchFieldError"},
      {[] {
         // The class declares no such method, so registration fails and the pointer is never
         // called; its signature does not matter.
         registerNatives(kBridge, {{const_cast<char*>("absent"), const_cast<char*>("()V"),
                                    reinterpret_cast<void*>(&registerBridge)}});
       },
       "java.lang.NoSuchMethodError"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.error;
    } catch (const JniException& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The rest of the message is left to the VM.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    // A leftover Java exception would spoil the JNI calls of the next case.
    EXPECT_FALSE(env_->ExceptionCheck());
  }
}

TEST_F(ZxjniTest, InitializeLeavesARegistrationFailurePending) {
  EXPECT_EQ(velkor::omnil::initialize(testsupport::Jvm::shared().vm(),
                                      [] { throw std::runtime_error("registration failed"); }),
            JNI_VERSION_1_6);
  try {
    // Takes the pending failure, which would otherwise be reported at teardown.
    throwPendingJniExceptionAsCppException();
    ADD_FAILURE() << "nothing pending";
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(), "java.lang.RuntimeException: registration failed");
  }
}

TEST_F(ZxjniTest, AHybridHolderDeletesItsPeerOnce) {
  local_ref<detail::HybridData> holder = detail::HybridData::create();
  auto destructor = adopt_local<JObject>(destructorOf(holder.get()));
  storePeer(destructor.get());
  callVoid(holder.get(), "resetNative");
  // The second reset must find nothing left to delete; a count of 2 would mean a double deletion.
  callVoid(holder.get(), "resetNative");
  EXPECT_EQ(peersDeleted.load(), 1);
}

TEST_F(ZxjniTest, AHybridClassBaseObjectHoldsItsOwnDestructor) {
  local_ref<JObject> object = callStatic("newHolderSubclass", "()Ljava/lang/Object;");
  EXPECT_TRUE(
      findClassLocal("com/velkor/jni/HybridClassBase")->isAssignableFrom(object->getClass()));
  // The object is not a HybridData, yet it has its own mDestructor field, which destructorOf finds
  // through the object's class.
  EXPECT_FALSE(findClassLocal("com/velkor/jni/HybridData")->isAssignableFrom(object->getClass()));
  auto destructor = adopt_local<JObject>(destructorOf(object.get()));
  storePeer(destructor.get());
  callVoid(object.get(), "reset");
  callVoid(object.get(), "reset");
  EXPECT_EQ(peersDeleted.load(), 1);
}

TEST_F(ZxjniTest, ACollectedHolderDeletesItsPeer) {
  {
    // Both local references keep their objects alive, so they must go out of scope before a
    // collection can reclaim the holder.
    local_ref<detail::HybridData> holder = detail::HybridData::create();
    auto destructor = adopt_local<JObject>(destructorOf(holder.get()));
    storePeer(destructor.get());
  }
  jmethodID gc = bridge()->getStaticMethod("collectGarbage", "()V");
  // One request need not collect the holder or delete its peer at once, so the collection is
  // requested again until the count reaches 1.
  EXPECT_TRUE(velkor::mobile::omnil::executor::eventually([&] {
    env_->CallStaticVoidMethod(bridge().get(), gc);
    throwPendingJniExceptionAsCppException();
    return peersDeleted.load() == 1;
  }));
  EXPECT_EQ(peersDeleted.load(), 1);
}

TEST_F(ZxjniTest, ThreadScopeAttachesANativeThreadForItsScope) {
  // A local reference is valid only on the thread that made it, so the string is shared through a
  // global one.
  global_ref<JString> shared = make_global(make_jstring("shared"));
  std::string seen;
  bool refusedBefore = false;
  bool refusedAfter = false;
  // The thread records what it sees in plain variables; join orders those writes before the checks
  // below.
  std::thread([&] {
    try {
      Environment::current();
    } catch (const std::runtime_error&) {
      refusedBefore = true;
    }
    {
      ThreadScope scope;
      seen = shared->toStdString() + "/" + make_jstring("local")->toStdString();
      // Declared after the scope and so destroyed before it, while the thread is still attached
      // and can delete the global reference.
      global_ref<JString> moved = std::move(shared);  // deleted on this thread
    }
    try {
      Environment::current();
    } catch (const std::runtime_error&) {
      refusedAfter = true;
    }
  }).join();
  EXPECT_TRUE(refusedBefore);
  EXPECT_TRUE(refusedAfter);
  EXPECT_EQ(seen, "shared/local");
  EXPECT_FALSE(shared);
}

TEST_F(ZxjniTest, IteratorHelpersWalkIterablesAndMaps) {
  auto list = adopt_local<JObject>(env_->CallStaticObjectMethod(
      findClassLocal("java/util/List").get(),
      findClassLocal("java/util/List")
          ->getStaticMethod("of", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/util/List;"),
      make_jstring("a").get(), make_jstring("b").get()));
  throwPendingJniExceptionAsCppException();
  local_ref<JClass> iteratorType = findClassLocal("com/velkor/jni/IteratorHelper");
  auto iterator = adopt_local<JObject>(
      env_->NewObject(iteratorType.get(),
                      iteratorType->getMethod("<init>", "(Ljava/lang/Iterable;)V"), list.get()));
  throwPendingJniExceptionAsCppException();
  jmethodID hasNext = iteratorType->getMethod("hasNext", "()Z");
  jfieldID element = iteratorType->getField("mElement", "Ljava/lang/Object;");
  // The helper's hasNext also advances: it stores the current element in fields of the helper,
  // which are read after it returns true.
  auto next = [&](jobject helper, jmethodID method) {
    bool more = env_->CallBooleanMethod(helper, method);
    throwPendingJniExceptionAsCppException();
    return more;
  };
  std::string walked;
  while (next(iterator.get(), hasNext)) {
    // Adopting the element drops its local reference in each round instead of piling them up.
    walked +=
        adopt_local<JString>(static_cast<jstring>(env_->GetObjectField(iterator.get(), element)))
            ->toStdString();
  }
  EXPECT_EQ(walked, "ab");

  local_ref<JClass> mapType = findClassLocal("java/util/Map");
  auto map = adopt_local<JObject>(env_->CallStaticObjectMethod(
      mapType.get(),
      mapType->getStaticMethod("of", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/util/Map;"),
      make_jstring("key").get(), make_jstring("value").get()));
  throwPendingJniExceptionAsCppException();
  local_ref<JClass> mapIteratorType = findClassLocal("com/velkor/jni/MapIteratorHelper");
  auto mapIterator = adopt_local<JObject>(
      env_->NewObject(mapIteratorType.get(),
                      mapIteratorType->getMethod("<init>", "(Ljava/util/Map;)V"), map.get()));
  throwPendingJniExceptionAsCppException();
  jmethodID mapHasNext = mapIteratorType->getMethod("hasNext", "()Z");
  // Asserted, because the key and value fields hold no entry to compare unless this step
  // succeeded.
  ASSERT_TRUE(next(mapIterator.get(), mapHasNext));
  auto key = adopt_local<JObject>(env_->GetObjectField(
      mapIterator.get(), mapIteratorType->getField("mKey", "Ljava/lang/Object;")));
  auto value = adopt_local<JObject>(env_->GetObjectField(
      mapIterator.get(), mapIteratorType->getField("mValue", "Ljava/lang/Object;")));
  EXPECT_EQ(key->toString() + "=" + value->toString(), "key=value");
  // The map has a single entry, so the second step must report the end.
  EXPECT_FALSE(next(mapIterator.get(), mapHasNext));
}

}  // namespace
}  // namespace velkor::jni
