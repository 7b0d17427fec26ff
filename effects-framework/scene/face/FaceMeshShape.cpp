/*
 * Holds the render data of the face mesh and updates it part by part. The constructor sizes the
 * vertex streams for the model and fills in the texture coordinates and normals; updateGeometry
 * then rewrites the positions for a face, selectIndexSet the triangles, and the deformation
 * methods the offsets. beginFrame hands the stored values to the material. An index set has to be
 * selected before updateGeometry for the bounding box to mean anything, because the box covers
 * just the vertices that set uses.
 */
#include "effects-framework/scene/face/FaceMeshShape.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/Preconditions.h"

namespace plimo::scene {

using renderer::LayoutField;
using renderer::RenderData;
using renderer::VertexStream;

FaceMeshShape::FaceMeshShape(renderer::RenderContext& context, const renderer::Config& config,
                             const fx::TarvexHelper* model)
    : BaseRenderShape(context, config), faceModel_((PLIMO_CHECK_NOT_NULL(model), model)) {
  const int n = static_cast<int>(faceModel_->vertexCount());
  geometryBuilder_ = std::make_unique<BaseGeometryBuilder>(static_cast<size_t>(n));
  renderer::ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(VertexStream::PosField(3));
  vertexLayout.add(VertexStream::NormalField());
  vertexLayout.add(VertexStream::TexCoordField(0, 2));
  vertexLayout.add(VertexStream::OffsetField());
  renderer::ElementStream::ElementLayout indexLayout;
  indexLayout.add(renderer::IndexStream::IndexField());
  renderData_ =
      std::make_shared<RenderData>(context, vertexLayout, indexLayout, config.useGlBuffer, 0);
  for (auto& [semantic, stream] : renderData_->vertexStreams) stream.resize(n);
  renderData_->vertexCount = n;
  // Models with short tables fill what they have; the rest stays zero.
  const int texCoordCount = std::min(n, static_cast<int>(faceModel_->texCoords().size() / 2));
  const int normalCount = std::min(n, static_cast<int>(faceModel_->normals().size() / 3));
  renderData_->vertexStreams.at(LayoutField::kTexCoords0)
      .putFloat(LayoutField::kTexCoords0, faceModel_->texCoords().data(), 0, 0, texCoordCount);
  renderData_->vertexStreams.at(LayoutField::kNormal)
      .putFloat(LayoutField::kNormal, faceModel_->normals().data(), 0, 0, normalCount);
  geometryBuilder_->initializePositions(faceModel_->positions().data(), static_cast<size_t>(n));
}

FaceMeshShape::~FaceMeshShape() = default;

// Needs a material to be in place. Values stored earlier, such as the brightness from
// updateGeometry, reach the shader through here.
void FaceMeshShape::beginFrame(const DrawParams& params) {
  material_->setUniformFloat("u_FaceBrightness", faceBrightness_);
  material_->setUniformFloat2("u_RenderTargetSize",
                              static_cast<float>(params.getViewParams().outputWidth()),
                              static_cast<float>(params.getViewParams().outputHeight()));
  material_->setUniformFloat("u_DistortionStrength", static_cast<float>(distortionStrength_));
  material_->setUniformMatrix("u_DeformationMatrix", deformationMatrix_);
  BaseRenderShape::beginFrame(params);
}

void FaceMeshShape::updateGeometry(const tracking::FaceVO& face) {
  geometryBuilder_->updateFromFace(face);
  const std::vector<glm::vec3>& positions = geometryBuilder_->getPositions();
  renderData_->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, &positions[0].x, 0, 0,
                static_cast<int>(geometryBuilder_->getVertexCount()));
  faceBrightness_ = face.brightness;
  constexpr float kLargest = std::numeric_limits<float>::max();
  // The box starts inside out so that the first vertex sets both corners: (1,0,0) and then
  // (-1,2,0) give min (-1,0,0) and max (1,2,0). With no vertices it stays inside out.
  boundingBox_ = math::Box3(glm::vec3(kLargest), glm::vec3(-kLargest));
  for (uint16_t v : indexVertices_) {
    if (v >= positions.size()) continue;
    boundingBox_.min = glm::min(boundingBox_.min, positions[v]);
    boundingBox_.max = glm::max(boundingBox_.max, positions[v]);
  }
}

void FaceMeshShape::selectIndexSet(int indexType) {
  const fx::TarvexHelper::IndexBlob& indices = faceModel_->getIndices(indexType);
  const int count = static_cast<int>(indices.size());
  renderData_->indexStream->resize(count);
  renderData_->indexCount = count;
  renderData_->indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0, count);
  // Triangles share vertices, so each vertex is kept once: 0 1 2 2 1 3 becomes 0 1 2 3. The
  // bounding box follows at the next updateGeometry.
  indexVertices_.clear();
  std::unordered_set<uint16_t> seen;
  for (uint16_t v : indices) {
    if (seen.insert(v).second) indexVertices_.push_back(v);
  }
}

