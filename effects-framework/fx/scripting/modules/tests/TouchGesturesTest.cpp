// The TouchGestures module over a viewport double whose hit test is the scene's real ray cast
// through squares laid out in output pixels, and a document whose scene objects scripts bind
// streams to.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"
#include "effects-framework/fx/scripting/modules/touchgestures/TouchGesturesModule.h"
#include "effects-framework/scene/HitTest.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/effects/FakeViewport.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"
#include "wemble/json.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace touch = scripting::api::touch_gestures_module;

// The C++ side looks objects up by identifier, the scripts by name. They agree except for the
// plane, which is "p" here and 'card' in scripts.
constexpr char kDocument[] = R"({"modelName": "document", "version": 16, "children": [
  {"modelName": "scene", "children": [
    {"modelName": "sceneObject", "identifier": "a", "name": "a"},
    {"modelName": "sceneObject", "identifier": "b", "name": "b"},
    {"modelName": "sceneObject", "identifier": "g", "name": "g"},
    {"modelName": "plane", "identifier": "p", "name": "card", "planarObjects": [
      {"modelName": "div", "identifier": "box", "name": "box"}]}]}]})";

// Output 200 x 100. Hits are cast straight down the z axis through the nodes' squares.
class HitTestingViewport : public fxtest::FakeViewport {
 public:
  // The ray starts at z 10 and points down, so a square with a larger z is nearer: one at z 1 is
  // hit after 9 units, one at z 0 after 10. The half-pixel offset keeps the ray off the edges the
  // squares share; pixel 50 is cast at 50.5, inside the square from 50 to 100. Each call is
  // counted and its pixel kept, so tests can check whether and where the module asked.
  std::vector<scene::Hit> hitTest(int x, int y, const std::shared_ptr<tree::Node>&) override {
    ++hitTests;
    asked.emplace_back(x, y);
    scene::HitTestVisitor visitor(logger, glm::vec3(x + 0.5f, y + 0.5f, 10.0f), glm::vec3(0, 0, -1),
                                  glm::vec2(0.0f));
    if (visitor.visit(*root)) root->traverse(visitor);
    return visitor.takeHitsByDistance();
  }
  std::pair<uint32_t, uint32_t> outputSize() const override { return {200, 100}; }

  std::shared_ptr<tree::Node> root = std::make_shared<tree::Node>();
  testsupport::RecordingLogger logger;
  int hitTests = 0;
  std::vector<std::pair<int, int>> asked;
};

