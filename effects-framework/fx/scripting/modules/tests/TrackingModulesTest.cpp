#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/StaticInitialisers.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/GlmVec2.h"
#include "effects-framework/fx/scripting/modules/facetracking/FaceTrackingModule.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::fx::testing {
namespace {

using ::testing::HasSubstr;
using tracking::FaceVO;

versioning::Version withChange() {
  return versioning::VersionBuilder({2, 0}, versioning::Version(versioning::VersionNumber{1, 0}))
      .addChange<versioning::AREngineChanges::SensitiveMouthOpenness>()
      .build();
}

services::EffectDataSnapshot facesFrame(std::vector<FaceVO> faces) {
  std::promise<std::vector<FaceVO>> published;
  published.set_value(std::move(faces));
  services::EffectDataSnapshot snapshot;
  snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{published.get_future().share()});
  return snapshot;
}

// A face whose vertex i lies at (i, 2i, 3i) / 100 shifted by `shift`, translated by (t, 2t, 3t).
FaceVO faceAt(int32_t id, float shift, float t) {
  FaceVO face;
  face.id = id;
  for (size_t i = 0; i < FaceVO::kVertexCount; ++i) {
    const float f = static_cast<float>(i) / 100;
    face.vertices[i] = {f + shift, 2 * f + shift, 3 * f + shift};
  }
  face.matrix[12] = t;
  face.matrix[13] = 2 * t;
  face.matrix[14] = 3 * t;
  return face;
}

// A face whose vertex i lies at (100 u, 100 v, 7) for its texture point (u, v). Interpolating
// over any triangle reproduces a linear function, so a landmark at (u, v) is (100 u, 100 v, 7)
// whichever triangle holds it and whatever its weights.
FaceVO uvFace() {
  FaceVO face;
  face.id = 1;
  for (size_t i = 0; i < std::min(FaceVO::kVertexCount, faceMeshLookup.vertexCount()); ++i) {
    const glm::vec2 uv = faceMeshLookup.getUV(static_cast<int>(i));
    face.vertices[i] = {100 * uv.x, 100 * uv.y, 7};
  }
  return face;
}

// Vertex i at (100 u, 100 v, z) for its texture point (u, v), with a z of its own that follows
// no plane: a landmark's z is then that of its own triangle and no other's.
float zOfVertex(size_t i) { return static_cast<float>((i * 7919) % 1000) / 10; }
FaceVO landmarkFace() {
  FaceVO face = uvFace();
  for (size_t i = 0; i < std::min(FaceVO::kVertexCount, faceMeshLookup.vertexCount()); ++i) {
    face.vertices[i].z = zOfVertex(i);
  }
  return face;
}

// The z of landmarkFace() at (u, v), over the triangle a search of every triangle of the mesh
// finds to hold the point.
double landmarkZ(float u, float v) {
  const auto& set = faceMeshLookup.getIndices(0);
  for (size_t t = 0; t + 2 < set.size(); t += 3) {
    const uint32_t corners[] = {set[t], set[t + 1], set[t + 2]};
    if (*std::max_element(std::begin(corners), std::end(corners)) >= FaceVO::kVertexCount) {
      continue;
    }
    const glm::vec3 w =
        barycentricCoordinates(faceMeshLookup.getUV(corners[0]), faceMeshLookup.getUV(corners[1]),
                               faceMeshLookup.getUV(corners[2]), glm::vec2(u, v));
    if (w[0] >= 0 && w[1] >= 0 && w[2] >= 0) {
      return w[0] * zOfVertex(corners[0]) + w[1] * zOfVertex(corners[1]) +
             w[2] * zOfVertex(corners[2]);
    }
  }
  ADD_FAILURE() << "no triangle holds " << u << ", " << v;
  return 0;
}

// Every face at x = `x`: its vertices and its translation.
FaceVO faceAtX(int32_t id, float x) {
  FaceVO face;
  face.id = id;
  for (auto& vertex : face.vertices) vertex = {x, 1, 2};
  face.matrix[12] = x;
  return face;
}

class FaceTrackingTest : public ModuleTest {
 protected:
  void startFaces() {
    start(
        "var F = require('FaceTracking');"
        "function num(s) { return s.add(0); }"
        "function pt(p) { return [num(p.x), num(p.y), num(p.z)]; }"
        "function show(p) { return p.map(function (s) { return s.lastValue.toPrecision(17)"
        "  .replace(/\\.?0+$/, ''); }).join(); }"
        "var f0 = F.face(0), f1 = F.face(1);"
        "var mouth = f0.mouth.center, center = pt(mouth), varCenter = pt(f0.point(0.495, 0.7018));"
        "var t0 = f0.transform, tx = [num(t0.x), num(t0.y), num(t0.z)];"
        "var id0 = f0.id.concat(''), id1 = f1.id.concat(''), count = num(F.count);"
        "function state() {"
        "  return [count.lastValue, id0.lastValue, id1.lastValue, show(tx)].join('|');"
        "}"
        // The same signals read directly, without a consumer.
        "var dtx = [t0.x, t0.y, t0.z], dCount = F.count, dId0 = f0.id, dId1 = f1.id;"
        "function direct() {"
        "  return [dCount.lastValue, dId0.lastValue, dId1.lastValue, show(dtx)].join('|');"
        "}"
        "function near(p, x, y, z) {"
        "  var d = [x, y, z].map(function (e, i) { return Math.abs(p[i].lastValue - e); });"
        "  return Math.max.apply(null, d) < 1e-3 ? 'near' : show(p);"
        "}");
  }
};

