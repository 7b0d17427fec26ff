/*
 * Builds the script classes behind the global "faces" and installs it. The global wraps a small
 * reference to the face list rather than the faces, so each property read goes through
 * currentFaces to the list of that moment. A face, point or matrix read from it is copied into an
 * object of its own, which stays valid when the list is replaced. Methods on a face pass a shared
 * check of receiver and argument count before their body runs.
 */
#include "effects-framework/fx/scripting/FacesApi.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/PropertyTemplates.h"

namespace plimo::fx::scripting::legacy {
namespace {

using tracking::FaceVO;

// The ids tie a wrapped object to its class: the id given to owned must be the one its class was
// registered with in buildFacesTypeSystem.
constexpr reflection::ClassId kFaceListClass = 216;
constexpr reflection::ClassId kMatrixClass = 7;
constexpr reflection::ClassId kFaceClass = 217;

// Indexing is done with ordinary properties named by digit, so scripts can reach the first ten
// faces by index.
constexpr const char* kIndexNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// The position in this table is the position in Matrix::values, which runs column by column. The
// first digit is thus the column: "m12" is values[1], column 0 and row 1.
constexpr const char* kMatrixNames[] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
                                        "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};

struct FaceListRef {
  const FaceList* faces;
};

const std::vector<FaceVO>& currentFaces(const FaceListRef& ref) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<FaceVO> none;
  if (ref.faces == nullptr || !ref.faces->valid()) return none;
  // Runs a deferred function, waits for the tracker and rethrows what it stored.
  return ref.faces->get();
}

template <typename T>
reflection::Value owned(const reflection::TypeSystemPtr& typeSystem, reflection::ClassId id,
                        T value) {
  // The value moves to the heap and the script object owns it, so changes made by a script stay in
  // that copy.
  return reflection::Value(reflection::shareReflectedObj(
      model::ownedObject(typeSystem, id, std::make_unique<T>(std::move(value)))));
}

FaceVO::Vertex difference(const FaceVO::Vertex& a, const FaceVO::Vertex& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float length(const FaceVO::Vertex& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }
// Linear blend: t = 0 gives a, t = 1 gives b.
FaceVO::Vertex mix(const FaceVO::Vertex& a, const FaceVO::Vertex& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
model::Vector3 toVector(const FaceVO::Vertex& p) { return {p.x, p.y, p.z}; }

// The method-call checks: a reflected receiver and the exact argument count.
const FaceVO& checkFaceCall(void* receiver, const std::vector<reflection::Value>& arguments,
                            size_t expected) {
  if (receiver == nullptr) {
    throw reflection::ReflectionError(
        "Detected method call with 'this' which is not a reflected native object");
  }
  if (arguments.size() != expected) {
    throw reflection::ReflectionError(
        reflection::detail::wrongArgumentCountMessage(expected, arguments.size()));
  }
  return *static_cast<const FaceVO*>(receiver);
}

// Out of range throws std::out_of_range naming the index and 357.
const FaceVO::Vertex& point(const FaceVO& face, const reflection::Value& index) {
  // A negative index is caught as well: -1 becomes the largest size_t, which at() rejects.
  return face.vertices.at(static_cast<size_t>(reflection::toInt64(index)));
}

void addFaceMethod(reflection::ClassBuilder& builder, const char* name, size_t argumentCount,
                   std::function<reflection::Value(const reflection::TypeSystemPtr&, const FaceVO&,
                                                   const std::vector<reflection::Value>&)>
                       body) {
  reflection::method(
      name, [argumentCount, body](const reflection::TypeSystemPtr& typeSystem, void* receiver,
                                  const std::vector<reflection::Value>& arguments) {
        // The check runs before the body, so a body may use as many arguments as it was registered
        // with without testing the size.
        return body(typeSystem, checkFaceCall(receiver, arguments, argumentCount), arguments);
      })(builder);
}

}  // namespace

reflection::TypeSystemPtr buildFacesTypeSystem() {
  reflection::TypeSystemBuilder builder;

  reflection::ClassBuilder list(builder, "vector<FaceVO>", kFaceListClass, 0, nullptr);
  for (size_t i = 0; i < std::size(kIndexNames); ++i) {
    reflection::asModifier(reflection::PropertyDef(
        kIndexNames[i],
        [i](const reflection::TypeSystemPtr& typeSystem, void* object) {
          const std::vector<FaceVO>& faces = currentFaces(*static_cast<FaceListRef*>(object));
          // An index past the last face reads as an empty value and does not throw.
          if (i >= faces.size()) return reflection::Value();
          return owned(typeSystem, kFaceClass, faces[i]);
        },
        nullptr))(list);
  }
  reflection::asModifier(reflection::PropertyDef(
      "length",
      [](const reflection::TypeSystemPtr&, void* object) {
        // Counts the whole list, also beyond the ten indexed names.
        return reflection::Value(
            static_cast<long long>(currentFaces(*static_cast<FaceListRef*>(object)).size()));
      },
      nullptr))(list);

  // Points and eye centres are handed out as kVector3, so that class has to be part of this type
  // system too.
  model::addVectorClasses(builder);

  reflection::ClassBuilder matrix(builder, "Matrix", kMatrixClass, 0, nullptr);
  for (size_t i = 0; i < std::size(kMatrixNames); ++i) {
    reflection::asModifier(reflection::PropertyDef(
        kMatrixNames[i],
        [i](const reflection::TypeSystemPtr&, void* object) {
          return reflection::Value(static_cast<Matrix*>(object)->values[i]);
        },
        [i](const reflection::TypeSystemPtr&, void* object, reflection::Value value) {
          // Writing is allowed here, unlike on the list, since the matrix belongs to the script.
          static_cast<Matrix*>(object)->values[i] = reflection::toDouble(value);
        }))(matrix);
  }

  reflection::ClassBuilder face(builder, "FaceVO", kFaceClass, 0,
                                &model::createObject<FaceVO, kFaceClass>);
  using Arguments = std::vector<reflection::Value>;
  using reflection::TypeSystemPtr;
  addFaceMethod(face, "getPoint", 1,
                [](const TypeSystemPtr& ts, const FaceVO& f, const Arguments& arguments) {
                  return owned(ts, model::ids::kVector3, toVector(point(f, arguments[0])));
                });
  addFaceMethod(face, "getLeftEyeCenter", 0,
                [](const TypeSystemPtr& ts, const FaceVO& f, const Arguments&) {
                  const auto& p = f.vertices;
                  // Goes 35% of the way from point 52 to point 47, then 30% of the way from there
                  // to point 53. The weights are 0.455, 0.245 and 0.3.
                  return owned(ts, model::ids::kVector3,
                               toVector(mix(mix(p[52], p[47], 0.35f), p[53], 0.3f)));
                });
  addFaceMethod(face, "getRightEyeCenter", 0,
                [](const TypeSystemPtr& ts, const FaceVO& f, const Arguments&) {
                  const auto& p = f.vertices;
                  // The same weights as for the left eye, with this eye's three points.
                  return owned(ts, model::ids::kVector3,
                               toVector(mix(mix(p[283], p[219], 0.35f), p[314], 0.3f)));
                });
  addFaceMethod(
      face, "getMouthOpen", 0, [](const TypeSystemPtr&, const FaceVO& f, const Arguments&) {
        const auto& p = f.vertices;
        const float ratio = length(difference(p[119], p[129])) / length(difference(p[198], p[128]));
        // A ratio up to 0.5 counts as closed and gives 0. The factor is 1 / 0.6, so 0.8 gives 0.5
        // and 1.1 gives 1; there is no upper limit.
        return reflection::Value(std::max(static_cast<double>(ratio) - 0.5, 0.0) *
                                 1.6666666666666667);
      });
  addFaceMethod(face, "getDistanceBetweenPoints", 2,
                [](const TypeSystemPtr&, const FaceVO& f, const Arguments& arguments) {
                  const FaceVO::Vertex& first = point(f, arguments[0]);
                  const FaceVO::Vertex& second = point(f, arguments[1]);
                  return reflection::Value(static_cast<double>(length(difference(second, first))));
                });
  addFaceMethod(face, "getMatrix", 0,
                [](const TypeSystemPtr& ts, const FaceVO& f, const Arguments&) {
                  Matrix result;
                  for (size_t i = 0; i < 16; ++i) {
                    // Positions run down the columns, so i % 4 is the row. Rows 1 and 2 change
                    // sign across all four columns: position 13, column 3 and row 1, is negated,
                    // while 12 and 15 are kept.
                    const size_t row = i % 4;
                    const double sign = (row == 1 || row == 2) ? -1.0 : 1.0;
                    result.values[i] = sign * static_cast<double>(f.matrix[i]);
                  }
                  return owned(ts, kMatrixClass, result);
                });
  return builder.build();
}

void installFaces(IScriptingContext& context, const FaceList* faces) {
  reflection::TypeSystemPtr typeSystem = buildFacesTypeSystem();
  // The script object owns the FaceListRef, which holds just the pointer; the list itself stays
  // with the caller.
  reflection::ReflectedObj list = model::ownedObject(
      typeSystem, kFaceListClass, std::make_unique<FaceListRef>(FaceListRef{faces}));
  context.getGlobalObject()->setProperty("faces", list.moveToScript(context));
}

}  // namespace plimo::fx::scripting::legacy
