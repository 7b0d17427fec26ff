/*
 * Turns the mesh primitives of a parsed glTF document into RenderData objects with 16-bit indices
 * and float vertex attributes. The public builders differ in which meshes they pick and meet in
 * appendMeshFromGltf, which works primitive by primitive. For indices and attributes alike it
 * calls readAccessor, which follows accessor, buffer view and buffer by id, checks the range and
 * converts the stored components. The attribute table decides which attributes are used and in
 * what order they are read.
 */
#include "effects-framework/model/gltf/GltfMeshBuilder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "wemble/Format.h"

namespace plimo::renderer {

using model::gltf::Accessor;
using model::gltf::Buffer;
using model::gltf::BufferView;
using model::gltf::Gltf;
using model::gltf::MeshPrimitive;
using model::gltf::Node;

GltfMeshBuilderException::~GltfMeshBuilderException() = default;

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Unscoped, so the codes compare directly with Accessor::componentType and serve as case labels. A
// code not listed, such as 5124, ends in readAccessor's default branch and throws.
enum ComponentType : int32_t {
  kByte = 5120,
  kUnsignedByte = 5121,
  kShort = 5122,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
};

[[noreturn]] void failAccessor(const std::string& what) {
  throw GltfMeshBuilderException("GltfMeshBuilder::readAccessor " + what);
}

[[noreturn]] void failBuffer(const std::string& what) {
  throw GltfMeshBuilderException("GltfMeshBuilder::readBuffer " + what);
}

// Components per element of an accessor type; a type glTF does not define is refused, since
// reading it as one value would give a silently wrong mesh.
int componentsOf(const std::string& accessorId, const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4" || type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  failAccessor(wemble::format("accessor \"{}\" has the unknown type \"{}\"", accessorId, type));
}

struct AttributeField {
  const char* name;
  LayoutField field;
};

// The order matters: vertexCountAccessor takes its first match, and the attribute loop reads in
// this order. Names match exactly, so "TEXCOORD_4" has no entry and is skipped without an error.
const std::vector<AttributeField>& attributeFields() {
  static const std::vector<AttributeField> fields = {
      {"POSITION", VertexStream::PosField(3)},
      {"TEXCOORD", VertexStream::TexCoordField(0, 2)},
      {"TEXCOORD_0", VertexStream::TexCoordField(0, 2)},
      {"TEXCOORD_1", VertexStream::TexCoordField(1, 2)},
      {"TEXCOORD_2", VertexStream::TexCoordField(2, 2)},
      {"TEXCOORD_3", VertexStream::TexCoordField(3, 2)},
      {"COLOR", VertexStream::ColorField()},
      {"NORMAL", VertexStream::NormalField()},
      {"JOINT", VertexStream::JointField()},
      {"WEIGHT", VertexStream::WeightField()},
  };
  return fields;
}

std::optional<LayoutField> fieldOf(const std::string& attribute) {
  for (const auto& entry : attributeFields()) {
    if (attribute == entry.name) return entry.field;
  }
  return std::nullopt;
}

// glTF's modes run from 0 (POINTS) to 6 (TRIANGLE_FAN).
constexpr int32_t kLastMode = 6;

// Modes 4, 5 and 6 become 0, 1 and 2. The empty result covers modes 0 to 3, which glTF defines but
// this builder does not build; the caller has already refused other numbers.
std::optional<int32_t> primitiveTypeOf(int32_t mode) {
  switch (mode) {
    case 4:
      return 0;
    case 5:
      return 1;
    case 6:
      return 2;
    default:
      return std::nullopt;
  }
}

template <class Map>
const typename Map::mapped_type& find(const Map& map, const std::string& id, const char* kind) {
  auto it = map.find(id);
  if (it == map.end()) failAccessor(wemble::format("{} \"{}\" not found", kind, id));
  return it->second;
}

// The size and bounds checks of readBuffer, run before the destination is allocated.
void checkRead(size_t size, int64_t offset, int64_t stride, int64_t components, int64_t count,
               int64_t elementSize) {
  const int64_t elementBytes = components * elementSize;
  // A stride below the element size would make neighbouring elements overlap. Refusing a stride
  // below 1 also keeps the division at the end from dividing by zero.
  if (components < 1 || count < 1 || stride < 1 || stride < elementBytes || offset < 0 ||
      offset >= (int64_t{1} << 31)) {
    failBuffer("invalid arguments");
  }
  // The last element needs its own bytes but no padding after it. Ten elements of three floats at
  // offset 8 and stride 16 end at 8 + 12 + 16 * 9 = 164, so 164 bytes suffice and 163 fail.
  const int64_t bytes = static_cast<int64_t>(size);
  if (elementBytes > bytes || offset > bytes - elementBytes ||
      offset + elementBytes + stride * (count - 1) > bytes) {
    failBuffer("There is not sufficient data available to read");
  }
  if (kMaxInt32 / stride < count) failBuffer("Integer overflow");
}

