/*
 * Orders names naturally, with runs of digits compared by value, so that "SortFile9" comes before
 * "SortFile10". The first NaturalCompare selects one comparator for the whole process: ICU loaded
 * at run time, else a collator object installed from Java, else the C++ locale's collation. ICU
 * and Java are taken only if they sort a list of test names correctly, while the locale's
 * collation is the last resort. The ICU state is filled during the selection and read without a
 * lock afterwards; the Java collator can be replaced at any time and is guarded by a mutex.
 */
#include "client/android/natural_collator/natural_collator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <locale>
#include <mutex>
#include <random>
#include <vector>

#include <android/log.h>
#include <jni.h>

#include "client/android/jni_support.h"

namespace brannic {
namespace {

constexpr char kCollatorTag[] = "brannic.collator";
constexpr char kAndroidTag[] = "brannic.android";
constexpr char kCompareTag[] = "brannic";
constexpr char kSortResTag[] = "SortRes";

#define COLLATOR_LOG(priority, tag, ...) __android_log_print(priority, tag, __VA_ARGS__)

using Comparator = int (*)(const char* a, int a_length, const char* b, int b_length);

// The self-test names in their natural order.
const char* const kSelfTestNames[] = {
    "9 SortFile",
    "10 SortFile",
    "begin \xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9.11",
    "SortFile9",
    "S\xc3\xb8rtFile9",
    "SortFile9.2",
    "SortFile9.11",
    "SortFile9.20",
    "SortFile10",
    "SortFile10 (2)",
    "SortFile10x9",
    "SortFile10x10",
    "SortFile10x11",
    "SortFile10x101",
    "SortFile11",
    "SortFile101",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9.2",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9.11",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9.11 end",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 9.20",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 10",
    "\xd7\xa9\xd7\x9d \xd7\x94\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 11.",
};
constexpr int kSelfTestCount = sizeof(kSelfTestNames) / sizeof(kSelfTestNames[0]);
static_assert(kSelfTestCount == 23, "23 self-test names");

// Where ICU is looked for; build settings, pointed elsewhere by tests before the first use.
struct IcuSettings {
  std::string uc_path = BRANNIC_ICU_UC_PATH;
  std::string i18n_path = BRANNIC_ICU_I18N_PATH;
  // Both ends belong to the range that LoadIcu tries, from the newest down.
  int newest_version = BRANNIC_ICU_NEWEST_VERSION;
  int oldest_version = BRANNIC_ICU_OLDEST_VERSION;
};
// Allocated once and not freed, so a comparison made while static objects are being destroyed
// still finds it. The other accessors here work the same way.
IcuSettings& Settings() {
  static IcuSettings* settings = new IcuSettings();
  return *settings;
}

// ICU's C interface, looked up by name.
using UErrorCode = int;
using UInitFn = void (*)(UErrorCode*);
using LocaleFn = const char* (*)();
using OpenFn = void* (*)(const char*, UErrorCode*);
using SetAttributeFn = void (*)(void*, int, int, UErrorCode*);
using StrcollUtf8Fn = int (*)(void*, const char*, int32_t, const char*, int32_t, UErrorCode*);
// UCharIterator is a struct of ICU's; 256 bytes hold it on every ICU this runs with.
struct CharIterator {
  alignas(8) unsigned char storage[256];
};
using StrcollIterFn = int (*)(void*, CharIterator*, CharIterator*, UErrorCode*);
using SetUtf8Fn = void (*)(CharIterator*, const char*, int32_t);

// IcuCompare needs the collator and either strcoll_utf8 or the pair strcoll_iter and set_utf8. The
// libraries stay open because the function pointers lead into them.
struct IcuState {
  void* uc = nullptr;
  void* i18n = nullptr;
  void* collator = nullptr;
  StrcollUtf8Fn strcoll_utf8 = nullptr;
  StrcollIterFn strcoll_iter = nullptr;
  SetUtf8Fn set_utf8 = nullptr;
};
IcuState& Icu() {
  static IcuState* state = new IcuState();
  return *state;
}

// Once installed, compare is non-null, while collation_key is null for a class without
// getCollationKey(). The collator is a global reference owned by this struct.
struct JavaCollator {
  JavaVM* vm = nullptr;
  jobject collator = nullptr;
  jmethodID compare = nullptr;
  jmethodID collation_key = nullptr;
};
std::mutex& JavaMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
// Null until the first install; later installs change the fields of the same object, under
// JavaMutex.
JavaCollator* java_collator = nullptr;

// Written by Select inside call_once, which makes the value visible to every thread that passes
// the same call_once, so reading it needs no lock.
Comparator selected = nullptr;

// Zero and the warnings from -128 to -119 count as success: -127 passes, while 1 and -1 are logged
// and fail.
bool StatusOk(const char* tag, const char* name, UErrorCode status) {
  if (status == 0 || (status >= -128 && status <= -119)) return true;
  COLLATOR_LOG(ANDROID_LOG_ERROR, tag, "%s -> %d", name, status);
  return false;
}

}  // namespace

// Plain byte order, used when a collator cannot answer. Digits get no special treatment: "File 11"
// against "File 2" gives -1, because '1' is below '2'.
int NaturalByteCompare(const char* a, int a_length, const char* b, int b_length) {
  for (int i = 0; i < a_length; ++i) {
    // Unsigned, so that UTF-8 bytes such as 0xC3 rank above ASCII even where char is signed.
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = i < b_length ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

namespace {

// A failed status is logged and only that pair falls back to byte order; the next call tries ICU
// again. Without a collator every pair is compared by bytes.
int IcuCompare(const char* a, int a_length, const char* b, int b_length) {
  IcuState& icu = Icu();
  if (icu.collator && icu.strcoll_utf8) {
    UErrorCode status = 0;
    int result = icu.strcoll_utf8(icu.collator, a, a_length, b, b_length, &status);
    if (StatusOk(kCompareTag, "ucol_strcollUTF8", status)) return result;
  } else if (icu.collator && icu.strcoll_iter && icu.set_utf8) {
    // The iterators read the caller's bytes in place, so the text is not converted or copied
    // first.
    CharIterator ia, ib;
    icu.set_utf8(&ia, a, a_length);
    icu.set_utf8(&ib, b, b_length);
    UErrorCode status = 0;
    int result = icu.strcoll_iter(icu.collator, &ia, &ib, &status);
    if (StatusOk(kCompareTag, "ucol_strcollIter", status)) return result;
  }
  return NaturalByteCompare(a, a_length, b, b_length);
}

// Java strings from byte lengths (invalid sequences as U+FFFD), since NewStringUTF wants
// modified UTF-8 ending in a zero byte.
std::vector<jchar> Utf16(const char* text, int length) {
  // A negative length reads as empty text instead of turning into a huge size_t.
  return jni::Utf16Of(std::string_view(text, static_cast<size_t>(std::max(length, 0))));
}

// Callable from any thread, attached to the VM or not. java_collator must already be set, which
// Select checks before it tries this comparator.
int JavaCompare(const char* a, int a_length, const char* b, int b_length) {
  JavaVM* vm;
  {
    // The VM is needed before a local reference can be made, so the lock is taken twice, and
    // attaching the thread happens outside it.
    std::lock_guard<std::mutex> lock(JavaMutex());
    vm = java_collator->vm;
  }
  JNIEnv* env = nullptr;
  // A thread this call attaches detaches as the call ends: left attached, it would hold the
  // VM's thread for good, and the VM's JNI checks would judge its last call never.
  struct DetachIfAttached {
    JavaVM* vm = nullptr;
    ~DetachIfAttached() {
      if (vm != nullptr) vm->DetachCurrentThread();
    }
  } detach;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
    JavaVMAttachArgs args{JNI_VERSION_1_6, nullptr, nullptr};
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      return NaturalByteCompare(a, a_length, b, b_length);
    }
    // Set only after this call's own attach: a thread that was attached before, such as a Java
    // thread, must stay attached.
    detach.vm = vm;
  }
  // A reference of this call's own, taken under the lock, keeps the collator alive while a
  // reinstall on another thread lets the previous global reference go.
  jobject collator;
  jmethodID compare;
  {
    // Object and method id are read in one locked section so that both come from the same install;
    // an id of one class must not be used on an object of another.
    std::lock_guard<std::mutex> lock(JavaMutex());
    collator = env->NewLocalRef(java_collator->collator);
    compare = java_collator->compare;
  }
  if (collator == nullptr || compare == nullptr) {
    if (collator != nullptr) env->DeleteLocalRef(collator);
    return NaturalByteCompare(a, a_length, b, b_length);
  }
  std::vector<jchar> wa = Utf16(a, a_length), wb = Utf16(b, b_length);
  jstring ja = env->NewString(wa.data(), static_cast<jsize>(wa.size()));
  jstring jb = env->NewString(wb.data(), static_cast<jsize>(wb.size()));
  jint result = env->CallIntMethod(collator, compare, ja, jb);
  // A pending exception would break later JNI calls on this thread, or surface in the Java code
  // that called in.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // On a thread that was already attached, local references last until its native method returns,
  // so a long sort would pile them up.
  env->DeleteLocalRef(jb);
  env->DeleteLocalRef(ja);
  env->DeleteLocalRef(collator);
  return result;
}

// The constructor throws when the system lacks the named locale, and the classic locale takes its
// place.
std::locale& DefaultLocale() {
  static std::locale* locale = [] {
    try {
      return new std::locale("en_US.UTF-8");
    } catch (const std::exception&) {
      return new std::locale(std::locale::classic());
    }
  }();
  return *locale;
}

// Without "en_US.UTF-8" the classic locale's collation is the byte order.
int DefaultCompare(const char* a, int a_length, const char* b, int b_length) {
  const auto& collate = std::use_facet<std::collate<char>>(DefaultLocale());
  return collate.compare(a, a + std::max(a_length, 0), b, b + std::max(b_length, 0));
}

std::mutex& ShuffleMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Passes a comparator only if it sorts the shuffled names into exactly the listed order. Byte
// order fails at the first position, where it puts "10 SortFile" ahead of "9 SortFile".
bool SelfTest(Comparator comparator) {
  std::vector<const char*> names(kSelfTestNames, kSelfTestNames + kSelfTestCount);
  {
    // The generator is shared by all runs and moves on with each shuffle, so its use is locked.
    std::lock_guard<std::mutex> lock(ShuffleMutex());
    static std::mt19937 generator(5489u);
    // Without the shuffle, a comparator that calls everything equal could pass, since the sort
    // might leave the listed order untouched.
    std::shuffle(names.begin(), names.end(), generator);
  }
  std::sort(names.begin(), names.end(), [comparator](const char* x, const char* y) {
    return comparator(x, static_cast<int>(strlen(x)), y, static_cast<int>(strlen(y))) < 0;
  });
  for (int i = 0; i < kSelfTestCount; ++i) {
    if (strcmp(names[i], kSelfTestNames[i]) == 0) continue;
    for (const char* name : names) COLLATOR_LOG(ANDROID_LOG_INFO, kSortResTag, "%s", name);
    return false;
  }
  return true;
}

// ICU's exported names end in the version, so "u_init" with version 50 becomes "u_init_50". The
// longest name passed in has 17 characters, so it fits the buffer with any int after it.
void* Lookup(const char* name, int version) {
  char symbol[40];
  snprintf(symbol, sizeof(symbol), "%s_%d", name, version);
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Lookup: %s", symbol);
  void* found = dlsym(Icu().uc, symbol);
  if (!found) found = dlsym(Icu().i18n, symbol);
  return found;
}

// Opens both libraries, finds their version, resolves the functions, then opens a collator and
// tries it. The collator is stored only near the end, so an earlier failure leaves IcuCompare on
// byte order.
bool LoadIcu() {
  IcuState& icu = Icu();
  const IcuSettings& settings = Settings();
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "dlopen(%s)", settings.uc_path.c_str());
  // Flags 0 is no valid mode for glibc's dlopen.
  icu.uc = dlopen(settings.uc_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!icu.uc) {
    COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "No ICU UC library. %s", dlerror());
    return false;
  }
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "dlopen(%s)", settings.i18n_path.c_str());
  icu.i18n = dlopen(settings.i18n_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!icu.i18n) {
    COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "No ICU I18N library. %s", dlerror());
    return false;
  }
  int version = -1;
  void* u_init = nullptr;
  // The first version that has u_init is used for every later lookup, so that functions of
  // different ICU versions are not mixed.
  for (int v = settings.newest_version; v >= settings.oldest_version; --v) {
    u_init = Lookup("u_init", v);
    if (u_init) {
      version = v;
      break;
    }
  }
  if (!u_init) {
    COLLATOR_LOG(ANDROID_LOG_ERROR, kAndroidTag, "No method: %s for versions %d-%d", "u_init",
                 settings.oldest_version, settings.newest_version);
    return false;
  }
  auto get_default = reinterpret_cast<LocaleFn>(Lookup("uloc_getDefault", version));
  auto open = reinterpret_cast<OpenFn>(Lookup("ucol_open", version));
  auto set_attribute = reinterpret_cast<SetAttributeFn>(Lookup("ucol_setAttribute", version));
  if (!get_default || !open || !set_attribute) return false;
  // The iterator functions are looked up only when the direct UTF-8 comparison is absent; without
  // either route ICU is given up.
  icu.strcoll_utf8 = reinterpret_cast<StrcollUtf8Fn>(Lookup("ucol_strcollUTF8", version));
  if (!icu.strcoll_utf8) {
    icu.strcoll_iter = reinterpret_cast<StrcollIterFn>(Lookup("ucol_strcollIter", version));
    icu.set_utf8 = reinterpret_cast<SetUtf8Fn>(Lookup("uiter_setUTF8", version));
    if (!icu.strcoll_iter || !icu.set_utf8) return false;
  }
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Call %s()", "u_init");
  UErrorCode status = 0;
  reinterpret_cast<UInitFn>(u_init)(&status);
  if (status > 0) {
    COLLATOR_LOG(ANDROID_LOG_ERROR, kAndroidTag, "FAIL on %s() => %d", "u_init", status);
    return false;
  }
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Call %s()", "uloc_getDefault");
  const char* locale = get_default();
  if (!locale) {
    COLLATOR_LOG(ANDROID_LOG_ERROR, kAndroidTag, "FAIL on %s() => %d", "uloc_getDefault", -1);
    return false;
  }
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Locale: %s", locale);
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Call %s()", "ucol_open");
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "ucol_open(%s)", locale);
  // Reset before each call, because ICU functions do nothing when the status passed in already
  // holds a failure.
  status = 0;
  void* collator = open(locale, &status);
  if (!StatusOk(kAndroidTag, "ucol_open", status) || !collator) return false;
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "Call %s()", "ucol_setAttribute");
  status = 0;
  set_attribute(collator, 7, 17, &status);  // numeric collation on
  if (!StatusOk(kAndroidTag, "ucol_setAttribute:NUMERIC_COLLATION,", status)) return false;
  // Stored before the trial because IcuCompare reads it from the shared state, and taken back if
  // the trial fails.
  icu.collator = collator;
  // By value 11 is above 2 and below 20, hence 1 and -1. Byte order gives -1 for the first pair,
  // so an ICU call that fails and falls back is caught here too.
  if (IcuCompare("File 11", 7, "File 2", 6) != 1 || IcuCompare("File 11", 7, "File 20", 7) != -1) {
    icu.collator = nullptr;
    return false;
  }
  return true;
}

