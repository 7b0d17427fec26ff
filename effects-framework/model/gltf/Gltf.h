// The glTF 1.0 document kept in memory: one plain value class per kind of object the engine uses,
// all deriving from Property. Objects name one another by identifier strings; the document keeps
// one dictionary per kind. The readers build these from JSON and toDynamic writes them back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "effects-framework/FxEngineExport.h"
#include "wemble/dynamic.h"
#include "wemble/zxvector.h"

namespace plimo::model::gltf {

class Property {
 public:
  // The JSON form of the object; an empty object for a kind without a writer.
  virtual wemble::dynamic toDynamic() const { return wemble::dynamic::object(); }

  std::string name;
  wemble::dynamic extensions;
  wemble::dynamic extras;

 protected:
  // Objects are destroyed as their own class, never through a Property pointer.
  virtual ~Property() = default;
};

class FXENGINE_EXPORT Accessor : public Property {
 public:
  Accessor() = default;
  explicit Accessor(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  std::string bufferView;
  int32_t byteOffset = 0;
  int32_t byteStride = 0;
  int32_t componentType = 0;
  int32_t count = 0;
  wemble::zxvector<float> max;
  wemble::zxvector<float> min;
  std::string type;
};

class FXENGINE_EXPORT AssetProfile : public Property {
 public:
  AssetProfile() = default;
  explicit AssetProfile(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  std::string api = "OpenGL ES";
  std::string version = "2.0";
};

class FXENGINE_EXPORT Asset : public Property {
 public:
  Asset() = default;
  explicit Asset(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  std::string copyright = "velkor";
  std::string generator = "graphics-engine";
  bool premultipliedAlpha = false;
  AssetProfile profile;
  std::string version = "1.0";
};

class FXENGINE_EXPORT Buffer : public Property {
 public:
  Buffer() = default;
  explicit Buffer(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  int32_t byteLength = 0;
  std::string type;
  std::string uri;
  // The bytes themselves: the binary container's body; empty for buffers known only by uri.
  wemble::zxvector<uint8_t> data;
};

class FXENGINE_EXPORT BufferView : public Property {
 public:
  BufferView() = default;
  explicit BufferView(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  std::string buffer;
  int32_t byteLength = 0;
  int32_t byteOffset = 0;
  int32_t target = 0;
};

class FXENGINE_EXPORT MeshPrimitive : public Property {
 public:
  MeshPrimitive() = default;
  explicit MeshPrimitive(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  // Attribute semantic ("POSITION", "NORMAL", ...) to accessor id.
  std::unordered_map<std::string, std::string> attributes;
  std::string indices;
  std::string material;
  int32_t mode = 4;
};

class FXENGINE_EXPORT Mesh : public Property {
 public:
  Mesh() = default;
  explicit Mesh(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  wemble::zxvector<MeshPrimitive> primitives;
};

class FXENGINE_EXPORT Node : public Property {
 public:
  Node() = default;
  explicit Node(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  std::string camera;
  wemble::zxvector<std::string> children;
  std::string jointName;
  wemble::zxvector<float> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  wemble::zxvector<std::string> meshes;
  wemble::zxvector<float> rotation{0, 0, 0, 1};
  wemble::zxvector<float> scale{1, 1, 1};
  wemble::zxvector<std::string> skeletons;
  std::string skin;
  wemble::zxvector<float> translation{0, 0, 0};
};

class FXENGINE_EXPORT Scene : public Property {
 public:
  Scene() = default;
  explicit Scene(const wemble::dynamic& json);
  wemble::dynamic toDynamic() const override;

  wemble::zxvector<std::string> nodes;
};

class FXENGINE_EXPORT Skin : public Property {
 public:
  wemble::dynamic toDynamic() const override;

  wemble::zxvector<float> bindShapeMatrix;
  std::string inverseBindMatrices;
  wemble::zxvector<std::string> jointNames;
};

class FXENGINE_EXPORT Gltf : public Property {
 public:
  wemble::dynamic toDynamic() const override;

  Asset asset;
  std::string scene;
  wemble::zxvector<std::string> extensionsUsed;
  std::unordered_map<std::string, Accessor> accessors;
  std::unordered_map<std::string, BufferView> bufferViews;
  std::unordered_map<std::string, Buffer> buffers;
  std::unordered_map<std::string, Mesh> meshes;
  std::unordered_map<std::string, Node> nodes;
  std::unordered_map<std::string, Scene> scenes;
  // Neither read nor written.
  std::unordered_map<std::string, Skin> skins;
};

}  // namespace plimo::model::gltf