TEST_F(FaceTrackingTest, SlotsFollowTheFrameTableAndKeepValuesWhenTheFaceLeaves) {
  startFaces();
  struct Frame {
    const char* what;
    std::optional<std::vector<FaceVO>> faces;
    const char* state;
  };
  const FaceVO seven = faceAt(7, 0, 1.5f);
  const FaceVO anonymous = faceAt(-1, 1, 4);
  const Frame frames[] = {
      {"before any face", std::nullopt, "0|||0,0,0"},
      {"one face", std::vector<FaceVO>{seven}, "1|7||1.5,-3,-4.5"},
      {"a frame without face data changes nothing", std::nullopt, "1|7||1.5,-3,-4.5"},
      {"two faces, the second without id", std::vector<FaceVO>{anonymous, seven}, "2||7|4,-8,-12"},
      {"the faces leave: values kept", std::vector<FaceVO>{}, "0||7|4,-8,-12"},
      {"twelve faces are counted, ten have slots", std::vector<FaceVO>(12, seven),
       "12|7|7|1.5,-3,-4.5"},
  };
  double frameTime = 0;
  for (const Frame& frame : frames) {
    tickAt(++frameTime, frame.faces ? facesFrame(*frame.faces) : services::EffectDataSnapshot());
    EXPECT_EQ(execString("state()"), frame.state) << frame.what;
    EXPECT_EQ(execString("direct()"), frame.state) << frame.what;
  }
  tickAt(++frameTime, facesFrame({uvFace()}));
  EXPECT_EQ(execString("near(center, 49.5, 70.18, 7)"), "near");
  EXPECT_EQ(execString("near([mouth.x, mouth.y, mouth.z], 49.5, 70.18, 7)"), "near");
  EXPECT_EQ(execString("near(varCenter, 49.5, 70.18, 7)"), "near");
}

// Counts the locates of the points made over it; the engine's face mesh answers them.
int locates = 0;
TarvexHelper::Triangle countingLocate(float u, float v) {
  ++locates;
  return faceMeshLookup.locateUV(u, v);
}

TEST(FacePointTest, APointLocatesItsTriangleOnceWhileItStaysInside) {
  using namespace scripting::api::face_tracking_module;
  reactive::ReactiveContext context;
  FaceSlot slot;
  const FaceVO face = uvFace();
  slot.face = std::make_shared<FaceFrames>(0);
  slot.face->push(
      std::async(std::launch::deferred, [face] { return std::vector<FaceVO>{face}; }).share(), {});
  const FaceRecord record{&context, versioning::Version(versioning::VersionNumber{1, 0}), &slot,
                          countingLocate};
  locates = 0;
  const reactive::details::SignalTriple fixed = makeFaceFixedPoint(record, 0.495, 0.56);
  EXPECT_EQ(locates, 1) << "a landmark locates at creation";
  // A variable point drifting by a millionth of a unit per frame stays in its triangle.
  double drift = 0;
  const auto u = reactive::createScalarSignal(
      context, [&] { return 0.495 + drift; }, "U");
  const auto v = reactive::createScalarSignal(
      context, [&] { return 0.56 + drift; }, "V");
  const reactive::details::SignalTriple moving = makeFaceVariablePoint(record, u.impl(), v.impl());
  const auto at = [](const reactive::details::SignalTriple& p) {
    return glm::dvec3(boost::get<double>(p.x->getValue()), boost::get<double>(p.y->getValue()),
                      boost::get<double>(p.z->getValue()));
  };
  // Each frame reads the point, as a script using it would.
  context.tick();
  at(moving);
  EXPECT_EQ(locates, 2) << "the variable point located in its first run";
  for (int frame = 0; frame < 5; ++frame) {
    drift += 0.000001;
    context.tick();
    at(moving);
  }
  EXPECT_EQ(locates, 2) << "neither point located again";
  EXPECT_LT(glm::distance(at(fixed), glm::dvec3(49.5, 56, 7)), 1e-3);
  EXPECT_LT(glm::distance(at(moving), glm::dvec3(49.5005, 56.0005, 7)), 1e-3);
  drift = 0.2;
  context.tick();
  at(moving);
  EXPECT_EQ(locates, 3) << "out of its triangle, the point locates again";
}

TEST_F(FaceTrackingTest, LandmarksAreTheBarycentricSumOverTheirTriangle) {
  startFaces();
  exec(
      "var marks = [pt(f0.nose.tip), pt(f0.leftEye.outsideCorner), pt(f0.chin.tip),"
      "             pt(f0.rightCheek.cheekbone)];");
  tickAt(1, facesFrame({landmarkFace()}));
  const std::pair<float, float> uvs[] = {
      {0.495f, 0.56f}, {0.712f, 0.419f}, {0.4945f, 0.845f}, {0.212f, 0.547f}};
  for (size_t i = 0; i < std::size(uvs); ++i) {
    EXPECT_EQ(
        execString("near(marks[" + std::to_string(i) + "], " + std::to_string(100 * uvs[i].first) +
                   ", " + std::to_string(100 * uvs[i].second) + ", " +
                   std::to_string(landmarkZ(uvs[i].first, uvs[i].second)) + ")"),
        "near")
        << i;
  }
  EXPECT_EQ(componentCount("FaceFixedPoint"), 5u) << "one per read";
  EXPECT_EQ(componentCount("FaceVariablePoint"), 1u);
  EXPECT_EQ(componentCount("FaceTransform"), 1u);
  exec("f0.transform; F.face(0).transform; F.count; F.count;");
  EXPECT_EQ(componentCount("FaceTransform"), 1u) << "one per slot";
  EXPECT_EQ(componentCount("FaceCounter"), 1u);
}

