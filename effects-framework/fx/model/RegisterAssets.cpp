// The assets a document lists and its two shader passes: fonts, the pre- and postprocessor with
// their pass buffers and shader parameters, textures with their descriptors, materials.
#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model::registration {

namespace {

// The base holds the members common to both fonts, and each concrete font adds its one source: a
// file name or a descriptor. No logger is needed because no font has a collection.
void registerFonts(TypeSystemBuilder& builder) {
  {
    using F = FontBase;
    // Each class gets its own block, so one ClassBuilder is destroyed before the next class is
    // begun, and the name c can be reused.
    ClassBuilder c = abstractClass(builder, "fontBase", ids::kFontBase);
    addProperty<F>(c, "identifier", &F::identifier);
    addProperty<F>(c, "name", &F::name);
  }
  {
    // The last argument names the parent by id; without it the font would be registered with no
    // base and lose "identifier" and "name".
    ClassBuilder c =
        concreteClass<LocalFont, ids::kLocalFont>(builder, "localFont", ids::kFontBase);
    addProperty<LocalFont>(c, "fileName", &LocalFont::fileName);
  }
  {
    ClassBuilder c =
        concreteClass<ExternalFont, ids::kExternalFont>(builder, "externalFont", ids::kFontBase);
    addProperty<ExternalFont>(c, "descriptor", &ExternalFont::descriptor);
  }
}

// Both passes are registered over the members of the common processor type.
template <typename P, ClassId Id>
void registerProcessor(TypeSystemBuilder& builder, const char* name, platform::ILogger* logger) {
  using S = ShaderProcessor;
  // The builder is for P, while the member pointers below belong to S. This relies on the S part
  // of a P sitting at the object's own address, as the family bases do.
  ClassBuilder c = concreteClass<P, Id>(builder, name);
  addProperty<S>(c, "identifier", &S::identifier);
  addProperty<S>(c, "name", &S::name);
  addProperty<S>(c, "vertexShaderName", &S::vertexShaderName);
  addProperty<S>(c, "fragmentShaderName", &S::fragmentShaderName);
  // Seven numbered slots are separate members, not a list, so an eighth would need its own member
  // and its own line here.
  addProperty<S>(c, "texture1", &S::texture1);
  addProperty<S>(c, "texture2", &S::texture2);
  addProperty<S>(c, "texture3", &S::texture3);
  addProperty<S>(c, "texture4", &S::texture4);
  addProperty<S>(c, "texture5", &S::texture5);
  addProperty<S>(c, "texture6", &S::texture6);
  addProperty<S>(c, "texture7", &S::texture7);
  // A plain property: the string list class comes in with "frames" of "sequenceTexture".
  addProperty<S>(c, "passTargets", &S::passTargets);
  addProperty<S>(c, "useFaceTrackingMask", &S::useFaceTrackingMask);
  addProperty<S>(c, "useSegmentationMask", &S::useSegmentationMask);
  addProperty<S>(c, "useStyleTransferImage", &S::useStyleTransferImage);
  // This template is instantiated for two passes, so the same two list ids reach addCollection
  // twice. Keep the ids equal for both: the element lists are the same C++ types.
  addCollection<S>(c, "passBuffers", &S::passBuffers, ids::kPassBufferList, logger);
  addCollection<S>(c, "parameters", &S::parameters, ids::kShaderParameterList, logger);
}

// The element classes are registered here, outside registerProcessor, because that runs twice and
// they must go in once.
void registerPasses(TypeSystemBuilder& builder, platform::ILogger* logger) {
  {
    using B = PassBuffer;
    ClassBuilder c = concreteClass<B, ids::kPassBuffer>(builder, "passBuffer");
    addProperty<B>(c, "name", &B::name);
    addProperty<B>(c, "size", &B::size);
  }
  {
    using P = ShaderParameter;
    ClassBuilder c = concreteClass<P, ids::kShaderParameter>(builder, "shaderParameter");
    addProperty<P>(c, "name", &P::name);
    // The three values are separate members, and "type" is an enumeration with the words
    // "integer", "float" and "boolean". Registration does not tie them together: setting
    // "floatValue" leaves "type" as it was.
    addProperty<P>(c, "intValue", &P::intValue);
    addProperty<P>(c, "floatValue", &P::floatValue);
    addProperty<P>(c, "booleanValue", &P::booleanValue);
    addProperty<P>(c, "type", &P::type);
  }
  // The two passes differ just in C++ type, id and name; a property added to registerProcessor
  // appears in both.
  registerProcessor<Preprocessor, ids::kPreprocessor>(builder, "preprocessor", logger);
  registerProcessor<Postprocessor, ids::kPostprocessor>(builder, "postprocessor", logger);
}

// Registers the abstract base, six kinds of texture below it that add members, one that adds none,
// and two descriptor classes that stand outside the family and so have no "identifier".
void registerTextures(TypeSystemBuilder& builder, platform::ILogger* logger) {
  // The same constant plays two parts: in abstractClass it is the id of the class being made, in
  // the concreteClass calls it is the parent.
  const ClassId base = ids::kTextureBase;
  {
    using T = TextureBase;
    ClassBuilder c = abstractClass(builder, "textureBase", base);
    addProperty<T>(c, "identifier", &T::identifier);
    addProperty<T>(c, "name", &T::name);
  }
  {
    // The word "texture" means the image texture, not the family, whose own name is "textureBase".
    ClassBuilder c = concreteClass<ImageTexture, ids::kImageTexture>(builder, "texture", base);
    addProperty<ImageTexture>(c, "fileName", &ImageTexture::fileName);
  }
  // Adds no properties, so the returned builder is dropped at once; what a brush texture shows
  // comes from the base. The name is written with underscores, unlike its neighbours, and has to
  // stay that way for whoever looks it up.
  concreteClass<BrushTexture, ids::kBrushTexture>(builder, "brush_texture_model", base);
  {
    ClassBuilder c = concreteClass<ColorTexture, ids::kColorTexture>(builder, "colorTexture", base);
    addProperty<ColorTexture>(c, "color", &ColorTexture::color);
  }
  {
    using T = SequenceTexture;
    ClassBuilder c = concreteClass<T, ids::kSequenceTexture>(builder, "sequenceTexture", base);
    addProperty<T>(c, "frameRate", &T::frameRate);
    addProperty<T>(c, "startFrameRandom", &T::startFrameRandom);
    addProperty<T>(c, "loop", &T::loop);
    // Besides the property, this brings in the string list class that "passTargets" of the two
    // passes also uses. Removing or renaming the list id here would affect them too, although
    // registerPasses runs earlier.
    addCollection<T>(c, "frames", &T::frames, ids::kStringList, logger);
  }
  {
    using T = SubTexture;
    ClassBuilder c = concreteClass<T, ids::kSubTexture>(builder, "subTexture", base);
    // A sub-texture refers to its source by identifier rather than by pointer, so registration
    // cannot tell whether that source exists.
    addProperty<T>(c, "sourceIdentifier", &T::sourceIdentifier);
    addProperty<T>(c, "x", &T::x);
    addProperty<T>(c, "y", &T::y);
    addProperty<T>(c, "width", &T::width);
    addProperty<T>(c, "height", &T::height);
    addProperty<T>(c, "trimOffsetX", &T::trimOffsetX);
    addProperty<T>(c, "trimOffsetY", &T::trimOffsetY);
    addProperty<T>(c, "trimScaleX", &T::trimScaleX);
    addProperty<T>(c, "trimScaleY", &T::trimScaleY);
  }
  {
    using T = ExternalTexture;
    ClassBuilder c = concreteClass<T, ids::kExternalTexture>(builder, "externalTexture", base);
    addProperty<T>(c, "descriptor", &T::descriptor);
    addProperty<T>(c, "waitTextureIdentifier", &T::waitTextureIdentifier);
    addProperty<T>(c, "failTextureIdentifier", &T::failTextureIdentifier);
  }
  {
    using D = ExternalAssetDescriptor;
    ClassBuilder c =
        concreteClass<D, ids::kExternalAssetDescriptor>(builder, "externalAssetDescriptor");
    addProperty<D>(c, "uri", &D::uri);
  }
  {
    using T = DeepLinkTexture;
    ClassBuilder c = concreteClass<T, ids::kDeepLinkTexture>(builder, "deepLinkTexture", base);
    addProperty<T>(c, "descriptor", &T::descriptor);
    // Unlike an external texture, this one has a fallback for failure but none for waiting.
    addProperty<T>(c, "failTextureIdentifier", &T::failTextureIdentifier);
  }
  {
    using D = DeepLinkAssetDescriptor;
    ClassBuilder c =
        concreteClass<D, ids::kDeepLinkAssetDescriptor>(builder, "deepLinkAssetDescriptor");
    addProperty<D>(c, "name", &D::name);
  }
}

// The base carries the members common to the three materials; those that differ in type or meaning
// stay in the concrete classes.
void registerMaterials(TypeSystemBuilder& builder) {
  const ClassId base = ids::kMaterialBase;
  {
    using M = MaterialBase;
    ClassBuilder c = abstractClass(builder, "materialBase", base);
    addProperty<M>(c, "identifier", &M::identifier);
    addProperty<M>(c, "name", &M::name);
    addProperty<M>(c, "diffuseTextureName", &M::diffuseTextureName);
    addProperty<M>(c, "readDepth", &M::readDepth);
    addProperty<M>(c, "writeDepth", &M::writeDepth);
    addProperty<M>(c, "doubleSided", &M::doubleSided);
    // The enumeration nested in MaterialBase, not the one in Layer: both use "back" and "front"
    // but have separate ids.
    addProperty<M>(c, "cullMode", &M::cullMode);
    addProperty<M>(c, "transparency", &M::transparency);
  }
  {
    using M = DefaultMaterial;
    ClassBuilder c = concreteClass<M, ids::kDefaultMaterial>(builder, "defaultMaterial", base);
    addProperty<M>(c, "reflectiveTextureName", &M::reflectiveTextureName);
    addProperty<M>(c, "multiplyTextureName", &M::multiplyTextureName);
    // Not moved to the base, because DefaultMaterial and BlendedMaterial each have their own
    // BlendMode. "screen", for example, is a word of this one and not of the other, and a color
    // paint material has no blend mode at all.
    addProperty<M>(c, "blendMode", &M::blendMode);
  }
  {
    using M = ColorPaintMaterial;
    ClassBuilder c =
        concreteClass<M, ids::kColorPaintMaterial>(builder, "colorPaintMaterial", base);
    addProperty<M>(c, "paintBrightness", &M::paintBrightness);
    addProperty<M>(c, "backgroundInfluence", &M::backgroundInfluence);
  }
  {
    using M = BlendedMaterial;
    ClassBuilder c = concreteClass<M, ids::kBlendedMaterial>(builder, "blendedMaterial", base);
    addProperty<M>(c, "blendMode", &M::blendMode);
  }
}

}  // namespace

// The single entry point of these groups. The logger goes just to the groups that register
// collections. Passes come before textures, so "passTargets" is added before its list class;
// properties may thus name a class that is registered later.
void registerAssets(TypeSystemBuilder& builder, platform::ILogger* logger) {
  registerFonts(builder);
  registerPasses(builder, logger);
  registerTextures(builder, logger);
  registerMaterials(builder);
}

}  // namespace plimo::fx::model::registration
