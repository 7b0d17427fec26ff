// The renderer options that shapes and mesh builders are made with: whether streams keep their
// data in GL buffer objects, and whether each draw ends with glFlush.
#pragma once

namespace plimo::renderer {

struct Config {
  bool useGlBuffer = true;
  bool flushAfterDraw = false;
};

}  // namespace plimo::renderer