TEST_F(FaceTrackingTest, OpennessRatiosAndTheirBounds) {
  struct Case {
    bool sensitive;
    float lips;
    double openness;
  };
  const Case cases[] = {
      {true, 0.1f, 0.0},  {true, 0.05f, 0.0}, {true, 0.3f, 0.2},  {false, 0.5f, 0.0},
      {false, 0.2f, 0.0}, {false, 1.1f, 1.0}, {false, 0.8f, 0.5},
  };
  for (const Case& c : cases) {
    version_ = c.sensitive ? withChange() : versioning::Version(versioning::VersionNumber{1, 0});
    start("var F = require('FaceTracking'); var o = F.face(0).mouth.openness.add(0);");
    FaceVO face;
    // Reference distances of 1 for both rules; the lips apart by `lips`.
    face.vertices[94] = {1, 0, 0};
    face.vertices[128] = {1, 0, 0};
    face.vertices[129] = {0, c.lips, 0};
    tickAt(1, facesFrame({face}));
    EXPECT_NEAR(execNumber("o.lastValue"), c.openness, 1e-6) << c.sensitive << " " << c.lips;
  }
}

TEST_F(FaceTrackingTest, FaceIndexArgumentsAndReadOnlyProperties) {
  start("var F = require('FaceTracking');");
  tickAt(1, facesFrame({faceAt(4, 0, 0), faceAt(9, 0, 0)}));
  exec("var slot = F.face(1.9).id.concat(''), nine = F.face(9).id.concat('');");
  tickAt(2, facesFrame({faceAt(4, 0, 0), faceAt(9, 0, 0)}));
  EXPECT_EQ(execString("slot.lastValue + '/' + nine.lastValue"), "9/");
  const std::pair<const char*, const char*> cases[] = {
      {"F.face(10)", "Invalid face index: 10"},
      {"F.face(-1)", "Invalid face index: -1"},
      {"F.face('a')", "Type mismatch. Expected: int64_t"},
      {"F.face()", "Wrong number of arguments: expected 1, received 0"},
      {"F.face(0).point(1)", "Wrong number of arguments: expected 2, received 1"},
      {"F.face(0).point('u', 1)", "Type mismatch. Expected: double"},
      {"F.face(0).id = 1", "id error: Attempting to set a read-only property: id"},
      {"F.face(0).mouth.center = 1",
       "center error: Attempting to set a read-only property: center"},
      {"var o = { f: F.face }; o.f(0)",
       "Detected method call with 'this' which is not a reflected native object"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
}

TEST_F(FaceTrackingTest, AnErrorOfTheFaceListLeavesTheTickOnly) {
  start("var F = require('FaceTracking'); var c = F.count.add(0);");
  std::promise<std::vector<FaceVO>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("tracker failed")));
  services::EffectDataSnapshot snapshot;
  snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{failing.get_future().share()});
  errors_.clear();
  tickAt(1, snapshot);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("tracker failed"));
  tickAt(2, facesFrame({FaceVO(), FaceVO()}));
  EXPECT_EQ(execNumber("c.lastValue"), 2);
}

// Fault: the face count of a frame whose face list failed was the last count read (0 if none
// was), while the face slots give the last frame seen.
TEST_F(FaceTrackingTest, TheCountOfAFailedFrameIsTheLastCountSeenReadOrNot) {
  start("var F = require('FaceTracking'), c = F.count;");
  std::promise<std::vector<FaceVO>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("tracker failed")));
  services::EffectDataSnapshot failed;
  failed.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{failing.get_future().share()});
  // The tracker fails every fifth frame; the count is read only in one that failed.
  for (int frame = 1; frame <= 20; ++frame) {
    if (frame % 5 == 0) {
      tickAt(frame, failed);
    } else {
      tickAt(frame, facesFrame(std::vector<FaceVO>(static_cast<size_t>(frame % 4))));
    }
  }
  EXPECT_EQ(execNumber("c.lastValue"), 19 % 4);
  errors_.clear();
}

// Fault: made by its first read, the count read where it was touched (a callback of a frame whose
// list failed) the 0 it started from, not the count of the last frame seen.
TEST_F(FaceTrackingTest, TheCountTouchedFirstInAFailedFrameIsTheLastCountSeen) {
  start(
      "var F = require('FaceTracking'), T = require('Time'), counts = [], ticks = 0;"
      "T.ms.monitor().subscribe(function () {"
      "  if (++ticks >= 3) counts.push(F.count.lastValue);"
      "});");
  std::promise<std::vector<FaceVO>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("tracker failed")));
  services::EffectDataSnapshot failed;
  failed.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{failing.get_future().share()});
  // The monitor fires from the second frame on; the count is first touched in the fourth.
  tickAt(1, facesFrame({FaceVO(), FaceVO(), FaceVO()}));
  tickAt(2, facesFrame({FaceVO(), FaceVO(), FaceVO()}));
  tickAt(3, facesFrame({FaceVO(), FaceVO()}));
  tickAt(4, failed);
  tickAt(5, facesFrame({FaceVO()}));
  EXPECT_EQ(execString("counts.join()"), "2,1");
  errors_.clear();
}

