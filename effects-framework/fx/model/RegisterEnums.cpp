// The twenty enumerations of the document model, each unscoped and unnamed, with the words the
// document uses for their values.
#include <initializer_list>
#include <string>
#include <utility>

#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model::registration {

namespace {

// E has to be given at the call: it cannot be deduced from nested braces such as {{US::Gyro,
// "gyro"}}. The given type then also checks the list, so an enumerator of another scoped
// enumeration does not compile.
template <typename E>
void addEnum(TypeSystemBuilder& builder, ClassId id,
             std::initializer_list<std::pair<E, const char*>> values) {
  scripting::reflection::EnumBuilder enumBuilder(builder, id, 0, wemble::Optional<std::string>());
  // Each word is bound to the value of its enumerator, not to its place in the list, so reordering
  // a list leaves the numbers alone. The names are string literals, whose storage outlasts the
  // call.
  for (const auto& [value, name] : values) enumBuilder.addValue(value, name);
}

}  // namespace

// One call per enumeration, each with its own id. Words may repeat across enumerations, as
// "center" does in six of them, because the id keeps them apart. An enumerator left out of its
// list has no word, so a new one needs an entry here as well as in the model.
void registerEnums(TypeSystemBuilder& b) {
  using US = Camera::UpdateSource;
  addEnum<US>(b, ids::kUpdateSource, {{US::Gyro, "gyro"}, {US::WorldTracker, "worldTracker"}});
  using W = Camera::WorldTrackerMode;
  addEnum<W>(b, ids::kWorldTrackerMode, {{W::Plane, "plane"}, {W::MovingObject, "movingObject"}});
  using D = DefaultMaterial::BlendMode;
  // Blend modes of the default material; "add" and "multiply" recur in the next list but belong to
  // a different type there.
  addEnum<D>(b, ids::kDefaultBlendMode,
             {{D::Add, "add"},
              {D::Subtract, "subtract"},
              {D::Multiply, "multiply"},
              {D::Screen, "screen"},
              {D::Replace, "replace"},
              {D::Alpha, "alpha"}});
  using BB = BlendedMaterial::BlendMode;
  // The blended material has "normal", which the default material lacks, and has no "subtract",
  // "screen", "replace" or "alpha".
  addEnum<BB>(b, ids::kBlendedBlendMode,
              {{BB::Normal, "normal"}, {BB::Add, "add"}, {BB::Multiply, "multiply"}});
  using U = Dimen::Unit;
  addEnum<U>(b, ids::kDimenUnit,
             {{U::Px, "px"}, {U::Dp, "dp"}, {U::Percent, "percent"}, {U::Ldp, "ldp"}});
  // The alignments here and the text alignments further down share their words, yet are four
  // separate types. Passing the id of one with the type of another would compile, so check the
  // pair when copying a call.
  addEnum<VerticalAlignment>(b, ids::kVerticalAlignment,
                             {{VerticalAlignment::Top, "top"},
                              {VerticalAlignment::Center, "center"},
                              {VerticalAlignment::Bottom, "bottom"}});
  addEnum<HorizontalAlignment>(b, ids::kHorizontalAlignment,
                               {{HorizontalAlignment::Left, "left"},
                                {HorizontalAlignment::Center, "center"},
                                {HorizontalAlignment::Right, "right"}});
  using S = ScalingOption;
  // "stretch" is also a word of FlexAlign, with no link between the two.
  addEnum<S>(b, ids::kScalingOption,
             {{S::Fit, "fit"},
              {S::Fill, "fill"},
              {S::FitWidth, "fitWidth"},
              {S::FitHeight, "fitHeight"},
              {S::Stretch, "stretch"},
              {S::Ignore, "ignore"}});
  using I = HighPolyFace::IndicesType;
  // Four words for two independent choices, with or without mouth and with or without halo:
  // "withoutMouthWithHalo" leaves out the first and has the second.
  addEnum<I>(b, ids::kIndicesType,
             {{I::Full, "full"},
              {I::WithoutMouth, "withoutMouth"},
              {I::FullWithHalo, "fullWithHalo"},
              {I::WithoutMouthWithHalo, "withoutMouthWithHalo"}});
  using LC = Layer::CullMode;
  // Layer and MaterialBase each nest a CullMode, so the same two words are registered twice, under
  // two ids.
  addEnum<LC>(b, ids::kLayerCullMode, {{LC::Back, "back"}, {LC::Front, "front"}});
  using MC = MaterialBase::CullMode;
  addEnum<MC>(b, ids::kMaterialCullMode, {{MC::Back, "back"}, {MC::Front, "front"}});
  addEnum<TextAlignment>(b, ids::kTextAlignment,
                         {{TextAlignment::Left, "left"},
                          {TextAlignment::Center, "center"},
                          {TextAlignment::Right, "right"}});
  addEnum<VerticalTextAlignment>(b, ids::kVerticalTextAlignment,
                                 {{VerticalTextAlignment::Top, "top"},
                                  {VerticalTextAlignment::Center, "center"},
                                  {VerticalTextAlignment::Bottom, "bottom"}});
  using FD = FlexDirection;
  addEnum<FD>(b, ids::kFlexDirection,
              {{FD::Row, "row"},
               {FD::RowReverse, "rowReverse"},
               {FD::Column, "column"},
               {FD::ColumnReverse, "columnReverse"}});
  addEnum<FlexWrap>(b, ids::kFlexWrap, {{FlexWrap::Wrap, "wrap"}, {FlexWrap::NoWrap, "noWrap"}});
  // The numbers of these two do not follow the order in which their words are registered.
  using A = FlexAlign;
  // Holds the five words of JustifyContent plus "auto", "baseline" and "stretch", eight in all.
  // Since the numbers are not in list order, never derive a value from its position here.
  addEnum<A>(b, ids::kFlexAlign,
             {{A::Auto, "auto"},
              {A::Baseline, "baseline"},
              {A::Center, "center"},
              {A::FlexStart, "flexStart"},
              {A::FlexEnd, "flexEnd"},
              {A::Stretch, "stretch"},
              {A::SpaceAround, "spaceAround"},
              {A::SpaceBetween, "spaceBetween"}});
  using J = JustifyContent;
  // Shares its words with FlexAlign but is a type of its own, so a number from one must not be
  // read as the other.
  addEnum<J>(b, ids::kJustifyContent,
             {{J::FlexStart, "flexStart"},
              {J::FlexEnd, "flexEnd"},
              {J::Center, "center"},
              {J::SpaceAround, "spaceAround"},
              {J::SpaceBetween, "spaceBetween"}});
  using R = HighPolyFace::RenderPass;
  // "preprocessor" and "postprocessor" are also class names and document properties; here they are
  // just values saying which pass is meant.
  addEnum<R>(b, ids::kRenderPass,
             {{R::Preprocessor, "preprocessor"},
              {R::Main, "main"},
              {R::Postprocessor, "postprocessor"},
              {R::FaceDistortionProcessor, "faceDistortionProcessor"}});
  using T = ShaderParameter::Type;
  // The word is "integer", although the matching property of a shader parameter is called
  // "intValue".
  addEnum<T>(b, ids::kShaderParameterType,
             {{T::Integer, "integer"}, {T::Float, "float"}, {T::Boolean, "boolean"}});
  using FM = HighPolyFace::FaceDistortionMode;
  addEnum<FM>(b, ids::kFaceDistortionMode,
              {{FM::Vertex, "vertex"}, {FM::Refraction, "refraction"}});
}

}  // namespace plimo::fx::model::registration
