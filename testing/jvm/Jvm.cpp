#include "testing/jvm/Jvm.h"

#include <stdlib.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

Jvm& Jvm::shared() {
  // Never destroyed: DestroyJavaVM at exit waits for every Java thread.
  static Jvm* jvm = new Jvm;
  return *jvm;
}

Jvm::Jvm() {
  std::vector<std::string> texts;
  texts.push_back(std::string("-Djava.class.path=") + testingJvmClassPath());
  texts.push_back("-Xcheck:jni");
  if (const char* extra = getenv("TESTING_JVM_OPTIONS")) {
    std::istringstream words(extra);
    for (std::string word; words >> word;) texts.push_back(word);
  }
  std::vector<JavaVMOption> options(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    options[i].optionString = const_cast<char*>(texts[i].c_str());
    options[i].extraInfo = nullptr;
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
}

JNIEnv* Jvm::env() const {
  JNIEnv* env = nullptr;
  if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
  if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    throw std::runtime_error("AttachCurrentThread failed");
  }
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

}  // namespace testsupport