class TouchGesturesTest : public ModuleTest {
 protected:
  // Order matters: the document gives the objects, buildScene() maps nodes to them, and the
  // executor starts last, when the script's top-level code runs against both.
  void startTouches(const std::string& script) {
    manifest_.touch = true;
    RecordingLogger readerLog;
    document_ = std::shared_ptr<model::Document>(
        model::deserialiseDocument(readerLog, wemble::parseJson(kDocument)).release());
    objects_ = {{"a", document_->scene.findByIdentifier("a")},
                {"b", document_->scene.findByIdentifier("b")},
                {"g", document_->scene.findByIdentifier("g")}};
    buildScene();
    std::vector<scripting::api::ModuleListEntry> modules = scripting::api::engineModuleList();
    for (auto& entry : modules) {
      // Just this entry is replaced, so that the module finds its targets in the fixture's maps;
      // the other modules are the engine's own.
      if (entry.name != "TouchGestures") continue;
      entry.createFactory = [this](const scripting::api::ModuleListInputs& inputs) {
        return touch::createTouchGesturesModuleFactory(
            inputs.reactiveContext, inputs.version, inputs.viewport, inputs.scriptLogger,
            [this](IViewport&) -> touch::TouchTargets {
              // The flag is read when the module asks for its targets, not at start, so a test can
              // hide the effect while the script is running.
              if (!showsEffect_) return nullptr;
              return [this](const tree::Node& node) -> std::optional<touch::TouchIdentity> {
                auto found = identities_.find(&node);
                if (found == identities_.end()) {
                  // A node without an object of its own yields a null identity, and the search
                  // goes on at its parent; that is how a tap on a's child reaches a. The cast is
                  // needed because an identity can be made from either of two pointer types, and a
                  // bare nullptr would not choose between them.
                  return touch::TouchIdentity(static_cast<const model::SceneObjectBase*>(nullptr));
                }
                return touch::TouchIdentity(found->second);
              };
            });
      };
    }
    startExecutorOn(document_, documentEvents_, viewport_,
                    std::string(kPrelude) +
                        "var TG = require('TouchGestures'), Scene = require('Scene');"
                        "var a = Scene.root.find('a'), b = Scene.root.find('b'),"
                        "    g = Scene.root.find('g');"
                        "function log(tag) { return function (e) {"
                        "  record([tag, e.location.x, e.location.y, e.type]); }; }" +
                        script,
                    std::nullopt, modules);
  }
  // In output pixels (origin bottom left): a over x 0..50 with a child (no object of its own)
  // over 50..100; b over 100..200; g over 150..200, nearer than b.
  void buildScene() {
    // The child is left out of identities_ on purpose, to exercise the parent walk. Links are set
    // in both directions: the ray cast goes down through `children`, the walk goes up through
    // `parent`.
    auto nodeA = square(0, 50, 0);
    auto child = square(50, 100, 0);
    child->parent = nodeA;
    nodeA->children.push_back(child);
    auto nodeB = square(100, 200, 0);
    auto nodeG = square(150, 200, 1);
    for (const auto& n : {nodeA, nodeB, nodeG}) {
      n->parent = viewport_->root;
      viewport_->root->children.push_back(n);
    }
    identities_ = {
        {nodeA.get(), objects_["a"]}, {nodeB.get(), objects_["b"]}, {nodeG.get(), objects_["g"]}};
    // The planar box's layout node over b's region, nearest of all; tests that want it add it.
    planarNode_ = square(100, 200, 2);
    const auto* card =
        dynamic_cast<const model::PlanarObjectContainer*>(document_->scene.findByIdentifier("p"));
    // The document owns the box, so this pointer is valid for as long as document_ holds the same
    // document.
    box_ = card->planarChildren().at(0).get();
  }
  std::shared_ptr<tree::Node> square(float x0, float x1, float z) {
    const std::vector<float> xyz = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    auto shape = std::make_shared<scene::MeshShape>(context_, renderer::Config{false, false});
    shape->setRenderData(testsupport::makeGeometry(context_, 0, xyz, {0, 1, 2, 0, 2, 3}));
    auto n = std::make_shared<tree::Node>();
    n->shape = shape;
    // The scale applies first, then the move. square(50, 100, 0) has half width 25 and centre 75,
    // so its corners at -1 and 1 land on x 50 and 100; y always runs from 0 to 100, the full
    // output height.
    n->worldTransform = glm::translate(glm::mat4(1.0f), glm::vec3((x0 + x1) / 2, 50, z)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3((x1 - x0) / 2, 50, 1));
    return n;
  }
  // A frame with these taps over a 400 x 200 preview (hits at half the preview coordinates,
  // y flipped) with the given insets (top, left, bottom, right).
  std::vector<std::shared_ptr<services::Touch>> tap(
      const std::vector<std::pair<uint32_t, uint32_t>>& points, std::array<uint32_t, 4> insets = {},
      uint32_t width = 400, uint32_t height = 200) {
    // The snapshot shares these touch objects with the caller, who can therefore read their flags
    // after the tick.
    std::vector<std::shared_ptr<services::Touch>> touches;
    for (const auto& p : points) touches.push_back(std::make_shared<services::Touch>(p, 0, 1));
    services::EffectDataSnapshot snapshot;
    snapshot.touches = touches;
    services::CaptureInfo capture;
    capture.previewViewWidth = width;
    capture.previewViewHeight = height;
    capture.safeAreaInsets = insets;
    snapshot.captureInfo = capture;
    // The frame number serves as the time, so it has to grow with each tick.
    tickAt(++frame_, snapshot);
    return touches;
  }
  // A touch counts as taken when it is both consumed and handled; one flag alone gives false.
  static std::vector<bool> consumed(const std::vector<std::shared_ptr<services::Touch>>& touches) {
    std::vector<bool> flags;
    for (const auto& t : touches) flags.push_back(t->isConsumed() && t->isHandled());
    return flags;
  }

  std::shared_ptr<model::Document> document_;
  std::map<std::string, const model::SceneObjectBase*> objects_;
  std::map<const tree::Node*, touch::TouchIdentity> identities_;
  std::shared_ptr<HitTestingViewport> viewport_ = std::make_shared<HitTestingViewport>();
  bool showsEffect_ = true;
  std::shared_ptr<tree::Node> planarNode_;
  const model::PlanarObject* box_ = nullptr;
  double frame_ = 0;
  testsupport::RecordingLogger logger_;
  plimo::gl::GlContext glContext_;
  // Declared after glContext_ and logger_ because its initialiser uses them, and members are
  // initialised in the order of declaration.
  renderer::RenderContext context_{glContext_, logger_};
};

