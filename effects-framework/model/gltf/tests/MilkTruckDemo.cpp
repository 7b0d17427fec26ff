// Demonstration: draws the Cesium milk truck sample model, packed from Debian's glTF 1.0 test
// set at build time, on the headless GL ES 2.0 context and writes the picture as a PNG.
// Usage: gltf_milk_truck_demo <CesiumMilkTruck.glb> <output.png>
#include <GLES2/gl2.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"
#include "testing/glrecorder/RendererTest.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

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
    if (!testsupport::writePng(argv[2], pixels, kWidth, kHeight)) {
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