// Fault: only the last failed input was remembered, so two inputs failing beside each other
// were reported again in every frame that met them.
TEST_F(FaceTrackingTest, EachFailedInputIsReportedOnceWhateverFailsBesideIt) {
  start(
      "var F = require('FaceTracking'), H = require('HandTracking');"
      "var c = F.count.add(0), x = F.face(0).mouth.center.x.add(0), h = H.getHand(0).x.add(0);");
  const auto failed = [](const char* what) {
    return std::make_exception_ptr(std::runtime_error(what));
  };
  std::promise<std::vector<FaceVO>> faces;
  faces.set_exception(failed("face list failed"));
  std::promise<std::vector<tracking::HandRecord>> hands;
  hands.set_exception(failed("hand list failed"));
  services::EffectDataSnapshot snapshot;
  snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{faces.get_future().share()});
  snapshot.hands = hands.get_future().share();
  errors_.clear();
  tickAt(1, snapshot);
  // Nine frames without data read the same failed lists again.
  for (int frame = 2; frame <= 10; ++frame) tickAt(frame, services::EffectDataSnapshot());
  ASSERT_EQ(errors_.size(), 2u);
  std::sort(errors_.begin(), errors_.end());
  EXPECT_THAT(errors_[0], HasSubstr("face list failed"));
  EXPECT_THAT(errors_[1], HasSubstr("hand list failed"));

  // A new failure of the face list is a new report; the hands' old one stays reported.
  std::promise<std::vector<FaceVO>> again;
  again.set_exception(failed("face list failed again"));
  services::EffectDataSnapshot next;
  next.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{again.get_future().share()});
  errors_.clear();
  tickAt(11, next);
  tickAt(12, services::EffectDataSnapshot());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("face list failed again"));
}

// Fault: face sources kept only what they computed when read, so values held but not read while
// the face was there read, after it left, the frame of their last read.
TEST_F(ModuleTest, AFaceAwayShowsTheLastFrameThatHadItWhetherOrNotItWasRead) {
  start(
      "var F = require('FaceTracking'), f = F.face(0);"
      "var mx = f.mouth.center.x, id = f.id, tx = f.transform.x, px = f.point(0.5, 0.5).x;"
      "var late = f.point(0.25, 0.75).x, other = F.face(1).id;"
      "function show() { return [mx.lastValue, id.lastValue, tx.lastValue, px.lastValue].join(); "
      "}");
  tickAt(1, facesFrame({faceAtX(7, 1)}));
  EXPECT_EQ(execString("show()"), "1,7,1,1");
  tickAt(2, facesFrame({faceAtX(8, 2)}));
  tickAt(3, facesFrame({faceAtX(9, 3)}));
  tickAt(4, facesFrame({}));
  EXPECT_EQ(execString("show()"), "3,9,3,3");
  // A frame without face data changes nothing.
  tickAt(5);
  EXPECT_EQ(execString("show()"), "3,9,3,3");

  // A face that comes and goes every frame, never read; `late` is read first a thousand frames
  // after it was made, the second slot never had a face.
  double frame = 5;
  for (int i = 6; i <= 1005; ++i) {
    tickAt(++frame, i % 2 == 0 ? facesFrame({faceAtX(i, static_cast<float>(i))}) : facesFrame({}));
  }
  EXPECT_EQ(execString("show() + '|' + late.lastValue + '|' + other.lastValue"),
            "1004,1004,1004,1004|1004|");
  EXPECT_EQ(execNumber("F.count.lastValue"), 0);
}

// Fault: a component made during the callbacks first ran in the next tick, so every value read
// through a chain made in a callback (each landmark, point and transform field is a new
// component) read 0, and count and id touched there first read 0 and "". The count is the
// module's, not made by the script: touched first in a callback it is already the frame's.
TEST_F(FaceTrackingTest, ValuesReadThroughChainsMadeInACallbackAreCurrent) {
  start(
      "var F = require('FaceTracking'), R = require('Reactive'), T = require('Time');"
      "function fixed(v) { return typeof v === 'number' ? v.toFixed(3) : v; }"
      "var rows = [];"
      "T.ms.monitor().subscribe(function () {"
      "  var f = F.face(0);"
      "  rows.push([f.mouth.center.x.lastValue, f.transform.x.lastValue,"
      "             f.point(0.5, 0.5).x.lastValue, R.val(5).lastValue, F.count.lastValue,"
      "             f.id.lastValue].map(fixed).join());"
      "});"
      "var oneLine = [];"
      "T.ms.monitor().subscribe(function () { oneLine.push(F.face(0).transform.x.lastValue); });");
  for (int frame = 1; frame <= 4; ++frame) {
    tickAt(frame, facesFrame({faceAtX(7, 3), faceAtX(8, 9)}));
  }
  const std::string row = "3.000,3.000,3.000,5.000,2.000,7";
  EXPECT_EQ(execString("rows.join('|')"), row + "|" + row + "|" + row);
  EXPECT_EQ(execString("oneLine.join()"), "3,3,3");
}

