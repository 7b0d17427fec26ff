#include "testing/jvm/Jvm.h"

#include <mutex>
#include <sstream>
#include <stdarg.h>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "testing/jvm/JniCopies.h"

namespace testsupport {
namespace {

// Everything the VM printed, kept for takeJniReports(). Never destroyed: VM threads may print
// until the process ends.
std::mutex& vmOutputMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::string& vmOutput() {
  static auto* text = new std::string;
  return *text;
}

// The VM's print hook ("vfprintf" option): passes the text on to its stream and keeps a copy.
jint JNICALL keepVmOutput(FILE* stream, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = vsnprintf(nullptr, 0, format, args);
  std::vector<char> text(size > 0 ? size + 1 : 1, '\0');
  if (size > 0) vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  if (size <= 0) return size;
  fwrite(text.data(), 1, size, stream);
  std::lock_guard<std::mutex> lock(vmOutputMutex());
  vmOutput().append(text.data(), size);
  return size;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The stack the VM prints after a report: Java frames ("\tat ..."), or on a thread without
// them the native frames ("Native frames: ..." then "V  [libjvm.so+0x...]" and the like).
bool isStackLine(const std::string& line) {
  if (startsWith(line, "\t") || startsWith(line, "Native frames:")) return true;
  return line.size() > 3 && line[1] == ' ' && line[2] == ' ' && line[3] == '[';
}

// A report's first stack line names the Java frame that made the JNI call: a native method of
// the JDK there means the JDK's own code misused JNI, except for the library loader, whose frame
// stands for our JNI_OnLoad.
bool raisedInJdk(const std::string& firstFrame) {
  if (!startsWith(firstFrame, "\tat ")) return false;
  const std::string frame = firstFrame.substr(4);
  const bool jdkClass =
      startsWith(frame, "java.") || startsWith(frame, "jdk.") || startsWith(frame, "sun.");
  return jdkClass && frame.find("NativeLibrar") == std::string::npos;
}

// -Xcheck:jni prints "WARNING in native method: ...", "FATAL ERROR in native method: ...",
// "WARNING: JNI local refs: ..." and, with no stack after it, "Warning: Calling other JNI
// functions in the scope of Get/ReleasePrimitiveArrayCritical ..."; its signal checks print
// "Warning: ... handler ...". Every line in any of those forms is a report.
bool isReportLine(const std::string& line) {
  if (line.find("in native method: ") != std::string::npos) return true;
  return strncasecmp(line.c_str(), "warning", 7) == 0;
}

// The VM holds a report of a thread's unchecked call back until that thread's next JNI call.
// GetVersion is checked like any other call (only the exception functions are exempt), so it
// brings out what the thread's last call left, and it changes nothing.
void bringOutHeldReports(JNIEnv* env) {
  env->GetVersion();
  // An exception the thread left pending was just reported; the next test starts clean.
  if (env->ExceptionCheck()) env->ExceptionClear();
}

// Every thread attached to the VM, by a test or by the code under test, makes that one call as
// it detaches, so what its last call left is printed before the test that ran it ends. The VM's
// JavaVM (the one object every caller reaches, GetJavaVM included) gets a copy of its invocation
// table whose DetachCurrentThread makes the call first.
jint(JNICALL* vmDetach)(JavaVM*) = nullptr;
jint JNICALL detachAfterHeldReports(JavaVM* vm) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) {
    bringOutHeldReports(env);
  }
  return vmDetach(vm);
}
void bringOutReportsOfDetachingThreads(JavaVM* vm) {
  static JNIInvokeInterface_ table = *vm->functions;
  vmDetach = table.DetachCurrentThread;
  table.DetachCurrentThread = &detachAfterHeldReports;
  vm->functions = &table;
}

// A thread that Jvm::env() attached detaches as it ends, through the table above.
struct DetachAtThreadEnd {
  JavaVM* vm = nullptr;
  ~DetachAtThreadEnd() {
    JNIEnv* env = nullptr;
    if (vm != nullptr && vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) {
      vm->DetachCurrentThread();
    }
  }
};
thread_local DetachAtThreadEnd detachAtThreadEnd;

}  // namespace

Jvm& Jvm::shared() {
  // Never destroyed: DestroyJavaVM at exit waits for every Java thread.
  static Jvm* jvm = new Jvm;
  return *jvm;
}

bool Jvm::created() {
  JavaVM* vm = nullptr;
  jsize vms = 0;
  return JNI_GetCreatedJavaVMs(&vm, 1, &vms) == JNI_OK && vms == 1;
}

Jvm::Jvm() {
  std::vector<std::string> texts;
  texts.push_back(std::string("-Djava.class.path=") + testingJvmClassPath());
  texts.push_back("-Xcheck:jni");
  // Where the VM's own printing goes: kept for takeJniReports().
  texts.push_back("vfprintf");
  if (const char* extra = getenv("TESTING_JVM_OPTIONS")) {
    std::istringstream words(extra);
    for (std::string word; words >> word;) texts.push_back(word);
  }
  std::vector<JavaVMOption> options(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    options[i].optionString = const_cast<char*>(texts[i].c_str());
    options[i].extraInfo =
        texts[i] == "vfprintf" ? reinterpret_cast<void*>(&keepVmOutput) : nullptr;
  }
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm_, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    throw std::runtime_error("JNI_CreateJavaVM failed");
  }
  bringOutReportsOfDetachingThreads(vm_);
  countJniCopies(vm_);
  // The thread that created the VM is attached by the creation. On a spawned thread it detaches
  // as it ends, as a thread env() attached does, so what its last call left is printed; the
  // process's main thread never ends before the run does.
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) detachAtThreadEnd.vm = vm_;
}

JNIEnv* Jvm::env() const {
  JNIEnv* env = nullptr;
  if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
  if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    throw std::runtime_error("AttachCurrentThread failed");
  }
  detachAtThreadEnd.vm = vm_;
  return env;
}

std::string Jvm::takeException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return "";
  env->ExceptionClear();
  jclass throwable = env->FindClass("java/lang/Throwable");
  jmethodID toString = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
  std::string result = "(exception text unavailable)";
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    text = nullptr;
  }
  if (text != nullptr) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    result = chars;
    env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
  }
  env->DeleteLocalRef(throwable);
  env->DeleteLocalRef(thrown);
  return result;
}

std::string Jvm::takeJniReports() {
  JavaVM* vm = nullptr;
  jsize vms = 0;
  JNIEnv* env = nullptr;
  if (JNI_GetCreatedJavaVMs(&vm, 1, &vms) == JNI_OK && vms == 1 &&
      vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) {
    bringOutHeldReports(env);
  }
  std::string text;
  {
    std::lock_guard<std::mutex> lock(vmOutputMutex());
    // A line still being printed stays for the next call.
    const size_t end = vmOutput().rfind('\n');
    if (end == std::string::npos) return "";
    text = vmOutput().substr(0, end + 1);
    vmOutput().erase(0, end + 1);
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string reports;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!isReportLine(line)) continue;
    size_t next = i + 1;
    while (next < lines.size() && isStackLine(lines[next])) ++next;
    if (next > i + 1 && raisedInJdk(lines[i + 1])) continue;
    for (size_t j = i; j < next; ++j) reports += lines[j] + "\n";
  }
  return reports;
}

}  // namespace testsupport
