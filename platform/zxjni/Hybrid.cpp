/*
 * Links Java objects to native peers and decides when a peer is deleted. A lookup goes from the
 * object to its destructor object, then to the address in a long field, where 0 means no peer and
 * throws NullPointerException. Storing a peer hands its ownership to that field. Keeps and Java's
 * release meet in one atomic word inside the peer, and a process-wide mutex covers the gap between
 * reading an address and counting the keep.
 */
#include "zxjni/Hybrid.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace velkor::jni {
namespace {

constexpr const char* kBindingHeader = "zxjni/Hybrid";
constexpr int kIncorrectTypeLine = 279;
constexpr int kSetTwiceLine = 54;

alias_ref<JClass> destructorClass() { return cachedJavaClass<detail::HybridDestructor>(); }

jfieldID nativePointerField() {
  // A lookup that throws leaves the static uninitialized, so the next call tries again.
  static const jfieldID field = getLongField(destructorClass(), "mNativePointer");
  return field;
}

[[noreturn]] void throwNullPeer() {
  throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
}

// Held while a keep reads a peer's address from Java and counts itself in, and while a release
// decides whether the peer goes now: a pointer read under it is never one already freed. Held
// for no Java call and no peer's deletion.
std::mutex& peerReadMutex() {
  // Never destroyed, so a release that runs during process exit still finds a live mutex.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

std::atomic<detail::CallObserver> callObserverSlot{nullptr};

}  // namespace

std::string methodDescriptor(std::initializer_list<const char*> arguments, const char* result) {
  std::string text = "(";
  for (const char* argument : arguments) text += argument;
  return text + ")" + result;
}

local_ref<JClass> getObjectClass(alias_ref<JObject> object) noexcept {
  return adopt_local<JClass>(Environment::current()->GetObjectClass(object.get()));
}

bool isHybridClassBase(alias_ref<JClass> type) {
  return cachedJavaClass<JHybridClassBase>()->isAssignableFrom(type);
}

jmethodID getVoidMethod(alias_ref<JClass> type, const char* name) {
  return type->getMethod(name, "()V");
}

jfieldID getHybridDataField(alias_ref<JClass> type, const char* name) {
  return type->getField(name, detail::HybridData::kJavaDescriptor);
}

jfieldID getDestructorField(alias_ref<JClass> type, const char* name) {
  return type->getField(name, detail::HybridDestructor::kJavaDescriptor);
}

jfieldID getLongField(alias_ref<JClass> type, const char* name) {
  return type->getField(name, "J");
}

HybridPeer* getNativePointer(alias_ref<detail::HybridDestructor> destructor) {
  if (!destructor) throwNullPeer();
  jlong stored = Environment::current()->GetLongField(destructor.get(), nativePointerField());
  if (stored == 0) throwNullPeer();
  return reinterpret_cast<HybridPeer*>(static_cast<intptr_t>(stored));
}

HybridPeer* getHybridData(alias_ref<detail::HybridData> hybrid) {
  static std::atomic<jfieldID> field{nullptr};
  return getNativePointer(detail::readDestructor(hybrid, field));
}

HybridPeer* findNativePointer(alias_ref<JObject> object) {
  if (!object) throwNullPeer();
  local_ref<JClass> type = getObjectClass(object);
  if (isHybridClassBase(type)) {
    // Not static, unlike the id in getHybridData: each call may bring an object of another class,
    // and a field id belongs to the class it was looked up in.
    std::atomic<jfieldID> field{nullptr};
    return getNativePointer(detail::readDestructor(object, field));
  }
  jfieldID hybridField = getHybridDataField(type, "mHybridData");
  auto hybrid = adopt_local<detail::HybridData>(
      Environment::current()->GetObjectField(object.get(), hybridField));
  if (!hybrid) throwNullPeer();
  return getHybridData(hybrid);
}

void setNativePointer(alias_ref<detail::HybridDestructor> destructor,
                      std::unique_ptr<HybridPeer> peer) {
  JNIEnv* env = Environment::current();
  if (peer == nullptr) {
    // Let go of the way Java lets go, under the destructor's monitor: a store of null racing
    // Java's reset or the cleaner takes the address from the field once, and releases it once.
    static const jmethodID destruct = getVoidMethod(destructorClass(), "destruct");
    env->CallVoidMethod(destructor.get(), destruct);
    throwPendingJniExceptionAsCppException();
    return;
  }
  std::lock_guard<std::mutex> lock(peerReadMutex());
  // The check and the store share one lock, so two threads storing into the same destructor cannot
  // both see 0 and lose a peer.
  if (env->GetLongField(destructor.get(), nativePointerField()) != 0) {
    assertInternal("Fatal error (%s:%d): Attempt to set C++ native pointer twice", kBindingHeader,
                   kSetTwiceLine);
  }
  env->SetLongField(destructor.get(), nativePointerField(),
                    static_cast<jlong>(reinterpret_cast<intptr_t>(peer.release())));
}

void makeHybridData(alias_ref<detail::HybridData> hybrid, std::unique_ptr<HybridPeer> peer) {
  static std::atomic<jfieldID> field{nullptr};
  // If this lookup throws, `peer` still owns the object and deletes it on the way out.
  local_ref<detail::HybridDestructor> destructor = detail::readDestructor(hybrid, field);
  setNativePointer(destructor, std::move(peer));
}

local_ref<detail::HybridData> makeHybridData(std::unique_ptr<HybridPeer> peer) {
  local_ref<detail::HybridData> hybrid = detail::HybridData::create();
  makeHybridData(hybrid, std::move(peer));
  return hybrid;
}

local_ref<JObject> checkedCastTo(alias_ref<JObject> object, alias_ref<JClass> target,
                                 const char* targetName) {
  if (!object) return nullptr;
  local_ref<JClass> type = getObjectClass(object);
  // The target is the receiver: an object of a subclass passes, one of a superclass does not.
  if (!target->isAssignableFrom(type)) {
    throwNewJavaException("java/lang/ClassCastException", "Tried to cast from %s to %s.",
                          type->toString().c_str(), targetName);
  }
  return make_local(object);
}

namespace detail {

bool PeerKeeping::tryKeep(BaseHybridClass& peer) noexcept {
  // The top bit of the word says released and the lower 31 bits count keeps. A failed exchange
  // reloads `state`, so the released bit is tested again before each attempt and a released peer
  // never gains a keep.
  uint32_t state = peer.keeps_.load(std::memory_order_relaxed);
  do {
    if ((state & kReleasedBit) != 0) return false;
  } while (!peer.keeps_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed));
  return true;
}

void PeerKeeping::drop(BaseHybridClass* peer) noexcept {
  // fetch_sub returns the value before the subtraction, so 0x80000001 means released with this as
  // the last keep. A plain 1 means Java still owns the peer, and it stays.
  if (peer->keeps_.fetch_sub(1, std::memory_order_acq_rel) == (kReleasedBit | 1)) delete peer;
}

void PeerKeeping::release(BaseHybridClass* peer) noexcept {
  uint32_t before;
  {
    std::lock_guard<std::mutex> lock(peerReadMutex());
    // With two keeps the word goes from 2 to 0x80000002 and nothing is deleted here; the first
    // drop leaves 0x80000001 and the second deletes. With no keeps `before` is 0 and the peer goes
    // at once.
    before = peer->keeps_.fetch_or(kReleasedBit, std::memory_order_acq_rel);
  }
  // Every release comes through the destructor's monitor, which hands each address out once.
  if ((before & kReleasedBit) != 0) return;
  // Deleted after the lock is gone, so a peer's destructor may itself keep or release other peers
  // without deadlock.
  if (before == 0) delete peer;
}

bool PeerKeeping::released(const BaseHybridClass& peer) noexcept {
  return (peer.keeps_.load(std::memory_order_acquire) & kReleasedBit) != 0;
}

HybridPeer* keepNativePointer(alias_ref<HybridDestructor> destructor) {
  if (!destructor) throwNullPeer();
  JNIEnv* env = Environment::current();
  HybridPeer* peer = nullptr;
  {
    std::lock_guard<std::mutex> lock(peerReadMutex());
    // Java zeroes the field before it calls release, and release needs this lock. An address that
    // is not 0 here therefore belongs to a peer whose release has not passed the lock yet, so its
    // memory stays live through tryKeep.
    jlong stored = env->GetLongField(destructor.get(), nativePointerField());
    peer = reinterpret_cast<HybridPeer*>(static_cast<intptr_t>(stored));
    if (peer != nullptr && !PeerKeeping::tryKeep(*peer)) peer = nullptr;
  }
  // Thrown outside the lock, since building the exception calls into Java.
  if (peer == nullptr) throwNullPeer();
  return peer;
}

void releaseNativePointer(HybridPeer* peer) noexcept { PeerKeeping::release(peer); }

void setCallObserverForTesting(CallObserver observer) noexcept {
  callObserverSlot.store(observer, std::memory_order_release);
}

CallObserver callObserver() noexcept { return callObserverSlot.load(std::memory_order_acquire); }

void incorrectHybridType() noexcept {
  assertInternal("Assert (%s:%d): Incorrect C++ type in hybrid field", kBindingHeader,
                 kIncorrectTypeLine);
}

local_ref<HybridDestructor> readDestructor(alias_ref<JObject> object,
                                           std::atomic<jfieldID>& field) {
  // Two threads may both find null and look the id up; for the same class they store the same
  // value. One `field` must therefore serve only objects that share the class declaring
  // "mDestructor".
  jfieldID id = field.load(std::memory_order_acquire);
  if (id == nullptr) {
    id = getDestructorField(getObjectClass(object), "mDestructor");
    field.store(id, std::memory_order_release);
  }
  auto destructor =
      adopt_local<HybridDestructor>(Environment::current()->GetObjectField(object.get(), id));
  throwPendingJniExceptionAsCppException();
  return destructor;
}

jfieldID lookupHybridDataField(alias_ref<JClass> type) {
  return getHybridDataField(type, "mHybridData");
}

}  // namespace detail

}  // namespace velkor::jni
