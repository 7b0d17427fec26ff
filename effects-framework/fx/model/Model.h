// The model objects of an effect document: the Document root with its six collections, the
// scene tree, textures, materials, fonts, prefabs, layers, sounds, planar objects and the small
// value records. Seven families are polymorphic and dispatch through their visitors; the rest
// are plain records. Field defaults are the state a document leaves unset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wemble/Optional.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/model/ModelCollection.h"
#include "effects-framework/fx/model/ModelVisitors.h"
#include "effects-framework/fx/model/Transform.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/renderer/Color.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"

namespace plimo::services {
class IExternalAsset;
}

namespace plimo::tree {
class Node;
}

namespace plimo::fx {
class ISynchronizer;
}

namespace plimo::fx::model {

enum class VerticalAlignment : int32_t { Top = 0, Center = 1, Bottom = 2 };
enum class HorizontalAlignment : int32_t { Left = 0, Center = 1, Right = 2 };
enum class TextAlignment : int32_t { Left = 0, Center = 1, Right = 2 };
enum class VerticalTextAlignment : int32_t { Top = 0, Center = 1, Bottom = 2 };
enum class ScalingOption : int32_t {
  Fit = 0,
  Fill = 1,
  FitWidth = 2,
  FitHeight = 3,
  Stretch = 4,
  Ignore = 5
};
enum class FlexDirection : int32_t { Row = 0, RowReverse = 1, Column = 2, ColumnReverse = 3 };
enum class FlexWrap : int32_t { Wrap = 0, NoWrap = 1 };
enum class FlexAlign : int32_t {
  Auto = 0,
  FlexStart = 1,
  FlexEnd = 2,
  Center = 3,
  Baseline = 4,
  Stretch = 5,
  SpaceBetween = 6,
  SpaceAround = 7
};
enum class JustifyContent : int32_t {
  FlexStart = 0,
  FlexEnd = 1,
  Center = 2,
  SpaceBetween = 3,
  SpaceAround = 4
};

struct FXENGINE_EXPORT Visibility {
  bool cameraUnspecified = true;
  bool frontCamera = true;
  bool backCamera = true;

  bool operator==(const Visibility& other) const {
    return cameraUnspecified == other.cameraUnspecified && frontCamera == other.frontCamera &&
           backCamera == other.backCamera;
  }
  bool operator!=(const Visibility& other) const { return !(*this == other); }
};

struct FXENGINE_EXPORT Dimen {
  enum class Unit : int32_t { Px = 0, Dp = 1, Percent = 2, Ldp = 3 };

  Dimen() = default;
  Dimen(float value, Unit unit) : value(value), unit(unit) {}

  float value = 0;
  Unit unit = Unit::Px;

  bool operator==(const Dimen& other) const { return value == other.value && unit == other.unit; }
  bool operator!=(const Dimen& other) const { return !(*this == other); }
};

struct FXENGINE_EXPORT Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  bool operator==(const Vector3& other) const {
    return x == other.x && y == other.y && z == other.z;
  }
};

struct FXENGINE_EXPORT Vector4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  bool operator==(const Vector4& other) const {
    return x == other.x && y == other.y && z == other.z && w == other.w;
  }
};

// Run-time state that the render side hangs on a live object. It belongs to the object at its
// address: copies and moved-to objects start with none of it.
struct FXENGINE_EXPORT Attachments {
  Attachments() = default;
  Attachments(const Attachments&) {}
  Attachments& operator=(const Attachments&) { return *this; }

  // Keeps the object's synchroniser alive.
  std::shared_ptr<ISynchronizer> synchronizer;
  // The identifier of a property whose value changed.
  Signal<int32_t> propertyChanged;
  // Scene objects: the world matrix of the object's node, column by column.
  std::array<float, 16> worldMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Planar objects: the node that draws the object.
  std::weak_ptr<tree::Node> node;
};

class FXENGINE_EXPORT SceneObjectBase {
 public:
  SceneObjectBase();
  SceneObjectBase(const SceneObjectBase& other);
  SceneObjectBase(SceneObjectBase&& other) noexcept;
  SceneObjectBase& operator=(const SceneObjectBase& other);
  SceneObjectBase& operator=(SceneObjectBase&& other) noexcept;
  virtual ~SceneObjectBase();

  virtual void accept(SceneObjectVisitor& visitor) const = 0;
  void visitPreOrder(SceneTreeVisitor& visitor) const;
  // The first object of the subtree with that identifier, or null.
  const SceneObjectBase* findByIdentifier(const std::string& identifier) const;

