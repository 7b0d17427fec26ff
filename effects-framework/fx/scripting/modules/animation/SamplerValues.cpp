/*
 * Turns script values into numbers, keyframes and samplers, and joins samplers into sequences.
 * Arrays pass through readElements, which stops at the first element its test refuses but keeps
 * it, so a caller can detect the short read and choose the error. Keyframes go to
 * liftSamplerMaker, which calls a maker once for numbers or once per component for arrays. The
 * builder collects the resulting segments in a store whose kind and dimension the first segment
 * fixes, and build wraps each list of segments in a SequenceSampler.
 */
#include "effects-framework/fx/scripting/modules/animation/SamplerValues.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::scripting::api::animation_module {
namespace {

namespace ids = modules::ids;

// Longer claims are not arrays: reading that many properties would hang the frame.
constexpr double kMaxArrayLength = 16777216.0;

std::optional<double> numberOf(const Value& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* integer = std::get_if<long long>(&value)) return static_cast<double>(*integer);
  return std::nullopt;
}

bool isAbsent(const Value& value) { return std::holds_alternative<std::nullptr_t>(value); }

const std::shared_ptr<IDynamic>* objectOf(const Value& value) {
  return std::get_if<std::shared_ptr<IDynamic>>(&value);
}

std::optional<ScriptArray> readElements(const IDynamic& object, double length,
                                        const ElementTest& accept) {
  // Tested before the narrowing, so an oversized claim is refused, not cut to fit; 16777216 itself
  // still passes.
  if (length > kMaxArrayLength) return std::nullopt;
  ScriptArray array;
  array.length = saturateToUint32(length);
  // Nothing is reserved from the claim: only elements really read take room.
  for (std::size_t i = 0; i < array.length; ++i) {
    // Stored before it is tested, so a refused element stays as the last entry. With a claim of
    // 1000 but two real numbers, a test for numbers stops at the null in place 2, leaving three
    // entries.
    array.elements.push_back(object.get(std::to_string(i)));
    if (!accept(array.elements.back())) break;
  }
  return array;
}

[[noreturn]] void throwSameDimension() {
  throw std::runtime_error("All segments in a sequence sampler must have the same dimension");
}

}  // namespace

std::optional<ScriptArray> readScriptArray(const IDynamic& object, const ElementTest& accept) {
  const std::optional<double> length = numberOf(object.get("length"));
  if (!length) return std::nullopt;
  return readElements(object, *length, accept);
}