// Runs once, inside call_once. The default is set first so that every way out leaves a usable
// comparator. A Java collator installed after this has run is not considered if another comparator
// was chosen.
void Select() {
  selected = DefaultCompare;
  if (LoadIcu()) {
    COLLATOR_LOG(ANDROID_LOG_INFO, kCollatorTag, "Checking system icu");
    if (SelfTest(IcuCompare)) {
      COLLATOR_LOG(ANDROID_LOG_INFO, kCollatorTag, "Using ICU collator");
      selected = IcuCompare;
      return;
    }
  }
  COLLATOR_LOG(ANDROID_LOG_INFO, kAndroidTag, "GetJNIUpcallCollator");
  bool java_ready;
  {
    // Held for the check only: JavaCompare locks the same mutex, so running the self-test under it
    // would deadlock.
    std::lock_guard<std::mutex> lock(JavaMutex());
    java_ready = java_collator && java_collator->compare;
  }
  if (!java_ready) {
    COLLATOR_LOG(ANDROID_LOG_ERROR, kAndroidTag, "NaturalCollator JNI not set up");
  } else if (SelfTest(JavaCompare)) {
    COLLATOR_LOG(ANDROID_LOG_INFO, kCollatorTag, "Using JavaUpcall collator");
    selected = JavaCompare;
    return;
  }
  // The outcome only decides whether a line is logged; DefaultCompare stays selected either way.
  if (!SelfTest(DefaultCompare)) {
    COLLATOR_LOG(ANDROID_LOG_INFO, kCollatorTag, "Comparator does not implement natural ordering.");
  }
}

