// The image exchanged with a style processor (RGBA bytes and their size) and the interface of
// the caller-supplied processor that turns a shader processor's input image into a styled one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::scene {

struct ImageBuffer {
  std::shared_ptr<std::vector<uint8_t>> data;
  int64_t height = 0;
  int64_t width = 0;
  int64_t reserved = 0;
};

class FXENGINE_EXPORT IStyleTransferProcessor {
 public:
  // Reads `input` and fills `output` (data, width and height). Runs on the rendering thread.
  virtual void process(const ImageBuffer& input, ImageBuffer& output) = 0;
  virtual ~IStyleTransferProcessor();
};

}  // namespace plimo::scene
