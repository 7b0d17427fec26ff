// The fixtures of the Java bridge's tests in a real JVM: local references, static natives called
// from Java, one fake cloud per suite, and the whole client made by its natives and driven from
// Java on the test delegate's manual clock.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>

#include "client/android/bridge_registration.h"
#include "client/android/jni_support.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/proto/initialize_options.pb.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/temp_dir.h"
#include "testing/jvm/Jvm.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void JNI_OnUnload(JavaVM* vm, void* reserved);

namespace brannic::jni {

#define PKG BRANNIC_JNI_PACKAGE

// Local references made by one test, deleted at its end.
class Locals {
 public:
  explicit Locals(JNIEnv* env) : env_(env) {}
  ~Locals() {
    for (jobject object : objects_) env_->DeleteLocalRef(object);
  }
  template <typename T>
  T keep(T object) {
    if (object != nullptr) objects_.push_back(object);
    return object;
  }
  // One round of a long test: the references kept during it are deleted at its end.
  class Round {
   public:
    explicit Round(Locals* locals) : locals_(locals), mark_(locals->objects_.size()) {}
    ~Round() {
      while (locals_->objects_.size() > mark_) {
        locals_->env_->DeleteLocalRef(locals_->objects_.back());
        locals_->objects_.pop_back();
      }
    }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

   private:
    Locals* locals_;
    size_t mark_;
  };