// Copies `count` elements of `components` values, `stride` bytes apart from `offset`.
template <class T>
void readBuffer(std::vector<T>& destination, const wemble::zxvector<uint8_t>& source,
                int64_t offset, int64_t stride, int components, int64_t count) {
  // readAccessor has run the same check already, before allocating; repeating it here keeps the
  // copy loop inside the source for a caller that has not.
  checkRead(source.size(), offset, stride, components, count, sizeof(T));
  if (destination.size() < static_cast<size_t>(components * count)) {
    failBuffer("There is not sufficient data available to write");
  }
  const size_t elementBytes = static_cast<size_t>(components) * sizeof(T);
  for (int64_t i = 0; i < count; ++i) {
    // memcpy accepts a source address of any alignment, and the gap between elements is skipped.
    // Two elements of three floats at stride 16 copy bytes 0-11 and 16-27, counted from offset, to
    // values 0-2 and 3-5.
    std::memcpy(destination.data() + i * components, source.data() + offset + i * stride,
                elementBytes);
  }
}

uint16_t floatToIndex(float v) {
  if (!(v > 0)) return 0;  // negatives and NaN
  if (v >= 4294967296.0f) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
}

// The accessor's values as `Out`, count × components of them, read from inside its buffer view.
template <class Out>
std::vector<Out> readAccessor(const Gltf& gltf, const std::string& accessorId) {
  const Accessor& accessor = find(gltf.accessors, accessorId, "accessor");
  const BufferView& view = find(gltf.bufferViews, accessor.bufferView, "bufferView");
  const Buffer& buffer = find(gltf.buffers, view.buffer, "buffer");
  const int components = componentsOf(accessorId, accessor.type);
  // One component cannot overflow, since count is an int32_t already; with three the limit is
  // 715827882. A negative count gets past this line and is refused by the test on values.
  if (components > 1 && accessor.count > kMaxInt32 / components) {
    failAccessor("integer overflow");
  }
  const int64_t values = static_cast<int64_t>(accessor.count) * components;
  if (values < 1) failAccessor("invalid arguments");
  if (accessor.byteOffset < 0) {
    failAccessor(wemble::format("accessor \"{}\" has the negative byteOffset {}", accessorId,
                                accessor.byteOffset));
  }
  if (view.byteOffset < 0 || view.byteLength < 0) {
    failAccessor(wemble::format("bufferView \"{}\" has a negative byteOffset or byteLength",
                                accessor.bufferView));
  }
  const int64_t offset = static_cast<int64_t>(accessor.byteOffset) + view.byteOffset;
  if (offset > kMaxInt32) failAccessor("integer overflow");

  // The argument's value is ignored; its type tells the lambda how the components are stored. The
  // result is a vector of Out for whichever type the switch below picks.
  auto read = [&](auto element) {
    using T = decltype(element);
    // Misaligned data would be read as values straddling two components.
    const auto checkAligned = [&](const char* field, int64_t value) {
      if (value % static_cast<int64_t>(sizeof(T)) != 0) {
        failAccessor(
            wemble::format("accessor \"{}\" has the {} {}, not a multiple of its component size {}",
                           accessorId, field, value, sizeof(T)));
      }
    };
    // For floats a byteOffset of 6 is refused, as 6 % 4 is 2. A byteStride of -4 passes the
    // alignment test, and checkRead then refuses it.
    checkAligned("byteOffset", accessor.byteOffset);
    checkAligned("byteStride", accessor.byteStride);
    // A byteStride of 0 is glTF's tightly packed data: the element's own size apart.
    const int64_t elementBytes = static_cast<int64_t>(components * sizeof(T));
    const int64_t stride = accessor.byteStride == 0 ? elementBytes : accessor.byteStride;
    checkRead(buffer.data.size(), offset, stride, components, accessor.count, sizeof(T));
    // A view without a byteLength spans the rest of its buffer, which checkRead bounds.
    const int64_t end = accessor.byteOffset + stride * (accessor.count - 1) + elementBytes;
    // end counts from the start of the view, so it takes in the accessor's byteOffset and leaves
    // out the view's, which offset includes.
    if (view.byteLength > 0 && end > view.byteLength) {
      failAccessor(wemble::format(
          "accessor \"{}\" reaches byte {} of bufferView \"{}\", which holds {} bytes", accessorId,
          end, accessor.bufferView, view.byteLength));
    }
    std::vector<T> raw(static_cast<size_t>(values));
    readBuffer(raw, buffer.data, offset, stride, components, accessor.count);
    std::vector<Out> out;
    out.reserve(raw.size());
    for (T v : raw) {
      if constexpr (std::is_same_v<T, float> && std::is_same_v<Out, uint16_t>) {
        out.push_back(floatToIndex(v));
      } else if constexpr (std::is_same_v<T, uint32_t> && std::is_same_v<Out, uint16_t>) {
        // A plain cast would turn 65536 into 0 and silently pick another vertex; 65535 still
        // passes.
        if (v > 0xFFFF) {
          failAccessor(wemble::format(
              "accessor \"{}\" holds the index {}, past what 16-bit indices hold", accessorId, v));
        }
        out.push_back(static_cast<uint16_t>(v));
      } else {
        // Values convert without scaling: an unsigned byte of 255 becomes the float 255, not 1.
        // Indices of 8 or 16 bits keep their value.
        out.push_back(static_cast<Out>(v));
      }
    }
    return out;
  };
  // Indices are unsigned: a signed or float one would be read as the wrong mesh.
  if (std::is_same_v<Out, uint16_t> &&
      (accessor.componentType == kByte || accessor.componentType == kShort ||
       accessor.componentType == kFloat)) {
    failAccessor(
        wemble::format("accessor \"{}\" of indices has the componentType {}; indices "
                       "take 5121, 5123 or 5125",
                       accessorId, accessor.componentType));
  }
  switch (accessor.componentType) {
    case kByte:
      return read(int8_t{});
    case kUnsignedByte:
      return read(uint8_t{});
    case kShort:
      return read(int16_t{});
    case kUnsignedShort:
      return read(uint16_t{});
    case kUnsignedInt:
      return read(uint32_t{});
    case kFloat:
      return read(float{});
    default:
      failAccessor(wemble::format("accessor \"{}\" has the unknown componentType {}", accessorId,
                                  accessor.componentType));
  }
}

