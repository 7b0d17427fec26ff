/*
 * Runs the kvoro face tracker on luma images and turns its faces into FaceVO values. Each track
 * call brings the image upright, fits the faces of the previous call to the new geometry, hands
 * them to the tracker as its starting list, then measures brightness and converts the result. All
 * tracker state sits in one State behind one mutex, and nothing is tracked until models are
 * loaded. FaceTrackerProvider sits on top and derives the camera calibration from each frame's
 * description before tracking it.
 */
#include "effects-framework/FaceTrackerProvider/FaceTracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include <kvoro/kvoro.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"

namespace plimo::tracking {

namespace {

constexpr size_t kLandmarkFloats = FaceVO::kPointCount * 2;
constexpr size_t kMeshFloats = FaceVO::kVertexCount * 3;

// Landmarks arrive as x, y pairs and the mesh as x, y, z triples. A wrong count raises a soft
// assert and the copy is then limited to what both sides hold, so points beyond a short input keep
// FaceVO's initial values.
FaceVO newFaceVOFromFace(const kvoro::face& face) {
  FaceVO vo;
  PLIMO_SOFT_ASSERT(face.landmarks.size() == kLandmarkFloats);
  PLIMO_SOFT_ASSERT(face.mesh.size() == kMeshFloats);
  std::copy(face.transform, face.transform + 16, vo.matrix.begin());
  const size_t points = std::min(face.landmarks.size(), kLandmarkFloats) / 2;
  for (size_t i = 0; i < points; ++i) {
    vo.points[i] = {face.landmarks[2 * i], face.landmarks[2 * i + 1]};
  }
  // A short, odd list ends in an x without its y: with 5 floats, points 0 and 1 are complete and
  // the fifth becomes points[2].x.
  if (face.landmarks.size() % 2 == 1 && face.landmarks.size() < kLandmarkFloats) {
    vo.points[points].x = face.landmarks.back();
  }
  const size_t meshFloats = std::min(face.mesh.size(), kMeshFloats);
  for (size_t i = 0; i < meshFloats; ++i) {
    // Float 7 belongs to vertex 2 (7 / 3) and is its y (7 % 3 = 1).
    FaceVO::Vertex& v = vo.vertices[i / 3];
    (i % 3 == 0 ? v.x : i % 3 == 1 ? v.y : v.z) = face.mesh[i];
  }
  vo.id = face.id;
  return vo;
}

// Gives the number of quarter turns, rounded down: 270 gives 3 and 100 gives 1. 360 would give 4,
// so it is mapped to 0.
int32_t orientationOf(int32_t degrees) { return degrees == 360 ? 0 : degrees / 90; }

}  // namespace

struct FaceTracker::State {
  // Java configures the tracker while the worker tracks with it: one call at a time.
  std::mutex mutex;
  bool stillImageMode = false;
  kvoro::face_tracker tracker;
  // Kept between calls: the faces of one run are the input of the next.
  std::vector<kvoro::face> faces;
  std::vector<uint8_t> orientedImage;
  std::vector<uint8_t> scratchImage;
  bool averagingEnabled = true;
  kvoro::temporal_average averager;
  bool modelsLoaded = false;
  bool highPolyModel = false;
  // Geometry of the last tracked image as the caller passed it, before orientation.
  int32_t previousWidth = 0;
  int32_t previousHeight = 0;
  int32_t previousDegrees = 0;
  bool previousMirror = false;

  // The caller holds the mutex and has loaded the models.
  void selectModel() {
    if (highPolyModel) {
      tracker.use_high_poly_model();
    } else {
      tracker.use_68_model();
    }
  }

