// Hybrid objects pair a Java object with a native peer. The Java HybridData$Destructor keeps
// the peer's address in "mNativePointer" and owns it: the peer is deleted, through its virtual
// destructor, when Java resets the holder or collects it.
#pragma once

#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

namespace detail {

// Base of every native peer; the address stored in Java is the address of this part.
class ZXJNI_EXPORT BaseHybridClass {
 public:
  virtual ~BaseHybridClass();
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