// The accessor that gives a primitive its vertex count: POSITION, or without one the first
// recognised attribute in the attribute table's order, so the count never depends on the order
// of the attribute map.
const std::string* vertexCountAccessor(const MeshPrimitive& primitive) {
  for (const auto& entry : attributeFields()) {
    auto it = primitive.attributes.find(entry.name);
    if (it != primitive.attributes.end()) return &it->second;
  }
  // Null means no recognised attribute, and the caller then works with zero vertices.
  return nullptr;
}

// A VEC3 colour, common in glTF 1.0 files, takes an opaque alpha; every other attribute must have
// its field's component count.
std::vector<float> fitToField(std::vector<float> values, const std::string& accessorId,
                              const std::string& attribute, int components, int fieldComponents) {
  if (components == fieldComponents) return values;
  if (attribute == "COLOR" && components == 3 && fieldComponents == 4) {
    // Two colours grow from 6 values to 8, each triple such as 0.2, 0.4, 0.6 gaining a 1. Writing
    // the condition as i + 3 avoids size() - 3, which would wrap for a short vector.
    std::vector<float> rgba;
    rgba.reserve(values.size() / 3 * 4);
    for (size_t i = 0; i + 3 <= values.size(); i += 3) {
      rgba.insert(rgba.end(), {values[i], values[i + 1], values[i + 2], 1.0f});
    }
    return rgba;
  }
  failAccessor(wemble::format("accessor \"{}\" of {} has {} components; the field takes {}",
                              accessorId, attribute, components, fieldComponents));
}

}  // namespace

GltfMeshBuilder::GltfMeshBuilder(RenderContext& context) : WithRenderContext(context) {}

// An unknown meshId gives an empty list here, where buildNodeMeshesFromGltf throws for one.
GltfMeshBuilder::Meshes GltfMeshBuilder::buildMeshFromGltf(const Gltf& gltf, const Config& config,
                                                           const std::string& meshId) const {
  Meshes out;
  appendMeshFromGltf(gltf, config, meshId, out);
  return out;
}

// The id is checked first because appendMeshFromGltf returns quietly for a mesh it cannot find.
// nodeId serves the error message alone. The node's transform is not applied, its children are not
// visited, and a mesh named twice is built twice.
GltfMeshBuilder::Meshes GltfMeshBuilder::buildNodeMeshesFromGltf(const Gltf& gltf,
                                                                 const Config& config,
                                                                 const std::string& nodeId,
                                                                 const Node& node) const {
  Meshes out;
  for (const std::string& meshId : node.meshes) {
    if (!gltf.meshes.count(meshId)) {
      failAccessor(
          wemble::format("node \"{}\" names in its meshes the mesh \"{}\", which does "
                         "not exist",
                         nodeId, meshId));
    }
    appendMeshFromGltf(gltf, config, meshId, out);
  }
  return out;
}

