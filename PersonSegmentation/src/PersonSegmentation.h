// Runs the person-segmentation network on one small image and keeps its mask, one byte a
// pixel, high where the pixel belongs to a person. The caller prepares the three planes at the
// network's input size and serialises every call. Failures raise nivra::EnforceNotMet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/rivozorevoder/FxBridgeExport.h"

namespace nivra {
class Predictor;
}  // namespace nivra

class FXBRIDGE_EXPORT PersonSegmentation {
 public:
  PersonSegmentation();
  ~PersonSegmentation();

  // What a load holds of its own, beside the network it replaces (kept until the new one is
  // built): the two networks read (at most 256 MiB together, until the predictor is built),
  // beside either the bytes of the one model file it reads (at most 256 MiB; each file is
  // dropped once parsed) or the new predictor's workspace (at most its budget of 256 MiB).
  static constexpr int64_t kLoadBudget = int64_t{512} << 20;

  // Loads the init and predict networks and takes the input size from "spatial_dim". A network
  // refused for its input size, memory or work leaves the loaded one in place; one without a
  // usable "spatial_dim" replaces it at the old sizes. A model file past the workspace's budget
  // raises before it is read; networks that would take a load past kLoadBudget raise before
  // they are made: a predict network that does not fit beside the init network as it is read,
  // and the tensors of the init network past the workspace's budget at the predictor's build.
  // A model file changed while it is read, a predict network without exactly one external output
  // and one whose output none of its operators makes raise too, leaving the loaded network.
  void init(const std::string& initNetPath, const std::string& predictNetPath);
  // Y, U and V planes of inputWidth_ x inputHeight_ bytes each (strides are not read). False
  // without a network.
  bool predict(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride,
               const uint8_t* v, int32_t vStride);
  const uint8_t* mask() const { return mask_.data(); }

  // Called, on the loading thread, after each piece of a model file is read with the file's path
  // and the bytes read so far: tests change the file there. Empty (the default) calls nothing.
  using ReadHook = std::function<void(const std::string& path, uint64_t read)>;
  static void setReadHookForTesting(ReadHook hook);

  int32_t inputWidth_ = 192;
  int32_t inputHeight_ = 192;

 private:
  std::vector<uint8_t> mask_;
  std::unique_ptr<nivra::Predictor> predictor_;
};