 private:
  JNIEnv* env_;
  std::vector<jobject> objects_;
};

class BridgeJvmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    JavaVM* vm = testsupport::Jvm::shared().vm();
    testsupport::Jvm::shared().env();
    ASSERT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
  }

  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    ASSERT_EQ(env_->EnsureLocalCapacity(512), JNI_OK);
  }
  void TearDown() override {
    EXPECT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
  }

  jclass Class(const std::string& name) {
    return locals_.keep(env_->FindClass((std::string(PKG) + name).c_str()));
  }
  jmethodID Static(const std::string& type, const char* name, const char* signature) {
    jmethodID id = env_->GetStaticMethodID(Class(type), name, signature);
    EXPECT_NE(id, nullptr) << type << "." << name << testsupport::Jvm::takeException(env_);
    return id;
  }
  // Calls a static native of a bridge class and checks that no exception came back.
  template <typename... Args>
  void CallVoid(const std::string& type, const char* name, const char* signature, Args... args) {
    env_->CallStaticVoidMethod(Class(type), Static(type, name, signature), args...);
    NoPendingException(name);
  }
  template <typename... Args>
  jlong CallLong(const std::string& type, const char* name, const char* signature, Args... args) {
    jlong value = env_->CallStaticLongMethod(Class(type), Static(type, name, signature), args...);
    NoPendingException(name);
    return value;
  }
  template <typename... Args>
  jint CallInt(const std::string& type, const char* name, const char* signature, Args... args) {
    jint value = env_->CallStaticIntMethod(Class(type), Static(type, name, signature), args...);
    NoPendingException(name);
    return value;
  }
  template <typename... Args>
  bool CallBool(const std::string& type, const char* name, const char* signature, Args... args) {
    jboolean value =
        env_->CallStaticBooleanMethod(Class(type), Static(type, name, signature), args...);
    NoPendingException(name);
    return value != JNI_FALSE;
  }
  template <typename... Args>
  jobject CallObject(const std::string& type, const char* name, const char* signature,
                     Args... args) {
    jobject value = locals_.keep(
        env_->CallStaticObjectMethod(Class(type), Static(type, name, signature), args...));
    NoPendingException(name);
    return value;
  }
  void NoPendingException(const char* what) {
    EXPECT_FALSE(env_->ExceptionCheck()) << what << ": " << testsupport::Jvm::takeException(env_);
  }

  jobject New(const std::string& type, const char* signature = "()V") {
    jclass c = Class(type);
    return locals_.keep(env_->NewObject(c, env_->GetMethodID(c, "<init>", signature)));
  }
  template <typename... Args>
  jobject NewWith(const std::string& type, const char* signature, Args... args) {
    jclass c = Class(type);
    jobject object = env_->NewObject(c, env_->GetMethodID(c, "<init>", signature), args...);
    NoPendingException("constructor");
    return locals_.keep(object);
  }
  jmethodID Method(jobject object, const char* name, const char* signature) {
    jclass c = env_->GetObjectClass(object);
    jmethodID id = env_->GetMethodID(c, name, signature);
    env_->DeleteLocalRef(c);
    return id;
  }
  int Int(jobject object, const char* name) {
    const int value = env_->CallIntMethod(object, Method(object, name, "()I"));
    NoPendingException(name);
    return value;
  }
  jlong Long(jobject object, const char* name) {
    const jlong value = env_->CallLongMethod(object, Method(object, name, "()J"));
    NoPendingException(name);
    return value;
  }
  void CallOn(jobject object, const char* name, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    env_->CallVoidMethodV(object, Method(object, name, signature), args);
    va_end(args);
    NoPendingException(name);
  }

  // The recording callback's call `index`, argument `arg`.
  jobject Arg(jobject recorder, int index, int arg) {
    auto call = static_cast<jobjectArray>(locals_.keep(env_->CallObjectMethod(
        recorder, Method(recorder, "get", "(I)[Ljava/lang/Object;"), index)));
    NoPendingException("get");
    return locals_.keep(env_->GetObjectArrayElement(call, arg));
  }
  int IntArg(jobject recorder, int index, int arg) {
    jobject boxed = Arg(recorder, index, arg);
    const int value = env_->CallIntMethod(boxed, Method(boxed, "intValue", "()I"));
    NoPendingException("intValue");
    return value;
  }
  jlong LongArg(jobject recorder, int index, int arg) {
    jobject boxed = Arg(recorder, index, arg);
    const jlong value = env_->CallLongMethod(boxed, Method(boxed, "longValue", "()J"));
    NoPendingException("longValue");
    return value;
  }
  std::string BytesArg(jobject recorder, int index, int arg) {
    return BytesOf(env_, static_cast<jbyteArray>(Arg(recorder, index, arg)));
  }
  std::string StringArg(jobject recorder, int index, int arg) {
    return StringOf(env_, static_cast<jstring>(Arg(recorder, index, arg)));
  }
  jbyteArray Bytes(const ::morrin::protobuf::MessageLite& message) {
    return locals_.keep(SerializeToJava(env_, message));
  }
  jbyteArray Bytes(const std::string& bytes) { return locals_.keep(NewByteArray(env_, bytes)); }

  JNIEnv* env_ = nullptr;
  Locals locals_{testsupport::Jvm::shared().env()};
};

