// The JNI copies a VM hands out and takes back (GetStringUTFChars and ReleaseStringUTFChars,
// Get<Type>ArrayElements and Release<Type>ArrayElements, the critical pairs), counted through the
// VM's JNI function table: a copy never released is the VM's block, which the leak check lets
// pass, and -Xcheck:jni says nothing of it.
#pragma once

#include <string>

#include <jni.h>

namespace testsupport {

// Puts the counting functions into the VM's JNI function table, for every thread.
// Requires: called once, right after the VM is created.
void countJniCopies(JavaVM* vm);

// The copies acquired and not released since the last call, one line per kind ("GetStringUTFChars:
// 1 never released"); "" when none.
std::string takeUnreleasedJniCopies();

}  // namespace testsupport
