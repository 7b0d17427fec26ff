// The frame's tracking results and device state as the render graph reads them. Tracking results
// arrive as futures that the platform completes on its own threads; a provider waits only when
// somebody reads. Requires: setters and readers on the rendering thread.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/tracking/TrackingData.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx {

class FXENGINE_EXPORT IFaceProvider {
 public:
  virtual std::vector<tracking::FaceVO> getFaces() = 0;

 protected:
  virtual ~IFaceProvider() = default;
};

class FXENGINE_EXPORT IHandProvider {
 public:
  virtual std::vector<tracking::HandRecord> getHands() = 0;

 protected:
  virtual ~IHandProvider() = default;
};

class FXENGINE_EXPORT IBodyProvider {
 public:
  virtual std::vector<tracking::BodyRecord> getBodies() = 0;

 protected:
  virtual ~IBodyProvider() = default;
};

class FXENGINE_EXPORT IOpticalFlowProvider {
 public:
  virtual std::vector<tracking::OpticalFlowRecord> getOpticalFlow() = 0;

 protected:
  virtual ~IOpticalFlowProvider() = default;
};

class FXENGINE_EXPORT ICameraFacingProvider {
 public:
  // 0 unspecified, 1 front, 2 back.
  virtual int32_t getCameraFacing() = 0;

 protected:
  virtual ~ICameraFacingProvider() = default;
};

class FXENGINE_EXPORT IDeviceRotationProvider {
 public:
  // Sixteen floats in the order the snapshot delivers them.
  virtual std::array<float, 16> getDeviceRotation() = 0;

 protected:
  virtual ~IDeviceRotationProvider() = default;
};

namespace detail {

// Holds one frame's future. Until the first setFuture the future is deferred and yields an empty
// list without waiting or starting a thread. A broken promise (or any std::future_error) reads
// as an empty list; another stored exception is one soft error per future and the last list read
// successfully, so a failing tracker does not make the objects it drives jump.
template <typename Record>
class FutureListProvider : public platform::WithLogger {
 public:
  using List = std::vector<Record>;

  explicit FutureListProvider(platform::ILogger& logger)
      : WithLogger(logger), future_(std::async(std::launch::deferred, [] { return List(); })) {}

  void setFuture(const std::shared_future<List>& future) {
    future_ = future;
    reported_ = false;
  }

 protected:
  List read() {
    if (!future_.valid()) return {};
    try {
      lastGood_ = future_.get();
      return lastGood_;
    } catch (const std::future_error&) {
      return {};
    } catch (const std::exception& error) {
      if (!reported_) {
        reported_ = true;
        getLogger().log(platform::LogLevel::Error, "Tracking data failed: %s", error.what());
        PLIMO_SOFT_ASSERT(false);
      }
      return lastGood_;
    }
  }

 private:
  std::shared_future<List> future_;
  List lastGood_;
  bool reported_ = false;
};

}  // namespace detail

class FXENGINE_EXPORT FutureFaceProvider : public IFaceProvider,
                                           public detail::FutureListProvider<tracking::FaceVO> {
 public:
  using FutureListProvider::FutureListProvider;
  std::vector<tracking::FaceVO> getFaces() override { return read(); }
};

class FXENGINE_EXPORT FutureHandProvider : public IHandProvider,
                                           public detail::FutureListProvider<tracking::HandRecord> {
 public:
  using FutureListProvider::FutureListProvider;
  std::vector<tracking::HandRecord> getHands() override { return read(); }
};

class FXENGINE_EXPORT FutureBodyProvider : public IBodyProvider,
                                           public detail::FutureListProvider<tracking::BodyRecord> {
 public:
  using FutureListProvider::FutureListProvider;
  std::vector<tracking::BodyRecord> getBodies() override { return read(); }
};

class FXENGINE_EXPORT FutureOpticalFlowProvider
    : public IOpticalFlowProvider,
      public detail::FutureListProvider<tracking::OpticalFlowRecord> {
 public:
  using FutureListProvider::FutureListProvider;
  std::vector<tracking::OpticalFlowRecord> getOpticalFlow() override { return read(); }
};

class FXENGINE_EXPORT CameraFacingProvider : public ICameraFacingProvider,
                                             public platform::WithLogger {
 public:
  explicit CameraFacingProvider(platform::ILogger& logger) : WithLogger(logger) {}
  int32_t getCameraFacing() override { return facing_; }
  void setCameraFacing(int32_t facing) { facing_ = facing; }

 private:
  int32_t facing_ = 1;
};

class FXENGINE_EXPORT DeviceRotationProvider : public IDeviceRotationProvider,
                                               public platform::WithLogger {
 public:
  explicit DeviceRotationProvider(platform::ILogger& logger) : WithLogger(logger) {}
  std::array<float, 16> getDeviceRotation() override { return rotation_; }
  void setDeviceRotation(const std::array<float, 16>& rotation) { rotation_ = rotation; }

 private:
  std::array<float, 16> rotation_ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace plimo::fx
