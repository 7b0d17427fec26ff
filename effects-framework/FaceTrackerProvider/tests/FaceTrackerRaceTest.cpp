/*
 * Runs one tracker from two threads at once: a worker tracks 300 frames through a provider while
 * the main thread keeps switching the tracker's modes until the worker reports that it is done.
 * The frames tracked meanwhile are not checked; what counts is that the same tracker still finds a
 * marker after the join.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/FaceTrackerProvider/FaceTracker.h"

namespace plimo::tracking {
namespace {

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// Java configures the tracker while the background worker tracks with it.
TEST(FaceTrackerRaceTest, ConfigurationWhileTracking) {
  NullLogger logger;
  auto tracker = std::make_shared<FaceTracker>(logger);
  const std::string model = "/proc/self/exe";
  tracker->loadModels({{"face_detect_model.bin", model},
                       {"face_align_model.bin", model},
                       {"pdm_multires.bin", model}});
  std::vector<uint8_t> image(32 * 32, 90);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    FaceTrackerProvider provider(logger, tracker);
    for (int i = 0; i < 300; ++i) {
      // Rotation steps through 0, 90, 180 and 270 and the mirror flag flips each time, so no two
      // neighbouring frames share a geometry.
      provider.trackFrame({32, 32, 32, (i % 4) * 90, 1.0f, i % 2 == 0}, image.data(), 1);
    }
    done = true;
  });
  for (int i = 0; !done; ++i) {
    tracker->setStillImageMode(i % 2 == 0);
    tracker->useRandomSampling(i % 3 == 0);
    tracker->useHighPolyModel(i % 5 == 0);
  }
  worker.join();
  // Still consistent afterwards: a marker is found.
  image[4 * 32 + 4] = 255, image[4 * 32 + 5] = 0, image[5 * 32 + 4] = 0, image[5 * 32 + 5] = 255;
  std::vector<FaceVO> faces;
  EXPECT_EQ(tracker->track(image.data(), 32, 32, 32, 0, false, faces, 1), 1u);
}

}  // namespace
}  // namespace plimo::tracking
