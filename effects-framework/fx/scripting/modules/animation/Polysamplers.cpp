/*
 * Builds one sampler out of a script's options object. Both makers read and check the options
 * first, convert the elements to Keyframe values, then add one segment per neighbouring pair to a
 * SequenceSamplerBuilder and return what it builds. An element that is no keyframe raises no error
 * while it is read: it becomes an invalid Keyframe, and the arithmetic or liftSamplerMaker throws
 * once a segment needs it. The Bezier path also works out two inner control points per segment,
 * component by component.
 */
#include "effects-framework/fx/scripting/modules/animation/Polysamplers.h"

#include <algorithm>
#include <stdexcept>

namespace plimo::fx::scripting::api::animation_module {
namespace {

using Kind = Keyframe::Kind;

bool isAbsent(const Value& value) { return std::holds_alternative<std::nullptr_t>(value); }

// The keyframes of an array option, or none when it is no object or no array.
std::optional<ScriptArray> readArrayOption(const Value& value) {
  // A `length` that is no number or exceeds the limit also ends as none, so callers have a single
  // failure to report.
  const auto* object = std::get_if<std::shared_ptr<IDynamic>>(&value);
  if (object == nullptr) return std::nullopt;
  return readScriptArray(**object, isKeyframe);
}

[[noreturn]] void invalidArgument() { throw std::runtime_error("Invalid argument"); }

// The keyframe arithmetic: numbers with numbers, arrays with arrays of their length.
template <typename Operation>
Keyframe combine(const Keyframe& x, const Keyframe& y, Operation operation) {
  // A number never combines with an array, and an invalid keyframe fails with either.
  if (x.kind == Kind::kNumber && y.kind == Kind::kNumber) {
    return Keyframe::ofNumber(operation(x.number, y.number));
  }
  if (x.kind != Kind::kArray || y.kind != Kind::kArray) invalidArgument();
  if (x.components.size() != y.components.size()) {
    throw std::runtime_error("Keyframes must have same dimension");
  }
  std::vector<double> result(x.components.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = operation(x.components[i], y.components[i]);
  }
  return Keyframe::ofArray(std::move(result));
}

Keyframe add(const Keyframe& x, const Keyframe& y) {
  return combine(x, y, [](double a, double b) { return a + b; });
}
Keyframe sub(const Keyframe& x, const Keyframe& y) {
  return combine(x, y, [](double a, double b) { return a - b; });
}
Keyframe mul(const Keyframe& x, const Keyframe& y) {
  return combine(x, y, [](double a, double b) { return a * b; });
}
Keyframe div(const Keyframe& x, const Keyframe& y) {
  return combine(x, y, [](double a, double b) { return a / b; });
}

Keyframe scale(const Keyframe& x, double factor) {
  if (x.kind == Kind::kNumber) return Keyframe::ofNumber(x.number * factor);
  if (x.kind != Kind::kArray) invalidArgument();
  std::vector<double> result = x.components;
  for (double& component : result) component *= factor;
  return Keyframe::ofArray(std::move(result));
}

// A number shaped like `shape`.
Keyframe constantLike(const Keyframe& shape, double value) {
  if (shape.kind == Kind::kNumber) return Keyframe::ofNumber(value);
  if (shape.kind != Kind::kArray) invalidArgument();
  return Keyframe::ofArray(std::vector<double>(shape.components.size(), value));
}

// At least `count` keyframes: an array whose reading stopped at an element that is no keyframe
// is filled up with invalid ones, which fail where the elements not read would have failed.
std::vector<Keyframe> readKeyframeValues(const std::vector<Value>& values, std::size_t count) {
  std::vector<Keyframe> keyframes;
  for (const Value& value : values) keyframes.push_back(readKeyframe(value));
  if (keyframes.size() < count) keyframes.resize(count);
  return keyframes;
}

// The keyframes a sampler will look at: those read, and two when the first was refused.
std::size_t keyframesUsed(const ScriptArray& keyframes) {
  // A segment needs two ends, but a refused first element leaves only one entry. With a claimed
  // length of 5 and a bad element 0 this gives 2; both keyframes come out invalid and the first
  // segment throws.
  return std::max<std::size_t>(keyframes.elements.size(), 2);
}

const NumberMaker& linearMaker() {
  static const NumberMaker maker = [](const std::vector<double>& a) {
    return animsamplers::SamplerFactory().linear(a[0], a[1]);
  };
  return maker;
}

const NumberMaker& bezierMaker() {
  static const NumberMaker maker = [](const std::vector<double>& a) {
    // The order is start, first control point, second control point, end; the indexes are not
    // checked, so four keyframes must be lifted.
    return animsamplers::SamplerFactory().bezier(a[0], a[1], a[2], a[3]);
  };
  return maker;
}

}  // namespace

ScriptArray readKeyframes(const IDynamic& options) {
  const Value given = options.get("keyframes");
  if (isAbsent(given)) throw std::runtime_error("Please specify keyframes for polyline/polybezier");
  std::optional<ScriptArray> keyframes = readArrayOption(given);
  if (!keyframes) throw std::runtime_error("Invalid keyframes argument to polyline/polybezier");
  // This tests the claimed length, not the number of elements read.
  if (keyframes->length < 2) {
    throw std::runtime_error("Polyline/Polybezier needs at least two keyframes");
  }
  return std::move(*keyframes);
}

std::optional<std::vector<Value>> readTangents(const IDynamic& options, std::size_t count) {
  const Value given = options.get("tangents");
  if (isAbsent(given)) return std::nullopt;
  std::optional<ScriptArray> tangents = readArrayOption(given);
  if (!tangents) throw std::runtime_error("Invalid tangents argument for polybezier");
  if (tangents->length != count) {
    throw std::runtime_error("Please specify a tangent for each keyframe of a polybezier");
  }
  return std::move(tangents->elements);
}

// Solves a tridiagonal system for the first control points (a, b, c are the lower, main and upper
// diagonals, r the right side) and derives the second ones from them. Needs at least two
// keyframes, as row 0 must exist. For 0, 3, 6 the rows are 2x + y = 6 and 2x + 7y = 30, giving
// first 1, 4 and second 2, 5.
std::pair<std::vector<Keyframe>, std::vector<Keyframe>> computeBezierControlPoints(
    const std::vector<Keyframe>& p) {
  const std::size_t m = p.size() - 1;
  const Keyframe& shape = p.front();
  std::vector<Keyframe> a(m), b(m), c(m), r(m);
  a[0] = constantLike(shape, 0);
  b[0] = constantLike(shape, 2);
  c[0] = constantLike(shape, 1);
  r[0] = add(p[0], scale(p[1], 2));
  for (std::size_t i = 1; i + 1 < m; ++i) {
    a[i] = constantLike(shape, 1);
    b[i] = constantLike(shape, 4);
    c[i] = constantLike(shape, 1);
    r[i] = add(scale(p[i], 4), scale(p[i + 1], 2));
  }
  // Written last, so with one segment it replaces row 0.
  a[m - 1] = constantLike(shape, 2);
  b[m - 1] = constantLike(shape, 7);
  c[m - 1] = constantLike(shape, 0);
  r[m - 1] = add(scale(p[m - 1], 8), p[m]);

  // Forward elimination: each row needs the one above already reduced. The pivots in b start at 2
  // and stay positive, so no division by zero arises. For 0, 3, 6, w is 1, b[1] becomes 6 and r[1]
  // becomes 24.
  for (std::size_t i = 1; i < m; ++i) {
    const Keyframe w = div(a[i], b[i - 1]);
    b[i] = sub(b[i], mul(w, c[i - 1]));
    r[i] = sub(r[i], mul(w, r[i - 1]));
  }
  std::vector<Keyframe> first(m), second(m);
  first[m - 1] = div(r[m - 1], b[m - 1]);
  // Back substitution, from the second last row down, as each row needs the result after it. The
  // decrement sits in the test because an unsigned index never drops below 0.
  for (std::size_t i = m - 1; i-- > 0;) first[i] = div(sub(r[i], mul(c[i], first[i + 1])), b[i]);
  // Mirrors the next segment's first point about the shared keyframe, so the curve passes it
  // without a kink: 2 * 3 - 4 = 2.
  for (std::size_t i = 0; i + 1 < m; ++i) second[i] = sub(scale(p[i + 1], 2), first[i + 1]);
  // The last segment has no successor to mirror, so the midpoint is taken: (6 + 4) / 2 = 5.
  second[m - 1] = scale(add(p[m], first[m - 1]), 0.5);
  return {std::move(first), std::move(second)};
}

SamplerVariant makePolylineSampler(const IDynamic& options) {
  const ScriptArray values = readKeyframes(options);
  const std::vector<double> knots = readKnots(options, values.length, keyframesUsed(values));
  const std::vector<Keyframe> keyframes =
      readKeyframeValues(values.elements, keyframesUsed(values));
  SequenceSamplerBuilder builder;
  for (std::size_t i = 1; i < keyframes.size(); ++i) {
    // Knots 0, 1, 3 give durations 1 and 2; equal knots give 0.
    builder.addSegment(knots[i] - knots[i - 1],
                       liftSamplerMaker(linearMaker(), {keyframes[i - 1], keyframes[i]}));
  }
  return builder.build();
}

SamplerVariant makePolybezierSampler(const IDynamic& options) {
  const ScriptArray values = readKeyframes(options);
  const std::optional<std::vector<Value>> tangents = readTangents(options, values.length);
  const std::vector<double> knots = readKnots(options, values.length, keyframesUsed(values));
  const std::vector<Keyframe> keyframes =
      readKeyframeValues(values.elements, keyframesUsed(values));
  std::vector<Keyframe> first;
  std::vector<Keyframe> second;
  if (tangents) {
    // Reading the tangents may have stopped before the keyframes did; the padding keeps t[i + 1]
    // in range and makes add or sub throw.
    const std::vector<Keyframe> t = readKeyframeValues(*tangents, keyframes.size());
    for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) {
      // Tangents are offsets: keyframes 0 and 6 with tangents 1 and 2 give control points 1 and 4.
      first.push_back(add(keyframes[i], t[i]));
      second.push_back(sub(keyframes[i + 1], t[i + 1]));
    }
  } else {
    std::tie(first, second) = computeBezierControlPoints(keyframes);
  }
  SequenceSamplerBuilder builder;
  for (std::size_t i = 1; i < keyframes.size(); ++i) {
    builder.addSegment(knots[i] - knots[i - 1],
                       liftSamplerMaker(bezierMaker(), {keyframes[i - 1], first[i - 1],
                                                        second[i - 1], keyframes[i]}));
  }
  return builder.build();
}

}  // namespace plimo::fx::scripting::api::animation_module
