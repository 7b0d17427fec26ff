// render_effect <package folder> <output.png>: renders an effect package through the engine's
// front door, built only from the installed headers and libraries. A surfaceless EGL context and
// a framebuffer of its own are the screen, a solid camera colour is the camera, the package's files
// come from its folder (PNG textures decoded with libpng), and the last of four frames is written
// as a PNG.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include "effects-framework/fx/GraphicsEngine.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"
#include "effects-framework/fx/services/ISnapshotSource.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "omnil/executor/ManualSerialExecutor.h"

namespace {

using namespace plimo;

// Creates a GL context and a framebuffer, loads one effect into a render session, steps it through
// four fixed frame times and reads the framebuffer back into a PNG. The GL context has to be
// current before anything else here touches GL. The program starts no thread of its own: tasks
// given to the manual executor wait until run drains it, once after the load and once after each
// frame. Setup errors are thrown and become exit code 1 in main. The framebuffer, the viewport and
// the read-back buffer take their size from kSize, so they change together.
constexpr int kSize = 64;
// A single RGBA pixel, uploaded as a 1 by 1 texture, so sampling the camera gives this colour at
// any coordinate. It has static storage, so a pointer to it stays valid for the whole run.
constexpr uint8_t kCamera[4] = {40, 80, 160, 255};

class StderrLogger : public platform::ILogger {
 public:
  // The format is printf style, so the arguments have to match it. Messages go to stderr, which
  // leaves stdout with nothing from this program but the output path printed on success.
  void log(platform::LogLevel level, const char* format, ...) override {
    std::fprintf(stderr, "render_effect [%d] ", static_cast<int>(level));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
  }
};

// No trackers and no device data: every frame sees the empty snapshot.
class EmptySnapshotSource : public services::ISnapshotSource {
 public:
  services::EffectDataSnapshot getSnapshot() override { return {}; }
};

// The package's files by their names in its documents, which stay inside the folder.
class FolderAssetLoader : public fx::IAssetLoader {
 public:
  // The context is kept by reference, so the loader must not be used after the engine that
  // supplied it is gone.
  FolderAssetLoader(std::string root, renderer::RenderContext& context)
      : root_(std::move(root)), context_(context) {}

  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override {
    return std::make_shared<platform::FileInputStream>(path(name));
  }
  // A file that can't be opened gives an empty byte string here, which decodePng rejects with an
  // exception, so a missing image does not turn into an empty texture.
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) override {
    std::ifstream file(path(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return decodePng(bytes.str());
  }
  // Deep-link images, external images and the fallback font have no source in a plain folder, so
  // all three requests are answered with null.
  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>&) override {
    return nullptr;
  }
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>&,
      const std::shared_ptr<services::MediaType>&) override {
    return nullptr;
  }
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) override {
    return openFile(name);
  }
  std::shared_ptr<platform::IInputStream> openFallbackFont() override { return nullptr; }

 private:
  // The one place where a name becomes a file path; files and images both pass through it. With
  // root "pkg", "img/a.png" becomes "pkg/img/a.png", while "", "/a.png" and "../a.png" throw. The
  // test for ".." looks at the whole text, so a harmless name such as "a..b.png" is refused too.
  std::string path(const std::string& name) const {
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) {
      throw std::invalid_argument("not a name inside the package: " + name);
    }
    return root_ + "/" + name;
  }

  // Decodes in libpng's two steps: the first reads the header and yields the width and height,
  // which size the storage, and the second writes the pixels straight into that storage's buffer.
  std::shared_ptr<renderer::ITextureStorage> decodePng(const std::string& bytes) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
      throw std::runtime_error(std::string("PNG not readable: ") + image.message);
    }
    // This has to come after the header is read, because that step fills in the file's own format.
    // Setting RGBA here makes libpng convert grey, palette or RGB images to four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    auto storage = std::make_shared<renderer::BufferedImageTextureStorage>(context_, image.width,
                                                                           image.height, false);
    // A row stride of 0 means rows packed without gaps, so an image 100 pixels wide takes 400
    // bytes a row. The buffer must hold width * height * 4 bytes.
    if (png_image_finish_read(&image, nullptr, storage->pixelBuffer().data(), 0, nullptr) == 0) {
      png_image_free(&image);
      throw std::runtime_error("PNG not readable");
    }
    return storage;
  }

  std::string root_;
  renderer::RenderContext& context_;
};