class FaceGesturesTest : public ModuleTest {
 protected:
  void startGestures() {
    start("var F = require('FaceTracking'), G = require('FaceGestures'), face = F.face(0);");
  }
  // A face whose mouth openness is `openness` under the version's rule (reference distances 1).
  static FaceVO mouthAt(double openness, bool sensitive) {
    FaceVO face;
    face.vertices[94] = {1, 0, 0};
    face.vertices[128] = {1, 0, 0};
    const double lips = sensitive ? openness + 0.1 : openness / 1.6666666666666667 + 0.5;
    face.vertices[129] = {0, static_cast<float>(lips), 0};
    return face;
  }
};

TEST_F(FaceGesturesTest, OptionsAndArgumentsGetTheirExactErrors) {
  startGestures();
  const std::pair<const char*, const char*> cases[] = {
      {"G.isTurnedLeft(face)", "no error"},
      {"G.isTurnedLeft(face, {})", "no error"},
      {"G.isTurnedLeft(face, {angle: 0.5})", "no error"},
      {"G.onNod(face, {angle: null, swings: 2.9})", "no error"},
      {"G.isTurnedLeft(face, {period: 300})",
       "Invalid name 'period' of a face gesture configuration property"},
      {"G.hasMouthOpen(face, {angle: 1})",
       "Invalid name 'angle' of a face gesture configuration property"},
      {"G.onNod(face, {period: '500'})",
       "Invalid value type for 'period' face gesture configuration property"},
      {"G.onShake(face, {swings: true})",
       "Invalid value type for 'swings' face gesture configuration property"},
      {"G.isLeanedBack(face, {backlash: -1})", "Rotation backlash cannot be negative"},
      {"G.hasMouthOpen(face, {backlash: -0.5})",
       "Invalid value '-0.5' for 'backlash' property: cannot be negative"},
      {"G.onNod(face, {}, 1)", "Matching method overload not found"},
      {"G.onNod(1)", "Matching method overload not found"},
      {"G.onNod(face, 1)", "Matching method overload not found"},
      {"G.isTurnedRight(face.mouth)", "Matching method overload not found"},
      {"G.hasMouthOpen()", "Matching method overload not found"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
}

TEST_F(FaceGesturesTest, DefaultMouthThresholdsFollowTheVersion) {
  struct Case {
    bool sensitive;
    std::vector<double> openness;
    std::string states;
  };
  const Case cases[] = {
      {false, {0.07, 0.09, 0.04, 0.035, 0.02, 0.07}, "false,true,true,true,false,false"},
      {true, {0.19, 0.21, 0.16, 0.14, 0.19, 0.2}, "false,true,true,false,false,true"},
  };
  for (const Case& c : cases) {
    version_ = c.sensitive ? withChange() : versioning::Version(versioning::VersionNumber{1, 0});
    startGestures();
    exec("var open = G.hasMouthOpen(face).not(), states = [];");
    double frame = 0;
    for (double openness : c.openness) {
      tickAt(++frame, facesFrame({mouthAt(openness, c.sensitive)}));
      exec("states.push(!open.lastValue)");
    }
    EXPECT_EQ(execString("states.join()"), c.states) << c.sensitive;
  }
}

// Fault: a swing detector nothing subscribed to saw no frames, so one subscribed late missed
// the swings made before.
TEST_F(FaceGesturesTest, ASwingDetectorSubscribedLateCountsTheSwingsBefore) {
  startGestures();
  exec("var events = [], frame = 0, shake = G.onShake(face);");
  const float ys[] = {0, 0.3f, 0, 0.3f, 0.3f, 0, 0.3f};
  double time = 0;
  for (float y : ys) {
    FaceVO face;
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), y, glm::vec3(0, 1, 0));
    for (int i = 0; i < 16; ++i) face.matrix[i] = (&turned[0][0])[i];
    exec("++frame");
    if (time == 90)
      exec("shake.subscribe(function (e) { events.push(String(e) + '@' + frame); });");
    tickAt(time += 30, facesFrame({face}));
  }
  EXPECT_EQ(execString("events.join()"), "null@4");
}

TEST_F(FaceGesturesTest, AShakeEmitsOneNullEventOnItsThirdSwing) {
  startGestures();
  exec(
      "var events = []; G.onShake(face).subscribe(function (e) { events.push(String(e) + '@' + "
      "frame); }); var frame = 0;");
  const float ys[] = {0, 0.3f, 0, 0.3f, 0.3f, 0, 0.3f};
  double time = 0;
  for (float y : ys) {
    FaceVO face;
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), y, glm::vec3(0, 1, 0));
    for (int i = 0; i < 16; ++i) face.matrix[i] = (&turned[0][0])[i];
    exec("++frame");
    tickAt(time += 30, facesFrame({face}));
  }
  EXPECT_EQ(execString("events.join()"), "null@4");
  EXPECT_EQ(componentCount("ShakeFaceGestureEvent"), 1u);
  EXPECT_EQ(componentCount("FaceTransform"), 1u) << "the face's one transform signal";
}