  std::string identifier;
  std::string name;
  bool hidden = false;
  std::string materialIdentifier;
  std::string layerIdentifier;
  int64_t rendering_order = 0;
  Transform transform;
  Visibility visibility;
  ModelCollection<SceneObjectBase> children;
  mutable Attachments attachments;
};

// Objects that hold planar children.
class FXENGINE_EXPORT PlanarObjectContainer {
 public:
  virtual const ModelCollection<class PlanarObject>& planarChildren() const = 0;
  virtual ~PlanarObjectContainer();
};

#define PLIMO_MODEL_ACCEPT(Visitor) \
  void accept(Visitor& visitor) const override { visitor.visit(*this); }

class FXENGINE_EXPORT BodySkeleton final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  int64_t bodyId = 0;
};

class FXENGINE_EXPORT BodyTracker final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  int64_t bodyId = 0;
};

class FXENGINE_EXPORT Scene final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
};

class FXENGINE_EXPORT SceneObject final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
};

class PlanarObject;

class FXENGINE_EXPORT Plane : public SceneObjectBase, public PlanarObjectContainer {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  const ModelCollection<PlanarObject>& planarChildren() const override { return planarObjects; }

  double verticalSpacing = 0;
  double horizontalSpacing = 0;
  double textureWidth = 0;
  double textureHeight = 0;
  ModelCollection<PlanarObject> planarObjects;
};

class FXENGINE_EXPORT ScreenPlane final : public Plane {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
};

class FXENGINE_EXPORT HighPolyFace final : public SceneObjectBase {
 public:
  enum class IndicesType : int32_t {
    Full = 0,
    WithoutMouth = 1,
    FullWithHalo = 2,
    WithoutMouthWithHalo = 3
  };
  enum class RenderPass : int32_t {
    Preprocessor = 0,
    Main = 1,
    Postprocessor = 2,
    FaceDistortionProcessor = 3
  };
  enum class FaceDistortionMode : int32_t { Vertex = 0, Refraction = 1 };

  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  IndicesType indicesType = IndicesType::WithoutMouth;
  int64_t faceId = 0;
  std::string deformationPrefabIdentifier;
  RenderPass renderPass = RenderPass::Main;
  FaceDistortionMode faceDistortionMode = FaceDistortionMode::Vertex;
  double faceDistortionStrength = 1.0;
};

struct FXENGINE_EXPORT Surface {
  std::string identifier;
  std::string name;
  std::string materialIdentifier;
};

// A mesh's surfaces, each owned by the list; copying the list copies the surfaces.
class FXENGINE_EXPORT Surfaces {
 public:
  Surfaces() = default;
  Surfaces(const Surfaces& other);
  Surfaces(Surfaces&& other) noexcept = default;
  Surfaces& operator=(const Surfaces& other);
  Surfaces& operator=(Surfaces&& other) noexcept = default;

  std::vector<unique_ref<Surface>> children;
};

class FXENGINE_EXPORT Mesh final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  std::string prefabIdentifier;
  Surfaces surfaces;
};

class FXENGINE_EXPORT Joint final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
};

class FXENGINE_EXPORT Skeleton final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
};

class FXENGINE_EXPORT FaceTracker final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  int64_t faceId = 0;
};

using InterpolationFunction = std::function<double(double)>;

// Every curve starts as the constant 0, which changes nothing.
struct FXENGINE_EXPORT ParticleEmitterInterpolations {
  ParticleEmitterInterpolations();

  InterpolationFunction positionX;
  InterpolationFunction positionY;
  InterpolationFunction positionZ;
  InterpolationFunction velocityX;
  InterpolationFunction velocityY;
  InterpolationFunction velocityZ;
  InterpolationFunction colorR;
  InterpolationFunction colorG;
  InterpolationFunction colorB;
  InterpolationFunction colorA;
  InterpolationFunction size;
};

