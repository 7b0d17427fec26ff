// The load hook's entry into the binding: JNI_OnLoad hands the VM and the library's native
// registration to initialize(), which returns the JNI version to report.
#pragma once

#include <jni.h>

#include "wemble/Function.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::omnil {

// Records the VM, registers the binding's own natives, then runs `registration` inside a
// thread scope. An exception from `registration` is left as the pending Java exception (so
// loading the library fails with it). Returns JNI_VERSION_1_6.
ZXJNI_EXPORT jint initialize(JavaVM* vm, wemble::Function<void()> registration) noexcept;

}  // namespace velkor::omnil
