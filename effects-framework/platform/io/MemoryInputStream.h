// A stream over bytes held in memory: what the host library's asset and HTTP services hand the
// engine where it expects a stream. A seek past the end is kept; reads there return 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::platform {

class FXENGINE_EXPORT MemoryInputStream : public IInputStream {
 public:
  explicit MemoryInputStream(std::vector<uint8_t>&& bytes);
  MemoryInputStream(const void* data, size_t length);
  explicit MemoryInputStream(const std::string& bytes);
  ~MemoryInputStream() override;

  // This stream has no type name.
  bool isType(const char* typeId) const override;
  uint32_t size() override;
  uint32_t read(void* buffer, uint32_t length) override;
  uint32_t seek(uint32_t offset) override;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t position_ = 0;
};

}  // namespace plimo::platform