struct FXENGINE_EXPORT SceneParticleEmitterConfig {
  int64_t warmupDurationInMillis = 0;
  float birthratePerSec = 0;
  float birthrateDelta = 0;
  int64_t minLifetimeInMillis = 1000;
  int64_t maxLifetimeInMillis = 1000;
  Vector3 minPosition;
  Vector3 maxPosition;
  float minScale = 1;
  float maxScale = 1;
  Vector4 minColorHSVA;
  Vector4 maxColorHSVA;
  Vector3 gravity;
  float minInitialVelocity = 0;
  float maxInitialVelocity = 0;
  float minInitialVelocityAngle = 0;
  float maxInitialVelocityAngle = 0;
  float minLinearDamping = 0;
  float maxLinearDamping = 0;
  float minInitialRotation = 0;
  float maxInitialRotation = 0;
  float minRotationalVelocity = 0;
  float maxRotationalVelocity = 0;
  float minRotationalDamping = 0;
  float maxRotationalDamping = 0;
  ParticleEmitterInterpolations interpolations;
};

class FXENGINE_EXPORT ParticleSystem final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  SceneParticleEmitterConfig config;
  float opticalFlowSensitivity = 0;
  bool billboarding = true;
};

class FXENGINE_EXPORT HandTracker final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  int64_t handId = 0;
};

class FXENGINE_EXPORT Camera final : public SceneObjectBase {
 public:
  enum class UpdateSource : int32_t { Gyro = 0, WorldTracker = 1 };
  enum class WorldTrackerMode : int32_t { Plane = 0, MovingObject = 1 };

  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  UpdateSource updateSource = UpdateSource::Gyro;
  bool showPointCloud = false;
  WorldTrackerMode worldTrackerMode = WorldTrackerMode::Plane;
};

struct FXENGINE_EXPORT AudioTransformParameter {
  std::string parameterName;
  double value = 0;
};

struct FXENGINE_EXPORT AudioTransform {
  std::string effectName;
  std::vector<AudioTransformParameter> parameters;
};

class FXENGINE_EXPORT AudioSource final : public SceneObjectBase {
 public:
  PLIMO_MODEL_ACCEPT(SceneObjectVisitor)
  std::string soundIdentifier;
  bool ambient = false;
  bool usesMicAudio = false;
  double volume = 0;
  std::vector<AudioTransform> audioTransforms;
};

// Textures.

struct FXENGINE_EXPORT ExternalAssetDescriptor {
  std::string uri;

  bool operator==(const ExternalAssetDescriptor& other) const { return uri == other.uri; }
};

struct FXENGINE_EXPORT DeepLinkAssetDescriptor {
  std::string name;

  bool operator==(const DeepLinkAssetDescriptor& other) const { return name == other.name; }
};

class FXENGINE_EXPORT TextureBase {
 public:
  TextureBase() = default;
  TextureBase(const TextureBase&) = default;
  TextureBase(TextureBase&&) noexcept = default;
  TextureBase& operator=(const TextureBase&) = default;
  TextureBase& operator=(TextureBase&&) noexcept = default;
  virtual ~TextureBase();
  virtual void accept(TextureVisitor& visitor) const = 0;

  std::string identifier;
  std::string name;
};

class FXENGINE_EXPORT ImageTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  std::string fileName;
};

class FXENGINE_EXPORT ColorTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  int64_t color = 0;
};

class FXENGINE_EXPORT SubTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  std::string sourceIdentifier;
  float x = 0;
  float y = 0;
  float width = 1;
  float height = 1;
  float trimOffsetX = 0;
  float trimOffsetY = 0;
  float trimScaleX = 1;
  float trimScaleY = 1;
};

class FXENGINE_EXPORT SequenceTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  float frameRate = 0;
  bool startFrameRandom = false;
  bool loop = true;
  int64_t currentFrame = -1;
  std::vector<std::string> frames;
};

class FXENGINE_EXPORT ExternalTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  ExternalAssetDescriptor descriptor;
  std::string waitTextureIdentifier;
  std::string failTextureIdentifier;
  // Run-time state of the render side, written through const visitors: the asset of the
  // descriptor, and the asset state recorded by the last poll (unset until the first poll).
  mutable std::shared_ptr<services::IExternalAsset> asset;
  mutable wemble::Optional<int> assetState;
};

class FXENGINE_EXPORT DeepLinkTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  DeepLinkAssetDescriptor descriptor;
  std::string failTextureIdentifier;
};

// One stroke of a brush texture: a curve with radius and colour along t from 0 to 1, of which
// the part from startProgress to endProgress is painted. x and y are fractions of the canvas
// width and height, the radius a fraction of half its width.
struct BrushPath {
  double startProgress = 0.0;
  double endProgress = 1.0;
  std::function<double(double)> x;
  std::function<double(double)> y;
  std::function<double(double)> radius;
  std::function<double(double)> red;
  std::function<double(double)> green;
  std::function<double(double)> blue;
  std::function<double(double)> alpha;
};

