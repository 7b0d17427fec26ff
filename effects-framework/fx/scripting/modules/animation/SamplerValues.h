// What the Animation module's sampler makers produce and take: one sampler or one per component
// (SamplerMapWrapper), keyframe values read from script numbers and arrays, the lifting of a
// maker over numbers to keyframe values, and the sequence builder behind `sequence`, `polyline`
// and `polybezier`. Script arrays are read through their `length`, which is never trusted for
// more than 2^24 elements and never reserved from.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/animsamplers/SamplerFactory.h"
#include "effects-framework/animsamplers/SequenceSampler.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/reflection/Value.h"

namespace plimo::fx::scripting::api::animation_module {

using animsamplers::Sampler;
using reflection::IDynamic;
using reflection::Value;

// One sampler per component, component 0 first.
struct SamplerMapWrapper {
  std::vector<Sampler> samplers;
};

// 0: one sampler; 1: one per component.
using SamplerVariant = std::variant<Sampler, SamplerMapWrapper>;

// A script array as far as it was read: its elements "0", "1", ... (absent ones read as null)
// up to and including the first one the reader's test refuses, and the length it claims. A
// claim thus costs no more than the elements really there.
struct ScriptArray {
  std::vector<Value> elements;
  std::size_t length = 0;

  bool complete() const { return elements.size() == length; }
};
using ElementTest = std::function<bool(const Value& element)>;
// None when `length` is not a number or claims more than 2^24 elements. Errors of the object
// propagate.
FXENGINE_EXPORT std::optional<ScriptArray> readScriptArray(const IDynamic& object,
                                                           const ElementTest& accept);
// Whether readKeyframe makes a number or an array of it.
FXENGINE_EXPORT bool isKeyframe(const Value& value);
// Present when the value is an object that reads as an array of numbers only.
FXENGINE_EXPORT std::optional<std::vector<double>> toDoubleVector(const Value& value);

// A keyframe value as the makers see it: a number, an array of numbers, or neither.
struct Keyframe {
  enum class Kind { kNumber, kArray, kInvalid };
  Kind kind = Kind::kInvalid;
  double number = 0;
  std::vector<double> components;

  static Keyframe ofNumber(double value) { return {Kind::kNumber, value, {}}; }
  static Keyframe ofArray(std::vector<double> values) {
    return {Kind::kArray, 0, std::move(values)};
  }
};
FXENGINE_EXPORT Keyframe readKeyframe(const Value& value);

// A maker over k numbers (given in order) lifted to k keyframe values: all numbers give one
// sampler, arrays of one length one sampler per component. Throws std::runtime_error "Invalid
// sampler arguments" for anything else and "All sampler input keyframes must have the same
// dimension" for arrays of different lengths.
using NumberMaker = std::function<Sampler(const std::vector<double>& arguments)>;
FXENGINE_EXPORT SamplerVariant liftSamplerMaker(const NumberMaker& maker,
                                                const std::vector<Keyframe>& values);

// The `knots` option for `count` keyframes: 0, 1, .. when absent (only the first `used`, the
// keyframes really read); else exactly `count` numbers, the first 0, none below (or unordered
// with) its predecessor. Throws the knots messages.
FXENGINE_EXPORT std::vector<double> readKnots(const IDynamic& options, std::size_t count,
                                              std::size_t used);

// Segments added one by one, all of one dimension; copies made after the first segment share
// the segments. Requires: used on the script thread only.
class FXENGINE_EXPORT SequenceSamplerBuilder {
 public:
  // Both throw std::runtime_error "All segments in a sequence sampler must have the same
  // dimension" against a store of another kind or dimension, leaving the builder unchanged.
  void addSegment(double duration, Sampler sampler);
  void addSegment(double duration, const SamplerMapWrapper& samplers);
  void addSegment(double duration, const SamplerVariant& sampler);
  // Throws std::runtime_error "A sequence sampler must have at least one segment" without one.
  SamplerVariant build() const;

  std::vector<SamplerVariant> samplers;
  std::vector<double> knots;

 private:
  using ScalarStore = std::vector<animsamplers::SequenceSegment<double>>;
  using ComponentStore = std::vector<ScalarStore>;
  std::shared_ptr<std::variant<ScalarStore, ComponentStore>> store_;
};

// The `samplers` option of `sequence`: Sampler and SamplerMapWrapper objects; throws the
// sequence messages for anything else.
FXENGINE_EXPORT std::vector<SamplerVariant> readSequenceSamplers(const IDynamic& options);
// `sequence` with options: one segment per sampler between consecutive knots, built.
FXENGINE_EXPORT SamplerVariant makeSequenceSampler(const IDynamic& options);

}  // namespace plimo::fx::scripting::api::animation_module