// No world tracker exists in the engine: this one records the points it is asked to track.
class RecordingWorldTracker : public services::IWorldTrackingService {
 public:
  void trackPoint(int x, int y) override { points.emplace_back(x, y); }
  std::vector<std::pair<int, int>> points;
};

// "Points": vec(x, y) makes a GlmVec2, as a touch's location would be.
class PointsModule : public scripting::api::IModule {
 public:
  std::string getName() override { return "Points"; }
  void registerTypes(scripting::reflection::TypeSystemBuilder&) override {}
  std::shared_ptr<IScriptingObject> initialize(
      IScriptObjectCreator& creator, std::shared_ptr<scripting::api::IPromiseFactory>,
      const scripting::reflection::TypeSystem& types) override {
    auto object = creator.createObject("Points");
    auto vec = creator.createNativeObject("vec");
    IScriptObjectCreator* c = &creator;
    auto ts = types.shared_from_this();
    vec->setCallable(
        [c, ts](INativeScriptingObject&, IScriptingObject*, std::vector<ScriptingValue> arguments) {
          scripting::modules::GlmVec2 point{static_cast<int32_t>(std::get<double>(arguments[0])),
                                            static_cast<int32_t>(std::get<double>(arguments[1]))};
          return scripting::reflection::reflectionToScripting(
              scripting::modules::wrapGlmVec2(ts, point), *c);
        });
    object->setProperty("vec", ScriptingValue(std::shared_ptr<IScriptingObject>(vec)));
    return object;
  }
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}
};
class PointsFactory : public scripting::api::IModuleFactory {
 public:
  unique_ref<scripting::api::IModule> create() override {
    return unique_ref<scripting::api::IModule>(std::make_unique<PointsModule>());
  }
};

class WorldTrackingTest : public ModuleTest {
 protected:
  void startWorld() {
    manifest_.worldTracking = true;
    services_->worldTrackingService = tracker_;
    std::vector<scripting::api::ModuleListEntry> modules = scripting::api::engineModuleList();
    modules.push_back({"Points", nullptr, [](const scripting::api::ModuleListInputs&) {
                         return std::make_shared<PointsFactory>();
                       }});
    start(
        "var W = require('WorldTracking'); var t = W.transform, hide = W.shouldHideModel.not();"
        "var tx = t.x.add(0), ty = t.y.add(0), hidden = W.shouldHideModel, dx = t.x, dy = t.y;"
        "function state() { return [!hide.lastValue, tx.lastValue, ty.lastValue].join(); }"
        // The same values read directly, without a consumer.
        "function direct() { return [hidden.lastValue, dx.lastValue, dy.lastValue].join(); }"
        "var P = require('Points');"
        "function track(x, y) { W.trackPoint(P.vec(x, y)); }",
        modules);
    view_.setOutputSize(640, 360);
  }
  // A frame with a world-tracking result, preview 1280x720 and output 640x360.
  services::EffectDataSnapshot worldFrame(uint8_t hide, float x) {
    std::promise<tracking::WorldTrackerRecord> published;
    tracking::WorldTrackerRecord record;
    record.state = hide;
    record.transform[12] = x;
    record.transform[13] = 2 * x;
    published.set_value(record);
    services::EffectDataSnapshot snapshot;
    snapshot.worldTracking = std::make_shared<services::WorldTrackingData>(
        services::WorldTrackingData{published.get_future().share()});
    services::CaptureInfo capture;
    capture.previewViewWidth = 1280;
    capture.previewViewHeight = 720;
    snapshot.captureInfo = capture;
    snapshot.viewParams = &view_;
    return snapshot;
  }

  std::shared_ptr<RecordingWorldTracker> tracker_ = std::make_shared<RecordingWorldTracker>();
  scene::ViewParams view_;
};

TEST_F(WorldTrackingTest, HiddenFramesKeepTheTransform) {
  startWorld();
  struct Frame {
    std::optional<std::pair<uint8_t, float>> result;
    const char* state;
  };
  const Frame frames[] = {
      {std::nullopt, "true,0,0"},
      {std::pair<uint8_t, float>{0, 3}, "false,3,6"},
      {std::nullopt, "false,3,6"},
      {std::pair<uint8_t, float>{1, 9}, "true,3,6"},
      {std::pair<uint8_t, float>{0, -1}, "false,-1,-2"},
  };
  double time = 0;
  for (const Frame& frame : frames) {
    tickAt(++time, frame.result ? worldFrame(frame.result->first, frame.result->second)
                                : services::EffectDataSnapshot());
    EXPECT_EQ(execString("state()"), frame.state) << time;
    EXPECT_EQ(execString("direct()"), frame.state) << time;
  }
}

