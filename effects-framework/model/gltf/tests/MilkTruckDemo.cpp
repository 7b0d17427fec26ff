// Demonstration: draws the Cesium milk truck sample model, packed from Debian's glTF 1.0 test
// set at build time, on the headless GL ES 2.0 context and writes the picture as a PNG.
// Usage: gltf_milk_truck_demo <CesiumMilkTruck.glb> <output.png>
#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// Rows from the top, as PNG keeps them; GL reads them from the bottom.
bool writePng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = height - 1; row >= 0; --row) {
      png_write_row(png, pixels.data() + static_cast<size_t>(row) * width * 4);
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <CesiumMilkTruck.glb> <output.png>\n", argv[0]);
    return 2;
  }
  try {
    testsupport::EglContext::shared().makeCurrent();
    testsupport::RecordingLogger logger;
    testsupport::RecordingShaderLogger shaderLogger;
    plimo::gl::GlContext glContext;
    plimo::renderer::RenderContext context{glContext, logger, &shaderLogger};
    plimo::platform::FileInputStream stream(argv[1]);
    const auto gltf = plimo::model::gltf::GltfLoader().loadBinary(stream);

    testsupport::OffscreenTarget target(kWidth, kHeight);
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plimo::model::gltf::testing::drawSampleModel(context, *gltf, kWidth, kHeight);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (const auto& report : shaderLogger.reports) {
      std::fprintf(stderr, "shader log: %s\n", report.message.c_str());
    }
    if (!writePng(argv[2], pixels, kWidth, kHeight)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "milk truck demo: %s\n", error.what());
    return 1;
  }
  std::printf("milk truck drawn: %s\n", argv[2]);
  return 0;
}
