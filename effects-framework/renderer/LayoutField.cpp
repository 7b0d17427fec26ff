/*
 * Maps a GL component type to its byte width, from which byteSize follows.
 */
#include "effects-framework/renderer/LayoutField.h"

namespace plimo::renderer {

int LayoutField::componentSize(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

}  // namespace plimo::renderer