TEST_F(WorldTrackingTest, TrackPointScalesPreviewToOutputPixels) {
  startWorld();
  exec("track(100, 50)");
  EXPECT_TRUE(tracker_->points.empty()) << "no preview size before the first tracked frame";
  tickAt(1, worldFrame(0, 0));
  exec(
      "track(100, 50); track(-3, 7); var p = P.vec(0, 0); p.x = 2.9; p.y = -1.5; "
      "W.trackPoint(p);");
  EXPECT_EQ(tracker_->points, (std::vector<std::pair<int, int>>{{50, 25}, {-1, 3}, {1, 0}}));
  EXPECT_EQ(execString("[p.x, p.y].join()"), "2,-1");
  // Fault: scaled onto an output wider than the preview, the largest point overflowed the int.
  view_.setOutputSize(2560, 1440);
  tickAt(2, worldFrame(0, 0));
  tracker_->points.clear();
  exec("track(2147483647, -2147483647)");
  EXPECT_EQ(tracker_->points, (std::vector<std::pair<int, int>>{{2147483520, -2147483647 - 1}}));
  const std::pair<const char*, const char*> cases[] = {
      {"W.trackPoint()", "Wrong number of arguments: expected 1, received 0"},
      {"W.trackPoint({x: 1, y: 2})", "Wrong object reference. Expected: native object reference"},
      {"W.trackPoint(W)",
       "Wrong native object reference. Expected: subclass of GlmVec2; got: WorldTracking"},
      {"P.vec(0, 0).x = 'a'", "x error: Type mismatch. Expected: int"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
}

TEST_F(WorldTrackingTest, AFailedResultLeavesTheUpdate) {
  startWorld();
  std::promise<tracking::WorldTrackerRecord> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("tracker lost")));
  services::EffectDataSnapshot snapshot;
  snapshot.worldTracking = std::make_shared<services::WorldTrackingData>(
      services::WorldTrackingData{failing.get_future().share()});
  errors_.clear();
  tickAt(1, snapshot);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("tracker lost"));
  snapshot.worldTracking = std::make_shared<services::WorldTrackingData>();
  errors_.clear();
  tickAt(2, snapshot);
  EXPECT_EQ(errors_.size(), 1u) << "a future without state";
  EXPECT_EQ(execString("state()"), "true,0,0");
}

services::EffectDataSnapshot handsFrame(std::vector<tracking::HandRecord> hands) {
  std::promise<std::vector<tracking::HandRecord>> published;
  published.set_value(std::move(hands));
  services::EffectDataSnapshot snapshot;
  snapshot.hands = published.get_future().share();
  return snapshot;
}

tracking::HandRecord handAt(float x, float rotation) {
  tracking::HandRecord hand;
  hand.values[0] = rotation;
  hand.values[3] = x;
  hand.values[4] = x + 1;
  hand.values[5] = x + 2;
  return hand;
}

TEST_F(ModuleTest, HandsDropTheirExistenceAndKeepTheirPosition) {
  start(
      "var H = require('HandTracking');"
      "function read(h) { return [h.existence, h.x, h.y, h.z, h.rotationDeg]"
      "  .map(function (s) { return s.add(0); }); }"
      "var h0 = read(H.getHand(0)), h1 = read(H.getHand(1.7)), again = read(H.getHand(0));"
      "function show(h) { return h.map(function (s) { return s.lastValue; }).join(); }");
  struct Frame {
    std::optional<std::vector<tracking::HandRecord>> hands;
    const char* first;
    const char* second;
  };
  const Frame frames[] = {
      {std::nullopt, "0,0,0,0,0", "0,0,0,0,0"},
      {std::vector<tracking::HandRecord>{handAt(1, 90)}, "1,1,2,3,90", "0,0,0,0,0"},
      {std::vector<tracking::HandRecord>{handAt(1, 90), handAt(5, -45)}, "1,1,2,3,90",
       "1,5,6,7,-45"},
      {std::nullopt, "1,1,2,3,90", "1,5,6,7,-45"},
      {std::vector<tracking::HandRecord>{}, "0,1,2,3,90", "0,5,6,7,-45"},
  };
  double frameTime = 0;
  for (const Frame& frame : frames) {
    tickAt(++frameTime, frame.hands ? handsFrame(*frame.hands) : services::EffectDataSnapshot());
    EXPECT_EQ(execString("show(h0)"), frame.first) << frameTime;
    EXPECT_EQ(execString("show(h1)"), frame.second) << frameTime;
    EXPECT_EQ(execString("show(again)"), frame.first) << frameTime;
  }
  EXPECT_EQ(componentCount("HandSource"), 2u);
  const std::pair<const char*, const char*> cases[] = {
      {"H.getHand(2)", "Invalid hand index"},
      {"H.getHand(-1)", "Invalid hand index"},
      {"H.getHand('a')", "Type mismatch. Expected: int64_t"},
      {"H.getHand()", "Wrong number of arguments: expected 1, received 0"},
      {"H.getHand(0).x = 1", "x error: Attempting to set a read-only property: x"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);

  std::promise<std::vector<tracking::HandRecord>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("hands failed")));
  services::EffectDataSnapshot broken;
  broken.hands = failing.get_future().share();
  errors_.clear();
  tickAt(++frameTime, broken);
  ASSERT_FALSE(errors_.empty());
  EXPECT_THAT(errors_[0], HasSubstr("hands failed"));
}

