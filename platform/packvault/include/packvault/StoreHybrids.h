// The native peers of the Java store objects com/velkor/packvault/UnmanagedStore and
// com/velkor/packvault/PersistentKeyValueStore: each shares its native store.
#pragma once

#include <memory>

#include <zxjni/Hybrid.h>

#include "packvault/PackvaultJniExport.h"
#include "packvault/PersistentKeyValueStore.h"
#include "packvault/UnmanagedStore.h"

namespace velkor::packvault_jni {

// Holds one share of the store, so the store lives at least as long as this hybrid.
class PACKVAULTJNI_EXPORT UnmanagedStoreHybrid : public jni::HybridClass<UnmanagedStoreHybrid> {
 public:
  // A JNI type descriptor, with slashes, a leading L and a closing semicolon. It must match the
  // Java class's package and name, so moving or renaming that class means changing it here too.
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/packvault/UnmanagedStore;";
  explicit UnmanagedStoreHybrid(std::shared_ptr<mobile::omnil::packvault::UnmanagedStore> store);
  ~UnmanagedStoreHybrid() override;
  // Returns a reference to the member; copy the shared_ptr to keep the store beyond the hybrid's
  // life.
  const std::shared_ptr<mobile::omnil::packvault::UnmanagedStore>& store() const { return store_; }

 private:
  std::shared_ptr<mobile::omnil::packvault::UnmanagedStore> store_;
};

class PACKVAULTJNI_EXPORT PersistentKeyValueStoreHybrid
    : public jni::HybridClass<PersistentKeyValueStoreHybrid> {
 public:
  // Tied to the Java class's full name in the same way as the descriptor above.
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/packvault/PersistentKeyValueStore;";
  explicit PersistentKeyValueStoreHybrid(
      std::shared_ptr<mobile::omnil::packvault::PersistentKeyValueStore> store);
  ~PersistentKeyValueStoreHybrid() override;
  const std::shared_ptr<mobile::omnil::packvault::PersistentKeyValueStore>& store() const {
    return store_;
  }

 private:
  std::shared_ptr<mobile::omnil::packvault::PersistentKeyValueStore> store_;
};

}  // namespace velkor::packvault_jni
