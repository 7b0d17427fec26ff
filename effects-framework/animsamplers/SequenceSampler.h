// A sampler made of consecutive segments that share one progress: t in [0, 1] is spread over the
// segments in proportion to their durations, and each segment samples its own curve at its local
// time. Scalar sequences, polylines and polybeziers of the Animation module are built on it.
#pragma once

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::animsamplers {

// Reports a progress outside [0, 1]; the sequence still evaluates it.
FXENGINE_EXPORT void reportSequenceProgressOutOfRange();

template <typename Value>
struct SequenceSegment {
  // In the caller's own units; negative and zero durations are kept as given.
  double duration = 0;
  std::function<Value(double)> sampler;
};

// Immutable once made; evaluation allocates nothing and walks the segments from the first.
template <typename Value>
class SequenceSampler {
 public:
  // Throws std::runtime_error "Sequence sampler has to have at least one segment." for none.
  explicit SequenceSampler(std::vector<SequenceSegment<Value>> segments)
      : segments_(std::move(segments)) {
    if (segments_.empty()) {
      throw std::runtime_error("Sequence sampler has to have at least one segment.");
    }
    for (const SequenceSegment<Value>& segment : segments_) total_ += segment.duration;
  }

  // The segment whose end is not before t × total takes t, at its local time; a time on a
  // segment's end belongs to that segment (local time 1). Zero-length segments are passed over;
  // past the end the last segment gives its value at 1.
  Value operator()(double t) const {
    if (t < 0 || t > 1) reportSequenceProgressOutOfRange();
    double remaining = t * total_;
    for (const SequenceSegment<Value>& segment : segments_) {
      if (segment.duration < remaining) {
        remaining -= segment.duration;
      } else if (segment.duration != 0) {
        return segment.sampler(remaining / segment.duration);
      }
    }
    return segments_.back().sampler(1.0);
  }

  double total() const { return total_; }
  const std::vector<SequenceSegment<Value>>& segments() const { return segments_; }

 private:
  std::vector<SequenceSegment<Value>> segments_;
  double total_ = 0;
};

}  // namespace plimo::animsamplers
