// The face values as source components: each reads its slot's face from the last frame that had
// it, through the slot's frame cell, so a value read only after the face left is that frame's.
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/StaticInitialisers.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/NativeComponents.h"
#include "effects-framework/fx/scripting/modules/facetracking/FaceTrackingModule.h"

namespace plimo::fx::scripting::api::face_tracking_module {
namespace {

using reactive::Inputs;
using reactive::Outputs;
using reactive::Scalar;
using tracking::FaceVO;
using Triangle = TarvexHelper::Triangle;
using Point = std::tuple<double, double, double>;

// Landmarks of the openness ratios.
constexpr int kUpperLip = 119, kLowerLip = 129;
constexpr int kSensitiveA = 233, kSensitiveB = 94;
constexpr int kClassicA = 198, kClassicB = 128;
constexpr double kSensitiveOffset = 0.1;
constexpr double kClassicOffset = 0.5;
constexpr double kClassicScale = 1.6666666666666667;

// The slot's face in the last frame that had it, null before any; a face list that failed is
// reported once and counts as no frame, so the values stay as they were.
const FaceVO* faceOf(const std::shared_ptr<FaceFrames>& cell, reactive::ReactiveContext* context) {
  return cell->entry(
      [context](std::exception_ptr error) { reportFaceListFailure(*context, std::move(error)); });
}

// Straight-line distance in the units of the vertices; callers use it only in ratios, where the
// units cancel.
float distance(const FaceVO& face, int a, int b) {
  const FaceVO::Vertex& p = face.vertices[a];
  const FaceVO::Vertex& q = face.vertices[b];
  const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Indices past the landmark table (a lookup over another mesh) leave the point as it was.
bool inTable(const Triangle& triangle) {
  // weightedSum() reads the vertices without a bounds check, so callers test the triangle here
  // first.
  for (uint32_t index : triangle) {
    if (index >= FaceVO::kVertexCount) {
      PLIMO_SOFT_ASSERT(index < FaceVO::kVertexCount);
      return false;
    }
  }
  return true;
}

// Blends the three corners with weights found in texture space, so the point follows the face as
// its vertices move. Corner x values 2, 4 and 8 with weights 0.5, 0.25 and 0.25 give 1 + 1 + 2 =
// 4.
Point weightedSum(const FaceVO& face, const Triangle& t, const glm::vec3& w) {
  const FaceVO::Vertex& a = face.vertices[t[0]];
  const FaceVO::Vertex& b = face.vertices[t[1]];
  const FaceVO::Vertex& c = face.vertices[t[2]];
  return {w[0] * a.x + w[1] * b.x + w[2] * c.x, w[0] * a.y + w[1] * b.y + w[2] * c.y,
          w[0] * a.z + w[1] * b.z + w[2] * c.z};
}

// Barycentric weights of (u, v) in the triangle's texture coordinates. A negative weight means
// that the point lies outside the triangle, which the variable point uses to decide on a new
// lookup.
glm::vec3 weightsOf(const Triangle& t, float u, float v) {
  const TarvexHelper& mesh = faceMeshLookup;
  return barycentricCoordinates(mesh.getUV(t[0]), mesh.getUV(t[1]), mesh.getUV(t[2]),
                                glm::vec2(u, v));
}

// Outputs 0, 1 and 2 are x, y and z of the same component, in the order of the Point tuple.
reactive::details::SignalTriple outputsOf(
    const std::shared_ptr<reactive::details::ComponentHolder>& h) {
  return {reactive::details::makeScalarSignal(h, 0), reactive::details::makeScalarSignal(h, 1),
          reactive::details::makeScalarSignal(h, 2)};
}

// Builds the signal on the first request and hands each caller its own clone, so repeated property
// reads on one slot share a single component. Later calls ignore their make function, so it must
// not depend on anything that differs between calls for the same slot.
SignalPtr cached(std::optional<SignalPtr>& slot, const std::function<SignalPtr()>& make) {
  if (!slot) slot.emplace(make());
  return (*slot)->clone();
}

}  // namespace

void reportFaceListFailure(reactive::ReactiveContext& context, std::exception_ptr error) {
  // Static, so that each report passes the same address whichever slot or signal met the failure.
  static constexpr char kFaceListInput = 0;
  context.reportFailedInput(&kFaceListInput, std::move(error));
}

Triangle locateOnFaceMesh(float u, float v) { return faceMeshLookup.locateUV(u, v); }

SignalPtr faceTransformSignal(const FaceRecord& face) {
  return cached(face.slot->transform, [&] {
    return reactive::createTransformSignal(
               *face.context,
               [context = face.context, cell = face.slot->face,
                last = reactive::TransformMatrix(1.0f)]() mutable {
                 if (const FaceVO* tracked = faceOf(cell, context)) {
                   reactive::TransformMatrix m;
                   for (int c = 0; c < 4; ++c) {
                     // The source is a flat array with columns stored one after another. Negating
                     // rows 1 and 2 in each column flips the y and z axes of the result: a last
                     // column of 1, 2, 3, 1 becomes 1, -2, -3, 1.
                     for (int r = 0; r < 4; ++r) m[c][r] = tracked->matrix[4 * c + r];
                     m[c][1] = -m[c][1];
                     m[c][2] = -m[c][2];
                   }
                   last = m;
                 }
                 return last;
               },
               "FaceTransform")
        .release();
  });
}

SignalPtr mouthOpennessSignal(const FaceRecord& face) {
  return cached(face.slot->openness, [&] {
    return reactive::createScalarSignal(
               *face.context,
               [context = face.context, cell = face.slot->face, version = face.version,
                last = 0.0]() mutable {
                 if (const FaceVO* tracked = faceOf(cell, context)) {
                   const float lips = distance(*tracked, kUpperLip, kLowerLip);
                   // The version selects both the reference landmarks and the scale, so openness
                   // values from the two branches are not comparable and a threshold tuned for one
                   // does not suit the other.
                   if (version.has<versioning::AREngineChanges::SensitiveMouthOpenness>()) {
                     const double ratio = lips / distance(*tracked, kSensitiveA, kSensitiveB);
                     // A ratio of 0.3 gives 0.2; ratios up to the offset give 0, so the result is
                     // not negative.
                     last = std::max(0.0, ratio - kSensitiveOffset);
                   } else {
                     const double ratio = lips / distance(*tracked, kClassicA, kClassicB);
                     // The offset is removed before scaling: a ratio of 1.1 leaves 0.6 and gives
                     // about 1, while 0.5 or less gives 0. There is no upper limit, so a wider
                     // mouth can exceed 1.
                     last = std::max(0.0, ratio - kClassicOffset) * kClassicScale;
                   }
                 }
                 return last;
               },
               "MouthOpenness")
        .release();
  });
}

SignalPtr faceIdSignal(const FaceRecord& face) {
  return cached(face.slot->id, [&] {
    return reactive::createStringSignal(
               *face.context,
               [context = face.context, cell = face.slot->face, last = std::string()]() mutable {
                 if (const FaceVO* tracked = faceOf(cell, context)) {
                   // A negative id is published as empty text rather than as a number; an id of 7
                   // becomes "7".
                   last = tracked->id < 0 ? std::string() : std::to_string(tracked->id);
                 }
                 return last;
               },
               "FaceID")
        .release();
  });
}

reactive::details::SignalTriple makeFaceFixedPoint(const FaceRecord& face, double u, double v) {
  const auto fu = static_cast<float>(u);
  const auto fv = static_cast<float>(v);
  // The coordinates are constant, so the triangle and its weights are found once here and each
  // evaluation only blends three vertices.
  const Triangle triangle = face.locate(fu, fv);
  const glm::vec3 weights = weightsOf(triangle, fu, fv);
  // Checked once, outside the closure. If the triangle is not usable, the point stays at its
  // initial zeros.
  const bool usable = inTable(triangle);
  auto holder = modules::NativeComponent<Inputs<>, Outputs<Scalar, Scalar, Scalar>>::add(
      *face.context,
      [context = face.context, cell = face.slot->face, triangle, weights, usable,
       last = Point()]() mutable {
        const FaceVO* tracked = faceOf(cell, context);
        if (tracked && usable) last = weightedSum(*tracked, triangle, weights);
        return last;
      },
      "FaceFixedPoint");
  return outputsOf(holder);
}

// Like the fixed point, but u and v are signals, so the triangle can change between evaluations.
// The last triangle is remembered to spare a lookup while the coordinates stay inside it.
reactive::details::SignalTriple makeFaceVariablePoint(const FaceRecord& face, const SignalPtr& u,
                                                      const SignalPtr& v) {
  auto holder =
      modules::NativeComponent<Inputs<Scalar, Scalar>, Outputs<Scalar, Scalar, Scalar>>::add(
          *face.context,
          [context = face.context, cell = face.slot->face, locate = face.locate,
           triangle = std::optional<Triangle>(), last = Point()](double u, double v) mutable {
            const auto fu = static_cast<float>(u);
            const auto fv = static_cast<float>(v);
            const FaceVO* tracked = faceOf(cell, context);
            // Without any frame so far there is nothing to blend, so the inputs are ignored and
            // the initial zeros are returned.
            if (!tracked) return last;
            glm::vec3 weights(0.0f);
            // Try the remembered triangle first. Weights such as 0.6, 0.5 and -0.1 mean the point
            // has left it and force a new lookup; a weight of exactly 0 is on the edge and keeps
            // it.
            if (triangle) {
              weights = weightsOf(*triangle, fu, fv);
              if (weights[0] < 0 || weights[1] < 0 || weights[2] < 0) triangle.reset();
            }
            if (!triangle) {
              triangle = locate(fu, fv);
              // The weights must be recomputed, as those above belong to the triangle just dropped
              // or were never set.
              weights = weightsOf(*triangle, fu, fv);
            }
            if (inTable(*triangle)) last = weightedSum(*tracked, *triangle, weights);
            return last;
          },
          "FaceVariablePoint");
  // Input numbers follow the parameter order of the closure: 0 is u and 1 is v.
  reactive::details::checkedScalarInput(holder, 0).connect(u);
  reactive::details::checkedScalarInput(holder, 1).connect(v);
  return outputsOf(holder);
}

}  // namespace plimo::fx::scripting::api::face_tracking_module
