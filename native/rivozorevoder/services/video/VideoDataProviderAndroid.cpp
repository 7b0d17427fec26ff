/*
 * Keeps one VideoData value behind a mutex; writers swap a new value in and readers get a copy
 * that later writes do not change.
 */
#include "native/rivozorevoder/services/video/VideoDataProviderAndroid.h"

#include <utility>

namespace plimo::services::android {

VideoDataProviderAndroid::VideoDataProviderAndroid()
    : data_(wemble::makeUnexpected(dataprovider::IVideoDataProvider::NotReady)) {}

std::shared_ptr<const dataprovider::IVideoDataProvider::VideoData>
VideoDataProviderAndroid::getVideoData() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::make_shared<const VideoData>(data_);
}

void VideoDataProviderAndroid::setVideoData(const VideoData& data) {
  VideoData previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this check, std::exchange would move data_ out and then assign the moved-from value
    // back to it.
    if (&data == &data_) return;
    previous = std::exchange(data_, data);
  }
  // The previous frame's texture is released outside the lock.
}

}  // namespace plimo::services::android