std::once_flag& SelectionOnce() {
  static std::once_flag* once = new std::once_flag();
  return *once;
}

}  // namespace

// Threads that arrive during the selection wait for it to finish. Select and the self-test call
// the comparators directly, since coming back through here would enter the same call_once again
// and hang.
int NaturalCompare(const char* a, int a_length, const char* b, int b_length) {
  std::call_once(SelectionOnce(), Select);
  return selected(a, a_length, b, b_length);
}

// True when the names differ at most by something the collation weighs last, such as case. If "a"
// and "A" are such a pair, "a1" sorts before "A2" but "a2" after "A1", so the order flips. "a" and
// "b" do not flip: "a" comes first both times.
bool NaturalCollationEquivalent(const std::string& a, const std::string& b) {
  if (NaturalCompare(a, b) == 0) return true;
  // Unless they compare as 0, names of different byte lengths are never equivalent.
  if (a.size() != b.size()) return false;
  // Equal but for a tie-break: the order then flips with what follows.
  return (NaturalCompare(a + "1", b + "2") < 0) != (NaturalCompare(a + "2", b + "1") < 0);
}

void SetIcuLibrariesForTesting(const std::string& uc_path, const std::string& i18n_path,
                               int version) {
  IcuSettings& settings = Settings();
  settings.uc_path = uc_path;
  settings.i18n_path = i18n_path;
  // Both ends are the same, so LoadIcu tries just this version.
  settings.newest_version = settings.oldest_version = version;
}

}  // namespace brannic