// The part of one path the canvas shows; both ends unset while none of it does.
struct DrawnRange {
  wemble::Optional<double> start;
  wemble::Optional<double> end;
};

// The sinks that feed one path's progress values; releasing them disconnects the signals.
struct ProgressBinding {
  reactive::details::ScalarInput startProgress;
  reactive::details::ScalarInput endProgress;
  // The sinks write only while this lives, so a sink still run in the tick of a clearPaths
  // finds nothing.
  std::shared_ptr<bool> alive;
};

// A texture that scripts paint on: paths whose progress signals say how much of each shows,
// painted on the CPU into an RGBA canvas (red in byte 0) that the render side uploads.
class FXENGINE_EXPORT BrushTexture final : public TextureBase {
 public:
  PLIMO_MODEL_ACCEPT(TextureVisitor)
  BrushTexture();
  // Identifier, name and size only: the sinks refer to the object they were made for, so the
  // paths, canvas, ranges and sinks of a copy (or a moved-to object) start empty.
  BrushTexture(const BrushTexture& other);
  BrushTexture(BrushTexture&& other);
  BrushTexture& operator=(const BrushTexture& other);
  BrushTexture& operator=(BrushTexture&& other);
  ~BrushTexture() override;

  // Appends a path whose progress values follow the two scalar signals, through sinks named
  // "startProgress" and "endProgress" on `graph`. Requires: the rendering thread.
  void addPath(reactive::ReactiveContext& graph,
               const unique_ref<reactive::details::ISignalImpl>& startProgress,
               const unique_ref<reactive::details::ISignalImpl>& endProgress,
               std::function<double(double)> x, std::function<double(double)> y,
               std::function<double(double)> radius, std::function<renderer::Color(double)> color);
  // Drops every path and its sinks; the canvas keeps its pixels until the next paint.
  void clearPaths();
  // Paints what changed since the last paint (everything, cleared first, when `fullRepaint` or
  // when a path shrank) and returns the changed pixels. Throws InvariantException without a
  // canvas; a path function that is missing throws std::bad_function_call.
  math::Box2i paint(bool fullRepaint);

  // The requested canvas size; the canvas itself is at least 16 x 16.
  int32_t width = 512;
  int32_t height = 512;
  std::vector<BrushPath> paths;
  // The only owner. A shared pointer takes its deleter from where the canvas is made (the render
  // side), so the model's own code needs nothing of the storage.
  std::shared_ptr<renderer::BufferedImageTextureStorage> canvas;
  std::vector<DrawnRange> drawnRanges;
  bool dirty = false;
  bool cleared = false;
  std::vector<ProgressBinding> progressBindings;
};

// Materials.

class FXENGINE_EXPORT MaterialBase {
 public:
  enum class CullMode : int32_t { Back = 0, Front = 1 };

  MaterialBase() = default;
  MaterialBase(const MaterialBase&) = default;
  MaterialBase(MaterialBase&&) noexcept = default;
  MaterialBase& operator=(const MaterialBase&) = default;
  MaterialBase& operator=(MaterialBase&&) noexcept = default;
  virtual ~MaterialBase();
  virtual void accept(MaterialVisitor& visitor) const = 0;

  std::string identifier;
  std::string name;
  std::string diffuseTextureName;
  bool readDepth = false;
  bool writeDepth = false;
  bool doubleSided = false;
  CullMode cullMode = CullMode::Back;
  double transparency = 1.0;
};

class FXENGINE_EXPORT DefaultMaterial final : public MaterialBase {
 public:
  enum class BlendMode : int32_t {
    Add = 0,
    Subtract = 1,
    Multiply = 2,
    Screen = 3,
    Replace = 4,
    Alpha = 5
  };

  PLIMO_MODEL_ACCEPT(MaterialVisitor)
  BlendMode blendMode = BlendMode::Add;
  std::string reflectiveTextureName;
  std::string multiplyTextureName;
};

class FXENGINE_EXPORT ColorPaintMaterial final : public MaterialBase {
 public:
  PLIMO_MODEL_ACCEPT(MaterialVisitor)
  double paintBrightness = 1.0;
  double backgroundInfluence = 0.5;
};

class FXENGINE_EXPORT BlendedMaterial final : public MaterialBase {
 public:
  enum class BlendMode : int32_t { Normal = 0, Add = 1, Multiply = 2 };

