// The frame cell of one video playback item: the latest frame or skipping reason, written on
// Java threads and read as a private copy on the frame thread.
#pragma once

#include <memory>
#include <mutex>

#include "effects-framework/renderer/texture/VideoDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT VideoDataProviderAndroid : public dataprovider::IVideoDataProvider {
 public:
  // Holds NotReady.
  VideoDataProviderAndroid();

  std::shared_ptr<const VideoData> getVideoData() override;
  void setVideoData(const VideoData& data);

 private:
  std::mutex mutex_;
  VideoData data_;
};

}  // namespace plimo::services::android