  // Keeps the previous faces only where the new geometry is a uniform rescale of the old.
  void adaptPreviousFaces(int32_t width, int32_t height, int32_t degrees, bool mirror,
                          float orientedWidth, float orientedHeight) {
    // On the first call the previous sizes are 0 and the factors become infinite, which changes
    // nothing because the list is still empty. Later, 640 x 480 to 320 x 240 at 0 degrees gives
    // 0.5 for both and halves the landmarks.
    const float sx = orientedWidth / static_cast<float>(previousWidth);
    const float sy = orientedHeight / static_cast<float>(previousHeight);
    const bool rescalable = sx == sy && sx != 1.0f;
    bool keep;
    bool rescale = false;
    if (width == previousWidth && height == previousHeight) {
      if (degrees != previousDegrees) {
        keep = false;
      } else if (mirror == previousMirror) {
        keep = true;
      } else {
        // At 0 degrees an unchanged size makes both factors 1, so flipping the mirror drops the
        // faces.
        keep = rescale = rescalable;
      }
    } else {
      keep = rescale = rescalable && degrees == previousDegrees;
    }
    if (!keep) {
      faces.clear();
      return;
    }
    if (!rescale) return;
    for (kvoro::face& face : faces) {
      for (float& value : face.landmarks) value *= sx;
    }
  }
};

IFaceTracker::~IFaceTracker() = default;

FaceTracker::FaceTracker(platform::ILogger& logger)
    : WithLogger(logger), state_(std::make_unique<State>()) {
  state_->averager.set_parameters(0.1f, 0.001f, 50);
}

// Defined here because unique_ptr needs the complete State to delete it.
FaceTracker::~FaceTracker() = default;

void FaceTracker::loadModels(const std::unordered_map<std::string, std::string>& paths) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // All three paths are looked up before the tracker is touched; at() throws std::out_of_range for
  // a missing one, and the models loaded earlier stay in use.
  const std::string& detector = paths.at("face_detect_model.bin");
  const std::string& aligner = paths.at("face_align_model.bin");
  const std::string& pdm = paths.at("pdm_multires.bin");
  state_->tracker.load_models(detector, aligner, pdm);
  state_->selectModel();
  state_->modelsLoaded = true;
}

void FaceTracker::setCalibration(float focalX, float focalY, float principalX, float principalY) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tracker.set_calibration(focalX, focalY, principalX, principalY);
}

void FaceTracker::useHighPolyModel(bool highPoly) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->highPolyModel = highPoly;
  // Before loading, the choice is only recorded, and loadModels applies it. FaceTrackerProvider's
  // constructor can therefore ask for the model at any time.
  if (state_->modelsLoaded) state_->selectModel();
}

void FaceTracker::setStillImageMode(bool stillImage) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stillImageMode = stillImage;
}

void FaceTracker::useRandomSampling(bool randomSampling) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tracker.use_random_sampling(randomSampling);
  state_->averager.seed_random_engine(randomSampling);
}

