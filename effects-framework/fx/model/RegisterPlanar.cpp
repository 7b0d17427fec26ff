// The two-dimensional layer of a document: dimensions, planar objects (images, texts, divisions,
// flex containers and items), the text alignment record and the 2-D transform.
#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model::registration {

namespace {

// The nine flex settings that containers and items share, each class with definitions of its
// own.
template <typename C>
void addFlexSettings(ClassBuilder& c) {
  using F = FlexItemSettings;
  // The member pointers belong to FlexItemSettings while C names the class under registration, so
  // this one list serves both PlanarFlexContainer and PlanarFlexItem. A setting added or renamed
  // here changes on both.
  addProperty<C>(c, "minWidth", &F::minWidth);
  addProperty<C>(c, "maxWidth", &F::maxWidth);
  addProperty<C>(c, "minHeight", &F::minHeight);
  addProperty<C>(c, "maxHeight", &F::maxHeight);
  addProperty<C>(c, "flexGrow", &F::flexGrow);
  addProperty<C>(c, "flexShrink", &F::flexShrink);
  addProperty<C>(c, "aspectRatio", &F::aspectRatio);
  addProperty<C>(c, "flexBasis", &F::flexBasis);
  addProperty<C>(c, "align", &F::align);
}

}  // namespace

void registerPlanarObjects(TypeSystemBuilder& builder, platform::ILogger* logger) {
  {
    // No parent argument is given, so concreteClass passes its default of 0. The braces end the
    // life of the builder and let the next block reuse the name c.
    ClassBuilder c = concreteClass<Dimen, ids::kDimen>(builder, "dimen");
    addProperty<Dimen>(c, "value", &Dimen::value);
    addProperty<Dimen>(c, "unit", &Dimen::unit);
  }
  // Passed as the parent of the image, text, div and flex kinds. The dimension and the text
  // alignment record stay outside this family.
  const ClassId base = ids::kPlanarObject;
  {
    using P = PlanarObject;
    // The null factory and parent 0 make this a root that cannot be instantiated; documents hold
    // the concrete kinds registered below.
    ClassBuilder c = abstractClass(builder, "planarObject", base);
    addProperty<P>(c, "identifier", &P::identifier);
    addProperty<P>(c, "name", &P::name);
    addProperty<P>(c, "hidden", &P::hidden);
    addProperty<P>(c, "layerIdentifier", &P::layerIdentifier);
    addProperty<P>(c, "width", &P::width);
    addProperty<P>(c, "height", &P::height);
    addProperty<P>(c, "xOffset", &P::xOffset);
    addProperty<P>(c, "yOffset", &P::yOffset);
    addProperty<P>(c, "marginStart", &P::marginStart);
    addProperty<P>(c, "marginEnd", &P::marginEnd);
    addProperty<P>(c, "marginTop", &P::marginTop);
    addProperty<P>(c, "marginBottom", &P::marginBottom);
    addProperty<P>(c, "scalingOption", &P::scalingOption);
    addProperty<P>(c, "transform", &P::transform);
    addProperty<P>(c, "verticalAlignment", &P::verticalAlignment);
    addProperty<P>(c, "horizontalAlignment", &P::horizontalAlignment);
    // The list has the same collection id as "planarObjects" of a plane, so nested children and
    // the top level of a plane share one collection class, added by whichever registration needs
    // it first.
    addCollection<P>(c, "children", &P::children, ids::kPlanarObjectList, logger);
  }
  {
    // The registered name is the string, here "image", and it is independent of the C++ type name.
    ClassBuilder c = concreteClass<PlanarImage, ids::kPlanarImage>(builder, "image", base);
    addProperty<PlanarImage>(c, "materialIdentifier", &PlanarImage::materialIdentifier);
  }
  {
    using A = PlanarTextAlignment;
    // A plain record without a parent; the text class below exposes it through its "alignment"
    // property.
    ClassBuilder c = concreteClass<A, ids::kPlanarTextAlignment>(builder, "textAlignment");
    addProperty<A>(c, "horizontal", &A::horizontal);
    addProperty<A>(c, "vertical", &A::vertical);
  }
  {
    using T = PlanarText;
    ClassBuilder c = concreteClass<T, ids::kPlanarText>(builder, "planarText", base);
    addProperty<T>(c, "color", &T::color);
    addProperty<T>(c, "font", &T::font);
    addProperty<T>(c, "text", &T::text);
    addProperty<T>(c, "isDynamicText", &T::isDynamicText);
    addProperty<T>(c, "fontSize", &T::fontSize);
    addProperty<T>(c, "spacing", &T::spacing);
    addProperty<T>(c, "lineSpacing", &T::lineSpacing);
    addProperty<T>(c, "scaleToFit", &T::scaleToFit);
    addProperty<T>(c, "maxLines", &T::maxLines);
    addProperty<T>(c, "alignment", &T::alignment);
    addProperty<T>(c, "materialIdentifier", &T::materialIdentifier);
  }
  // A div registers no properties of its own, so the returned builder is dropped at once.
  concreteClass<PlanarDiv, ids::kPlanarDiv>(builder, "div", base);
  {
    using F = PlanarFlexContainer;
    ClassBuilder c = concreteClass<F, ids::kPlanarFlexContainer>(builder, "flexContainer", base);
    // The shared settings come first, then the five that the container alone registers.
    addFlexSettings<F>(c);
    addProperty<F>(c, "flexDirection", &F::flexDirection);
    addProperty<F>(c, "flexWrap", &F::flexWrap);
    addProperty<F>(c, "justifyContent", &F::justifyContent);
    addProperty<F>(c, "alignItems", &F::alignItems);
    addProperty<F>(c, "alignContent", &F::alignContent);
  }
  {
    ClassBuilder c = concreteClass<PlanarFlexItem, ids::kPlanarFlexItem>(builder, "flexItem", base);
    addFlexSettings<PlanarFlexItem>(c);
  }
}

// A step of its own, so that createModelTypeSystem can call it at its later place in the class
// table.
void registerTransform2d(TypeSystemBuilder& builder) {
  using T = Transform2d;
  ClassBuilder c = concreteClass<T, ids::kTransform2d>(builder, "transform2d");
  // A default Transform2d has zero offsets, unit scales and no rotation. The rotation is in
  // radians, since toMatrix passes it straight to std::cos and std::sin.
  addProperty<T>(c, "X", &T::X);
  addProperty<T>(c, "Y", &T::Y);
  addProperty<T>(c, "scaleX", &T::scaleX);
  addProperty<T>(c, "scaleY", &T::scaleY);
  addProperty<T>(c, "rotation", &T::rotation);
}

}  // namespace plimo::fx::model::registration
