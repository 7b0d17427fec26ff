/*
 * Runs the fixed update and draw sequence of a layer and holds the geometry and camera maths that
 * layers share. update() stores the adjusted state, then redoes the shader, uniforms and geometry
 * whose flags are set; render() draws from what update() left in the material and RenderData.
 * Geometry is collected in plain vectors, with indices counted from the vertices already there,
 * and copied into the streams in one go. An update must therefore come before the first draw.
 */
#include "immersive/preview/RenderLayer.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include <GLES2/gl2.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

using plimo::renderer::ElementStream;
using plimo::renderer::IndexStream;
using plimo::renderer::LayoutField;
using plimo::renderer::Material;
using plimo::renderer::RenderData;
using plimo::renderer::VertexStream;
namespace gl = plimo::renderer::gl;

std::shared_ptr<RenderData> makeRenderData(plimo::renderer::RenderContext& context,
                                           int32_t primitiveKind) {
  ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(VertexStream::PosField(3));
  vertexLayout.add(VertexStream::TexCoordField(0, 2));
  vertexLayout.add(VertexStream::ColorField());
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  return std::make_shared<RenderData>(context, vertexLayout, indexLayout, true, primitiveKind);
}

uint32_t glModeOfPrimitiveKind(int32_t primitiveKind) {
  switch (primitiveKind) {
    case 1:
      return GL_TRIANGLE_STRIP;
    case 2:
      return GL_TRIANGLE_FAN;
    case 3:
      return GL_LINES;
    default:
      return GL_TRIANGLES;
  }
}

RenderLayer::RenderLayer(plimo::renderer::RenderContext& context)
    : IRenderable(context),
      material_(std::make_shared<Material>(context)),
      renderData_(makeRenderData(context, 0)) {
  material_->setShouldCheckTextureSamplersDirty(false);
}

RenderLayer::~RenderLayer() = default;

void RenderLayer::update(PreviewRenderState state) {
  // adjustState runs while state_ is still the previous state, so a layer can compare the two and
  // raise flags that take effect in this same call. The later hooks read the new state through
  // storedState(). All flags start true, so the first update does every step; each is cleared
  // after its hook, so a hook that throws leaves its step pending.
  state_ = adjustState(std::move(state));
  if (needsShader_) {
    material_->setShader(createShader());
    needsShader_ = false;
  }
  if (needsUniforms_) {
    setUniforms(material_);
    needsUniforms_ = false;
  }
  if (needsGeometry_) {
    buildGeometry(renderData_);
    if (renderData_->dirty) {
      for (auto& [semantic, stream] : renderData_->vertexStreams) stream.setupGl();
      renderData_->indexStream->setupGl();
      renderData_->dirty = false;
    }
    gl::cachedBindBuffer(getGl(), GL_ARRAY_BUFFER, 0);
    needsGeometry_ = false;
  }
}

void RenderLayer::render() {
  // Comes before makeCurrent because layers put their textures into the material here.
  beforeRender();
  material_->makeCurrent(state_.renderParams);
  // A program that failed to build was logged by the material; nothing can be drawn.
  if (material_->getShaderProgram() != nullptr) {
    material_->bindRenderData(renderData_, 0);
    renderData_->indexStream->drawElements(glModeOfPrimitiveKind(renderData_->primitiveType),
                                           renderData_->indexCount, GL_UNSIGNED_SHORT, 0);
    material_->unbindRenderData(renderData_);
  }
  // Leaves no vertex or index buffer bound, so GL code that runs next cannot pick up this layer's
  // buffers by accident.
  gl::cachedBindBuffer(getGl(), GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(getGl(), GL_ELEMENT_ARRAY_BUFFER, 0);
  material_->doneCurrent();
  gl::flush(getGl());
  afterRender();
}

void RenderLayer::beforeRender() {}
void RenderLayer::afterRender() {}

// A layer that does not override this throws on its first update, when the shader flag is still
// set.
std::shared_ptr<plimo::renderer::TextureShader> RenderLayer::createShader() {
  throw plimo::InvariantException("createShader() should be overriden");
}

// With this default no change of state raises a flag, so shader, uniforms and geometry are made
// once unless the layer marks them elsewhere.
PreviewRenderState RenderLayer::adjustState(PreviewRenderState state) { return state; }
void RenderLayer::setUniforms(const std::shared_ptr<Material>&) {}
void RenderLayer::buildGeometry(const std::shared_ptr<RenderData>&) {}

// buildGeometry receives a reference to renderData_ itself, so calling this inside it also changes
// what its parameter points to, and update() then uploads the replacement. Calling it elsewhere
// does not flag the geometry.
void RenderLayer::setRenderData(std::shared_ptr<RenderData> renderData) {
  renderData_ = std::move(renderData);
}

void RenderLayer::setLayerTexture(int index, std::shared_ptr<plimo::renderer::ITexture> texture) {
  // Must be read before the slot is overwritten below. The uniform is written only when the slot
  // goes from empty to filled or back; replacing one texture with another, or null with null,
  // leaves it alone.
  const bool had = material_->getSamplerTexture(index) != nullptr;
  if (!had && texture) {
    material_->setUniformInt(names::kTextureReady, 1);
  } else if (had && !texture) {
    material_->setUniformInt(names::kTextureReady, 0);
  }
  material_->setSamplerTexture(index, std::move(texture));
}

void LayerGeometry::writeTo(RenderData& data) const {
  // Positions alone decide the vertex count, and every stream is resized to it before anything is
  // written. Texture coordinates and colours may be left empty, but otherwise need 2 and 4 floats
  // per vertex. A quad has 12 position floats, so 4 vertices, with 8 texture floats and 6 indices.
  const int vertexCount = static_cast<int>(positions.size() / 3);
  for (auto& [semantic, stream] : data.vertexStreams) stream.resize(vertexCount);
  data.vertexCount = vertexCount;
  data.indexStream->resize(static_cast<int>(indices.size()));
  data.indexCount = static_cast<int32_t>(indices.size());
  data.vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, positions.data(), 0, 0, vertexCount);
  if (!texCoords.empty()) {
    data.vertexStreams.at(LayoutField::kTexCoords0)
        .putFloat(LayoutField::kTexCoords0, texCoords.data(), 0, 0,
                  static_cast<int>(texCoords.size() / 2));
  }
  if (!colors.empty()) {
    data.vertexStreams.at(LayoutField::kColor)
        .putFloat(LayoutField::kColor, colors.data(), 0, 0, static_cast<int>(colors.size() / 4));
  }
  if (!indices.empty()) {
    data.indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0,
                                       static_cast<int>(indices.size()));
  }
}