// Returns the number of faces written to the front of the output vector. The vector grows when
// needed but never shrinks, so a caller that reuses one must go by the returned count and not by
// its size.
uint32_t FaceTracker::track(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                            int32_t degrees, bool mirror, std::vector<FaceVO>& faces,
                            uint32_t maxFaces) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.modelsLoaded) return 0;
  if (degrees < 0 || degrees > 360) throw InvariantException("invalid degrees parameter");
  int orientedWidth = 0;
  int orientedHeight = 0;
  kvoro::fix_image_orientation(image, width, height, stride, orientationOf(degrees), mirror,
                               s.orientedImage, s.scratchImage, orientedWidth, orientedHeight);
  // Drops surplus faces from the end, so the tracker never starts with more than maxFaces.
  if (s.faces.size() > maxFaces) s.faces.erase(s.faces.begin() + maxFaces, s.faces.end());
  s.adaptPreviousFaces(width, height, degrees, mirror, static_cast<float>(orientedWidth),
                       static_cast<float>(orientedHeight));
  // A larger unsigned value could turn negative as an int.
  const int limit = static_cast<int>(std::min<uint32_t>(maxFaces, 0x7fffffff));
  int found = s.tracker.run(s.orientedImage.data(), orientedWidth, orientedHeight, orientedWidth,
                            s.faces, limit, 0.8f);
  // The static pass is a second try, made only in still image mode and when the normal run found
  // nothing.
  if (s.stillImageMode && found == 0) {
    found = s.tracker.run_static(s.orientedImage.data(), orientedWidth, orientedHeight,
                                 orientedWidth, s.faces, limit, 0.8f);
  }
  // A negative result counts as 0, and the count never exceeds the faces actually in the list.
  const size_t count = std::min<size_t>(std::max(found, 0), s.faces.size());
  if (faces.size() < count) faces.resize(count);
  // Recorded before the early return below, so that a frame without faces still becomes the
  // reference for the next one.
  s.previousWidth = width;
  s.previousHeight = height;
  s.previousDegrees = degrees;
  s.previousMirror = mirror;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (count == 0) return 0;
  if (s.averagingEnabled) {
    for (size_t i = 0; i < count; ++i) {
      std::array<int, 4> bounds = s.averager.calculate_face_bounds(s.faces[i]);
      // Entries 0 and 2 are columns, 1 and 3 are rows. Each is held to the last valid index, such
      // as 639 for a width of 640.
      bounds[0] = std::clamp(bounds[0], 0, orientedWidth - 1);
      bounds[2] = std::clamp(bounds[2], 0, orientedWidth - 1);
      bounds[1] = std::clamp(bounds[1], 0, orientedHeight - 1);
      bounds[3] = std::clamp(bounds[3], 0, orientedHeight - 1);
      // Averages are kept by position in the list, not by face id.
      s.averager.update(static_cast<int>(i), s.orientedImage.data(), orientedWidth, bounds);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    FaceVO vo = newFaceVOFromFace(s.faces[i]);
    vo.timestamp = now;
    if (s.averagingEnabled) {
      const float brightness = s.averager.get_average(static_cast<int>(i)) * (1.0f / 255.0f);
      // Scales 0..255 to 0..1, so 51 gives 0.2; zero, a negative value or NaN becomes 0.001, which
      // keeps brightness above zero.
      vo.brightness = brightness > 0 ? brightness : 0.001f;
    } else {
      vo.brightness = 0.5f;
    }
    faces[i] = vo;
  }
  return static_cast<uint32_t>(count);
}

FaceTrackerProvider::FaceTrackerProvider(platform::ILogger& logger,
                                         std::shared_ptr<IFaceTracker> faceTracker)
    : WithLogger(logger), faceTracker_(std::move(faceTracker)) {
  // Tests the member, since the parameter is empty after the move.
  if (!faceTracker_) throw InvariantException("Precondition violation: null faceTracker_");
  faceTracker_->useHighPolyModel(true);
}

std::vector<FaceVO> FaceTrackerProvider::trackFrame(const fx::FrameDescription& description,
                                                    const uint8_t* yPlane, uint32_t maxFaces) {
  const float halfWidth = static_cast<float>(description.width) * 0.5f;
  const float halfHeight = static_cast<float>(description.height) * 0.5f;
  // The calibration describes the upright image, so a quarter turn swaps the halves: 1280 x 720 at
  // 90 has its centre at (360, 640).
  const bool quarter = description.rotation == 90 || description.rotation == 270;
  const float principalX = quarter ? halfHeight : halfWidth;
  const float principalY = quarter ? halfWidth : halfHeight;
  // The field of view is in radians and spans the upright height: with principalY 640 and an angle
  // of pi / 2, tan(pi / 4) is 1 and the focal length 640.
  const float focal =
      static_cast<float>(static_cast<double>(principalY) /
                         std::tan(static_cast<double>(description.fieldOfView) * 0.5));
  faceTracker_->setCalibration(focal, focal, principalX, principalY);
  std::vector<FaceVO> faces;
  // The vector starts empty, so its size afterwards equals the count that track returns.
  faceTracker_->track(yPlane, description.width, description.height, description.rowStride,
                      description.rotation, description.mirrored, faces, maxFaces);
  return faces;
}

}  // namespace plimo::tracking