// Goes by nodes, not by the mesh dictionary: a mesh that two nodes name is built twice, and one
// that no node names is left out. The order of the result follows the unordered map, so callers
// cannot rely on it.
GltfMeshBuilder::Meshes GltfMeshBuilder::buildAllMeshesFromGltf(const Gltf& gltf,
                                                                const Config& config) const {
  Meshes out;
  for (const auto& [nodeId, node] : gltf.nodes) {
    for (auto& mesh : buildNodeMeshesFromGltf(gltf, config, nodeId, node)) {
      out.push_back(std::move(mesh));
    }
  }
  return out;
}

// Appends one RenderData per primitive. The layout must be complete before RenderData is
// constructed from it, and the attribute values are checked before the streams are sized and
// filled. If a primitive throws, those before it stay in out, which the builders above own and
// drop.
void GltfMeshBuilder::appendMeshFromGltf(const Gltf& gltf, const Config& config,
                                         const std::string& meshId, Meshes& out) const {
  const auto mesh = gltf.meshes.find(meshId);
  if (mesh == gltf.meshes.end()) return;
  for (const MeshPrimitive& primitive : mesh->second.primitives) {
    if (primitive.mode < 0 || primitive.mode > kLastMode) {
      failAccessor(
          wemble::format("primitive of mesh \"{}\" has the mode {}, which glTF does not "
                         "define",
                         meshId, primitive.mode));
    }
    // The mode first: an unsupported one ends the mesh whether or not it is indexed.
    const std::optional<int32_t> primitiveType = primitiveTypeOf(primitive.mode);
    // Primitives already appended stay, and the rest of this mesh is skipped: modes 4, 1, 4 give
    // one RenderData. A mode such as 7 has thrown above instead.
    if (!primitiveType) return;
    if (primitive.indices.empty()) failAccessor("primitive has no indices accessor");
    const Accessor& indexAccessor = find(gltf.accessors, primitive.indices, "accessor");

    ElementStream::ElementLayout layout;
    for (const auto& [attribute, accessorId] : primitive.attributes) {
      // fieldOf searches the same table as the read loop below, so a semantic written later has
      // also been added to the layout.
      if (auto field = fieldOf(attribute)) layout.add(*field);
    }
    ElementStream::ElementLayout indexLayout;
    indexLayout.add(IndexStream::IndexField());
    auto data = std::make_shared<RenderData>(getContext(), layout, std::move(indexLayout),
                                             config.useGlBuffer, *primitiveType);

    const std::vector<uint16_t> indices = readAccessor<uint16_t>(gltf, primitive.indices);
    data->indexStream->resize(indexAccessor.count);
    data->indexCount = indexAccessor.count;
    data->indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0,
                                        static_cast<int>(indices.size()));

    int32_t vertexCount = 0;
    if (const std::string* countId = vertexCountAccessor(primitive)) {
      vertexCount = find(gltf.accessors, *countId, "accessor").count;
      // Cast to size_t in the size test below, a negative count would become a huge number. Zero
      // passes here and is refused when readAccessor reads that accessor.
      if (vertexCount < 0) failAccessor("invalid arguments");
    }
    // Every attribute is read and checked before the streams grow to the vertex count, POSITION
    // first, in the table's order, so the fault reported never depends on the map's order.
    std::vector<std::pair<LayoutField::Semantic, std::vector<float>>> attributes;
    for (const auto& entry : attributeFields()) {
      const auto found = primitive.attributes.find(entry.name);
      if (found == primitive.attributes.end()) continue;
      const std::string& attribute = found->first;
      const std::string& accessorId = found->second;
      const std::optional<LayoutField> field = entry.field;
      const Accessor& accessor = find(gltf.accessors, accessorId, "accessor");
      std::vector<float> values =
          fitToField(readAccessor<float>(gltf, accessorId), accessorId, attribute,
                     componentsOf(accessorId, accessor.type), field->getElemCount());
      // putFloat is asked for vertexCount elements, so an attribute may hold more than that but
      // not fewer. With 24 vertices a three-component field needs 72 values.
      if (values.size() <
          static_cast<size_t>(vertexCount) * static_cast<size_t>(field->getElemCount())) {
        failAccessor(wemble::format("accessor \"{}\" of {} holds {} values; {} vertices need {}",
                                    accessorId, attribute, values.size(), vertexCount,
                                    static_cast<int64_t>(vertexCount) * field->getElemCount()));
      }
      attributes.emplace_back(field->getElemSemantic(), std::move(values));
    }
    for (auto& [semantic, stream] : data->vertexStreams) stream.resize(vertexCount);
    data->vertexCount = vertexCount;
    for (const auto& [semantic, values] : attributes) {
      data->vertexStreams.at(semantic).putFloat(semantic, values.data(), 0, 0, vertexCount);
    }
    // Comes last, when indices, counts and vertex values are in place; out receives the object if
    // this returns without throwing.
    data->checkIndices();
    out.push_back(std::move(data));
  }
}

}  // namespace plimo::renderer
