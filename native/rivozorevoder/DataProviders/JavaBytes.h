// The bytes of a Java frame as the data providers read them: a byte array's elements (released
// without copy-back) or a direct buffer's memory. A null array, a null buffer or a buffer that
// is not direct has no bytes, and readers refuse it before reading anything.
#pragma once

#include <cstdint>

#include <jni.h>

#include "zxjni/Environment.h"

namespace plimo::dataprovider::android {

class ByteArrayElements {
 public:
  explicit ByteArrayElements(jbyteArray array) : array_(array) {
    if (array_ == nullptr) return;
    JNIEnv* env = velkor::jni::Environment::current();
    length_ = env->GetArrayLength(array_);
    elements_ = env->GetByteArrayElements(array_, nullptr);
    if (elements_ == nullptr) length_ = -1;
  }
  ~ByteArrayElements() {
    if (elements_ != nullptr) {
      velkor::jni::Environment::current()->ReleaseByteArrayElements(array_, elements_, JNI_ABORT);
    }
  }
  ByteArrayElements(const ByteArrayElements&) = delete;
  ByteArrayElements& operator=(const ByteArrayElements&) = delete;

  // -1 when there are no bytes to read.
  int64_t size() const { return length_; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(elements_); }

 private:
  jbyteArray array_;
  jbyte* elements_ = nullptr;
  int64_t length_ = -1;
};

struct DirectBytes {
  const uint8_t* data = nullptr;
  // -1 when there are no bytes to read.
  int64_t size = -1;
};

inline DirectBytes directBytes(jobject buffer) {
  if (buffer == nullptr) return {};
  JNIEnv* env = velkor::jni::Environment::current();
  void* address = env->GetDirectBufferAddress(buffer);
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  if (address == nullptr || capacity < 0) return {};
  return {static_cast<const uint8_t*>(address), static_cast<int64_t>(capacity)};
}

}  // namespace plimo::dataprovider::android
