// Storages of GPU-compressed files: the whole file stays in memory and its payload is uploaded
// with glCompressedTexImage2D. PkmTextureStorage takes PKM 2.0 files (ETC1, ETC2) and
// PvrTextureStorage PVR version 2 files (PVRTC, level 0 only); both validate the header first.
#pragma once

#include <cstdint>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/CompressedTextureHeaders.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

namespace plimo::renderer {

class FXENGINE_EXPORT CompressedTextureStorage : public ImageTextureStorage {
 public:
  explicit CompressedTextureStorage(RenderContext& context);
  ~CompressedTextureStorage() override;

  bool isPremultiplied() const override { return false; }
  // An empty storage is reported as soft errors and still uploaded (GL then reports the error).
  void loadToGL(plimo::gl::GlContext& gl) const override;
  uint32_t getWidth() const override { return width_; }
  uint32_t getHeight() const override { return height_; }

  // Validates the header of the whole file in `file`. On success takes the bytes (the caller's
  // buffer receives the storage's previous file) and returns true; otherwise changes nothing and
  // returns false. Makes no GL call.
  virtual bool loadFileData(std::vector<uint8_t>& file) = 0;

  uint32_t getInternalFormat() const { return internalFormat_; }
  uint32_t getDataOffset() const { return dataOffset_; }
  uint32_t getImageSize() const { return imageSize_; }
  const std::vector<uint8_t>& getFileData() const { return fileData_; }

 protected:
  using Header = CompressedTextureHeader;
  // Stores the header and takes the file.
  void accept(const Header& header, std::vector<uint8_t>& file);

 private:
  uint32_t internalFormat_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t dataOffset_ = 0;
  uint32_t imageSize_ = 0;
  std::vector<uint8_t> fileData_;
};

class FXENGINE_EXPORT PkmTextureStorage : public CompressedTextureStorage {
 public:
  explicit PkmTextureStorage(RenderContext& context);
  // "PKM 20" magic, a known format (0 ETC1, 1 ETC2 RGB, 3 ETC2 RGBA, 4 ETC2 RGB with 1-bit alpha).
  bool loadFileData(std::vector<uint8_t>& file) override;
};

class FXENGINE_EXPORT PvrTextureStorage : public CompressedTextureStorage {
 public:
  explicit PvrTextureStorage(RenderContext& context);
  // "PVR!" tag, no mipmaps, at most one surface, PVRTC 2 or 4 bits per pixel, a payload inside
  // the file.
  bool loadFileData(std::vector<uint8_t>& file) override;
};

}  // namespace plimo::renderer
