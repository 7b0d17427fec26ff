/*
 * Tests the tracker and its provider against the calls that the kvoro library records, as well as
 * against the faces returned. Most tests load the models, track a small synthetic image and then
 * read back the recorded calls by name, with their arguments and the faces passed in. The record
 * and the fake layout are shared by the whole process, so the fixture resets them, and a test
 * clears the record again just before the call it wants to examine.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvoro/kvoro.h>

#include "effects-framework/FaceTrackerProvider/FaceTracker.h"
#include "effects-framework/common/InvariantException.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::tracking {
namespace {

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// A gray image with a marker at (x, y) and its mirror image (the anti-marker) further right,
// so that exactly one face is found in every orientation.
std::vector<uint8_t> faceImage(int w, int h, int x, int y, uint8_t fill = 90) {
  std::vector<uint8_t> image(static_cast<size_t>(w) * h, fill);
  // Writes are not bounds-checked: the marker needs x + 1 < w and y + 1 < h.
  auto set = [&](int px, int py, uint8_t v) { image[py * w + px] = v; };
  set(x, y, 255), set(x + 1, y, 0), set(x, y + 1, 0), set(x + 1, y + 1, 255);
  const int ax = x + 10;
  // The anti-marker is left out when it would cross the right edge. With x = 4 it starts at 14, so
  // a 20 pixel wide image still gets it.
  if (ax + 1 < w) set(ax, y, 0), set(ax + 1, y, 255), set(ax, y + 1, 255), set(ax + 1, y + 1, 0);
  return image;
}

// Copies the matching calls in recorded order, so the result stays valid when the record is
// cleared later.
std::vector<kvoro::call> callsNamed(const std::string& name) {
  std::vector<kvoro::call> found;
  for (const kvoro::call& c : kvoro::recorded_calls()) {
    if (c.name == name) found.push_back(c);
  }
  return found;
}

class FaceTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    kvoro::set_fake_layout({});
    kvoro::clear_recorded_calls();
  }
  // The layout is reset here too, so a test that shortens it cannot affect whatever runs next in
  // the process.
  void TearDown() override { kvoro::set_fake_layout({}); }

  void loadModels(FaceTracker& tracker) {
    // All three names point at the running test binary, a path that exists on Linux without
    // installed test data.
    const std::string model = "/proc/self/exe";
    tracker.loadModels({{"face_detect_model.bin", model},
                        {"face_align_model.bin", model},
                        {"pdm_multires.bin", model}});
  }
  uint32_t track(FaceTracker& tracker, int w, int h, int degrees, bool mirror,
                 uint32_t maxFaces = 1, int x = 4, int y = 4, uint8_t fill = 90) {
    std::vector<uint8_t> image = faceImage(w, h, x, y, fill);
    std::vector<FaceVO> faces;
    // The stride equals the width, so these images have no row padding. The result vector starts
    // empty on each call, and faces_ keeps a copy for tests that look at more than the count.
    const uint32_t n = tracker.track(image.data(), w, h, w, degrees, mirror, faces, maxFaces);
    faces_ = faces;
    return n;
  }

  NullLogger logger_;
  std::vector<FaceVO> faces_;
};

TEST_F(FaceTrackerTest, DegreesMapToQuarterTurnsRoundingDown) {
  FaceTracker tracker(logger_);
  loadModels(tracker);
  // The expected values equal degrees / 90 in whole numbers, modulo 4: 179 gives 1, and 360 gives
  // 4 and so wraps to 0.
  const struct {
    int degrees;
    int orientation;
  } cases[] = {{0, 0},   {45, 0},  {89, 0},  {90, 1},  {179, 1},
               {180, 2}, {269, 2}, {270, 3}, {359, 3}, {360, 0}};
  for (const auto& c : cases) {
    kvoro::clear_recorded_calls();
    track(tracker, 32, 32, c.degrees, false);
    auto fixes = callsNamed("fix_image_orientation");
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].args[3], c.orientation) << c.degrees;
  }
  // Both neighbours of the valid range are refused, and so is 720 although it is a whole number of
  // turns.
  for (int bad : {361, -1, 720}) {
    kvoro::clear_recorded_calls();
    std::vector<uint8_t> image(32 * 32);
    std::vector<FaceVO> faces;
    try {
      tracker.track(image.data(), 32, 32, 32, bad, false, faces, 1);
      ADD_FAILURE() << bad;
    } catch (const InvariantException& e) {
      EXPECT_STREQ(e.what(), "invalid degrees parameter");
    }
    // The check has to come before any library work, so a refused call leaves no trace in the
    // record.
    EXPECT_TRUE(kvoro::recorded_calls().empty());
  }
}

TEST_F(FaceTrackerTest, NothingIsTrackedBeforeModelsLoad) {
  FaceTracker tracker(logger_);
  std::vector<uint8_t> image = faceImage(32, 32, 4, 4);
  // Two entries, one with a known id, show that the vector is neither cleared, resized nor
  // overwritten.
  std::vector<FaceVO> faces(2);
  faces[0].id = 42;
  EXPECT_EQ(tracker.track(image.data(), 32, 32, 32, 0, false, faces, 1), 0u);
  EXPECT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].id, 42);
  EXPECT_TRUE(callsNamed("run").empty());
  // A missing model name leaves the models unloaded.
  EXPECT_THROW(tracker.loadModels({{"face_detect_model.bin", "/proc/self/exe"}}),
               std::out_of_range);
  EXPECT_EQ(tracker.track(image.data(), 32, 32, 32, 0, false, faces, 1), 0u);
  loadModels(tracker);
  EXPECT_EQ(tracker.track(image.data(), 32, 32, 32, 0, false, faces, 1), 1u);
  // The record runs from SetUp, so this count covers both load attempts: the failed one chose no
  // model, and the complete one chose the 68 model because high-poly was never requested.
  EXPECT_EQ(callsNamed("use_68_model").size(), 1u);
  // The model choice applies at once after loading.
  tracker.useHighPolyModel(true);
  EXPECT_EQ(callsNamed("use_high_poly_model").size(), 1u);
}

TEST_F(FaceTrackerTest, PreviousFacesFollowOnlyUniformRescales) {
  struct Geometry {
    int w, h, degrees;
    bool mirror;
  };
  // Each case tracks the first geometry, then the second, and names the factor expected on the
  // previous faces' landmarks. At a quarter turn an exact doubling still clears the faces unless
  // the image is square, which the 40x20 and 30x30 cases tell apart.
  const struct {
    const char* name;
    Geometry first, second;
    float scale;  // 0: cleared
  } cases[] = {
      {"unchanged", {40, 30, 0, false}, {40, 30, 0, false}, 1},
      {"other degrees", {40, 30, 0, false}, {40, 30, 180, false}, 0},
      {"mirror only", {40, 30, 0, false}, {40, 30, 0, true}, 0},
      {"doubled at 0", {40, 30, 0, false}, {80, 60, 0, false}, 2},
      {"doubled at 180", {40, 30, 180, false}, {80, 60, 180, false}, 2},
      {"doubled at 90, not square", {40, 20, 90, false}, {80, 40, 90, false}, 0},
      {"doubled at 90, square", {30, 30, 90, false}, {60, 60, 90, false}, 2},
      {"doubled with other degrees", {40, 30, 0, false}, {80, 60, 180, false}, 0},
      // A new size does not look at the mirror flag.
      {"halved with mirror", {40, 30, 0, false}, {20, 15, 0, true}, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tracker per case, so the first call starts without faces from the case before.
    FaceTracker tracker(logger_);
    loadModels(tracker);
    ASSERT_EQ(track(tracker, c.first.w, c.first.h, c.first.degrees, c.first.mirror), 1u);
    // Dropping the first call's records leaves exactly one run to inspect, and its faces_in are
    // the previous faces as the tracker adjusted them.
    kvoro::clear_recorded_calls();
    track(tracker, c.second.w, c.second.h, c.second.degrees, c.second.mirror);
    auto runs = callsNamed("run");
    ASSERT_EQ(runs.size(), 1u);
    if (c.scale == 0) {
      EXPECT_TRUE(runs[0].faces_in.empty());
      continue;
    }
    ASSERT_EQ(runs[0].faces_in.size(), 1u);
    const kvoro::face& in = runs[0].faces_in[0];
    // Landmarks only: the transform keeps its place.
    EXPECT_FLOAT_EQ(in.landmarks[2], (in.transform[12] + 1) * c.scale);
    EXPECT_FLOAT_EQ(in.landmarks[3], in.transform[13] * c.scale);
    // The mesh holds x, y, z triples, so index 4 is the y of vertex 1; it carries no scale factor
    // because the mesh stays as it was.
    EXPECT_FLOAT_EQ(in.mesh[4], in.transform[13] + 1);
  }
}

TEST_F(FaceTrackerTest, FacesPastTheLargestNumberAreErasedBeforeTheRun) {
  FaceTracker tracker(logger_);
  loadModels(tracker);
  std::vector<uint8_t> image(64 * 16, 90);
  // Three markers 20 pixels apart, without anti-markers since this image is only tracked upright
  // and unmirrored.
  for (int x : {2, 22, 42}) {
    image[2 * 64 + x] = 255, image[2 * 64 + x + 1] = 0;
    image[3 * 64 + x] = 0, image[3 * 64 + x + 1] = 255;
  }
  std::vector<FaceVO> faces;
  ASSERT_EQ(tracker.track(image.data(), 64, 16, 64, 0, false, faces, 3), 3u);
  kvoro::clear_recorded_calls();
  faces.clear();
  EXPECT_EQ(tracker.track(image.data(), 64, 16, 64, 0, false, faces, 1), 1u);
  auto runs = callsNamed("run");
  ASSERT_EQ(runs.size(), 1u);
  // Three faces were known from the first call. Only one may reach the library, so the surplus is
  // dropped before the run and not filtered from its result.
  EXPECT_EQ(runs[0].faces_in.size(), 1u);
  EXPECT_EQ(runs[0].args[3], 1);
  EXPECT_FLOAT_EQ(runs[0].args[4], 0.8f);
}

TEST_F(FaceTrackerTest, StillImagesAreRetriedOnlyAfterAnEmptyRun) {
  FaceTracker tracker(logger_);
  loadModels(tracker);
  tracker.setStillImageMode(true);
  std::vector<uint8_t> blank(32 * 32, 90);
  std::vector<FaceVO> faces;
  // The ordinary run finds nothing in a uniform image, so still image mode adds one static run;
  // that also finds nothing, and the result stays 0.
  EXPECT_EQ(tracker.track(blank.data(), 32, 32, 32, 0, false, faces, 1), 0u);
  EXPECT_EQ(callsNamed("run").size(), 1u);
  EXPECT_EQ(callsNamed("run_static").size(), 1u);
  kvoro::clear_recorded_calls();
  EXPECT_EQ(track(tracker, 32, 32, 0, false), 1u);
  EXPECT_EQ(callsNamed("run").size(), 1u);
  EXPECT_TRUE(callsNamed("run_static").empty());
  tracker.setStillImageMode(false);
  kvoro::clear_recorded_calls();
  // The blank image again, now with the mode off: the empty run is final.
  tracker.track(blank.data(), 32, 32, 32, 0, false, faces, 1);
  EXPECT_TRUE(callsNamed("run_static").empty());
}

TEST_F(FaceTrackerTest, RecordsCarryTheFaceAndAFlooredBrightness) {
  const struct {
    uint8_t fill;
    float brightness;
  } cases[] = {{0, 0.001f}, {255, 1.0f}, {51, 0.2f}};
  // Expected brightness is fill / 255, for example 51 / 255 = 0.2. A black image would give 0 and
  // is raised to 0.001, so the value is never zero.
  for (const auto& c : cases) {
    FaceTracker tracker(logger_);
    loadModels(tracker);
    ASSERT_EQ(track(tracker, 32, 24, 0, false, 1, 3, 5, c.fill), 1u);
    ASSERT_EQ(faces_.size(), 1u);
    const FaceVO& face = faces_[0];
    EXPECT_FLOAT_EQ(face.brightness, c.brightness) << int(c.fill);
    EXPECT_EQ(face.matrix[12], 3);
    EXPECT_EQ(face.matrix[13], 5);
    // Point i lies i pixels from the marker on both axes, so checking the last point and the last
    // vertex shows that the arrays were filled to their ends.
    EXPECT_EQ(face.points[67].x, 3 + 67);
    EXPECT_EQ(face.vertices[356].y, 5 + 356);
    EXPECT_EQ(face.vertices[356].z, 356);
    EXPECT_GE(face.id, 0);
    EXPECT_GT(face.timestamp, 1'500'000'000'000'000'000);
  }
  // The averager's rectangle is clamped to the image.
  auto updates = callsNamed("update");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().args[2], 5);
  EXPECT_EQ(updates.back().args[4], 10);
}

TEST_F(FaceTrackerTest, ShortLandmarksReportAndLeaveTheRestZero) {
  testsupport::SoftErrorRecorder softErrors;
  // 100 landmark numbers make 50 points instead of the usual 68 from 136. Point 49 is therefore
  // the last one filled, and points 50 to 67 must stay zero.
  kvoro::set_fake_layout({100, 1071, 6});
  FaceTracker tracker(logger_);
  loadModels(tracker);
  ASSERT_EQ(track(tracker, 32, 32, 0, false), 1u);
  ASSERT_EQ(softErrors.count(), 1u);
  // Taken as a copy because the recorder is cleared below and the line is compared afterwards.
  const auto report = softErrors.reports()[0];
  EXPECT_EQ(report.file, "effects-framework/FaceTrackerProvider/FaceTracker");
  EXPECT_NE(report.function.find("newFaceVOFromFace"), std::string::npos);
  EXPECT_EQ(report.category, "app");
  EXPECT_EQ(faces_[0].points[49].x, 4 + 49);
  EXPECT_EQ(faces_[0].points[50].x, 0);
  EXPECT_EQ(faces_[0].points[67].y, 0);
  // A short mesh reports on its own line.
  kvoro::set_fake_layout({136, 30, 6});
  softErrors.clear();
  ASSERT_EQ(track(tracker, 32, 32, 0, false), 1u);
  ASSERT_EQ(softErrors.count(), 1u);
  EXPECT_NE(softErrors.reports()[0].line, report.line);
  EXPECT_EQ(faces_[0].vertices[10].x, 0);
}

TEST_F(FaceTrackerTest, ProviderCalibratesFromTheFieldOfView) {
  auto tracker = std::make_shared<FaceTracker>(logger_);
  FaceTrackerProvider provider(logger_, tracker);
  loadModels(*tracker);
  // The provider asked for the high-poly model before anything was loaded, so the tracker has to
  // remember the choice and apply it on loading, without selecting the 68 model first.
  EXPECT_EQ(callsNamed("use_high_poly_model").size(), 1u);
  EXPECT_TRUE(callsNamed("use_68_model").empty());
  // The principal point is the centre of the upright image: 640x480 gives 320, 240, and a quarter
  // turn swaps the two.
  const struct {
    int rotation;
    float cx, cy;
  } cases[] = {{0, 320, 240}, {90, 240, 320}, {180, 320, 240}, {270, 240, 320}};
  std::vector<uint8_t> image(640 * 480, 90);
  for (const auto& c : cases) {
    kvoro::clear_recorded_calls();
    fx::FrameDescription description{640, 480, 640, c.rotation, 1.2f, false};
    provider.trackFrame(description, image.data(), 1);
    auto calibrations = callsNamed("set_calibration");
    ASSERT_EQ(calibrations.size(), 1u);
    // Half the upright height over the tangent of half the field of view: 240 / tan(0.6) is about
    // 350.8, and 320 / tan(0.6) about 467.7 when turned by 90 or 270.
    const float focal = static_cast<float>(c.cy / std::tan(1.2 * 0.5));
    EXPECT_FLOAT_EQ(calibrations[0].args[0], focal) << c.rotation;
    EXPECT_FLOAT_EQ(calibrations[0].args[1], focal);
    EXPECT_EQ(calibrations[0].args[2], c.cx);
    EXPECT_EQ(calibrations[0].args[3], c.cy);
  }
  try {
    FaceTrackerProvider none(logger_, nullptr);
    ADD_FAILURE();
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "Precondition violation: null faceTracker_");
  }
}

}  // namespace
}  // namespace plimo::tracking
