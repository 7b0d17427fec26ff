// An asset that an effect names and the host app delivers later. The asset service hands it to
// the engine at once and completes or fails it from Java's answer; the engine polls its state
// and takes the stream once it is available.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "effects-framework/fx/services/IExternalAsset.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT ExternalAsset : public IExternalAsset {
 public:
  explicit ExternalAsset(std::shared_ptr<MediaType> mediaType);
  ~ExternalAsset() override;

  std::shared_ptr<MediaType> getMediaType() override;
  // Throws std::runtime_error "Downloadable assed not available" unless available.
  std::shared_ptr<platform::IInputStream> getStream() override;
  State getState() override;

  // A second answer is a soft error and still takes effect. The stream is stored before the
  // state, so a reader that sees AVAILABLE sees the stream.
  void complete(std::shared_ptr<platform::IInputStream> stream);
  void fail();

 private:
  std::atomic<int32_t> state_{static_cast<int32_t>(State::PENDING)};
  std::shared_ptr<platform::IInputStream> stream_;
  const std::shared_ptr<MediaType> mediaType_;
};

// The media type an asset's name suggests: "video/*" for .mov and .mp4, "image/*" for .jpg,
// .jpeg and .png (any letter case; a query after the last "?" is cut off), else "*/*".
FXBRIDGE_EXPORT std::shared_ptr<MediaType> mediaTypeForPath(const std::string& path);

}  // namespace plimo::services