void appendFanIndices(std::vector<uint16_t>& indices, int start, int count) {
  // Start 4 and count 4 give 4,5,6 and 4,6,7; a count below 3 adds nothing. The highest index,
  // start + count - 1, must stay within 65535, as the cast to 16 bits wraps beyond it.
  for (int i = 2; i < count; ++i) {
    indices.push_back(static_cast<uint16_t>(start));
    indices.push_back(static_cast<uint16_t>(start + i - 1));
    indices.push_back(static_cast<uint16_t>(start + i));
  }
}

void appendQuad(std::vector<float>& positions, std::vector<float>& texCoords,
                std::vector<uint16_t>& indices, float x0, float x1, float y0, float y1) {
  // Taken before the insert, so the indices refer to this quad's own corners and several quads can
  // share the same vectors.
  const int start = static_cast<int>(positions.size() / 3);
  positions.insert(positions.end(), {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0});
  texCoords.insert(texCoords.end(), {0, 0, 1, 0, 1, 1, 0, 1});
  appendFanIndices(indices, start, 4);
}

glm::mat4 previewProjection(const PreviewRenderState& state) {
  // The factor is pi / 360, giving half the angle in radians. The viewport height and the angle
  // must be above 0, since both end up in divisors.
  const float t = std::tan(state.verticalFieldOfView * 0.008726646f);
  const float a =
      static_cast<float>(state.viewportWidth) / static_cast<float>(state.viewportHeight);
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (t * a);
  m[1][1] = 1.0f / t;
  // glm indexes by column first, so m[2][3] = -1 puts -z into w. A point at z = -0.01 then gets
  // depth -1 and one at z = -10 gets depth 1.
  m[2][2] = -1.002002f;
  m[2][3] = -1.0f;
  m[3][2] = -0.02002002f;
  return m;
}

float planeDistance(float angle, float size) {
  // The negated comparisons also catch NaN input, which angle <= 0 would let through. For 90
  // degrees and size 1 the result is 0.5.
  if (!(angle > 0) || !(size > 0)) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(static_cast<double>(size) /
                            (2.0 * std::tan(static_cast<double>(angle) * 0.008726646259971648)));
}

float cameraVerticalAngle(const PreviewRenderState& state) {
  // A camera angle of 0, the default setting, means not given, and the state's own angle is used.
  return state.settings.cameraVerticalFieldOfView > 0 ? state.settings.cameraVerticalFieldOfView
                                                      : state.verticalFieldOfView;
}

float cameraHorizontalAngle(const PreviewRenderState& state) {
  return state.settings.cameraHorizontalFieldOfView > 0 ? state.settings.cameraHorizontalFieldOfView
                                                        : state.horizontalFieldOfView;
}

std::string makeColorFragmentShader(float r, float g, float b, float a) {
  std::ostringstream colour;
  // The streamed text already closes the constructor and the statement, so the template adds no
  // semicolon. Whole numbers print without a decimal point, as in vec4(1, 0, 0, 1), which GLSL
  // constructors accept.
  colour << "vec4(" << static_cast<double>(r) << ", " << static_cast<double>(g) << ", "
         << static_cast<double>(b) << ", " << static_cast<double>(a) << ");";
  return "  precision mediump float;\n  void main() {\n    gl_FragColor = " + colour.str() +
         "\n  }\n";
}

}  // namespace immersive::preview
