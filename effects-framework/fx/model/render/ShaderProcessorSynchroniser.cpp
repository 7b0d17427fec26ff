/*
 * Keeps the document's preprocessor and postprocessor, a face-distortion renderer and a
 * frame-rate-limit renderer in step with the document. Events mainly set dirty flags; update does
 * the work, refreshing the texture index first, then replacing each flagged processor and pushing
 * flagged parameters into it. Shader processors come from the factory, which gathers shader
 * sources, textures and sampler names from a record. One update makes at most one style-transfer
 * model, which goes to the first flagged processor that asks for it.
 */
#include "effects-framework/fx/model/render/ShaderProcessorSynchroniser.h"

#include <vector>

#include "effects-framework/common/Preconditions.h"

namespace plimo::fx::model {

IShaderProcessorSynchroniser::~IShaderProcessorSynchroniser() = default;

namespace {

// Scans in document order, so the first texture with the identifier wins. Null means that none
// matched.
const TextureBase* findTexture(const Textures& textures, const std::string& identifier) {
  for (const std::shared_ptr<TextureBase>& texture : textures) {
    if (texture != nullptr && texture->identifier == identifier) return texture.get();
  }
  return nullptr;
}

// The name of a file texture; empty for every other kind.
class FileTextureName final : public TextureVisitorDefault {
 public:
  void visit(const ImageTexture& texture) override { name = texture.name; }
  std::string name;
};

}  // namespace

// Cuts at the last dot only: "noise.tar.png" gives "noise.tar", "noise" stays "noise", and ".png"
// gives an empty name.
std::string samplerNameOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

ShaderProcessorFactory::ShaderProcessorFactory(
    renderer::RenderContext& context,
    std::shared_ptr<IShaderAssetProvider> shaderProcessorAssetProvider, const Textures& textures,
    std::shared_ptr<ITextureProvider> textureProvider,
    std::shared_ptr<const platform::TimeProvider> timeProvider)
    : WithRenderContext(context),
      shaderProcessorAssetProvider_(std::move(shaderProcessorAssetProvider)),
      textures_(textures),
      textureProvider_(std::move(textureProvider)),
      timeProvider_(std::move(timeProvider)) {
  // Only the asset provider is mandatory. Without a texture provider, configure still runs and
  // passes null textures.
  PLIMO_CHECK_NOT_NULL(shaderProcessorAssetProvider_);
}

ShaderProcessorFactory::~ShaderProcessorFactory() = default;

std::shared_ptr<scene::ShaderProcessorRenderer> ShaderProcessorFactory::createProcessor(
    const ShaderProcessor& record, const renderer::Config& config) {
  return createStyledProcessor(record, config, nullptr);
}

std::shared_ptr<scene::ShaderProcessorRenderer> ShaderProcessorFactory::createStyledProcessor(
    const ShaderProcessor& record, const renderer::Config& config,
    std::unique_ptr<scene::IStyleTransferProcessor> styleModel) {
  auto processor = std::make_shared<scene::ShaderProcessorRenderer>(
      getContext(), config, timeProvider_, std::move(styleModel));
  // A record that names no fragment shader gets its processor back as constructed, with no shader
  // or texture loaded for it.
  if (!record.fragmentShaderName.empty()) configure(*processor, record, config);
  return processor;
}

// Fills samplers and textures in step, one entry in each per usable slot, so index i in one
// belongs to index i in the other. Unusable slots are dropped instead of leaving a gap: with
// texture1 empty and texture2 naming the file texture "noise.png", "noise" becomes sampler 0.
void ShaderProcessorFactory::configure(scene::ShaderProcessorRenderer& processor,
                                       const ShaderProcessor& record,
                                       const renderer::Config& config) {
  std::vector<std::shared_ptr<renderer::ITexture>> textures;
  std::vector<std::string> samplers;
  for (const std::string* identifier :
       {&record.texture1, &record.texture2, &record.texture3, &record.texture4, &record.texture5,
        &record.texture6, &record.texture7}) {
    if (identifier->empty()) continue;
    const TextureBase* texture = findTexture(textures_, *identifier);
    if (texture == nullptr) continue;
    FileTextureName file;
    texture->accept(file);
    // The sampler name comes from the file name, so a texture of another kind, or one without a
    // name, takes no slot.
    if (file.name.empty()) continue;
    samplers.push_back(samplerNameOf(file.name));
    // A null texture is still pushed; skipping it would shift every later texture against its
    // sampler.
    textures.push_back(
        textureProvider_ != nullptr ? textureProvider_->createTexture(*texture, config) : nullptr);
  }
  std::vector<scene::PassBuffer> buffers;
  for (const PassBuffer& buffer : record.passBuffers) buffers.push_back({buffer.name, buffer.size});
  const std::string vertex = shaderProcessorAssetProvider_->getShader(record.vertexShaderName);
  const std::string fragment = shaderProcessorAssetProvider_->getShader(record.fragmentShaderName);
  processor.configure(vertex, fragment, textures, samplers, buffers, record.passTargets,
                      record.useFaceTrackingMask, record.useSegmentationMask,
                      record.useStyleTransferImage);
}

ShaderProcessorSynchroniser::ShaderProcessorSynchroniser(
    renderer::RenderContext& context, std::shared_ptr<IEffectAssetLoader> assetProvider,
    std::shared_ptr<Document> document, const std::shared_ptr<const manifest::Manifest>& manifest,
    const std::shared_ptr<services::EffectServiceProvider>& services,
    std::shared_ptr<platform::TimeProvider> timeProvider,
    std::shared_ptr<IFilePathProvider> filePaths)
    : WithRenderContext(context),
      document_(std::move(document)),
      assetProvider_(std::move(assetProvider)),
      timeProvider_(std::move(timeProvider)),
      filePaths_(std::move(filePaths)) {
  // Both checks come before the body first uses these pointers; rebuilding the index below already
  // dereferences the document.
  PLIMO_CHECK_NOT_NULL(document_);
  PLIMO_CHECK_NOT_NULL(assetProvider_);
  if (services != nullptr) styleTransferService_ = services->getStyleTransferService();
  if (manifest != nullptr) {
    manifestStrings_ = manifest->manifestStrings;
    hdCopyRate_ = manifest->hdCopyRate;
  }
  // Fills the index before the provider chain is built on it. A missing manifest counts as one
  // without networking.
  rebuildTextureIndex();
  textures_ = std::make_unique<TextureProviderChain>(
      context, texturesById_, manifest != nullptr && manifest->hasNetworkingCapability(),
      assetProvider_, services.get());
  processorFactory_ = std::make_shared<ShaderProcessorFactory>(
      context, std::static_pointer_cast<IShaderAssetProvider>(assetProvider_), document_->textures,
      textures_->all, timeProvider_);
}

ShaderProcessorSynchroniser::~ShaderProcessorSynchroniser() = default;

// Returns null unless a shader processor is due for a rebuild, at least one record wants the style
// image, the service and file paths exist, and both networks resolve to non-empty paths. A null
// result is no error: update then builds the processors without a model.
std::unique_ptr<scene::IStyleTransferProcessor> ShaderProcessorSynchroniser::makeStyleModel() {
  if (!preprocessorDirty_ && !postprocessorDirty_) return nullptr;
  if (!document_->preprocessor.useStyleTransferImage &&
      !document_->postprocessor.useStyleTransferImage) {
    return nullptr;
  }
  if (styleTransferService_ == nullptr || filePaths_ == nullptr) return nullptr;
  const Sound* init = nullptr;
  const Sound* predict = nullptr;
  // The two network files are looked up by name among the document's sounds; for a repeated name
  // the first entry wins.
  for (const std::shared_ptr<Sound>& entry : document_->sounds) {
    if (entry == nullptr) continue;
    if (entry->name == "style_init_net" && init == nullptr) init = entry.get();
    if (entry->name == "style_predict_net" && predict == nullptr) predict = entry.get();
  }
  if (init == nullptr || predict == nullptr) return nullptr;
  const std::string initPath = filePaths_->getFilePath(init->fileName);
  const std::string predictPath = filePaths_->getFilePath(predict->fileName);
  if (initPath.empty() || predictPath.empty()) return nullptr;
  return styleTransferService_->createModel(initPath, predictPath);
}

// Sends every parameter of the record, not just the changed ones. Types without a case are
// skipped, and so is the whole call when there is no processor.
void ShaderProcessorSynchroniser::applyParameters(const ShaderProcessor& record,
                                                  scene::ShaderProcessorRenderer* processor) {
  if (processor == nullptr) return;
  for (const ShaderParameter& parameter : record.parameters) {
    switch (parameter.type) {
      case ShaderParameter::Type::Float:
        processor->setUniformFloat(parameter.name, parameter.floatValue);
        break;
      case ShaderParameter::Type::Boolean:
        processor->setUniformBool(parameter.name, parameter.booleanValue);
        break;
      case ShaderParameter::Type::Integer:
        processor->setUniformInt(parameter.name, parameter.intValue);
        break;
      default:
        break;
    }
  }
}

// The index stores raw pointers into the document's list, so it has to be rebuilt before use once
// a texture has gone. For a repeated identifier the first texture is kept, which matches
// findTexture.
void ShaderProcessorSynchroniser::rebuildTextureIndex() {
  texturesById_.clear();
  for (const std::shared_ptr<TextureBase>& texture : document_->textures) {
    if (texture != nullptr) texturesById_.emplace(texture->identifier, texture.get());
  }
  textureIndexDirty_ = false;
}

void ShaderProcessorSynchroniser::onTextureRemoved(const std::shared_ptr<TextureBase>& object) {
  // Only marked here; the next update rebuilds the index before any processor is created.
  textureIndexDirty_ = true;
  if (object != nullptr) textures_->forget(*object);
}

void ShaderProcessorSynchroniser::update(const renderer::Config& config) {
  if (textureIndexDirty_) rebuildTextureIndex();
  std::unique_ptr<scene::IStyleTransferProcessor> model = makeStyleModel();
  if (preprocessorDirty_) {
    const Preprocessor& record = document_->preprocessor;
    // Moving the model empties the local pointer. If both processors are flagged and both want the
    // style image, the preprocessor gets the model and the postprocessor below sees null and is
    // built plain.
    preprocessor_ = model != nullptr && record.useStyleTransferImage
                        ? processorFactory_->createStyledProcessor(record, config, std::move(model))
                        : processorFactory_->createProcessor(record, config);
    preprocessorDirty_ = false;
  }
  // Follows the rebuild so that, with both flags set, the values land on the new processor and not
  // on the one just replaced.
  if (preprocessorParametersDirty_) {
    applyParameters(document_->preprocessor, preprocessor_.get());
    preprocessorParametersDirty_ = false;
  }
  if (postprocessorDirty_) {
    const Postprocessor& record = document_->postprocessor;
    postprocessor_ =
        model != nullptr && record.useStyleTransferImage
            ? processorFactory_->createStyledProcessor(record, config, std::move(model))
            : processorFactory_->createProcessor(record, config);
    postprocessorDirty_ = false;
  }
  if (postprocessorParametersDirty_) {
    applyParameters(document_->postprocessor, postprocessor_.get());
    postprocessorParametersDirty_ = false;
  }
  if (faceDistortionDirty_) {
    // Built even when the document turns face distortion off; the setting is handed to the
    // renderer as an argument.
    faceDistortionProcessor_ = std::make_shared<scene::FaceDistortionRenderer>(
        getContext(), config, document_->useFaceDistortionProcessor);
    faceDistortionDirty_ = false;
  }
  if (hdCopyDirty_) {
    // The rate was copied from the manifest at construction, so this renderer does not depend on
    // the document.
    hdCopyProcessor_ = std::make_shared<scene::FrameRateLimitRenderer>(getContext(), config,
                                                                       timeProvider_, hdCopyRate_);
    hdCopyDirty_ = false;
  }
}

// Matches by identifier, not by pointer, and ignores an object that is neither processor. Should
// both share an identifier, only the preprocessor is flagged.
void ShaderProcessorSynchroniser::onProcessorChanged(
    const std::shared_ptr<ShaderProcessor>& object) {
  if (object == nullptr) return;
  if (object->identifier == document_->preprocessor.identifier) {
    preprocessorDirty_ = true;
  } else if (object->identifier == document_->postprocessor.identifier) {
    postprocessorDirty_ = true;
  }
}

// Flags the parameters alone, so the existing processor is kept and its shaders are not loaded
// again.
void ShaderProcessorSynchroniser::onProcessorParametersChanged(
    const std::shared_ptr<ShaderProcessor>& object) {
  if (object == nullptr) return;
  if (object->identifier == document_->preprocessor.identifier) {
    preprocessorParametersDirty_ = true;
  } else if (object->identifier == document_->postprocessor.identifier) {
    postprocessorParametersDirty_ = true;
  }
}

// The argument is unused, since update reads the setting from the document held here.
void ShaderProcessorSynchroniser::onFaceDistortionChanged(const std::shared_ptr<Document>&) {
  faceDistortionDirty_ = true;
}

}  // namespace plimo::fx::model
