/*
 * Each hybrid takes over the shared_ptr it is given, so destroying one drops its share and the
 * store lives on while others hold it.
 */
#include "packvault/StoreHybrids.h"

#include <utility>

namespace velkor::packvault_jni {

UnmanagedStoreHybrid::UnmanagedStoreHybrid(
    std::shared_ptr<mobile::omnil::packvault::UnmanagedStore> store)
    : store_(std::move(store)) {}
UnmanagedStoreHybrid::~UnmanagedStoreHybrid() = default;

PersistentKeyValueStoreHybrid::PersistentKeyValueStoreHybrid(
    std::shared_ptr<mobile::omnil::packvault::PersistentKeyValueStore> store)
    : store_(std::move(store)) {}
PersistentKeyValueStoreHybrid::~PersistentKeyValueStoreHybrid() = default;

}  // namespace velkor::packvault_jni
