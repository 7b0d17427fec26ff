/*
 * Finds faces by scanning a gray image for a fixed 2 x 2 marker and builds their landmarks and
 * mesh by formula, so the results are predictable. The tracker matches each find to the faces
 * passed in to carry ids across frames, which means a caller hands the same vector back each time.
 * The averager keeps one brightness value per face index. The call log and the face layout are
 * process-wide and share a mutex.
 */
#include "kvoro/kvoro.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kvoro {
namespace {

// Guards both the call log and the layout. It is not recursive, so record and get_fake_layout must
// not be called while it is held.
std::mutex& state_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<call>& calls() {
  static std::vector<call> log;
  return log;
}
fake_layout& layout() {
  static fake_layout value;
  return value;
}

void record(call entry) {
  std::lock_guard<std::mutex> lock(state_mutex());
  calls().push_back(std::move(entry));
}

bool file_exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

face_tracker::face_tracker() { record({"face_tracker", {}, {}, {}}); }
face_tracker::~face_tracker() = default;

void face_tracker::load_models(const std::string& detector, const std::string& aligner,
                               const std::string& pdm) {
  // Recorded before the files are checked, so a load that throws still shows in the log.
  record({"load_models", {}, {detector, aligner, pdm}, {}});
  for (const std::string* path : {&detector, &aligner, &pdm}) {
    if (!file_exists(*path)) throw std::runtime_error("kvoro: cannot open model " + *path);
  }
  // Set only once all three files have opened; a throw leaves the flag as it was.
  loaded_ = true;
}

void face_tracker::use_68_model() { record({"use_68_model", {}, {}, {}}); }
void face_tracker::use_high_poly_model() { record({"use_high_poly_model", {}, {}, {}}); }

void face_tracker::set_calibration(float focal_x, float focal_y, float principal_x,
                                   float principal_y) {
  record({"set_calibration", {focal_x, focal_y, principal_x, principal_y}, {}, {}});
}

void face_tracker::use_random_sampling(bool enabled) {
  record({"use_random_sampling", {enabled ? 1.0 : 0.0}, {}, {}});
}

int face_tracker::run(const uint8_t* image, int width, int height, int stride,
                      std::vector<face>& faces, int max_faces, float threshold) {
  return detect("run", image, width, height, stride, faces, max_faces, threshold);
}

int face_tracker::run_static(const uint8_t* image, int width, int height, int stride,
                             std::vector<face>& faces, int max_faces, float threshold) {
  return detect("run_static", image, width, height, stride, faces, max_faces, threshold);
}

int face_tracker::detect(const char* name, const uint8_t* image, int width, int height, int stride,
                         std::vector<face>& faces, int max_faces, float threshold) {
  // Recorded first because faces is overwritten at the end, and the log is to hold the incoming
  // ones. The threshold is only recorded; the search does not use it.
  record({name,
          {static_cast<double>(width), static_cast<double>(height), static_cast<double>(stride),
           static_cast<double>(max_faces), threshold},
          {},
          faces});
  // One copy for the whole scan, so a layout change on another thread cannot give faces of mixed
  // shapes.
  const fake_layout shape = get_fake_layout();
  std::vector<face> found;
  if (loaded_ && image != nullptr) {
    // The last row and column are left out because the marker also reads one pixel down and right.
    // A max_faces of 0 or less finds nothing.
    for (int y = 0; y + 1 < height && static_cast<int>(found.size()) < max_faces; ++y) {
      const uint8_t* row = image + static_cast<size_t>(y) * stride;
      const uint8_t* next = row + stride;
      for (int x = 0; x + 1 < width && static_cast<int>(found.size()) < max_faces; ++x) {
        if (row[x] != 255 || row[x + 1] != 0 || next[x] != 0 || next[x + 1] != 255) continue;
        face f;
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix; 12 and 13 hold the
        // translation.
        for (int i = 0; i < 16; ++i) f.transform[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        f.transform[12] = static_cast<float>(x);
        f.transform[13] = static_cast<float>(y);
        for (int i = 0; i < shape.landmark_floats; ++i) {
          f.landmarks.push_back(i % 2 == 0 ? static_cast<float>(x + i / 2) : static_cast<float>(y));
        }
        // Three floats a vertex: for a face at (10, 20), i = 3, 4, 5 is vertex 1 and gives 10, 21,
        // 1.
        for (int i = 0; i < shape.mesh_floats; ++i) {
          const int j = i / 3;
          f.mesh.push_back(i % 3 == 0 ? static_cast<float>(x)
                                      : static_cast<float>(i % 3 == 1 ? y + j : j));
        }
        // The first incoming face within reach wins, not the nearest. One at x = 10 matches a find
        // at x = 18 but not at x = 19.
        for (const face& previous : faces) {
          if (std::fabs(previous.transform[12] - x) <= 8 &&
              std::fabs(previous.transform[13] - y) <= 8) {
            f.id = previous.id;
            break;
          }
        }
        // Also gives a number to a face matched to an incoming one that had no id yet.
        if (f.id < 0) f.id = next_id_++;
        found.push_back(std::move(f));
      }
    }
  }
  // Replaced only now, since the matching above reads the incoming faces.
  faces = std::move(found);
  return static_cast<int>(faces.size());
}

temporal_average::temporal_average() { record({"temporal_average", {}, {}, {}}); }

void temporal_average::set_parameters(float rate, float epsilon, int history) {
  record({"set_parameters", {rate, epsilon, static_cast<double>(history)}, {}, {}});
  // Only the rate affects the averages; the other two values are just recorded.
  rate_ = rate;
}

void temporal_average::seed_random_engine(bool seed) {
  record({"seed_random_engine", {seed ? 1.0 : 0.0}, {}, {}});
}

std::array<int, 4> temporal_average::calculate_face_bounds(const face& f) {
  const int size = get_fake_layout().face_size;
  // Steps over the marker's two columns. With a size of 6, a face at (10, 20) gives 12, 20, 17,
  // 25, both ends included.
  const int x = static_cast<int>(f.transform[12]) + 2;
  const int y = static_cast<int>(f.transform[13]);
  return {x, y, x + size - 1, y + size - 1};
}

void temporal_average::update(int index, const uint8_t* image, int stride,
                              const std::array<int, 4>& bounds) {
  record({"update",
          {static_cast<double>(index), static_cast<double>(stride), static_cast<double>(bounds[0]),
           static_cast<double>(bounds[1]), static_cast<double>(bounds[2]),
           static_cast<double>(bounds[3])},
          {},
          {}});
  if (index < 0) return;
  double sum = 0;
  int count = 0;
  // The bounds are used as they come, so the rectangle has to lie inside the image.
  for (int y = bounds[1]; y <= bounds[3]; ++y) {
    for (int x = bounds[0]; x <= bounds[2]; ++x) {
      sum += image[static_cast<size_t>(y) * stride + x];
      ++count;
    }
  }
  // An inverted rectangle covers no pixels and counts as 0 instead of dividing by zero.
  const float mean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
  // Grows to reach the index; slots skipped on the way stay unseen, so their first update is not
  // blended with the 0 they hold.
  if (averages_.size() <= static_cast<size_t>(index)) {
    averages_.resize(index + 1, 0.0f);
    seen_.resize(index + 1, false);
  }
  // With a rate of 0.25, an average of 100 and a mean of 200 give 75 + 50 = 125.
  averages_[index] = seen_[index] ? averages_[index] * (1 - rate_) + mean * rate_ : mean;
  seen_[index] = true;
}

float temporal_average::get_average(int index) {
  if (index < 0 || static_cast<size_t>(index) >= averages_.size()) return 0;
  return averages_[index];
}

void fix_image_orientation(const uint8_t* image, int width, int height, int stride, int orientation,
                           bool mirror, std::vector<uint8_t>& out, std::vector<uint8_t>& scratch,
                           int& out_width, int& out_height) {
  record({"fix_image_orientation",
          {static_cast<double>(width), static_cast<double>(height), static_cast<double>(stride),
           static_cast<double>(orientation), mirror ? 1.0 : 0.0},
          {},
          {}});
  // The remainder of a negative number is negative in C++, hence the added 4: -1 becomes 3, one
  // turn counterclockwise.
  const int turns = ((orientation % 4) + 4) % 4;
  const bool swapped = turns % 2 == 1;
  out_width = swapped ? height : width;
  out_height = swapped ? width : height;
  if (width <= 0 || height <= 0) {
    out.clear();
    return;
  }
  scratch.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      // The source pixel that lands at (x, y) after `turns` clockwise quarter turns.
      int sx = x, sy = y;
      // For a 3 x 2 image and one turn, the output is 2 x 3 and its (0, 0) comes from (0, 1), the
      // bottom left pixel.
      switch (turns) {
        case 1:
          sx = y;
          sy = height - 1 - x;
          break;
        case 2:
          sx = width - 1 - x;
          sy = height - 1 - y;
          break;
        case 3:
          sx = width - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      // Only the source has a stride; scratch and out are packed at out_width.
      scratch[static_cast<size_t>(y) * out_width + x] =
          image[static_cast<size_t>(sy) * stride + sx];
    }
  }
  out.resize(scratch.size());
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      // Mirrors the already rotated rows, so left and right are those of the output: at a width of
      // 4, x = 0 reads column 3.
      const int from = mirror ? out_width - 1 - x : x;
      out[static_cast<size_t>(y) * out_width + x] =
          scratch[static_cast<size_t>(y) * out_width + from];
    }
  }
}

void set_fake_layout(const fake_layout& value) {
  std::lock_guard<std::mutex> lock(state_mutex());
  layout() = value;
}

fake_layout get_fake_layout() {
  std::lock_guard<std::mutex> lock(state_mutex());
  return layout();
}

std::vector<call> recorded_calls() {
  std::lock_guard<std::mutex> lock(state_mutex());
  // Returns a copy, so calls made later do not change what the caller holds.
  return calls();
}

void clear_recorded_calls() {
  std::lock_guard<std::mutex> lock(state_mutex());
  calls().clear();
}

}  // namespace kvoro
