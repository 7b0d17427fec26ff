// A headless OpenGL ES 2.0 context for tests, benchmarks and demonstrations: EGL on Mesa's
// surfaceless platform (llvmpipe), one per process, made current on the calling thread. It needs
// no test framework; GlTest (EglContext.h) is the fixture GL tests derive from.
#pragma once

#include <string>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

namespace testsupport {

class EglContext {
 public:
  // The process-wide context, created on first use. Throws std::runtime_error when EGL fails.
  static EglContext& shared();

  // Makes the context current on the calling thread (no surface: draw into framebuffer objects).
  void makeCurrent();
  void release();

  std::string renderer() const;
  bool hasExtension(const std::string& name) const;

  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

 private:
  EglContext();
  ~EglContext();

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

}  // namespace testsupport