TEST_F(TouchGesturesTest, TheSafeAreaIncludesItsEdges) {
  startTouches("TG.onTap().subscribe(log('any'));");
  // Insets top 10, left 20, bottom 30, right 40 of 400 x 200.
  const auto touches =
      tap({{20, 10}, {360, 170}, {19, 100}, {361, 100}, {100, 9}, {100, 171}}, {10, 20, 30, 40});
  // The safe area runs over x from 20 to 400 - 40 = 360 and over y from 10 to 200 - 30 = 170, both
  // ends included. The first two taps are opposite corners; the other four lie one pixel beyond
  // one side each.
  EXPECT_EQ(consumed(touches), (std::vector<bool>{true, true, false, false, false, false}));
  EXPECT_THAT(takeSeen(), ElementsAre("[\"any\",20,10,\"TAP\"]", "[\"any\",360,170,\"TAP\"]"));
  EXPECT_EQ(viewport_->hitTests, 0) << "global streams need no hit test";
}

// Fault: a stream nothing had subscribed to kept every tap it took, and its first subscriber
// got them all in a frame without touches.
TEST_F(TouchGesturesTest, ALateSubscriberGetsNoStaleTap) {
  // The variable keeps the stream alive although nothing listens to it.
  startTouches("var taps = TG.onTap();");
  for (uint32_t x = 1; x <= 5; ++x) {
    // An unheard stream still consumes its taps, so they do not pass on as unused touches.
    EXPECT_EQ(consumed(tap({{10 * x, 10}})), std::vector<bool>{true}) << x;
  }
  exec("taps.subscribe(log('late'));");
  services::EffectDataSnapshot quiet;
  // The touch list is present but empty, so the frame is processed as one without taps. Any event
  // recorded here would be one of the five earlier ones.
  quiet.touches = std::vector<std::shared_ptr<services::Touch>>{};
  quiet.captureInfo = services::CaptureInfo{};
  tickAt(++frame_, quiet);
  EXPECT_THAT(takeSeen(), IsEmpty());
  tap({{70, 10}});
  EXPECT_THAT(takeSeen(), ElementsAre("[\"late\",70,10,\"TAP\"]"));
}