namespace {

// The stream of `semantic` when it holds data, checked for tight floats of `components`.
const VertexStream* checkedStream(const RenderData& mesh, LayoutField::Semantic semantic,
                                  int components, const char* notFloat, const char* wrongCount) {
  const auto it = mesh.vertexStreams.find(semantic);
  if (it == mesh.vertexStreams.end() || it->second.getData().empty()) return nullptr;
  const auto& layout = it->second.getLayout();
  const LayoutField field = layout.getFieldBySemantic(semantic);
  if (field.getElemType() != GL_FLOAT) throw InvariantException(notFloat);
  // A stride equal to the field's size means the values lie back to back, which floatsOf relies
  // on. Three floats take 12 bytes, so a stride of 32 is refused.
  if (field.byteSize() != layout.getStride()) {
    throw InvariantException("Expecting non-interleaved vertex attribute streams");
  }
  if (field.getElemCount() != components) throw InvariantException(wrongCount);
  return &it->second;
}

std::vector<float> floatsOf(const VertexStream* stream) {
  std::vector<float> values;
  if (stream == nullptr) return values;
  const std::vector<uint8_t>& bytes = stream->getData();
  const size_t offset = static_cast<size_t>(stream->getLayout().getField(0).getOffset());
  // Limiting the offset to the size keeps the unsigned subtraction from wrapping. Bytes that do
  // not fill a float are dropped: 26 bytes from offset 0 give 6 floats.
  values.resize((bytes.size() - std::min(offset, bytes.size())) / sizeof(float));
  if (!values.empty()) std::memcpy(values.data(), bytes.data() + offset, values.size() * 4);
  return values;
}

}  // namespace

// Matches the mesh to the model by texture coordinate and stores how far the matched vertices
// move. Null keeps the current offsets, and so does a stream of the wrong layout, which throws
// before anything is written.
void FaceMeshShape::setDeformationMesh(const RenderData* mesh) {
  if (mesh == nullptr) return;
  const std::vector<float> positions = floatsOf(
      checkedStream(*mesh, LayoutField::kPosition, 3, "Expecting floating point position vectors",
                    "Expecting 3-element position vectors"));
  const std::vector<float> uvs = floatsOf(checkedStream(*mesh, LayoutField::kTexCoords0, 2,
                                                        "Expecting floating point UV vectors",
                                                        "Expecting 2-element UV vectors"));
  const std::vector<fx::UvVertex> meshList =
      fx::TarvexHelper::createUvToIndexMapping({uvs.data(), uvs.data() + uvs.size()});
  const std::vector<fx::UvVertex>& modelList = faceModel_->getUvIndexPairs();
  const size_t n = faceModel_->vertexCount();
  // Starting from zero puts model vertices without a match back in their undeformed place.
  std::vector<glm::vec3> offsets(n, glm::vec3(0.0f));
  constexpr float kTolerance = 1e-4f;
  size_t start = 0;
  // Both lists ascend in u, so start only moves forward, past model vertices too far left for this
  // and later mesh vertices. The scan has its own j because the next mesh vertex may need the same
  // candidates.
  for (const fx::UvVertex& m : meshList) {
    while (start < modelList.size() && modelList[start].u < m.u - kTolerance) ++start;
    for (size_t j = start; j < modelList.size(); ++j) {
      const fx::UvVertex& candidate = modelList[j];
      if (candidate.u > m.u + kTolerance) break;
      // The first candidate within the tolerance ends the scan. When two mesh vertices set the
      // same model vertex, the later one's offset stays.
      if (fx::TarvexHelper::compareUv(candidate, m, kTolerance) == 0) {
        // A mesh vertex without a position of its own leaves the model vertex in place.
        if (candidate.vertex < n && (m.vertex + 1u) * 3u <= positions.size()) {
          const glm::vec3 deformed(positions[m.vertex * 3u], positions[m.vertex * 3u + 1],
                                   positions[m.vertex * 3u + 2]);
          // Measured from the model's position, not the tracked face's: (1,2.5,3) for a model
          // vertex at (1,2,3) stores (0,0.5,0).
          offsets[candidate.vertex] =
              deformed - faceModel_->getPosition(static_cast<int>(candidate.vertex));
        }
        break;
      }
    }
  }
  putOffsets(offsets);
}

// Writes zeros over the offsets, which passing null to setDeformationMesh does not do.
void FaceMeshShape::clearDeformation() {
  putOffsets(std::vector<glm::vec3>(faceModel_->vertexCount(), glm::vec3(0.0f)));
}

// Both callers pass one offset per model vertex, so the whole stream is replaced. The empty check
// protects offsets[0].
void FaceMeshShape::putOffsets(const std::vector<glm::vec3>& offsets) {
  if (offsets.empty()) return;
  renderData_->vertexStreams.at(LayoutField::kOffset)
      .putFloat(LayoutField::kOffset, &offsets[0].x, 0, 0, static_cast<int>(offsets.size()));
}

}  // namespace plimo::scene
