// Hybrid objects pair a Java object with a native peer. The Java HybridData$Destructor keeps
// the peer's address in "mNativePointer" and owns it: Java releases the peer when it resets the
// holder or collects it. A released peer is deleted, through its virtual destructor, once no
// native call or keeping handle (Hybrid.h) is left on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

namespace detail {

// Base of every native peer; the address stored in Java is the address of this part.
class ZXJNI_EXPORT BaseHybridClass {
 public:
  virtual ~BaseHybridClass();

 private:
  friend struct PeerKeeping;
  // The number of calls and handles keeping the peer, and kReleasedBit once Java let it go.
  std::atomic<uint32_t> keeps_{0};
};

// com/velkor/jni/HybridData.
class ZXJNI_EXPORT HybridData : public JObject {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/HybridData;";
  // A new, empty holder (its destructor object holds 0).
  static local_ref<HybridData> create();
};

// com/velkor/jni/HybridData$Destructor.
class ZXJNI_EXPORT HybridDestructor : public JObject {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/HybridData$Destructor;";
};

}  // namespace detail

using HybridPeer = detail::BaseHybridClass;

}  // namespace velkor::jni
