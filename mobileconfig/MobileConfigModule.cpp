#include <cstring>
#include <stdexcept>

#include <jni.h>

#include "ferlan/FerlanServiceHolder.h"
#include "mobileconfig/MobileConfigModuleHolder.h"
#include "omnil/executor/InlineSerialExecutor.h"
#include "tallyx/Tallyx.h"
#include "taskline/AndroidAsyncExecutorFactory.h"
#include "zxjni/Hybrid.h"
#include "zxjni/zxjni.h"
#include "zxsystrace/Systrace.h"

namespace velkor::ruvex::mobileconfig {
namespace {

constexpr uint64_t kTraceTag = 0x4000;
constexpr const char* kExecutorName = "com.velkor.ruvex.modules.mobileconfig";
constexpr uint32_t kParamsTemplate[7] = {1, 2592000, 256, 0, 16777473, 100, 257};
static_assert(sizeof(::mobileconfig::ZXMobileConfigManagerParams) == sizeof kParamsTemplate);

class ManagerAdapter : public MobileConfigManagerAdapter {
 public:
  explicit ManagerAdapter(std::shared_ptr<MobileConfigContextManagerModule> manager)
      : manager_(std::move(manager)) {}
  bool isValid() const override { return manager_->isValid(); }
  bool tryUpdateConfigs() override { return manager_->tryUpdateConfigs(); }
  void logExposure(const std::string& name) override { manager_->logExposure(name); }

 private:
  std::shared_ptr<MobileConfigContextManagerModule> manager_;
};

struct SectionGuard {
  SectionGuard() { zxsystrace_begin_section(kTraceTag, "MobileConfigModuleHolder.initHybrid()"); }
  ~SectionGuard() { zxsystrace_end_section(kTraceTag); }
};

// The native part of a Java holder, of the expected class; null for a null holder. Holders of
// another peer type are a caller's mistake here, reported as an exception rather than a crash.
template <class Peer>
Peer* nativePart(jobject holder, const char* what) {
  if (holder == nullptr) return nullptr;
  auto* peer = dynamic_cast<Peer*>(jni::findNativePointer(holder));
  if (peer == nullptr) throw std::invalid_argument(std::string(what) + " has no native part");
  return peer;
}

std::string text(jstring value) {
  if (value == nullptr) return "";
  return jni::alias_ref<jni::JString>(value)->toStdString();
}

jobject initHybrid(JNIEnv* env, jclass, jobject serviceHolder, jobject tallyxHolder,
                   jobject executorFactory, jstring s1, jstring s2, jstring s3, jstring s4,
                   jstring s5, jint value, jboolean flag) {
  jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
  try {
    const std::string a = text(s1), b = text(s2), c = text(s3), d = text(s4), e = text(s5);
    auto* service = serviceHolder == nullptr ? nullptr
                                             : nativePart<ferlan::FerlanServiceHolder>(
                                                   serviceHolder, "FerlanServiceHolder");
    auto* analytics = tallyxHolder == nullptr
                          ? nullptr
                          : nativePart<tallyx::TallyxHolder>(tallyxHolder, "TallyxHolder");
    auto* factory = executorFactory == nullptr
                        ? nullptr
                        : nativePart<taskline::AndroidAsyncExecutorFactory>(
                              executorFactory, "AndroidAsyncExecutorFactory");
    SectionGuard section;
    std::unique_ptr<mobile::omnil::executor::SerialExecutor> executor;
    if (factory) {
      executor = factory->createSerialExecutor(kExecutorName);
    } else {
      executor = std::make_unique<mobile::omnil::executor::InlineSerialExecutor>();
    }
    ::mobileconfig::ZXMobileConfigManagerParams params;
    std::memcpy(&params, kParamsTemplate, sizeof params);
    params.words[3] = static_cast<uint32_t>(value);
    if (service == nullptr) throw std::invalid_argument("FerlanServiceHolder is null");
    if (analytics == nullptr) throw std::invalid_argument("TallyxHolder is null");
    std::shared_ptr<ferlan::FerlanService> http = service->getFerlanService();
    std::shared_ptr<tallyx::Tallyx> tally = analytics->getTallyx();
    auto manager = std::make_shared<MobileConfigContextManagerModule>(
        std::move(http), std::move(tally), std::move(executor), a, b, e, c, d, params,
        flag == JNI_TRUE);
    auto peer = std::make_unique<MobileConfigModuleHolder>(std::move(manager));
    jni::local_ref<jni::detail::HybridData> hybrid = jni::makeHybridData(std::move(peer));
    return static_cast<jobject>(hybrid.release());
  } catch (...) {
    jni::translatePendingCppExceptionToJavaException();
    return nullptr;
  }
}

void registerNatives() {
  static const std::string descriptor =
      std::string("(") + "Lcom/velkor/ferlan/iface/FerlanServiceHolder;" +
      "Lcom/velkor/tallyx/TallyxHolder;" +
      "Lcom/velkor/common/jniexecutors/AndroidAsyncExecutorFactory;" +
      "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;" +
      "Ljava/lang/String;Ljava/lang/String;" + "I" + "Z" + ")" + "Lcom/velkor/jni/HybridData;";
  jni::registerNatives(MobileConfigModuleHolder::kJavaClass,
                       {{const_cast<char*>("initHybrid"), const_cast<char*>(descriptor.c_str()),
                         reinterpret_cast<void*>(&initHybrid)}});
}

}  // namespace

MobileConfigModuleHolder::MobileConfigModuleHolder(
    std::shared_ptr<MobileConfigContextManagerModule> manager)
    : manager_(std::move(manager)) {}

MobileConfigModuleHolder::~MobileConfigModuleHolder() = default;

bool MobileConfigModuleHolder::isValid() { return manager_->isValid(); }

std::unique_ptr<MobileConfigManagerAdapter> MobileConfigModuleHolder::getLatestManager() {
  return std::make_unique<ManagerAdapter>(manager_);
}

}  // namespace velkor::ruvex::mobileconfig

extern "C" CONFIGMODULE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return velkor::omnil::initialize(vm, [] { velkor::ruvex::mobileconfig::registerNatives(); });
}

extern "C" CONFIGMODULE_EXPORT __attribute__((weak, alias("JNI_OnLoad"))) jint JNI_OnLoad_Weak(
    JavaVM* vm, void* reserved);
