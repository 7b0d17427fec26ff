// The asset service on Android: a plain native object over a Java AssetService (no hybrid
// peer). It hands the engine a pending external asset at once; Java delivers the bytes later in
// chunks through a data promise. Videos are not fetched: their asset holds the name itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jni.h>

#include "effects-framework/AREngineServices/ExternalAsset.h"
#include "effects-framework/fx/services/IAssetService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "promisebridge/NativeDataPromise.h"
#include "zxjni/CoreClasses.h"
#include "zxjni/References.h"

namespace plimo::services::android {

// One Java AssetResponse in native form.
struct AssetChunk {
  std::vector<uint8_t> bytes;
  bool completed = false;
};

// Reads an AssetResponse: at most the buffer's own length of bytes, whatever "length" claims;
// a null buffer is no bytes.
FXBRIDGE_EXPORT std::shared_ptr<AssetChunk> readAssetResponse(
    velkor::jni::alias_ref<velkor::jni::JObject> response);

// Collects the chunks of one request in order; a completed chunk completes the asset with
// everything collected and starts a new buffer. A failure fails the asset. Runs on Java's
// answering thread only.
class FXBRIDGE_EXPORT AssetPromiseAdapter : public promisebridge::NativeDataPromiseAdapter {
 public:
  explicit AssetPromiseAdapter(std::shared_ptr<ExternalAsset> asset);
  void onValue(velkor::jni::alias_ref<velkor::jni::JObject> value) override;
  void onException(std::exception_ptr error) override;

 private:
  std::vector<uint8_t> buffer_;
  std::shared_ptr<ExternalAsset> asset_;
};

class FXBRIDGE_EXPORT AssetServiceAndroid : public IAssetService {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/asset/interfaces/AssetService;";

  // std::bad_alloc when JNI cannot make the global reference.
  static std::shared_ptr<AssetServiceAndroid> create(jobject javaService);
  explicit AssetServiceAndroid(jobject javaService);
  ~AssetServiceAndroid() override;

  // A video name gives an available asset over the name's bytes without calling Java; any
  // other name asks Java with its media type and returns the asset pending. A Java exception
  // continues here and no asset is returned.
  std::shared_ptr<IExternalAsset> getAsset(const std::string& name) override;

 private:
  velkor::jni::global_ref<velkor::jni::JObject> javaService_;
};

}  // namespace plimo::services::android