std::optional<std::vector<double>> toDoubleVector(const Value& value) {
  const std::shared_ptr<IDynamic>* object = objectOf(value);
  if (object == nullptr) return std::nullopt;
  std::optional<ScriptArray> array =
      readScriptArray(**object, [](const Value& element) { return numberOf(element).has_value(); });
  if (!array || !array->complete()) return std::nullopt;
  std::vector<double> numbers;
  for (const Value& element : array->elements) {
    // complete() compares counts only: for a number followed by a string both elements are read, 2
    // of 2, so the refused last one is caught here.
    const std::optional<double> number = numberOf(element);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// An array counts only if all its elements are numbers, so nested arrays come out invalid. An
// empty array is a valid keyframe without components.
Keyframe readKeyframe(const Value& value) {
  if (const std::optional<double> number = numberOf(value)) return Keyframe::ofNumber(*number);
  if (std::optional<std::vector<double>> numbers = toDoubleVector(value)) {
    return Keyframe::ofArray(std::move(*numbers));
  }
  return Keyframe();
}

// Does the whole conversion and drops the result, so an array is read again when it is converted
// for use.
bool isKeyframe(const Value& value) { return readKeyframe(value).kind != Keyframe::Kind::kInvalid; }

// Array keyframes are regrouped by component: [0, 10] and [4, 20] call the maker with 0, 4 and
// then with 10, 20, giving two samplers.
SamplerVariant liftSamplerMaker(const NumberMaker& maker, const std::vector<Keyframe>& values) {
  bool allNumbers = true;
  for (const Keyframe& value : values) allNumbers &= value.kind == Keyframe::Kind::kNumber;
  if (allNumbers) {
    std::vector<double> numbers;
    for (const Keyframe& value : values) numbers.push_back(value.number);
    return maker(numbers);
  }
  for (const Keyframe& value : values) {
    if (value.kind != Keyframe::Kind::kArray) throw std::runtime_error("Invalid sampler arguments");
  }
  // front() exists here: an empty list counts as all numbers and has already gone to the maker.
  const std::size_t dimension = values.front().components.size();
  for (const Keyframe& value : values) {
    if (value.components.size() != dimension) {
      throw std::runtime_error("All sampler input keyframes must have the same dimension");
    }
  }
  SamplerMapWrapper result;
  std::vector<double> numbers(values.size());
  for (std::size_t component = 0; component < dimension; ++component) {
    // One buffer is refilled for each component, so a maker must copy the numbers it keeps.
    for (std::size_t i = 0; i < values.size(); ++i) numbers[i] = values[i].components[component];
    result.samplers.push_back(maker(numbers));
  }
  return result;
}

std::vector<double> readKnots(const IDynamic& options, std::size_t count, std::size_t used) {
  const Value given = options.get("knots");
  if (isAbsent(given)) {
    std::vector<double> knots;
    // A claimed length of a million with three keyframes used gives just 0, 1, 2.
    for (std::size_t i = 0; i < std::min(count, used); ++i) knots.push_back(static_cast<double>(i));
    return knots;
  }
  std::optional<std::vector<double>> knots = toDoubleVector(given);
  if (!knots) throw std::runtime_error("Invalid knots specified for polyline/polybezier");
  if (knots->size() != count) {
    throw std::runtime_error(
        "Wrong number of knots specified for polyline/polybezier. Please specify one knot per "
        "keyframe.");
  }
  if (count == 0) return *knots;
  if ((*knots)[0] != 0) throw std::runtime_error("First knot has to be zero.");
  // Equal neighbours pass: 0, 1, 1 is accepted and leads to a segment of duration 0.
  for (std::size_t i = 1; i < count; ++i) {
    // A NaN knot orders with nothing, so it is refused here too.
    if (!((*knots)[i] >= (*knots)[i - 1])) {
      throw std::runtime_error("Knots for polyline/polybezier have to be in ascending order.");
    }
  }
  return *knots;
}

void SequenceSamplerBuilder::addSegment(double duration, Sampler sampler) {
  // A default-constructed variant holds its first alternative, here ScalarStore, so a scalar first
  // segment fixes the kind.
  if (store_ == nullptr) store_ = std::make_shared<std::variant<ScalarStore, ComponentStore>>();
  auto* scalars = std::get_if<ScalarStore>(store_.get());
  if (scalars == nullptr) throwSameDimension();
  scalars->push_back({duration, std::move(sampler)});
}

void SequenceSamplerBuilder::addSegment(double duration, const SamplerMapWrapper& samplers) {
  const std::size_t dimension = samplers.samplers.size();
  if (store_ == nullptr) {
    store_ = std::make_shared<std::variant<ScalarStore, ComponentStore>>(ComponentStore(dimension));
  }
  auto* components = std::get_if<ComponentStore>(store_.get());
  // A store made just above passes. An older one that does not match fails before anything is
  // appended, so the component lists stay equally long.
  if (components == nullptr || components->size() != dimension) throwSameDimension();
  for (std::size_t i = 0; i < dimension; ++i) {
    (*components)[i].push_back({duration, samplers.samplers[i]});
  }
}

void SequenceSamplerBuilder::addSegment(double duration, const SamplerVariant& sampler) {
  if (const auto* scalar = std::get_if<Sampler>(&sampler)) {
    addSegment(duration, *scalar);
  } else {
    addSegment(duration, std::get<SamplerMapWrapper>(sampler));
  }
}

SamplerVariant SequenceSamplerBuilder::build() const {
  if (store_ == nullptr) {
    throw std::runtime_error("A sequence sampler must have at least one segment");
  }
  // The segments are only read, so more can be added and build called again.
  if (const auto* scalars = std::get_if<ScalarStore>(store_.get())) {
    return Sampler(animsamplers::SequenceSampler<double>(*scalars));
  }
  SamplerMapWrapper result;
  for (const ScalarStore& segments : std::get<ComponentStore>(*store_)) {
    result.samplers.push_back(Sampler(animsamplers::SequenceSampler<double>(segments)));
  }
  return result;
}

std::vector<SamplerVariant> readSequenceSamplers(const IDynamic& options) {
  const Value given = options.get("samplers");
  if (isAbsent(given)) throw std::runtime_error("Please specify samplers for sequence");
  const std::shared_ptr<IDynamic>* object = objectOf(given);
  if (object == nullptr) throw std::runtime_error("Expected an array for samplers");
  Value length;
  try {
    length = (*object)->get("length");
  } catch (const reflection::ReflectionError&) {
    throw std::runtime_error("Expected an array for samplers");
  }
  double count = 0;
  try {
    // Only a length held as a double is taken, while readScriptArray also accepts integers.
    // bad_variant_access is no runtime_error, so its text is rethrown as one.
    count = std::get<double>(length);
  } catch (const std::bad_variant_access& error) {
    throw std::runtime_error(error.what());
  }
  const auto samplerOf = [](const Value& element) -> reflection::ReflectedObj* {
    reflection::ReflectedObj* native = reflection::asReflectedObj(element);
    if (native == nullptr) return nullptr;
    // The casts further down are unchecked, so the class ids decide here which objects may reach
    // them.
    const bool sampler =
        native->isInstanceOf(ids::kSamplerMapWrapper) || native->isInstanceOf(ids::kSampler);
    return sampler ? native : nullptr;
  };
  std::optional<ScriptArray> array = readElements(
      **object, count, [&](const Value& element) { return samplerOf(element) != nullptr; });
  if (!array) throw std::runtime_error("Expected an array for samplers");
  std::vector<SamplerVariant> samplers;
  for (const Value& element : array->elements) {
    reflection::ReflectedObj* native = samplerOf(element);
    // A reading that stopped early ends with the refused element, so this test makes a complete()
    // check unnecessary.
    if (native == nullptr) {
      throw std::runtime_error("Expected: an instance of Animation.samplers in sequence array");
    }
    if (native->isInstanceOf(ids::kSamplerMapWrapper)) {
      samplers.emplace_back(*static_cast<const SamplerMapWrapper*>(native->getObject()));
    } else {
      samplers.emplace_back(*static_cast<const Sampler*>(native->getObject()));
    }
  }
  return samplers;
}

// Samplers are read first because n of them need n + 1 knots, one at each end. Two samplers with
// knots 0, 1, 3 get durations 1 and 2. An empty list passes with the single knot 0 and then throws
// in build for want of a segment.
SamplerVariant makeSequenceSampler(const IDynamic& options) {
  SequenceSamplerBuilder builder;
  builder.samplers = readSequenceSamplers(options);
  builder.knots = readKnots(options, builder.samplers.size() + 1, builder.samplers.size() + 1);
  for (std::size_t i = 0; i < builder.samplers.size(); ++i) {
    builder.addSegment(builder.knots[i + 1] - builder.knots[i], builder.samplers[i]);
  }
  return builder.build();
}

}  // namespace plimo::fx::scripting::api::animation_module