// A software-rendered GL ES 2.0 context on a small pbuffer; the picture is drawn off screen.
void makeContext() {
  // The last argument 0 keeps a value the caller has already set in the environment. Both
  // variables have to be in place before the first EGL call, since the EGL library reads them when
  // it sets itself up.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  // The platform call is an extension, so it is looked up at run time; without it the default
  // display is used.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display =
      getPlatformDisplay != nullptr
          ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
          : eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
      !eglBindAPI(EGL_OPENGL_ES_API)) {
    throw std::runtime_error("no EGL display");
  }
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
  // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
    throw std::runtime_error("no EGL config for GL ES 2.0 on a pbuffer");
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  // One pixel is enough, because the surface only serves to make the context current; frames are
  // drawn into the framebuffer from makeFramebuffer.
  const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE ||
      !eglMakeCurrent(display, surface, surface, context)) {
    throw std::runtime_error("no EGL context");
  }
}

// The picture's framebuffer: a colour texture and a depth buffer of its size.
GLuint makeFramebuffer() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // GL's default minifying filter expects mipmaps, and this texture has only level 0, so it would
  // count as incomplete if it were ever sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint depth = 0;
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    throw std::runtime_error("framebuffer incomplete");
  }
  return framebuffer;
}

// The framebuffer as a PNG; GL's rows run bottom up, which the negative stride tells libpng.
bool writePng(GLuint framebuffer, const std::string& path) {
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Packing alignment is context state that other GL code can change; 1 rules out padding between
  // rows, which the tightly sized buffer has no room for.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSize;
  image.height = kSize;
  image.format = PNG_FORMAT_RGBA;
  // A row is 64 * 4 = 256 bytes, so the stride is -256: libpng takes the last 256 of the 16384
  // bytes as the top row and works back to the start.
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), -kSize * 4, nullptr) != 0;
}

// Locals are destroyed in reverse order, so the viewport, session and camera references are
// dropped before the engine, and the logger outlives them all.
int run(const std::string& package, const std::string& output) {
  makeContext();
  const GLuint framebuffer = makeFramebuffer();
  StderrLogger logger;
  auto host =
      std::make_shared<fx::jsc::ScriptingHost>(fx::getLogAndIgnoreScriptErrorHandler(logger));
  // The engine's work runs when the program drains the executor, on the GL thread.
  auto executor = std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  fx::GraphicsEngine engine(
      logger, logger, host,
      shared_ref<wemble::Executor>(std::shared_ptr<wemble::Executor>(executor)));
  auto camera = std::make_shared<renderer::Texture>(engine.renderContext());
  renderer::InPlaceImageTextureStorage storage(engine.renderContext(), GL_RGBA, GL_RGBA,
                                               GL_UNSIGNED_BYTE, 1, 1, kCamera, false);
  storage.loadTexture(*camera);
  std::shared_ptr<fx::RenderSession> session =
      engine.createRenderSession(renderer::Config{}, camera);
  std::shared_ptr<fx::IViewport> viewport =
      session->createViewport(session, fx::CameraPreviewMode::Fullscreen);
  fx::ViewportConfig config;
  config.inputWidth = config.outputWidth = kSize;
  config.inputHeight = config.outputHeight = kSize;
  viewport->setConfiguration(config);
  // The manifest is filled in by hand here rather than read from the package folder.
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->sdkVersion = {1, 0};
  auto services = std::make_shared<services::EffectServiceProvider>();
  services->snapshotSource = std::make_shared<EmptySnapshotSource>();
  session->loadEffect("consumer",
                      std::make_shared<FolderAssetLoader>(package, engine.renderContext()),
                      manifest, services, viewport);
  // Loading can leave work queued on the executor, so it is drained before the effect is checked;
  // asking earlier could report a failure for a package that was still loading.
  executor->runUntilIdle();
  if (session->currentEffect() == nullptr) {
    std::fprintf(stderr, "render_effect: the package in %s did not load\n", package.c_str());
    return 1;
  }
  // Fixed times instead of a clock give each run the same animation steps, about a sixtieth of a
  // second apart. The factor turns milliseconds into nanoseconds: 16 becomes 16000000.
  for (int64_t milliseconds : {0, 16, 33, 50}) {
    session->beginFrame();
    fx::UpdateInput input;
    input.frameTime = milliseconds * 1000000;
    session->update(input);
    // Framebuffer binding and GL viewport are set again for each frame, since engine work in
    // between may have changed them. Every frame goes to the same framebuffer, so the one written
    // out is the frame at 50 milliseconds.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kSize, kSize);
    fx::ViewportRenderInput render;
    render.hideOverlay = 1;  // the engine draws its statistics overlay unless told not to
    viewport->render(render);
    session->endFrame();
    // Work queued during this frame runs now, before the next frame begins or the picture is read.
    executor->runUntilIdle();
  }
  if (!writePng(framebuffer, output)) {
    std::fprintf(stderr, "render_effect: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

// Exit codes are 0 for a written picture, 1 for a failed setup, load or write, and 2 for a wrong
// argument count.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_effect <package folder> <output.png>\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "render_effect: %s\n", error.what());
    return 1;
  }
}