// Installs the calling object as the Java collator. If JavaCompare is the selected comparator, the
// next comparison already uses the new object; if ICU or the default was selected, the order does
// not change.
extern "C" FILESYNC_EXPORT JNIEXPORT void JNICALL
Java_com_morrin_apps_fenwel_brannic_android_NaturalCollator_useAsBrannicCollator(JNIEnv* env,
                                                                                 jobject self) {
  using brannic::java_collator;
  // The new collator is looked at whole before it replaces the previous one: a class without
  // compare() leaves the comparator in use as it was.
  jclass type = env->GetObjectClass(self);
  jmethodID compare = env->GetMethodID(type, "compare", "(Ljava/lang/String;Ljava/lang/String;)I");
  // A missing method leaves an exception pending, which has to be cleared before the next
  // GetMethodID.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    compare = nullptr;
  }
  // Optional: a class without this method is still installed.
  jmethodID collation_key = env->GetMethodID(type, "getCollationKey", "([BI)[B");
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    collation_key = nullptr;
    COLLATOR_LOG(ANDROID_LOG_INFO, brannic::kAndroidTag, "Could not get getCollationKey()");
  }
  env->DeleteLocalRef(type);
  if (compare == nullptr) {
    COLLATOR_LOG(ANDROID_LOG_INFO, brannic::kAndroidTag, "Could not get compare()");
    return;
  }
  // The reference passed in ends with this native call, while comparisons come later and from
  // other threads.
  jobject collator = env->NewGlobalRef(self);
  jobject previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(brannic::JavaMutex());
    // Created at the first install only. The VM is stored then and stays the same, so later
    // installs do not fetch it again.
    if (!java_collator) {
      java_collator = new brannic::JavaCollator();
      env->GetJavaVM(&java_collator->vm);
    }
    previous = java_collator->collator;
    java_collator->collator = collator;
    java_collator->compare = compare;
    java_collator->collation_key = collation_key;
  }
  // Calls in flight hold local references of their own.
  if (previous != nullptr) env->DeleteGlobalRef(previous);
}
