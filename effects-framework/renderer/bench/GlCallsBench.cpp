// GL calls per draw of 1,000 identical meshes, with the state cache and with the cache emptied
// before every mesh (so every state request reaches GL, as without a cache). Both run the same
// per-draw sequence a material performs; the counters give the calls side by side.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/mat4x4.hpp>

#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/Uniform.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

// Also the divisor that turns calls per frame into calls per draw.
constexpr int kMeshCount = 1000;

constexpr char kVertexSource[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoords;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoords;\n"
    "void main() { gl_Position = u_MVPMatrix * a_Position; v_TexCoords = a_TexCoords; }\n";
// Only the body: Scene puts kFragmentShaderPreamble in front of it before compiling.
constexpr char kFragmentBody[] =
    "uniform sampler2D u_Texture;\n"
    "uniform float u_Alpha;\n"
    "varying vec2 v_TexCoords;\n"
    "void main() { gl_FragColor = texture2D(u_Texture, v_TexCoords) * u_Alpha; }\n";

// One small quad per mesh, each in buffers of its own.
std::unique_ptr<RenderData> makeMesh(RenderContext& context) {
  ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(VertexStream::PosField(3));
  vertexLayout.add(VertexStream::TexCoordField(0, 2));
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  auto mesh = std::make_unique<RenderData>(context, vertexLayout, indexLayout, true, 0);
  const float positions[] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0.1f, 0.1f, 0, -0.1f, 0.1f, 0};
  const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Two triangles share the diagonal from vertex 0 to vertex 2, so six indices cover four
  // vertices.
  const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
  // The streams get their size of four vertices before the putFloat calls write elements 0 to 3.
  for (auto& [semantic, stream] : mesh->vertexStreams) stream.resize(4);
  mesh->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, positions, 0, 0, 4);
  mesh->vertexStreams.at(LayoutField::kTexCoords0)
      .putFloat(LayoutField::kTexCoords0, texCoords, 0, 0, 4);
  mesh->indexStream->resize(6);
  mesh->indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
  // These counts repeat the sizes given to resize above and must change with them; drawMesh passes
  // indexCount to the draw call.
  mesh->vertexCount = 4;
  mesh->indexCount = 6;
  // The buffers are set up here, while the scene is built, so this work stays out of the measured
  // frames.
  for (auto& [semantic, stream] : mesh->vertexStreams) stream.setupGl();
  mesh->indexStream->setupGl();
  mesh->dirty = false;
  return mesh;
}

// Everything the draws share, plus the meshes. The constructor already makes GL calls, so a GL
// context must be current by then, and the RenderContext is held by reference and must outlive the
// scene.
struct Scene {
  explicit Scene(RenderContext& context)
      : context(context),
        program(context, makeVertexShader(context, kVertexSource),
                makeFragmentShader(context, std::string(kFragmentShaderPreamble) + kFragmentBody)),
        texture(context),
        sampler(context, "u_Texture", 0),
        alpha(context, "u_Alpha", 1.0f),
        matrix(context, std::string("u_MVPMatrix"), glm::mat4(1.0f)) {
    for (int i = 0; i < kMeshCount; ++i) meshes.push_back(makeMesh(context));
    // One opaque white texel: sampling it gives 1 in each channel, so the fragment colour equals
    // u_Alpha.
    const uint8_t white[4] = {255, 255, 255, 255};
    gl::bindTexture(context.gl, GL_TEXTURE_2D, texture.getName());
    gl::texImage2D(context.gl, GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   white);
    gl::texParameteri(context.gl, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }

  // The per-draw sequence of a material around one mesh.
  void drawMesh(RenderData& mesh) {
    plimo::gl::GlContext& gl = context.gl;
    gl::cachedDisable(gl, GL_CULL_FACE);
    gl::cachedEnable(gl, GL_DEPTH_TEST);
    // Unlike the cached calls around them, depthMask, depthFunc, blendFunc and bindTexture reach
    // GL for each mesh in both modes, so they add the same amount to both counts.
    gl::depthMask(gl, GL_TRUE);
    gl::depthFunc(gl, GL_LEQUAL);
    gl::cachedEnable(gl, GL_BLEND);
    // These factors expect colour already multiplied by alpha, which the fragment shader delivers
    // by scaling all four channels by u_Alpha.
    gl::blendFunc(gl, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The program comes before the uniforms because glUniform* writes to the program in use.
    program.use();
    // glBindTexture acts on the active unit, so the unit is chosen first; unit 0 matches the 0
    // given to the sampler uniform.
    gl::cachedActiveTexture(gl, GL_TEXTURE0);
    gl::bindTexture(gl, GL_TEXTURE_2D, texture.getName());
    sampler.apply(program);
    alpha.apply(program);
    matrix.apply(program);
    // Each mesh has buffers of its own, so the attribute pointers must be set again for every
    // draw.
    for (const VertexAttribute* attribute : program.getActiveAttributes()) {
      const int location = program.getAttribLocation(attribute->semantic);
      gl::enableVertexAttribArray(gl, static_cast<GLuint>(location));
      mesh.vertexStreams.at(attribute->semantic)
          .setVertexAttribPointer(location, attribute->semantic, 0);
    }
    mesh.indexStream->drawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_SHORT, 0);
    // Disabling the arrays again lets the next draw start from the same attribute state.
    for (const VertexAttribute* attribute : program.getActiveAttributes()) {
      gl::disableVertexAttribArray(
          gl, static_cast<GLuint>(program.getAttribLocation(attribute->semantic)));
    }
  }

  RenderContext& context;
  ShaderProgram program;
  gl::GlTextureObject texture;
  IntUniform sampler;
  FloatUniform alpha;
  Mat4Uniform matrix;
  std::vector<std::unique_ptr<RenderData>> meshes;
};

// Runs one mode per benchmark argument: 0 empties the cache before each mesh, 1 keeps it for the
// whole frame.
void BM_ThousandMeshes(benchmark::State& state) {
  const bool withCache = state.range(0) != 0;
  // The EGL context must be current before the target and the scene below make GL objects.
  testsupport::EglContext::shared().makeCurrent();
  testsupport::OffscreenTarget target(64, 64);
  testsupport::RecordingLogger logger;
  testsupport::RecordingShaderLogger shaderLogger;
  plimo::gl::GlContext glContext;
  RenderContext context(glContext, logger, &shaderLogger);
  Scene scene(context);
  if (!scene.program.isLinked()) {
    state.SkipWithError("program did not link");
    return;
  }

  int64_t calls = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // This empties the state cache and is not glFlush. Both modes start each frame with an empty
    // cache, so the first mesh of a frame pays for its full state even in the cached mode.
    glContext.flush();
    glContext.glCallCount = 0;
    for (auto& mesh : scene.meshes) {
      if (!withCache) glContext.flush();
      scene.drawMesh(*mesh);
    }
    // Taken before the glFinish below, which is called directly and not through gl::finish, so it
    // does not enter the count.
    calls += glContext.glCallCount;
    ++frames;
    state.PauseTiming();
    glFinish();  // keep the driver's queue from growing across frames
    state.ResumeTiming();
  }
  // For example, 60,000 calls over 3 frames give 60,000 / (3 * 1,000) = 20 per draw.
  state.counters["gl_calls_per_draw"] =
      benchmark::Counter(static_cast<double>(calls) / static_cast<double>(frames * kMeshCount));
  state.counters["gl_calls_per_frame"] =
      benchmark::Counter(static_cast<double>(calls) / static_cast<double>(frames));
}

BENCHMARK(BM_ThousandMeshes)->ArgName("cache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimo::renderer
