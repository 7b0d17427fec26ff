/*
 * Opens an EGL display without a window system, builds one OpenGL ES 2.0 context with a tiny
 * off-screen surface, and makes it current for the thread that asks. Setup runs in a strict order,
 * display, API, config, context, surface, and a failed step throws through fail(). The string
 * queries need the context current on the calling thread.
 */
#include "testing/gl/HeadlessContext.h"

#include <cstring>
#include <stdexcept>
#include <stdlib.h>

#include <EGL/eglext.h>

namespace testsupport {
namespace {

// Call it right after the failing EGL call: eglGetError() reports only the most recent call on
// this thread.
[[noreturn]] void fail(const char* step) {
  char text[128];
  snprintf(text, sizeof text, "EGL: %s failed (0x%x)", step, eglGetError());
  throw std::runtime_error(text);
}

EGLDisplay openSurfacelessDisplay() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // The lookup can return null, and a found function can still refuse the platform; both cases
  // fall back to the default display.
  if (getPlatformDisplay != nullptr) {
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

// If the constructor throws, the static stays uninitialised and the next call tries again.
EglContext& EglContext::shared() {
  static EglContext* context = new EglContext;  // lives to process exit, like a driver would
  return *context;
}

EglContext::EglContext() {
  // Software rendering keeps pixels identical on every machine.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  // The final 0 keeps a value the user has already set. Both variables must be in place before the
  // first EGL call.
  setenv("EGL_PLATFORM", "surfaceless", 0);

  display_ = openSurfacelessDisplay();
  if (display_ == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display_, &major, &minor)) fail("eglInitialize");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) fail("eglBindAPI");

  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     16,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // The call can succeed and match nothing, so the count is checked as well.
  if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count == 0) {
    fail("eglChooseConfig");
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
  if (context_ == EGL_NO_CONTEXT) fail("eglCreateContext");
  // One pixel is enough: drawing goes into framebuffer objects, and the surface only lets the
  // context be made current.
  const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
  if (surface_ == EGL_NO_SURFACE) fail("eglCreatePbufferSurface");
  makeCurrent();
}

EglContext::~EglContext() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

// A context can be current on only one thread at a time, so the thread holding it has to call
// release() before another can succeed here.
void EglContext::makeCurrent() {
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) fail("eglMakeCurrent");
}

void EglContext::release() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string EglContext::renderer() const {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return text ? text : "";
}

bool EglContext::hasExtension(const std::string& name) const {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (text == nullptr) return false;
  // The padding makes the search match whole names: GL_OES_depth isn't found in a list that holds
  // only GL_OES_depth24.
  const std::string all = std::string(" ") + text + " ";
  return all.find(" " + name + " ") != std::string::npos;
}

}  // namespace testsupport
