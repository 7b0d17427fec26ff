// The JNI global references the test's VM holds, counted through its tool interface (JVMTI):
// each root of kind "JNI global" a walk from the VM's roots meets. For tests that prove a
// native layer keeps no more references after many rounds than after a few.
#pragma once

namespace testsupport {

// Throws std::runtime_error when the VM cannot walk its roots.
long jniGlobalReferenceCount();

}  // namespace testsupport