// Fault: a hand source kept only what it computed when read, so a value held but not read while
// the hand was there read, after it left, the frame of its last read.
TEST_F(ModuleTest, AHandAwayShowsTheLastFrameThatHadItWhetherOrNotItWasRead) {
  start(
      "var H = require('HandTracking'), hand = H.getHand(0);"
      "var x = hand.x, exists = hand.existence, rotation = H.getHand(0).rotationDeg;"
      "function show() { return [exists.lastValue, x.lastValue].join(); }");
  tickAt(1, handsFrame({handAt(1, 10)}));
  EXPECT_EQ(execString("show()"), "1,1");
  tickAt(2, handsFrame({handAt(2, 20)}));
  tickAt(3, handsFrame({handAt(3, 30)}));
  tickAt(4, handsFrame({}));
  EXPECT_EQ(execString("show()"), "0,3");

  // A hand that comes and goes every frame, never read; the rotation is read first a thousand
  // frames after it was made.
  double frame = 4;
  for (int i = 5; i <= 1005; ++i) {
    tickAt(++frame, i % 2 == 0 ? handsFrame({handAt(static_cast<float>(i), 1)}) : handsFrame({}));
  }
  EXPECT_EQ(execString("show() + '|' + rotation.lastValue"), "0,1004|1");

  // A frame still being produced when the next arrives: read after both, the later frame lacks
  // the hand, so the values are those of the earlier one once it is there.
  std::promise<std::vector<tracking::HandRecord>> late;
  services::EffectDataSnapshot pending;
  pending.hands = late.get_future().share();
  tickAt(++frame, pending);
  tickAt(++frame, handsFrame({}));
  late.set_value({handAt(2000, 5)});
  EXPECT_EQ(execString("show() + '|' + rotation.lastValue"), "0,2000|5");
  tickAt(++frame, handsFrame({handAt(7, 0)}));
  EXPECT_EQ(execString("show()"), "1,7");
}

// Fault: with hand lists still being produced frame after frame and nothing read, the frame
// update waited for the oldest once many were pending, so a stalled tracker stopped the frames
// of an effect that never read a hand.
TEST_F(ModuleTest, FramesGoOnWhileHandListsAreStillBeingProduced) {
  start("var H = require('HandTracking'), x = H.getHand(0).x;");
  constexpr int kFrames = 100;
  std::vector<std::promise<std::vector<tracking::HandRecord>>> lists(kFrames);
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false, released = false;
  // Only when the frames wait: produces every list so that the test ends.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
    released = true;
    for (int i = 0; i < kFrames; ++i) lists[i].set_value({handAt(static_cast<float>(i), 0)});
  });
  for (int i = 0; i < kFrames; ++i) {
    services::EffectDataSnapshot pending;
    pending.hands = lists[i].get_future().share();
    tickAt(i + 1, pending);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    if (!released) {
      for (int i = 0; i < kFrames; ++i) lists[i].set_value({handAt(static_cast<float>(i), 0)});
    }
  }
  finished.notify_one();
  watchdog.join();
  EXPECT_FALSE(released) << "a frame waited for a list still being produced";
  EXPECT_EQ(execNumber("x.lastValue"), kFrames - 1);
}

// Fault: a tracking signal nothing consumed was never evaluated and read its port default.
TEST_F(ModuleTest, TrackingSignalsReadDirectlyAreCurrent) {
  start(
      "var F = require('FaceTracking'), H = require('HandTracking');"
      "var face = F.face(0), mouth = face.mouth.center, hand = H.getHand(0);"
      "var rows = [['count', F.count], ['id', face.id], ['mouth.x', mouth.x],"
      "            ['hand.x', hand.x], ['hand.existence', hand.existence]];"
      "function table() {"
      "  return rows.map(function (r) {"
      "    var v = r[1].lastValue; return r[0] + '=' + (typeof v === 'number' ? v.toFixed(3) : v);"
      "  }).join(' ');"
      "}");
  FaceVO seven = uvFace();
  seven.id = 7;
  services::EffectDataSnapshot snapshot = facesFrame({seven, uvFace()});
  snapshot.hands = handsFrame({handAt(4, 0)}).hands;
  tickAt(1, snapshot);
  EXPECT_EQ(execString("table()"),
            "count=2.000 id=7 mouth.x=49.500 hand.x=4.000 hand.existence=1.000");
}

// Fault: a failed hand list was rethrown at every tick until new hand data came, each time
// before any callback, timer or later component had run.
TEST_F(ModuleTest, AFailedHandListIsReportedOnceAndTheFrameGoesOn) {
  start(
      "var H = require('HandTracking'), T = require('Time'), R = require('Reactive');"
      "var hand = H.getHand(0), x = hand.x.add(0), exists = hand.existence.add(0);");
  tickAt(0, handsFrame({handAt(4, 0)}));
  exec(
      "var calls = 0, fired = false;"
      "R.val(3).monitor({fireOnInitialValue: true}).subscribe(function () { calls++; });"
      "T.setTimeout(function () { fired = true; }, 20);");
  std::promise<std::vector<tracking::HandRecord>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("hands failed")));
  services::EffectDataSnapshot broken;
  broken.hands = failing.get_future().share();
  errors_.clear();
  tickAt(5, broken);
  for (int frame = 2; frame <= 10; ++frame) tickAt(5 * frame);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("hands failed"));
  EXPECT_EQ(execString("[calls, fired, x.lastValue, exists.lastValue].join()"), "1,true,4,1");
  tickAt(55, handsFrame({}));
  EXPECT_EQ(execString("[x.lastValue, exists.lastValue].join()"), "4,0");
  EXPECT_EQ(errors_.size(), 1u);
}

}  // namespace
}  // namespace plimo::fx::testing