  PLIMO_MODEL_ACCEPT(MaterialVisitor)
  BlendMode blendMode = BlendMode::Normal;
};

// Fonts and prefabs.

class FXENGINE_EXPORT FontBase {
 public:
  FontBase() = default;
  FontBase(const FontBase&) = default;
  FontBase(FontBase&&) noexcept = default;
  FontBase& operator=(const FontBase&) = default;
  FontBase& operator=(FontBase&&) noexcept = default;
  virtual ~FontBase();
  virtual void accept(FontVisitor& visitor) const = 0;

  std::string identifier;
  std::string name;
};

class FXENGINE_EXPORT LocalFont final : public FontBase {
 public:
  PLIMO_MODEL_ACCEPT(FontVisitor)
  std::string fileName;
};

class FXENGINE_EXPORT ExternalFont final : public FontBase {
 public:
  PLIMO_MODEL_ACCEPT(FontVisitor)
  ExternalAssetDescriptor descriptor;
};

class FXENGINE_EXPORT PrefabBase {
 public:
  PrefabBase() = default;
  PrefabBase(const PrefabBase&) = default;
  PrefabBase(PrefabBase&&) noexcept = default;
  PrefabBase& operator=(const PrefabBase&) = default;
  PrefabBase& operator=(PrefabBase&&) noexcept = default;
  virtual ~PrefabBase();
  virtual void accept(PrefabVisitor& visitor) const = 0;

  std::string identifier;
  std::string name;
};

class FXENGINE_EXPORT ObjPrefab final : public PrefabBase {
 public:
  PLIMO_MODEL_ACCEPT(PrefabVisitor)
  std::string fileName;
};

class FXENGINE_EXPORT GltfPrefab final : public PrefabBase {
 public:
  PLIMO_MODEL_ACCEPT(PrefabVisitor)
  std::string fileName;
};

// Layers and sounds.

class FXENGINE_EXPORT Layer {
 public:
  enum class CullMode : int32_t { Back = 0, Front = 1 };

  Layer() = default;
  Layer(const Layer&) = default;
  Layer(Layer&&) noexcept = default;
  Layer& operator=(const Layer&) = default;
  Layer& operator=(Layer&&) noexcept = default;
  virtual ~Layer();
  virtual void accept(LayerVisitor& visitor) const { visitor.visit(*this); }

  std::string identifier;
  std::string name;
  wemble::Optional<bool> hidden;
  wemble::Optional<bool> writeDepth;
  wemble::Optional<bool> readDepth;
  wemble::Optional<int64_t> renderingOrder;
  wemble::Optional<bool> doubleSided;
  wemble::Optional<CullMode> cullMode;
};

struct FXENGINE_EXPORT Sound {
  std::string identifier;
  std::string name;
  std::string fileName;
};

// Planar objects.

struct FXENGINE_EXPORT PlanarTextAlignment {
  TextAlignment horizontal = TextAlignment::Left;
  VerticalTextAlignment vertical = VerticalTextAlignment::Top;

  bool operator==(const PlanarTextAlignment& other) const {
    return horizontal == other.horizontal && vertical == other.vertical;
  }
};

class FXENGINE_EXPORT PlanarObject : public PlanarObjectContainer {
 public:
  PlanarObject();
  PlanarObject(const PlanarObject& other);
  PlanarObject(PlanarObject&& other) noexcept;
  PlanarObject& operator=(const PlanarObject& other);
  PlanarObject& operator=(PlanarObject&& other) noexcept;
  ~PlanarObject() override;

  virtual void accept(PlanarObjectVisitor& visitor) const = 0;
  const ModelCollection<PlanarObject>& planarChildren() const override { return children; }

  mutable Attachments attachments;
  std::string identifier;
  std::string name;
  std::string layerIdentifier;
  bool hidden = false;
  Dimen width;
  Dimen height;
  Dimen xOffset;
  Dimen yOffset;
  Dimen marginStart;
  Dimen marginEnd;
  Dimen marginTop;
  Dimen marginBottom;
  ScalingOption scalingOption = ScalingOption::Ignore;
  Transform2d transform;
  VerticalAlignment verticalAlignment = VerticalAlignment::Top;
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::Left;
  ModelCollection<PlanarObject> children;

 private:
  void copyLayout(const PlanarObject& other);
};

class FXENGINE_EXPORT PlanarDiv final : public PlanarObject {
 public:
  PLIMO_MODEL_ACCEPT(PlanarObjectVisitor)
};

