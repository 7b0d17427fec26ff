/*
 * Turns a PKM or PVR file into a compressed GL texture in two separate steps. loadFileData runs
 * the format's header reader and, only when it succeeds, hands header and bytes to accept;
 * loadToGL later uploads from that state. Until a file has been accepted the size, offset and
 * format are all zero.
 */
#include "effects-framework/renderer/texture/CompressedTextureStorage.h"

#include <optional>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {

CompressedTextureStorage::CompressedTextureStorage(RenderContext& context)
    : ImageTextureStorage(context) {}

CompressedTextureStorage::~CompressedTextureStorage() = default;

void CompressedTextureStorage::loadToGL(plimo::gl::GlContext& gl) const {
  PLIMO_SOFT_ASSERT(width_ != 0);
  PLIMO_SOFT_ASSERT(height_ != 0);
  PLIMO_SOFT_ASSERT(!fileData_.empty());
  // The offset is added without a check here because the header readers only accept a payload that
  // lies inside the file. The header and the bytes must therefore change together, as accept does.
  const void* payload = fileData_.empty() ? nullptr : fileData_.data() + dataOffset_;
  gl::compressedTexImage2D(gl, GL_TEXTURE_2D, 0, internalFormat_, static_cast<GLsizei>(width_),
                           static_cast<GLsizei>(height_), 0, static_cast<GLsizei>(imageSize_),
                           payload);
}

void CompressedTextureStorage::accept(const Header& header, std::vector<uint8_t>& file) {
  internalFormat_ = header.internalFormat;
  width_ = header.width;
  height_ = header.height;
  dataOffset_ = header.dataOffset;
  imageSize_ = header.imageSize;
  if (&file != &fileData_) fileData_.swap(file);
}

PkmTextureStorage::PkmTextureStorage(RenderContext& context) : CompressedTextureStorage(context) {}

bool PkmTextureStorage::loadFileData(std::vector<uint8_t>& file) {
  const std::optional<Header> header = readPkmHeader(file);
  if (!header) return false;
  accept(*header, file);
  return true;
}

PvrTextureStorage::PvrTextureStorage(RenderContext& context) : CompressedTextureStorage(context) {}

bool PvrTextureStorage::loadFileData(std::vector<uint8_t>& file) {
  const std::optional<Header> header = readPvrHeader(file);
  if (!header) return false;
  accept(*header, file);
  return true;
}

}  // namespace plimo::renderer