// One fake cloud per suite, reset before each test, and a Java delegate that trusts it.
class FakeCloudJvmTest : public BridgeJvmTest {
 protected:
  static void SetUpTestSuite() {
    BridgeJvmTest::SetUpTestSuite();
    std::string error;
    cloud_ = testing::FakeCloud::Start(&error).release();
    ASSERT_NE(cloud_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete cloud_;
    cloud_ = nullptr;
  }
  void SetUp() override {
    BridgeJvmTest::SetUp();
    ASSERT_NE(cloud_, nullptr);
    cloud_->Reset();
    java_ = NewWith("TestPlatformDelegate", "(Ljava/lang/String;)V",
                    locals_.keep(env_->NewStringUTF(cloud_->ca_path().c_str())));
    ASSERT_NE(java_, nullptr);
  }

  static inline testing::FakeCloud* cloud_ = nullptr;
  jobject java_ = nullptr;
};

// The whole client driven from Java: the cloud store and the client made by the factories from
// serialized options, the client core's tasks run by the Java delegate, its HTTP answered by the
// fake cloud through doHttpRequest.
class JavaEndToEndTest : public FakeCloudJvmTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FakeCloudJvmTest::SetUp();
    if (HasFatalFailure()) return;
    Json::Value seed;
    seed["files"].append(File("folder1", "Projects", "application/vnd.fenwel.folder"));
    seed["files"].append(File("file1", "notes.txt", "text/plain", "folder1"));
    seed["files"].append(File("file2", "plan.pdf", "application/pdf"));
    cloud_->Seed(seed);
    CallOn(java_, "setBearerToken", "(Ljava/lang/String;)V",
           locals_.keep(env_->NewStringUTF(testing::FakeCloud::kToken)));
    // Asynchronous requests answered inside doHttpRequest, or later on a Java thread of their own.
    CallOn(java_, "setAsyncInline", "(Z)V", GetParam() ? JNI_TRUE : JNI_FALSE);
    options_.set_database_path(dir_.File("client.db"));
    options_.set_schema_group(options::FS);
    options_.set_ca_certificates_path(cloud_->ca_path());
    options_.set_push_task_delay_ms(1);
    options_.set_use_async_local_store(true);
    options_.mutable_fenwel_options()->set_backend_type(fenwel_api::CUSTOM);
    options_.mutable_fenwel_options()->set_custom_api_host(cloud_->Url(""));
    MakeClient();
  }
  // A cloud store and a client made by the factories, as an app starting makes them.
  void MakeClient() {
    store_ =
        CallLong("leanbridge__CloudStore_Factory", "native_createReal",
                 "([B" BRANNIC_CB("leanbridge__PlatformDelegate") ")J", Bytes(options_), java_);
    ASSERT_NE(store_, 0);
    client_ = CallLong("leanbridge__Brannic_Factory", "native_create",
                       "(" BRANNIC_CB("leanbridge__PlatformDelegate") ")J", java_);
    ASSERT_NE(client_, 0);
  }
  void TearDown() override {
    if (client_ != 0) {
      CallVoid("leanbridge__Brannic", "native_shutdown", "(J)V", client_);
      RunUntil([] { return false; }, 200);
      CallVoid("leanbridge__Brannic", "native_close", "(J)V", client_);
    }
    if (store_ != 0) CallVoid("leanbridge__CloudStore", "native_close", "(J)V", store_);
    if (java_ != nullptr) CallOn(java_, "closeAll", "()V");
    FakeCloudJvmTest::TearDown();
  }

  static Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                          const std::string& parent = "root") {
    Json::Value file;
    file["id"] = id;
    file["title"] = title;
    file["mimeType"] = mime;
    file["parents"][0]["id"] = parent;
    return file;
  }

  // Runs the Java delegate's tasks until `done`; the manual clock moves on only while nothing is
  // ready and no request is out.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      Int(java_, "runReady");
      if (done()) return true;
      const jboolean ready =
          env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), quiet_ms_);
      NoPendingException("awaitTask");
      if (!ready) {
        env_->CallBooleanMethod(java_, Method(java_, "advanceToNext", "()Z"));
        NoPendingException("advanceToNext");
        const jlong now = Long(java_, "now");
        engine_clock_.AdvanceMillis(now - java_now_);
        java_now_ = now;
      }
    }
    return false;
  }
  bool Answered(jobject recorder) {
    return RunUntil([&] { return Int(recorder, "count") > 0; });
  }
  std::string CloudTitle(const std::string& id) {
    return cloud_->State()["files"][id]["title"].asString();
  }

  testing::TempDir dir_;
  // Moves with the Java delegate's clock, for a client made with it.
  testing::FakeClock engine_clock_;
  jlong java_now_ = 0;
  // How long nothing must be ready before the clock moves on.
  jlong quiet_ms_ = 20;
  jlong store_ = 0;
  jlong client_ = 0;
  options::InitializeOptions options_;
};

}  // namespace brannic::jni