class FXENGINE_EXPORT PlanarImage final : public PlanarObject {
 public:
  PLIMO_MODEL_ACCEPT(PlanarObjectVisitor)
  std::string materialIdentifier;
};

class FXENGINE_EXPORT PlanarText final : public PlanarObject {
 public:
  PLIMO_MODEL_ACCEPT(PlanarObjectVisitor)
  int64_t color = 0;
  std::string materialIdentifier;
  std::string font;
  std::string text;
  bool isDynamicText = false;
  Dimen fontSize{10, Dimen::Unit::Px};
  Dimen spacing;
  wemble::Optional<Dimen> lineSpacing;
  bool scaleToFit = false;
  wemble::Optional<int64_t> maxLines;
  PlanarTextAlignment alignment;
};

// The flex settings shared by containers and items.
struct FXENGINE_EXPORT FlexItemSettings {
  wemble::Optional<Dimen> minWidth;
  wemble::Optional<Dimen> maxWidth;
  wemble::Optional<Dimen> minHeight;
  wemble::Optional<Dimen> maxHeight;
  wemble::Optional<float> flexGrow;
  wemble::Optional<float> flexShrink;
  wemble::Optional<float> aspectRatio;
  wemble::Optional<Dimen> flexBasis;
  wemble::Optional<FlexAlign> align;
};

class FXENGINE_EXPORT PlanarFlexContainer final : public PlanarObject, public FlexItemSettings {
 public:
  PLIMO_MODEL_ACCEPT(PlanarObjectVisitor)
  FlexDirection flexDirection = FlexDirection::Row;
  FlexWrap flexWrap = FlexWrap::NoWrap;
  JustifyContent justifyContent = JustifyContent::FlexStart;
  FlexAlign alignItems = FlexAlign::Stretch;
  FlexAlign alignContent = FlexAlign::Stretch;
};

class FXENGINE_EXPORT PlanarFlexItem final : public PlanarObject, public FlexItemSettings {
 public:
  PLIMO_MODEL_ACCEPT(PlanarObjectVisitor)
};

#undef PLIMO_MODEL_ACCEPT

// Script and shader processors.

struct FXENGINE_EXPORT Script {
  std::string fileName;
  bool needsFaceTracker = true;
};

struct FXENGINE_EXPORT PassBuffer {
  std::string name;
  float size = 0;
};

struct FXENGINE_EXPORT ShaderParameter {
  enum class Type : int32_t { Integer = 0, Float = 1, Boolean = 2 };

  std::string name;
  Type type = Type::Integer;
  int32_t intValue = 0;
  bool booleanValue = false;
  float floatValue = 0;
};

struct FXENGINE_EXPORT ShaderProcessor {
  std::string identifier;
  std::string name;
  std::string vertexShaderName;
  std::string fragmentShaderName;
  bool useFaceTrackingMask = false;
  bool useSegmentationMask = false;
  bool useStyleTransferImage = false;
  std::string texture1;
  std::string texture2;
  std::string texture3;
  std::string texture4;
  std::string texture5;
  std::string texture6;
  std::string texture7;
  std::vector<PassBuffer> passBuffers;
  std::vector<std::string> passTargets;
  std::vector<ShaderParameter> parameters;
};

struct FXENGINE_EXPORT Preprocessor : ShaderProcessor {};
struct FXENGINE_EXPORT Postprocessor : ShaderProcessor {};

using Prefabs = ModelCollection<PrefabBase>;
using Textures = ModelCollection<TextureBase>;
using Materials = ModelCollection<MaterialBase>;
using Layers = ModelCollection<Layer>;
using Sounds = ModelCollection<Sound>;
using Fonts = ModelCollection<FontBase>;

struct FXENGINE_EXPORT Document {
  Document();
  Document(Document&& other) noexcept;
  ~Document();

  Prefabs prefabs;
  Textures textures;
  Materials materials;
  Layers layers;
  Sounds sounds;
  Fonts fonts;
  Scene scene;
  Script script;
  Preprocessor preprocessor;
  Postprocessor postprocessor;
  bool useFaceDistortionProcessor = false;
  std::string cameraIdentifier;
  int64_t minimumSupportedNumberOfFaces = 1;
  int64_t maximumSupportedNumberOfFaces = 1;
  float cameraNear = 10.0f;
  float cameraFar = 50000.0f;
};

}  // namespace plimo::fx::model
