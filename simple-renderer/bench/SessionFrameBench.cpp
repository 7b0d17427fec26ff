// One simple-renderer frame with 1 and 10 milk trucks beside its floor: raw glDrawElements of
// the very same buffers with one program and one matrix upload per mesh.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "simple-renderer/SimpleRenderSession.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/RendererTest.h"

namespace {

using plimo::renderer::SimpleRenderSession;

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
const std::string kModel = std::string(PLIMO_PACKED_MODELS_DIR) + "/CesiumMilkTruck.glb";

void loadTrucks(SimpleRenderSession& session, int count) {
  for (int i = 0; i < count; ++i) session.loadModelAtPath(kModel);
  // An unreadable file is only logged by the session, so the child count is what reveals it.
  // Without this check the benchmark would time empty frames.
  if (session.root()->children.size() != static_cast<size_t>(count)) {
    throw std::runtime_error("cannot load " + kModel);
  }
  // Nothing moves the trucks apart, so ten of them cover the same pixels as one.
  session.setCameraPosition({0, 2, 20}, {0, 1, 0});
}

void BM_SessionFrame(benchmark::State& state) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::OffscreenTarget screen(kWidth, kHeight);
  testsupport::RecordingLogger logger;
  {
    // The inner scope ends the session while its context is current and the offscreen target still
    // exists.
    SimpleRenderSession session(logger);
    loadTrucks(session, static_cast<int>(state.range(0)));
    for (auto _ : state) {
      session.render(kWidth, kHeight);
      // Waits for the GPU, so an iteration measures the drawing itself and not just the queueing
      // of commands.
      glFinish();
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Every mesh shape under `node`, with the world transform of its node after a render.
struct Drawable {
  // Borrowed from a mesh shape in the session's tree, so a Drawable must not outlive the session.
  plimo::renderer::RenderData* data;
  glm::mat4 world;
};
void collect(const plimo::tree::Node& node, std::vector<Drawable>& out) {
  auto add = [&](plimo::scene::IRenderShape* shape) {
    // A node without a shape passes null here; dynamic_cast then yields null and nothing is added.
    if (auto* mesh = dynamic_cast<plimo::scene::MeshShape*>(shape)) {
      out.push_back({mesh->getRenderData(), node.worldTransform});
    }
  };
  if (auto* multi = dynamic_cast<plimo::scene::MultiRenderShape*>(node.shape.get())) {
    try {
      // The loop has no bound of its own: getRenderShape throws std::out_of_range past the last
      // part, and that ends it.
      for (size_t i = 0;; ++i) add(multi->getRenderShape(i).get());
    } catch (const std::out_of_range&) {
    }
  } else {
    add(node.shape.get());
  }
  for (const auto& child : node.children) collect(*child, out);
}

void BM_RawDrawElements(benchmark::State& state) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::OffscreenTarget screen(kWidth, kHeight);
  testsupport::RecordingLogger logger;
  {
    SimpleRenderSession session(logger);
    loadTrucks(session, static_cast<int>(state.range(0)));
    session.render(kWidth, kHeight);  // uploads the buffers and places the nodes
    std::vector<Drawable> drawables;
    collect(*session.root(), drawables);
    // Taken after the render above, which is what sets the view's size and camera.
    const glm::mat4 viewProjection =
        session.view().projectionMatrix() * session.view().viewMatrix();

    plimo::gl::GlContext& gl = session.glContext();
    plimo::renderer::RenderContext context(gl, logger);
    plimo::renderer::VertexColorShader shader(logger);
    // The same shader class as the session's material, so both benchmarks run comparable GPU work
    // and the difference shows the session's own cost.
    const auto [vertex, fragment] = shader.composeShaderCode();
    plimo::renderer::ShaderProgram program(context,
                                           plimo::renderer::makeVertexShader(context, vertex),
                                           plimo::renderer::makeFragmentShader(context, fragment));
    const GLint mvp = program.getUniformLocation("u_MVPMatrix");
    for (auto _ : state) {
      glClearColor(1, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      for (const Drawable& item : drawables) {
        program.use();
        // Computed inside the timed loop, since the session also has to combine its matrices in
        // each frame.
        const glm::mat4 m = viewProjection * item.world;
        plimo::renderer::gl::uniformMatrix4fv(gl, mvp, 1, GL_FALSE, glm::value_ptr(m));
        testsupport::drawRenderData(program, *item.data);
      }
      glFinish();
    }
    // GL keeps a deleted program alive while it is current, so it is released before `program`
    // goes out of scope.
    glUseProgram(0);
  }
  // The context is shared between benchmarks, so the bindings are reset before the next one runs.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

BENCHMARK(BM_SessionFrame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDrawElements)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
