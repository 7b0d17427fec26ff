// The JNI copies a VM hands out and takes back (GetStringUTFChars and ReleaseStringUTFChars,
// Get<Type>ArrayElements and Release<Type>ArrayElements, the critical pairs), counted through the
// VM's JNI function table: a copy never released is the VM's block, which the leak check lets
// pass, and -Xcheck:jni says nothing of it.
#pragma once

#include <string>

#include <jni.h>

namespace testsupport {

// Whether code at `caller` is the JDK's, whose copies (a file name its class loader reads, say)
// are the VM's business and go uncounted, one on its way back as a test ends being no leak of the
// test's: a module in the home of the VM loaded, by real paths. The VM loads its class library
// from its real home, which the home it was reached by (a JAVA_HOME that is a link) need not name.
// Requires: countJniCopies has run, before which no code is the JDK's.
bool isJdkCode(const void* caller);

// Puts the counting functions into the VM's JNI function table, for every thread.
// Requires: called once, right after the VM is created.
void countJniCopies(JavaVM* vm);

// The copies acquired and not released since the last call by the calling thread and by threads
// that have ended, one line per kind ("GetStringUTFChars: 1 never released"); "" when none. A
// thread still running may be between a copy and its release: what it keeps, jniCopiesHeld says.
std::string takeUnreleasedJniCopies();

// The copies acquired and not released over the whole run so far, one line per kind
// ("GetStringUTFChars: 1 held"); "" when none. At the run's end it holds what no test's window
// saw: copies kept by a suite's set-up or tear-down, or taken after a test's last check.
std::string jniCopiesHeld();

}  // namespace testsupport
