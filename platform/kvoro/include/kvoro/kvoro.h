// The face-tracking library: a tracker that finds faces in 8-bit gray images and follows them
// from frame to frame, a temporal averager of face brightness, and an orientation fix.
//
// This build is deterministic. A face is found wherever the image holds the marker: a 2 x 2
// checker of 255 / 0 over 0 / 255 with its top-left pixel at (x, y). Its transform is the
// identity moved to (x, y); landmark i is (x + i, y) and mesh vertex j is (x, y + j, j). A face
// near a face passed in (within 8 pixels) keeps that face's id; new faces take the next id.
// Every call is recorded (see recorded_calls) so that callers can be checked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvoro/KvoroExport.h"

namespace kvoro {

struct face {
  float transform[16];
  std::vector<float> landmarks;  // two floats a point
  std::vector<float> mesh;       // three floats a vertex
  int32_t id = -1;
};

class KVORO_EXPORT face_tracker {
 public:
  face_tracker();
  ~face_tracker();
  face_tracker(const face_tracker&) = delete;
  face_tracker& operator=(const face_tracker&) = delete;

  // Throws std::runtime_error when a model file cannot be opened.
  void load_models(const std::string& detector, const std::string& aligner, const std::string& pdm);
  void use_68_model();
  void use_high_poly_model();
  void set_calibration(float focal_x, float focal_y, float principal_x, float principal_y);
  void use_random_sampling(bool enabled);
  // Replaces `faces` with the faces found (at most max_faces); returns their number. Nothing
  // is found before load_models.
  int run(const uint8_t* image, int width, int height, int stride, std::vector<face>& faces,
          int max_faces, float threshold);
  // The still-image detector; finds the same faces.
  int run_static(const uint8_t* image, int width, int height, int stride, std::vector<face>& faces,
                 int max_faces, float threshold);

 private:
  int detect(const char* name, const uint8_t* image, int width, int height, int stride,
             std::vector<face>& faces, int max_faces, float threshold);
  bool loaded_ = false;
  int32_t next_id_ = 0;
};

class KVORO_EXPORT temporal_average {
 public:
  temporal_average();
  void set_parameters(float rate, float epsilon, int history);
  void seed_random_engine(bool seed);
  // Left, top, right, bottom (inclusive) of the region right of the face's marker, face_size()
  // pixels square; not clamped to the image.
  std::array<int, 4> calculate_face_bounds(const face& f);
  // Blends the mean of the rectangle's pixels into face `index`'s average (the first update
  // takes the mean as it is).
  void update(int index, const uint8_t* image, int stride, const std::array<int, 4>& bounds);
  float get_average(int index);

 private:
  float rate_ = 1;
  std::vector<float> averages_;
  std::vector<bool> seen_;
};

// Rotates the image clockwise by `orientation` quarter turns, then mirrors it left-right when
// `mirror` is set, into `out` (tightly packed); `scratch` is working space.
KVORO_EXPORT void fix_image_orientation(const uint8_t* image, int width, int height, int stride,
                                        int orientation, bool mirror, std::vector<uint8_t>& out,
                                        std::vector<uint8_t>& scratch, int& out_width,
                                        int& out_height);

// What the build's faces look like; process-wide.
struct fake_layout {
  int landmark_floats = 136;
  int mesh_floats = 1071;
  int face_size = 6;
};
KVORO_EXPORT void set_fake_layout(const fake_layout& layout);
KVORO_EXPORT fake_layout get_fake_layout();

// One recorded call: its name, its numeric arguments in order, its text arguments, and for the
// trackers' runs the faces that came in.
struct call {
  std::string name;
  std::vector<double> args;
  std::vector<std::string> texts;
  std::vector<face> faces_in;
};
KVORO_EXPORT std::vector<call> recorded_calls();
KVORO_EXPORT void clear_recorded_calls();

}  // namespace kvoro
