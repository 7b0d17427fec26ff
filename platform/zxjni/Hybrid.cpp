#include "zxjni/Hybrid.h"

#include <cstdint>
#include <new>

namespace velkor::jni {
namespace {

constexpr const char* kBindingHeader = "zxjni/Hybrid";
constexpr int kIncorrectTypeLine = 279;
constexpr int kSetTwiceLine = 54;

alias_ref<JClass> destructorClass() { return cachedJavaClass<detail::HybridDestructor>(); }

jfieldID nativePointerField() {
  static const jfieldID field = getLongField(destructorClass(), "mNativePointer");
  return field;
}

[[noreturn]] void throwNullPeer() {
  throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
}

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
  jlong stored = env->GetLongField(destructor.get(), nativePointerField());
  if (peer != nullptr && stored != 0) {
    assertInternal("Fatal error (%s:%d): Attempt to set C++ native pointer twice", kBindingHeader,
                   kSetTwiceLine);
  }
  env->SetLongField(destructor.get(), nativePointerField(),
                    static_cast<jlong>(reinterpret_cast<intptr_t>(peer.release())));
  delete reinterpret_cast<HybridPeer*>(static_cast<intptr_t>(stored));
}

void makeHybridData(alias_ref<detail::HybridData> hybrid, std::unique_ptr<HybridPeer> peer) {
  static std::atomic<jfieldID> field{nullptr};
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
  if (!target->isAssignableFrom(type)) {
    throwNewJavaException("java/lang/ClassCastException", "Tried to cast from %s to %s.",
                          type->toString().c_str(), targetName);
  }
  return make_local(object);
}

namespace detail {

void incorrectHybridType() noexcept {
  assertInternal("Assert (%s:%d): Incorrect C++ type in hybrid field", kBindingHeader,
                 kIncorrectTypeLine);
}

local_ref<HybridDestructor> readDestructor(alias_ref<JObject> object,
                                           std::atomic<jfieldID>& field) {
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
