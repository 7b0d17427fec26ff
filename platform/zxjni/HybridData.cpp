/*
 * Makes empty Java HybridData holders through their no-argument constructor; the class and
 * constructor id are looked up on the first call and kept, and a failed lookup is retried.
 */
#include "zxjni/HybridData.h"

#include "zxjni/CoreClasses.h"
#include "zxjni/Exceptions.h"

namespace velkor::jni::detail {

BaseHybridClass::~BaseHybridClass() = default;

local_ref<HybridData> HybridData::create() {
  static const alias_ref<JClass> type = findClassStatic("com/velkor/jni/HybridData");
  static const jmethodID constructor = type->getMethod("<init>", "()V");
  jobject made = Environment::current()->NewObject(type.get(), constructor);
  throwPendingJniExceptionAsCppException();
  throwCppExceptionIf(made == nullptr);
  return adopt_local<HybridData>(made);
}

}  // namespace velkor::jni::detail