TEST_F(TouchGesturesTest, PlatformValuesThatWouldWrapOrDivideByZeroDispatchNothing) {
  startTouches("TG.onTap().subscribe(log('any'));");
  struct Frame {
    std::array<uint32_t, 4> insets;
    uint32_t width, height;
  };
  // In 32-bit unsigned arithmetic 400 - 0xFFFFFFFF wraps to 401, and 200 - 0xFFFFFFF0 to 216, so a
  // check built on that difference would accept the tap at (5, 5). The sum can wrap as well: 5 +
  // 0xFFFFFFFF becomes 4 unless it is computed in a wider type. A width or height of 0 would
  // divide by zero in the step to output pixels.
  const Frame frames[] = {
      {{0, 0, 0, 0xFFFFFFFFu}, 400, 200},  // x + right past W, not W - right wrapped
      {{0, 0, 0xFFFFFFF0u, 0}, 400, 200},
      {{0, 0, 0, 0}, 0, 200},  // the capture record before the host filled it
      {{0, 0, 0, 0}, 400, 0},
  };
  for (const Frame& f : frames) {
    const auto touches =
        tap({{0, 0}, {5, 5}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, f.insets, f.width, f.height);
    EXPECT_EQ(consumed(touches), (std::vector<bool>{false, false, false}));
  }
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(TouchGesturesTest, ObjectStreamsTakeTheirHitsThroughTheParentWalk) {
  startTouches(
      "TG.onTap(a).subscribe(log('a'));"
      "TG.onTap(b).subscribe(log('b'));"
      "TG.onTap(g).subscribe(log('g'));"
      "TG.onTap(g).subscribe(log('g twice'));"
      "TG.onTap().subscribe(log('any'));");
  // Preview (x, y) hits output (x / 2, 100 - y / 2).
  const auto touches = tap({{40, 100},    // a
                            {140, 100},   // a's child: a through the parent walk
                            {240, 100},   // b alone
                            {340, 100},   // g nearer than b: g, first stream only
                            {40, 199}});  // a again, at the bottom edge
  EXPECT_EQ(consumed(touches), (std::vector<bool>(5, true)));
  // The comparison ignores order because the events come from separate streams. 'any' is absent
  // since object streams come first, and 'g twice' since the first stream on g takes the tap.
  EXPECT_THAT(takeSeen(),
              ::testing::UnorderedElementsAre("[\"a\",40,100,\"TAP\"]", "[\"a\",140,100,\"TAP\"]",
                                              "[\"b\",240,100,\"TAP\"]", "[\"g\",340,100,\"TAP\"]",
                                              "[\"a\",40,199,\"TAP\"]"));
  // The bottom tap gives y = 100 - 199 / 2 = 0.5, which truncates to row 0. The loss of a pixel in
  // x, 19 for 20 and 119 for 120, still lands inside the same squares.
  EXPECT_EQ(viewport_->asked,
            (std::vector<std::pair<int, int>>{{19, 50}, {70, 50}, {119, 50}, {170, 50}, {19, 0}}))
      << "in 32-bit floats through 1 / W: 40 * (1 / 400) * 200 truncates to 19";
  // Nothing there: the global stream takes it after the object dispatch found no taker.
  viewport_->root->children.clear();
  // The stream on a still exists, so the hit test runs, but with an empty scene it finds nothing.
  tap({{40, 100}});
  EXPECT_THAT(takeSeen(), ElementsAre("[\"any\",40,100,\"TAP\"]"));
}

TEST_F(TouchGesturesTest, PlanarObjectStreamsTakeTapsOnTheirLayoutNode) {
  startTouches(
      "var box = Scene.root.find('card').planarFind('box');"
      "TG.onTap(box).subscribe(log('box')); TG.onTap(b).subscribe(log('b'));");
  // The node can be added only after startTouches(), which creates it. The lookup reads
  // identities_ at each tap, so an entry made now still counts.
  planarNode_->parent = viewport_->root;
  viewport_->root->children.push_back(planarNode_);
  identities_.emplace(planarNode_.get(), touch::TouchIdentity(box_));
  // The box at z 2 is hit after 8 units, b at z 0 after 10, so b's stream gets nothing. The second
  // tap lands on a.
  tap({{240, 100}, {40, 100}});
  EXPECT_THAT(takeSeen(), ElementsAre("[\"box\",240,100,\"TAP\"]"))
      << "the box is nearer than b; a has no stream";
}

TEST_F(TouchGesturesTest, ADroppedStreamIsPrunedAndHitTestsStop) {
  startTouches("var dropped = TG.onTap(a); TG.onTap().subscribe(log('any'));");
  // The stream on a is held by `dropped`, so it takes the tap from the global stream although it
  // has no subscriber.
  tap({{40, 100}});
  EXPECT_EQ(viewport_->hitTests, 1);
  EXPECT_THAT(takeSeen(), IsEmpty()) << "taken by the object stream nobody listens to";
  // Clearing the variable just makes the stream unreachable; it goes away when the garbage
  // collector runs, which is why the next line forces it.
  exec("dropped = null;");
  collectGarbage();
  const auto touches = tap({{40, 100}});
  EXPECT_EQ(viewport_->hitTests, 1);
  EXPECT_THAT(takeSeen(), ElementsAre("[\"any\",40,100,\"TAP\"]"));
  // The component left is that of the global stream.
  EXPECT_EQ(componentCount("GestureStream"), 1u);
}

TEST_F(TouchGesturesTest, NoViewportOrEffectLeavesTouchesUnconsumed) {
  startTouches("TG.onTap().subscribe(log('any'));");
  showsEffect_ = false;
  EXPECT_EQ(consumed(tap({{40, 100}})), std::vector<bool>{false});
  showsEffect_ = true;
  // The fixture gives up its own pointer to make the viewport disappear, which works only if the
  // module does not keep the viewport alive.
  viewport_.reset();
  EXPECT_EQ(consumed(tap({{40, 100}})), std::vector<bool>{false});
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(TouchGesturesTest, ConsumedTouchesAndFramesWithoutTouchesOrCaptureInfo) {
  startTouches("TG.onTap().subscribe(log('any'));");
  auto taken = std::make_shared<services::Touch>(std::make_pair(10u, 10u), 0, 0);
  // The touch was taken before the module saw it. The preview size is valid and the point lies
  // inside it, so nothing but the consumed flag can stop the tap.
  taken->markConsumed();
  services::EffectDataSnapshot snapshot;
  snapshot.touches = std::vector<std::shared_ptr<services::Touch>>{taken};
  snapshot.captureInfo = services::CaptureInfo{};
  snapshot.captureInfo->previewViewWidth = 400;
  snapshot.captureInfo->previewViewHeight = 200;
  tickAt(++frame_, snapshot);
  auto fresh = std::make_shared<services::Touch>(std::make_pair(10u, 10u), 0, 0);
  snapshot.touches = std::vector<std::shared_ptr<services::Touch>>{fresh};
  // Now the touch is fresh but the preview size is missing, so its position cannot be placed and
  // the touch must stay unhandled.
  snapshot.captureInfo.reset();
  tickAt(++frame_, snapshot);
  EXPECT_FALSE(fresh->isHandled());
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(TouchGesturesTest, GestureValuesAndTheOldApi) {
  // Location fields hold whole numbers cut toward zero: 2.9 reads back as 2 and -3.7 as -3. The
  // script changes a copy, so e.location.x still gives 240 afterwards.
  startTouches(
      "TG.gesture('TAP').subscribe(function (e) {"
      "  var l = e.location; l.x = 2.9; l.y = -3.7; record([l.x, l.y, e.location.x, e.type]); });"
      "TG.gestureOn(a, TG.Gesture.Type.TAP).subscribe(log('old a'));");
  // One warning for gesture() and one for gestureOn().
  EXPECT_EQ(scriptLog_.lines.size(), 2u);
  EXPECT_THAT(scriptLog_.lines[0], ::testing::StartsWith("3:You are using old touch gesture APIs."
                                                         "\nPlease consider changing"));
  // The first tap goes to the stream on a. The second hits b, which has no stream, and so falls
  // through to the global one.
  tap({{40, 100}, {240, 100}});
  EXPECT_THAT(takeSeen(),
              ::testing::UnorderedElementsAre("[\"old a\",40,100,\"TAP\"]", "[2,-3,240,\"TAP\"]"));
  // gesture() reports the exact count, type or enum problem, while gestureOn() and onTap() give
  // one general text whenever no overload fits.
  const std::pair<const char*, const char*> cases[] = {
      {"TG.gesture()", "Wrong number of arguments: expected 1, received 0"},
      {"TG.gesture(1)", "Type mismatch. Expected: string"},
      {"TG.gesture('SWIPE')", "Value not defined for this enum. Please check your EnumBuilder."},
      {"TG.gestureOn(a, 'SWIPE')", "Matching method overload not found"},
      {"TG.onTap(1)", "Matching method overload not found"},
      {"TG.onTap(a, b)", "Matching method overload not found"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);

  // The version is read when the modules are made, so it has to change before the next start.
  version_ =
      versioning::VersionBuilder({2, 0}, versioning::Version(versioning::VersionNumber{1, 0}))
          .addChange<versioning::AREngineChanges::RemoveOldTouchAPI>()
          .build();
  // buildScene() adds its squares to the viewport's root, so a second start on the same viewport
  // would leave the old ones in place as well.
  viewport_ = std::make_shared<HitTestingViewport>();
  startTouches("");
  EXPECT_EQ(execString("[typeof TG.gesture, typeof TG.gestureOn, typeof TG.onTap].join()"),
            "undefined,undefined,function");
}

// Executors torn down with face, hand, timer and touch signals alive in script objects, in
// subscriptions and in pending touches; the sanitizer builds watch the order of release.
TEST_F(TouchGesturesTest, ExecutorsWithLiveSignalsComeAndGo) {
  for (int round = 0; round < 8; ++round) {
    viewport_ = std::make_shared<HitTestingViewport>();
    // `keep` holds signals from several modules in script variables until the executor goes. The
    // timer at 1e9 ms never comes due, so it is still pending then, and `unheard` takes a tap that
    // no subscriber reads.
    startTouches(
        "var F = require('FaceTracking'), H = require('HandTracking'), T = require('Time');"
        "var G = require('FaceGestures');"
        "var keep = [F.face(0).mouth.center, F.face(1).point(F.count, 0.5), F.face(0).transform,"
        "            H.getHand(1).x, T.ms, G.onNod(F.face(0)), G.hasMouthOpen(F.face(2))];"
        "T.setTimeout(function () { record('late'); }, 1e9);"
        "TG.onTap(a).subscribe(log('a')); var unheard = TG.onTap();");
    std::promise<std::vector<tracking::FaceVO>> faces;
    // The promise is filled before the tick, so the face data is ready at once. It holds two faces
    // while the script also asks for face 2, which has no data in this frame.
    faces.set_value(std::vector<tracking::FaceVO>(2));
    services::EffectDataSnapshot snapshot;
    snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
        services::FaceTrackingData{faces.get_future().share()});
    tickAt(++frame_, snapshot);
    // The first tap goes to the stream on a. The second lands beyond a, where no object has a
    // stream, and so reaches `unheard`.
    tap({{40, 100}, {300, 100}});
    // Even rounds collect unreachable script objects before the teardown; odd rounds leave them to
    // it, so both orders of release are run.
    if (round % 2 == 0) collectGarbage();
    executor_.reset();
  }
}

}  // namespace
}  // namespace plimo::fx::testing
