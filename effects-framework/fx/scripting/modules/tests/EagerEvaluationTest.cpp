// Every operator, source and driver the script modules register gives at a frame the value it
// would give read every frame, whether it is read only then, first observed halfway, or read (and
// logged) where it is made, at load or in a callback: the same frames (a clock, a face that moves
// and whose list fails every fifth frame, a hand, HTTP answers a frame after each request) fed to
// executors that differ only in when they read. The walk is over the type system of every module
// of the engine's list: each property of a class that can be made here is walked by itself,
// methods by chains of their own or one form per class, and a member walked by none fails the
// test by name unless it is named with why.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/tracking/FaceVO.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/reactive/EveryTickComponents.h"
#include "effects-framework/fx/scripting/modules/tests/AnswerDoubles.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"
#include "effects-framework/fx/services/ICameraShareService.h"
#include "effects-framework/fx/services/ICaptureEventService.h"
#include "effects-framework/fx/services/ILocaleService.h"
#include "effects-framework/fx/services/IWorldTrackingService.h"
#include "effects-framework/fx/tracking/TrackingData.h"
#include "testing/effects/FakeViewport.h"
#include "wemble/json.h"

namespace plimo::fx::testing {
namespace {

// The last frame, and the one a chain is read at unless it names an earlier one.
constexpr int kFrame = 60;
// Frame n ticks at 16n ms, so a run ends at 960 ms. The durations and triggers in the chains are
// chosen against this clock: a timeout of 600 ms, for instance, is due at frame 38, whose clock
// says 608.
constexpr double kFrameMs = 16;

// What a chain gives: a Scalar, Bool or String signal (read by lastValue), a point or a transform
// signal (read by fields), an event source (the events of the frame), a script object with a
// lastValue of its own, or 'A' for what it turns out to be. '-' marks a member that builds
// nothing to evaluate, with why in place of the chain.
struct Chain {
  // Also the key under which the value of the chain is reported, so it must be unique. It is
  // pasted between single quotes into a script and must not contain one itself.
  const char* member;
  // Tells the harness how to read the chain. Of an 'M' it shows x, rotationY and scaleZ, of a 'P'
  // all three fields, of an 'E' the events of the frame, and of an 'S', 'B', 'T' or 'V' the
  // lastValue. A 'V' is a plain script object, so it cannot be watched, and `observe` leaves it
  // alone.
  char kind;
  // A script expression that may use the helpers of kHarness. It runs anew in each executor, and
  // it should build its own inputs, so that no chain keeps the inputs of another one awake.
  const char* make;
  // A chain over something that happens in one frame names that frame, because an event read a
  // frame later is gone.
  int frame = kFrame;
};

// "Class.member", or "Class.member#overload" for a further chain over the same member.
const Chain kChains[] = {
    {"ScalarSignal.lastValue", '-', "the read itself"},
    {"ScalarSignal.abs", 'S', "sIn().abs()"},
    {"ScalarSignal.neg", 'S', "sIn().neg()"},
    {"ScalarSignal.sum", 'S', "sIn().sum(s2())"},
    {"ScalarSignal.add", 'S', "sIn().add(s2())"},
    {"ScalarSignal.mul", 'S', "sIn().mul(s2())"},
    {"ScalarSignal.sub", 'S', "sIn().sub(s2())"},
    {"ScalarSignal.div", 'S', "sIn().div(s2())"},
    {"ScalarSignal.mod", 'S', "sIn().mod(0.3)"},
    {"ScalarSignal.sqrt", 'S', "T.ms.sqrt()"},
    {"ScalarSignal.lt", 'B', "sIn().lt(0.2)"},
    {"ScalarSignal.gt", 'B', "sIn().gt(0.2)"},
    {"ScalarSignal.le", 'B', "sIn().le(0.2)"},
    {"ScalarSignal.ge", 'B', "sIn().ge(0.2)"},
    {"ScalarSignal.eq", 'B', "T.ms.mod(64).eq(0)"},
    {"ScalarSignal.ne", 'B', "T.ms.mod(64).ne(0)"},
    {"ScalarSignal.pin", 'S', "sIn().pin()"},
    {"ScalarSignal.trigger", 'E', "T.ms.trigger(500)"},
    {"ScalarSignal.multiTrigger", 'E', "sIn().multiTrigger(0.5)"},
    {"ScalarSignal.multiTrigger#risenLongAgo", 'E', "T.ms.multiTrigger(100)"},
    {"ScalarSignal.interval", 'E', "T.ms.interval(80)"},
    {"ScalarSignal.monitor", 'E', "sIn().monitor()"},
    {"ScalarSignal.monitor#options", 'E', "T.ms.mod(96).monitor({fireOnInitialValue: true})"},
    {"ScalarSignal.toString", 'T', "sIn().toString()"},
    {"ScalarSignal.format", 'T', "sIn().format('{:.3f}')"},
    {"ScalarSignal.atan2", 'S', "sIn().atan2(s2())"},
    {"ScalarSignal.expSmooth", 'S', "sIn().expSmooth(100)"},
    {"ScalarSignal.delay", 'S', "sIn().delay()"},
    // Over the clock and a tracked hand, which a read where made once stepped a frame early.
    {"ScalarSignal.pin#clock", 'S', "T.ms.pin()"},
    {"ScalarSignal.pin#hand", 'S', "H.getHand(0).x.pin()"},
    {"ScalarSignal.delay#clock", 'S', "T.ms.delay()"},
    {"ScalarSignal.expSmooth#clock", 'S', "T.ms.expSmooth(100)"},
    {"EventSource.holdAsScalar#clock", 'S', "T.ms.monitor().select('newValue').holdAsScalar()"},

    {"StringSignal.lastValue", '-', "the read itself"},
    {"StringSignal.eq", 'B', "tIn().eq('16')"},
    {"StringSignal.ne", 'B', "tIn().ne('16')"},
    {"StringSignal.concat", 'T', "tIn().concat(tIn())"},
    {"StringSignal.pin", 'T', "T.ms.toString().pin()"},
    {"StringSignal.monitor", 'E', "tIn().monitor()"},
    {"StringSignal.delay", 'T', "tIn().delay()"},

    {"BoolSignal.lastValue", '-', "the read itself"},
    {"BoolSignal.eq", 'B', "bIn().eq(b2())"},
    {"BoolSignal.ne", 'B', "bIn().ne(b2())"},
    {"BoolSignal.not", 'B', "bIn().not()"},
    {"BoolSignal.and", 'B', "bIn().and(b2())"},
    {"BoolSignal.or", 'B', "bIn().or(b2())"},
    {"BoolSignal.xor", 'B', "bIn().xor(b2())"},
    {"BoolSignal.pin", 'B', "T.ms.gt(100).pin()"},
    {"BoolSignal.monitor", 'E', "bIn().monitor()"},
    {"BoolSignal.onOn", 'E', "bIn().onOn()"},
    {"BoolSignal.onOff", 'E', "bIn().not().onOff()"},
    {"BoolSignal.ifThenElse", 'S', "bIn().ifThenElse(sIn(), s2())"},
    {"BoolSignal.ifThenElse#events", 'E', "bIn().ifThenElse(eIn(), sIn().monitor())"},
    {"BoolSignal.ifThenElse#strings", 'T', "bIn().ifThenElse(tIn(), 'off')"},
    {"BoolSignal.delay", 'B', "bIn().not().delay()"},

    {"EventSource.subscribe", '-', "how events are read"},
    {"EventSource.subscribeOnNext", '-', "how events are read"},
    {"EventSource.select", 'E', "sIn().monitor().select('newValue')"},
    {"EventSource.take", 'E', "eIn().take(3)"},
    {"EventSource.skip", 'E', "eIn().skip(3)"},
    {"EventSource.merge", 'E', "eIn().merge(T.ms.interval(112))"},
    {"EventSource.holdAsScalar", 'S', "sIn().monitor().select('newValue').holdAsScalar()"},
    {"EventSource.holdAsScalar#rare", 'S', "T.ms.interval(400).holdAsScalar()"},
    {"EventSource.holdAsString", 'T', "tIn().monitor().select('newValue').holdAsString()"},
    {"EventSource.holdAsString#rare", 'T',
     "T.ms.sub(T.ms.mod(400)).toString().monitor().select('newValue').holdAsString()"},

    {"TransformSignal.x", 'S', "mIn().x"},
    {"TransformSignal.y", 'S', "mIn().y"},
    {"TransformSignal.z", 'S', "mIn().z"},
    {"TransformSignal.rotationX", 'S', "mIn().rotationX"},
    {"TransformSignal.rotationY", 'S', "mIn().rotationY"},
    {"TransformSignal.rotationZ", 'S', "mIn().rotationZ"},
    {"TransformSignal.scaleX", 'S', "mIn().scaleX"},
    {"TransformSignal.scaleY", 'S', "mIn().scaleY"},
    {"TransformSignal.scaleZ", 'S', "mIn().scaleZ"},
    {"TransformSignal.inverse", 'M', "mIn().inverse()"},
    {"TransformSignal.applyTo", 'P', "mIn().applyTo(pIn())"},
    {"TransformSignal.applyTo#transform", 'M', "mIn().applyTo(mIn())"},
    {"TransformSignal.expSmooth", 'M', "mIn().expSmooth(100)"},

    {"PointSignal.x", 'S', "pIn().x"},
    {"PointSignal.y", 'S', "pIn().y"},
    {"PointSignal.z", 'S', "pIn().z"},
    {"PointSignal.distance", 'S', "pIn().distance(R.point(s2(), sIn(), 1))"},
    {"PointSignal.expSmooth", 'P', "pIn().expSmooth(100)"},

    {"Reactive.once", 'E', "R.once()"},
    {"Reactive.val", 'S', "R.val(3)"},
    {"Reactive.sin", 'S', "R.sin(T.ms.mul(0.01))"},
    {"Reactive.cos", 'S', "R.cos(T.ms.mul(0.01))"},
    {"Reactive.min", 'S', "R.min(sIn(), s2())"},
    {"Reactive.max", 'S', "R.max(sIn(), s2())"},
    {"Reactive.clamp", 'S', "R.clamp(sIn(), -0.5, 0.5)"},
    {"Reactive.abs", 'S', "R.abs(sIn())"},
    {"Reactive.neg", 'S', "R.neg(sIn())"},
    {"Reactive.sum", 'S', "R.sum(sIn(), s2())"},
    {"Reactive.add", 'S', "R.add(sIn(), s2())"},
    {"Reactive.mul", 'S', "R.mul(sIn(), s2())"},
    {"Reactive.sub", 'S', "R.sub(sIn(), s2())"},
    {"Reactive.div", 'S', "R.div(sIn(), s2())"},
    {"Reactive.mod", 'S', "R.mod(T.ms, 70)"},
    {"Reactive.sqrt", 'S', "R.sqrt(T.ms)"},
    {"Reactive.not", 'B', "R.not(bIn())"},
    {"Reactive.and", 'B', "R.and(bIn(), b2())"},
    {"Reactive.or", 'B', "R.or(bIn(), b2())"},
    {"Reactive.xor", 'B', "R.xor(bIn(), b2())"},
    {"Reactive.lt", 'B', "R.lt(sIn(), s2())"},
    {"Reactive.gt", 'B', "R.gt(sIn(), s2())"},
    {"Reactive.le", 'B', "R.le(sIn(), s2())"},
    {"Reactive.ge", 'B', "R.ge(sIn(), s2())"},
    {"Reactive.eq", 'B', "R.eq(T.ms.mod(64), 0)"},
    {"Reactive.eq#strings", 'B', "R.eq(tIn(), '16')"},
    {"Reactive.eq#bools", 'B', "R.eq(bIn(), b2())"},
    {"Reactive.ne", 'B', "R.ne(T.ms.mod(64), 0)"},
    {"Reactive.concat", 'T', "R.concat(tIn(), tIn())"},
    {"Reactive.RGBA", '-', "four channels, no component of its own"},
    {"Reactive.HSVA", '-', "four channels, no component of its own"},
    {"Reactive.atan2", 'S', "R.atan2(sIn(), s2())"},
    {"Reactive.point", 'P', "R.point(sIn(), s2(), T.ms)"},
    {"Reactive.expSmooth", 'S', "R.expSmooth(sIn(), 100)"},
    {"Reactive.expSmooth#transform", 'M', "R.expSmooth(mIn(), 100)"},
    {"Reactive.expSmooth#point", 'P', "R.expSmooth(pIn(), 100)"},
    {"Reactive.merge", 'E', "R.merge(eIn(), sIn().monitor())"},

    {"AnimationModule.samplers", '-', "samplers are values"},
    {"AnimationModule.timeDriver", 'S', "animated(played(A.timeDriver(500)))"},
    {"AnimationModule.loopTimeDriver", 'S', "animated(played(A.loopTimeDriver(300)))"},
    {"AnimationModule.yoyoTimeDriver", 'S', "animated(played(A.yoyoTimeDriver(300)))"},
    {"AnimationModule.valueDriver", 'S', "animated(A.valueDriver(sIn(), -1, 1))"},
    {"AnimationModule.animate", 'S', "animated(played(A.timeDriver(400)))"},
    {"AnimationModule.animate#madeInACallback", 'V', "madeInACallback()"},
    {"AnimationModule.animate#samplers", 'S',
     "A.animate(played(A.timeDriver(400)), S.polyline({keyframes: [0, 5, 1], knots: [0, 1, 2]}))"},

    {"TimeDriver.start", '-', "an operation, played in every driver chain"},
    {"TimeDriver.stop", '-', "an operation, played in every driver chain"},
    {"TimeDriver.reset", '-', "an operation, played in every driver chain"},
    {"TimeDriver.isRunning", 'B', "played(A.timeDriver(500)).isRunning()"},
    {"TimeDriver.onCompleted", 'E', "stoppedAtTheEnd(A.loopTimeDriver(300)).onCompleted()"},
    {"TimeDriver.onCompleted#once", 'E', "played(A.timeDriver(300)).onCompleted()"},
    {"TimeDriver.setStartTrigger", 'S', "triggered('setStartTrigger', eIn().skip(2))"},
    {"TimeDriver.setStopTrigger", 'S', "triggered('setStopTrigger', T.ms.trigger(450), true)"},
    {"TimeDriver.setResetTrigger", 'S', "triggered('setResetTrigger', T.ms.trigger(300), true)"},

    {"TimeModule.ms", 'S', "T.ms"},
    {"TimeModule.setTimeout", 'V', "timeouts()"},
    {"TimeModule.clearTimeout", 'V', "timeouts(true)"},

    {"FaceTrackingModule.face", '-', "a record; its members are walked as Face"},
    {"FaceTrackingModule.count", 'S', "F.count"},
    {"Face.transform", 'M', "F.face(0).transform"},
    {"Face.id", 'T', "F.face(0).id"},
    {"Face.point", 'P', "F.face(0).point(sIn().abs(), 0.5)"},
    {"Face.mouth", 'P', "F.face(0).mouth.center"},
    {"Face.mouth#openness", 'S', "F.face(0).mouth.openness"},

    {"HandTrackingModule.getHand", '-', "a record; its members are walked as Hand"},
    {"Hand.existence", 'S', "H.getHand(0).existence"},
    {"Hand.x", 'S', "H.getHand(0).x"},
    {"Hand.y", 'S', "H.getHand(0).y"},
    {"Hand.z", 'S', "H.getHand(0).z"},
    {"Hand.rotationDeg", 'S', "H.getHand(0).rotationDeg"},

    {"FaceGestures.onShake", 'E', "G.onShake(F.face(0))"},
    {"FaceGestures.onNod", 'E', "G.onNod(F.face(0))"},
    {"FaceGestures.isTurnedLeft", 'B', "G.isTurnedLeft(F.face(0))"},
    {"FaceGestures.isTurnedRight", 'B', "G.isTurnedRight(F.face(0))"},
    {"FaceGestures.isLeanedLeft", 'B', "G.isLeanedLeft(F.face(0))"},
    {"FaceGestures.isLeanedRight", 'B', "G.isLeanedRight(F.face(0))"},
    {"FaceGestures.isLeanedForward", 'B', "G.isLeanedForward(F.face(0))"},
    {"FaceGestures.isLeanedBack", 'B', "G.isLeanedBack(F.face(0))"},
    {"FaceGestures.hasMouthOpen", 'B', "G.hasMouthOpen(F.face(0))"},
    // Face 0's mouth closes from 0.5 to 0.2 over the frames before the one read, back inside the
    // backlash, where only the history says open.
    {"FaceGestures.hasMouthOpen#inItsBacklash", 'B',
     "G.hasMouthOpen(F.face(0), {threshold: 0.3, backlash: 0.2})"},
    // Faces 1 to 3 turn about x, y and z; each detector is on since its face last passed the
    // angle, and at the frame read back inside the backlash, where only the history says on.
    {"FaceGestures.isLeanedForward#inItsBacklash", 'B', "G.isLeanedForward(F.face(1), band)"},
    {"FaceGestures.isLeanedBack#inItsBacklash", 'B', "G.isLeanedBack(F.face(1), band)"},
    {"FaceGestures.isTurnedRight#inItsBacklash", 'B', "G.isTurnedRight(F.face(2), band)"},
    {"FaceGestures.isTurnedLeft#inItsBacklash", 'B', "G.isTurnedLeft(F.face(2), band)"},
    {"FaceGestures.isLeanedLeft#inItsBacklash", 'B', "G.isLeanedLeft(F.face(3), band)"},
    {"FaceGestures.isLeanedRight#inItsBacklash", 'B', "G.isLeanedRight(F.face(3), band)"},
    // The second swing of a nod and of a shake ends at frame 26, read there: a rise from the
    // lowest turn at frame 0, then a fall from the highest at 17. Observed from frame 13 on, the
    // fall is the first swing (and for a nod, which must begin rising, none). A detector fires
    // once until the face rests, so no later frame has an event.
    {"FaceGestures.onNod#secondSwing", 'E', "G.onNod(F.face(1), swing)", 26},
    {"FaceGestures.onShake#secondSwing", 'E', "G.onShake(F.face(2), swing)", 26},

    {"Networking.stream", 'E', "N.stream(T.ms.monitor(), 'https://feed')"},
    {"Networking.stream#manyEventsAFrame", 'E',
     "N.stream(T.ms.monitor().merge(T.ms.mul(2).monitor()).merge(T.ms.mul(3).monitor()), 'u')"},

    {"SamplerFactory.constant", 'S', "A.animate(played(A.timeDriver(400)), S.constant(7))"},
    {"SamplerFactory.polyline", 'S',
     "A.animate(played(A.timeDriver(400)), S.polyline({keyframes: [0, 5, 1], knots: [0, 1, 2]}))"},
    {"SamplerFactory.polybezier", 'S',
     "A.animate(played(A.timeDriver(400)), S.polybezier({keyframes: [0, 5, 1], knots: [0, 1, "
     "2]}))"},
    {"SamplerFactory.frame", 'S', "A.animate(played(A.loopTimeDriver(300)), S.frame(12))"},
    {"SamplerFactory.bezier", 'S',
     "A.animate(played(A.timeDriver(400)), S.bezier(0, 10, 20, 100))"},
    {"SamplerFactory.sequence", '-', "a builder: walked as SequenceSamplerBuilder"},
    {"SamplerFactory.RGBA", '-', "a colour sampler: what it animates has no members to read"},
    {"SamplerFactory.HSVA", '-', "a colour sampler: what it animates has no members to read"},
    {"SequenceSamplerBuilder.addSegment", 'S',
     "A.animate(played(A.timeDriver(400)), S.sequence().addSegment(200, S.linear(0, 10))"
     ".addSegment(200, S.easeInQuad(10, 0)).build())"},
    {"SequenceSamplerBuilder.build", '-', "ends every addSegment chain"},
    {"SamplerMapWrapper.get", 'S',
     "A.animate(played(A.timeDriver(400)), S.linear([0, 1], [10, 5]).get(1))"},
    {"SignalMapWrapper.get", 'S',
     "A.animate(played(A.timeDriver(400)), S.linear([0, 1], [10, 5])).get(1)"},

    {"Subscription.unsubscribe", 'V', "unsubscribedAt(30)"},
    {"DiagnosticsModule.log", '-', "a log: each chain is logged where it is made"},
    {"RandomModule.random", '-', "a number, not a signal"},
    {"WorldTracking.trackPoint", '-', "a request to the platform; its answer is the transform"},
    {"InstructionModule.show", '-', "a request to the platform, answered by nothing in a signal"},
    {"InstructionModule.showCustom", '-', "a request to the platform"},
    {"InstructionModule.hide", '-', "a request to the platform"},
    {"InterEffectLinkingModule.goToEffect", '-', "a request; its failures are onGoToEffectFailure"},
    {"AudioModule.play", '-', "a request to the platform"},
    {"AudioModule.stopAll", '-', "a request to the platform"},
    {"LiveStreamingComments.startMatchCounter", 'E', "LC().startMatchCounter(['a', 'b'], false)"},
    {"LiveStreamingComments.startMatchVote", 'E', "LC().startMatchVote(['a', 'b'], true)"},
    {"LiveStreamingComments.startHashtagCounter", 'E', "LC().startHashtagCounter()"},
    {"LiveStreamingComments.startHashtagVote", 'E', "LC().startHashtagVote()"},
    {"TouchGesturesModule.onTap", 'E', "TG.onTap()"},
    {"TouchGesturesModule.gesture", 'E', "TG.gesture('TAP')"},
    {"Scene.child", 'A', "Sc.root.child('group')"},
    {"Scene.find", 'A', "Sc.root.find('a')"},
    {"SceneObjectBase.child", 'A', "Sc.root.find('group').child('a')"},
    {"SceneObjectBase.find", 'A', "Sc.root.find('group').find('a')"},
    {"Plane.planarChild", 'A', "card().planarChild('box')"},
    {"Plane.planarFind", 'A', "card().planarFind('label')"},
    {"PlanarObject.planarChild", 'A', "card().planarFind('box').planarChild('twin')"},
    {"PlanarObject.planarFind", 'A', "card().planarFind('box').planarFind('label')"},
    {"ScreenPlane.planarChild", 'A', "Sc.root.find('screen').planarChild('inner')"},
    {"ScreenPlane.planarFind", 'A', "Sc.root.find('screen').planarFind('inner')"},
    {"MaterialsModule.get", 'A', "Mt.get('paint')"},
    {"TexturesModule.get", 'A', "Tx.get('sub')"},
    {"AudioSource.audioTransformsCount", 'A', "Sc.root.find('voice').audioTransformsCount()"},
    {"AudioSource.audioTransformAtIndex", 'A', "Sc.root.find('voice').audioTransformAtIndex(1)"},
    {"AudioTransformWrapper.transformParametersCount", 'A',
     "Sc.root.find('voice').audioTransformAtIndex(0).transformParametersCount()"},
    {"AudioTransformWrapper.transformParameterAtIndex", 'A',
     "Sc.root.find('voice').audioTransformAtIndex(0).transformParameterAtIndex(1)"},
    {"AudioTransformWrapper.transformParameterByName", 'A',
     "Sc.root.find('voice').audioTransformAtIndex(0).transformParameterByName('mix')"},
    {"BrushTexture.addPath", '-', "an edit of the document, no value of its own"},
    {"BrushTexture.clearPaths", '-', "an edit of the document, no value of its own"},
    {"TouchGesturesModule.gestureOn#object", 'E', "TG.gestureOn(Sc.root.find('a'), 'TAP')"},
    {"Gesture.type", '-', "a touch event's, and no touch arrives here"},
    {"Gesture.location", '-', "a touch event's, and no touch arrives here"},
    {"GlmVec2.x", '-', "a touch location's, and no touch arrives here"},
    {"GlmVec2.y", '-', "a touch location's, and no touch arrives here"},
};

// How to make an object of each registered class with members, so that every property is walked
// by itself as `<object>.<property>`; or, after '-', why none can be made here, each of its
// members then named in kChains. A class without members needs no entry.
struct Instance {
  // The name under which the class is registered. The registration test fails for an entry whose
  // name is no longer registered.
  const char* className;
  // The first character decides: '-' marks a class with no object here, and the rest is the
  // reason. Otherwise this is a script expression, evaluated separately for each property walked.
  const char* make;
};
// The document objects are looked up by the names given in kDocument, so a name changed there has
// to be changed here too.
const Instance kInstances[] = {
    {"ScalarSignal", "sIn()"},
    {"StringSignal", "tIn()"},
    {"BoolSignal", "bIn()"},
    {"EventSource", "eIn()"},
    {"TransformSignal", "mIn()"},
    {"PointSignal", "pIn()"},
    {"Reactive", "R"},
    {"AnimationModule", "A"},
    {"SamplerFactory", "S"},
    {"SequenceSamplerBuilder", "S.sequence()"},
    {"SamplerMapWrapper", "S.linear([0, 1], [10, 5])"},
    {"SignalMapWrapper", "A.animate(played(A.timeDriver(400)), S.linear([0, 1], [10, 5]))"},
    {"TimeDriver", "played(A.timeDriver(500))"},
    {"TimeModule", "T"},
    {"Subscription", "eIn().subscribe(function () {})"},
    {"DiagnosticsModule", "D"},
    {"RandomModule", "require('Random')"},
    {"FaceTrackingModule", "F"},
    {"Face", "F.face(0)"},
    {"Mouth", "F.face(0).mouth"},
    {"Nose", "F.face(0).nose"},
    {"Chin", "F.face(0).chin"},
    {"Forehead", "F.face(0).forehead"},
    {"RightEye", "F.face(0).rightEye"},
    {"LeftEye", "F.face(0).leftEye"},
    {"RightEyebrow", "F.face(0).rightEyebrow"},
    {"LeftEyebrow", "F.face(0).leftEyebrow"},
    {"RightCheek", "F.face(0).rightCheek"},
    {"LeftCheek", "F.face(0).leftCheek"},
    {"FaceGestures", "G"},
    {"HandTrackingModule", "H"},
    {"Hand", "H.getHand(0)"},
    {"Networking", "N"},
    {"TouchGesturesModule", "TG"},
    {"Gesture", "-a touch event, and no touch arrives here"},
    {"GlmVec2", "-a touch location, and no touch arrives here"},
    {"LiveStreamingModule", "require('LiveStreaming')"},
    {"LiveStreamingComments", "require('LiveStreaming').comments"},
    {"LiveStreamingReactions", "require('LiveStreaming').reactions"},
    {"RealTimeDataChannel", "require('RealTimeDataChannel')"},
    {"DeviceMotionModule", "require('DeviceMotion')"},
    {"InterEffectLinkingModule", "require('EffectLinking')"},
    {"InstructionModule", "require('Instruction')"},
    {"WorldTracking", "require('WorldTracking')"},
    {"CameraInfo", "require('CameraInfo')"},
    {"InsetsSignal", "require('CameraInfo').effectSafeAreaInsets"},
    {"PixelSizeSignal", "require('CameraInfo').previewSize"},
    {"CurrentSong", "require('CurrentSong')"},
    {"Locale", "require('Locale')"},
    {"AudioModule", "require('Audio')"},
    {"Scene", "require('Scene')"},
    {"MaterialsModule", "Mt"},
    {"TexturesModule", "Tx"},
    {"SceneObjectBase", "Sc.root.find('a')"},
    {"PlanarObject", "card().planarFind('box')"},
    {"Plane", "card()"},
    {"ScreenPlane", "Sc.root.find('screen')"},
    {"PlanarText", "card().planarFind('label')"},
    {"PlanarImage", "card().planarFind('pic')"},
    {"FaceMesh", "Sc.root.find('mask')"},
    {"Mesh", "Sc.root.find('model')"},
    {"ParticleSystem", "Sc.root.find('sparks')"},
    {"ParticleEmitterConfig", "Sc.root.find('sparks').config"},
    {"ParticleEmitterInterpolations", "Sc.root.find('sparks').config.interpolations"},
    {"Transform", "Sc.root.find('a').transform"},
    {"Transform2D", "card().planarFind('box').transform"},
    {"Bounds2D", "card().planarFind('box').bounds"},
    {"CameraVisibility", "Sc.root.find('a').cameraVisibility"},
    {"TextAlignmentWrapper", "card().planarFind('label').alignment"},
    {"AudioSource", "Sc.root.find('voice')"},
    {"AudioTransformWrapper", "Sc.root.find('voice').audioTransformAtIndex(0)"},
    {"AudioTransformParameterWrapper",
     "Sc.root.find('voice').audioTransformAtIndex(0).transformParameterAtIndex(0)"},
    {"MaterialBase", "Mt.get('skin')"},
    {"DefaultMaterial", "Mt.get('skin')"},
    {"ColorPaintMaterial", "Mt.get('paint')"},
    {"TextureBase", "Tx.get('logo')"},
    {"ColorTexture", "Tx.get('tint')"},
    {"ExternalTexture", "Tx.get('ext')"},
    {"SequenceTexture", "Tx.get('frames')"},
    {"SubTexture", "Tx.get('sub')"},
    {"BrushTexture", "Tx.get('brush')"},
    {"DoubleValue", "Tx.get('frames').currentFrame"},
    {"StringValue", "Tx.get('ext').url"},
    {"BoolValue", "Sc.root.find('a').hidden"},
};

// The classes whose methods not named in kChains are each walked by one form, '$' standing for
// the method: a new easing joins by itself.
struct MethodWalk {
  // Methods of this class that no chain names are walked; a method with a chain of its own, or
  // with a reason in kChains, is left out.
  const char* className;
  char kind;
  // Must contain a '$', whose first occurrence is replaced by the method name.
  const char* make;
};
// The form passes two numbers, which suits the easings. Methods of the factory that take something
// else, such as polyline or constant, have chains of their own for that reason.
const MethodWalk kMethodWalks[] = {
    {"SamplerFactory", 'S', "A.animate(played(A.loopTimeDriver(300)), S.$(0, 100))"},
};

// The inputs (fresh ones for every chain), the chains, and the frame loop's two halves.
constexpr char kHarness[] = R"(
var R = require('Reactive'), A = require('Animation'), S = A.samplers, T = require('Time');
var F = require('FaceTracking'), H = require('HandTracking'), G = require('FaceGestures');
var N = require('Networking'), D = require('Diagnostics'), TG = require('TouchGestures');
function LC() { return require('LiveStreaming').comments; }
var Sc = require('Scene'), Mt = require('Materials'), Tx = require('Textures');
function card() { return Sc.root.find('card'); }
function sIn() { return R.sin(T.ms.mul(0.013)); }
function s2() { return R.cos(T.ms.mul(0.007)); }
function bIn() { return T.ms.mod(80).lt(40); }
function b2() { return T.ms.mod(112).lt(32); }
function tIn() { return T.ms.mod(48).toString(); }
function eIn() { return T.ms.interval(48); }
function pIn() { return R.point(sIn(), s2(), T.ms.mod(30)); }
function mIn() { return F.face(0).transform; }
var band = {angle: 0.4, backlash: 0.9};
var swing = {period: 200, angle: 0.42, swings: 2};
var hooks = {};
function at(frame, f) { (hooks[frame] = hooks[frame] || []).push(f); }
function animated(d) { return A.animate(d, S.linear(0, 100)); }
// Started, stopped, started again, and once more after its end without reset.
function played(d) {
  d.start();
  at(12, function () { d.stop(); });
  at(19, function () { d.start(); });
  at(47, function () { d.start(); });
  at(53, function () { d.stop(); d.start(); d.reset(); });
  return d;
}
// A driver made, started, animated and dropped in a callback; only its animation is kept.
function madeInACallback() {
  var held = {};
  T.ms.trigger(200).subscribe(function () {
    var d = A.timeDriver(500);
    d.start();
    held.p = animated(d);
  });
  return { get lastValue() { return held.p ? held.p.lastValue : -1; } };
}
// Events counted until the subscription is dropped at `frame`.
function unsubscribedAt(frame) {
  var seen = [];
  var s = eIn().subscribe(function () { seen.push(FRAME); });
  at(frame, function () { s.unsubscribe(); });
  return { get lastValue() { return seen.join(); } };
}
function stoppedAtTheEnd(d) { d.start(); at(K, function () { d.stop(); }); return d; }
// A driver's triggers leave with the driver: it is kept.
var kept = [];
function triggered(method, events, running) {
  var d = A.timeDriver(700);
  kept.push(d);
  if (running) d.start();
  d[method](events);
  return animated(d);
}
function timeouts(cleared) {
  var fired = [];
  var t = T.setTimeout(function (ms) { fired.push(ms); }, 400);
  var u = T.setTimeout(function (ms) { fired.push(ms); }, 600);
  if (cleared) at(30, function () { T.clearTimeout(u); });
  return { get lastValue() { return fired.join(); } };
}
var entries = [];
function entry(key, kind, make, frame) {
  entries.push({key: key, kind: kind, make: make, frame: frame});
}
// K is the frame the chain being made is read at; FRAME the frame running; MADE the first frame
// whose tick sees the chains.
var K = 0, MODE = '', FRAME = 0, MADE = 0;
function makeAll(readWhereMade) {
  entries.forEach(function (e) {
    K = e.frame;
    try {
      e.value = made(e);
      if (e.kind == 'A') e.kind = shape(e.value);
      // As a debug log of an effect would: the read must not change what the chain does.
      if (readWhereMade) D.log(e.key + ' where made: ' + readNow(e));
    } catch (x) { e.shown = 'error: ' + x; }
  });
}
// A walked property that scripts only write (a binding into the document) has nothing to read.
function made(e) {
  try { return e.make(); } catch (x) {
    if (e.kind != 'A' || String(x).indexOf('write-only property') < 0) throw x;
    e.kind = 'W';
    return null;
  }
}
// Made at load, or in the callbacks of the first tick whose clock reaches `madeInTickAt` ms.
function build(mode, madeInTickAt, readWhereMade) {
  MODE = mode;
  if (madeInTickAt == null) { makeAll(readWhereMade); return; }
  var made = false;
  T.ms.trigger(madeInTickAt).subscribe(function () {
    if (made) return;
    made = true;
    MADE = FRAME + 1;
    makeAll(readWhereMade);
  });
}
function fixed(v) { return typeof v === 'number' ? v.toFixed(6) : String(v); }
// What a walked property gives: a Constant, an Event source, a Scalar, Bool or String signal, a
// transforM, a Point, or a Record of these.
function shape(v) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return 'C';
  if (typeof v.subscribe === 'function') return 'E';
  if ('lastValue' in v) return 'S';
  if ('rotationY' in v) return 'M';
  if ('x' in v && 'y' in v && 'z' in v) return 'P';
  return 'R';
}
function readRecord(v) {
  var parts = [];
  for (var k in v) {
    var m = v[k];
    if (m !== null && typeof m === 'object' && 'lastValue' in m) parts.push(k + fixed(m.lastValue));
  }
  return parts.join();
}
// An event source is read through what holds its last number.
function readNow(e) { return e.kind == 'E' ? fixed(e.value.holdAsScalar().lastValue) : show(e); }
function show(e) {
  var v = e.value;
  switch (e.kind) {
    case 'E': return e.events.join(';');
    case 'C': return fixed(v);
    case 'W': return 'written only';
    case 'R': return readRecord(v);
    case 'P': return [v.x, v.y, v.z].map(function (s) { return fixed(s.lastValue); }).join();
    case 'M': return [v.x, v.rotationY, v.scaleZ].map(function (s) { return fixed(s.lastValue); }).join();
    default: return fixed(v.lastValue);
  }
}
// What reads a chain from the middle on: a subscription to its events or to its changes.
function observe(e) {
  var v = e.value;
  var watched = 'VCRW'.indexOf(e.kind) >= 0 ? null : e.kind == 'P' || e.kind == 'M' ? v.x : v;
  // A value of the document that is no signal (one with only a lastValue) is read, not watched.
  var source = e.kind == 'E' ? v : watched && typeof watched.monitor === 'function' ?
               watched.monitor() : null;
  if (source) source.subscribe(function (x) { if (e.kind == 'E') e.events.push(JSON.stringify(x)); });
}
function before(frame) {
  FRAME = frame;
  // A driver's last hook lets it go: what outlives it is walked too.
  (hooks[frame] || []).forEach(function (f) { f(); });
  delete hooks[frame];
  entries.forEach(function (e) {
    e.events = [];
    if (e.value === undefined) return;
    var from = MODE == 'every' ? MADE : MODE == 'once' ? e.frame : e.frame / 2;
    if (frame != from || (MODE == 'once' && e.kind != 'E')) return;
    try { observe(e); } catch (x) { e.broken = 'error: ' + x; }
  });
}
function after(frame) {
  entries.forEach(function (e) {
    if (e.value === undefined || frame < MADE ||
        (MODE == 'every' ? frame > e.frame : frame != e.frame)) {
      return;
    }
    try { e.shown = e.broken || show(e); } catch (x) { e.shown = 'error: ' + x; }
    if (frame == MADE) e.first = e.shown;
  });
}
// With `firstToo`, also what each chain gave in the first frame it was read.
function results(firstToo) {
  var lines = [];
  entries.forEach(function (e) {
    lines.push(e.key + '\t' + e.shown);
    if (firstToo) lines.push(e.key + ' in frame ' + MADE + '\t' + e.first);
  });
  return lines.join('\n');
}
)";

// The document the document modules' classes are walked over: one object of each kind.
constexpr char kDocument[] = R"({"modelName": "document", "version": 16, "children": [
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin"},
    {"modelName": "colorPaintMaterial", "identifier": "m1", "name": "paint"}]},
  {"modelName": "textures", "children": [
    {"modelName": "colorTexture", "identifier": "c", "name": "tint"},
    {"modelName": "subTexture", "identifier": "s", "name": "sub"},
    {"modelName": "sequenceTexture", "identifier": "q", "name": "frames"},
    {"modelName": "externalTexture", "identifier": "e", "name": "ext",
     "descriptor": {"modelName": "externalAssetDescriptor", "uri": "https://host/a.png"}},
    {"modelName": "brush_texture_model", "identifier": "b", "name": "brush"},
    {"modelName": "texture", "identifier": "i", "name": "logo"}]},
  {"modelName": "scene", "children": [
    {"modelName": "sceneObject", "identifier": "g", "name": "group", "children": [
      {"modelName": "sceneObject", "identifier": "a", "name": "a"},
      {"modelName": "plane", "identifier": "p", "name": "card", "textureWidth": 64,
       "planarObjects": [
         {"modelName": "div", "identifier": "box", "name": "box", "children": [
           {"modelName": "planarText", "identifier": "t", "name": "label", "text": "hi"},
           {"modelName": "div", "identifier": "t1", "name": "twin"}]},
         {"modelName": "image", "identifier": "img", "name": "pic"}]}]},
    {"modelName": "audioSource", "identifier": "au", "name": "voice", "volume": 0.8,
     "audioTransforms": [
       {"modelName": "audioTransform", "effectName": "pitch", "parameters": [
         {"modelName": "audioTransformParameter", "parameterName": "ratio", "value": 1.5},
         {"modelName": "audioTransformParameter", "parameterName": "mix", "value": 0.25}]},
       {"modelName": "audioTransform", "effectName": "echo"}]},
    {"modelName": "particleSystem", "identifier": "ps", "name": "sparks"},
    {"modelName": "facehigh", "identifier": "fm", "name": "mask"},
    {"modelName": "mesh", "identifier": "me", "name": "model"},
    {"modelName": "screenPlane", "identifier": "sp", "name": "screen", "planarObjects": [
      {"modelName": "div", "identifier": "in", "name": "inner"}]}]}]})";

// Makes a face from the frame number alone, so each executor is fed the same data and a difference
// between two runs can come only from how they read.
tracking::FaceVO faceAtFrame(int frame) {
  tracking::FaceVO face;
  face.id = 7;
  // Grows from 0 to 0.8 radians over 17 frames and then jumps back to 0.
  const float angle = 0.05f * static_cast<float>(frame % 17);
  for (size_t i = 0; i < tracking::FaceVO::kVertexCount; ++i) {
    // Each vertex gets a place of its own, so a wrong index shows in the result. Vertex 100 at
    // frame 3, where the angle is 0.15, lies at (1.15, 2, 2.85).
    const float f = static_cast<float>(i) / 100;
    face.vertices[i] = {f + angle, 2 * f, 3 * f - angle};
  }
  // The mouth opens to 0.5 at frame 53 and closes to 0 by frame 63, every 20 frames: the lower
  // lip drops below the upper one by the gap that openness needs, over the face's own width.
  const float openness = 0.05f * static_cast<float>(10 - std::abs((frame + 17) % 20 - 10));
  // At frame 53 the formula gives (53 + 17) % 20 = 10 and so an openness of 0.5; at frame 59 it
  // gives 16 and so 0.2. Frame 59 matters because the list of frame 60 fails, which makes 59 the
  // last one delivered before the usual read.
  const tracking::FaceVO::Vertex& a = face.vertices[198];
  const tracking::FaceVO::Vertex& b = face.vertices[128];
  // The distance between the two vertices, in three dimensions. The angle shifts both by the same
  // amount and cancels out, so the width is the same at every frame: 0.7 times the root of 14,
  // about 2.62.
  const float width =
      std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  // A copy of the upper lip's vertex, from which the lower one is placed below.
  const tracking::FaceVO::Vertex upper = face.vertices[119];
  // Overwrites the place the loop gave vertex 129. With x and z taken from the upper lip the gap
  // is purely vertical: half the width when the mouth is closed, and 0.8 of it at an openness of
  // 0.5.
  face.vertices[129] = {upper.x, upper.y - width * (0.5f + 0.6f * openness), upper.z};
  // Stored column by column: a rotation about z by the angle, then a last column with the
  // translation. Its x is the frame number, so the transform differs from frame to frame even
  // where the angle repeats.
  face.matrix = {std::cos(angle),
                 std::sin(angle),
                 0,
                 0,
                 -std::sin(angle),
                 std::cos(angle),
                 0,
                 0,
                 0,
                 0,
                 1,
                 0,
                 static_cast<float>(frame),
                 2,
                 3,
                 1};
  return face;
}

// A face turning about one axis (0, 1, 2: x, y, z) back and forth between -0.425 and 0.425
// radians every 34 frames; at frame 60 it is at -0.025, falling. The rows the face transform
// flips are flipped here already.
tracking::FaceVO faceTurningAbout(int axis, int frame) {
  // The vertices are those of frame 0 throughout, so the matrix is the only thing that moves and a
  // gesture can come from the turn alone.
  tracking::FaceVO face = faceAtFrame(0);
  // Ids 8, 9 and 10, distinct from each other and from the 7 of the first face.
  face.id = 8 + axis;
  // A triangle wave: -0.425 at frame 0, 0.425 at frame 17 and -0.425 again at frame 34. Its peaks
  // lie just past the angles of 0.4 and 0.42 that `band` and `swing` ask for, so a smaller range
  // here would leave those detectors without anything to detect.
  const float angle = 0.05f * static_cast<float>(17 - std::abs(frame % 34 - 17)) - 0.425f;
  // The two axes that turn, in cyclic order, so the sense of rotation is the same for all three.
  // For axis 0 they are y and z, for axis 1 z and x, for axis 2 x and y.
  const int a = (axis + 1) % 3;
  const int b = (axis + 2) % 3;
  // Starts from the identity, so the row and column of the axis itself stay as they are and there
  // is no translation.
  glm::mat4 rotation(1.0f);
  rotation[a][a] = std::cos(angle);
  rotation[a][b] = std::sin(angle);
  rotation[b][a] = -std::sin(angle);
  rotation[b][b] = std::cos(angle);
  // glm indexes by column and then row, and the face matrix is stored in the same order, so
  // element (c, r) goes to 4 * c + r. Rows 1 and 2 are negated to cancel the flip that the face
  // transform makes.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      face.matrix[4 * c + r] = (r == 1 || r == 2) ? -rotation[c][r] : rotation[c][r];
    }
  }
  return face;
}

// The frame's data: faces that turn back and forth (their list failing every fifth frame, as a
// tracker may) and a hand that moves.
services::EffectDataSnapshot frameData(int frame) {
  // Both futures are fulfilled before they are handed over, so the answers are ready within the
  // tick and no run depends on the timing of a thread.
  services::EffectDataSnapshot snapshot;
  std::promise<std::vector<tracking::FaceVO>> faces;
  // This holds for frame 0 and for frame 60 too: the first tick has no faces, and a chain read at
  // the last frame gets no new ones in that tick.
  if (frame % 5 == 0) {
    faces.set_exception(std::make_exception_ptr(std::runtime_error("tracker failed")));
  } else {
    // An empty list, meaning no face in view, comes at frames 21, 32, 43 and 54. Frame 10 would be
    // another, but it is a multiple of five and fails instead. The faces are in a fixed order,
    // because the chains address them by index: 0 moves its mouth, and 1, 2 and 3 turn about x, y
    // and z.
    faces.set_value(frame % 11 == 10 ? std::vector<tracking::FaceVO>()
                                     : std::vector<tracking::FaceVO>{
                                           faceAtFrame(frame), faceTurningAbout(0, frame),
                                           faceTurningAbout(1, frame), faceTurningAbout(2, frame)});
  }
  // The future is shared, so more than one reader can take the same list.
  snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{faces.get_future().share()});
  std::promise<std::vector<tracking::HandRecord>> hands;
  tracking::HandRecord hand;
  for (size_t i = 0; i < std::size(hand.values); ++i) {
    // Each value differs from its neighbours, so mixed up fields would show. At frame 60 they are
    // 6, 7, 8 and so on.
    hand.values[i] = static_cast<float>(frame % 9) + static_cast<float>(i);
  }
  // The hand is missing at frames 6, 13, 20 and every seventh after them, so the hand chains also
  // pass through loss and return. At frame 60 it is present.
  hands.set_value(frame % 7 == 6 ? std::vector<tracking::HandRecord>()
                                 : std::vector<tracking::HandRecord>{hand});
  snapshot.hands = hands.get_future().share();
  return snapshot;
}

// Services for the modules that are made only with one; they answer nothing.
class WorldDouble : public services::IWorldTrackingService {
  // The request is dropped. A chain over the tracked transform needs only the module, not an
  // answer.
  void trackPoint(int, int) override {}
};
class LocaleDouble : public services::ILocaleService {
  std::string getDeviceLocaleIdentifier() override { return "en_GB"; }
};
class CameraShareDouble : public services::ICameraShareService {
  std::shared_ptr<wemble::dynamic> getEffectArguments() override {
    // An empty object: there are arguments, but none of them is set.
    return std::make_shared<wemble::dynamic>(wemble::dynamic::object());
  }
};
class CaptureEventsDouble : public services::ICaptureEventService {
  void addListener(const std::weak_ptr<services::ICaptureEventListener>&) override {}
  void removeListener(const std::weak_ptr<services::ICaptureEventListener>&) override {}
  // Listeners are not kept and there is no source of capture information, so the camera module
  // runs without either.
  std::shared_ptr<services::CaptureInfoSource> getCaptureInfoSource() override { return nullptr; }
};

// Builds executors over the same document and chains and runs them through the same frames.
// startChains loads everything but makes no chain; `build`, called from a script, makes them;
// `run` does both, ticks all the frames and returns what each chain showed. Each call of
// startChains replaces the executor of the one before.
class EagerEvaluationTest : public ScriptingTest {
 protected:
  // Every module of the engine's list is made: every capability, and a service for each module
  // that needs one.
  EagerEvaluationTest() {
    // These have to be set before startChains, since the list of modules is made from the manifest
    // and the services when the executor starts.
    manifest_.faceTracking = manifest_.deviceMotion = manifest_.worldTracking = true;
    manifest_.liveStreaming = manifest_.realTimeDataChannel = manifest_.identity = true;
    manifest_.touch = manifest_.cameraShare = manifest_.networking = manifest_.locale = true;
    manifest_.music = manifest_.pageScopedIdentity = manifest_.weather = true;
    manifest_.instructions = manifest::InstructionSettings{};
    manifest_.audio = manifest::AudioOptions{};
    manifest_.linkableEffectIds = std::vector<std::string>{"linked"};
    // http_ has its initialiser at the member, so it exists by now. `run` puts a fresh one in its
    // place.
    services_->httpClientService = http_;
    services_->worldTrackingService = std::make_shared<WorldDouble>();
    services_->localeService = std::make_shared<LocaleDouble>();
    services_->cameraShareService = std::make_shared<CameraShareDouble>();
    services_->cameraInfoService = std::make_shared<CaptureEventsDouble>();
    services_->weatherService = std::make_shared<WeatherDouble>();
    services_->musicService = std::make_shared<MusicDouble>();
    services_->identityService = std::make_shared<IdentityDouble>();
    // Byte 1 is what gives time drivers their trigger methods, and three of the chains call those.
    features_.flags[1] = 1;
    features_.flags[2] = 1;
    features_.flags[3] = 1;
  }

  static std::string entryLine(const std::string& member, char kind, const std::string& make,
                               int frame) {
    // The expression goes into a function, so that loading the script only records it and
    // `makeAll` decides when it is built. Reactive.once gives: entry('Reactive.once', 'E',
    // function () { return R.once(); }, 60);
    return "entry('" + member + "', '" + kind + "', function () { return " + make + "; }, " +
           std::to_string(frame) + ");\n";
  }
  static std::string chainScript() {
    // The harness comes first, because it defines `entry` and the helpers that the lines after it
    // call.
    std::string script = kHarness;
    for (const Chain& chain : kChains) {
      // A chain marked '-' adds no entry, but it still counts in chainedMembers and so keeps the
      // automatic walk off that member.
      if (chain.kind != '-') script += entryLine(chain.member, chain.kind, chain.make, chain.frame);
    }
    return script;
  }
  // The chains the walk makes by itself, from what the modules registered: every property of a
  // class that can be made here, and every method of a class walked by one form, unless a chain
  // of kChains is over it.
  static std::string walkedChains(const scripting::reflection::TypeSystem& typeSystem) {
    // Members named in kChains are skipped below whether they have a chain or a reason, so no
    // member is walked twice by accident.
    const std::set<std::string> chained = chainedMembers();
    // Sorted by member name, so the entries have the same order in each executor whatever order
    // the type system lists its classes in.
    std::map<std::string, std::string> lines;
    for (const auto& [id, definition] : typeSystem.classes()) {
      const Instance* instance = instanceOf(definition.name);
      // False both for a class with no entry and for one marked '-'. The registration test reports
      // the former, so here it is passed over quietly.
      const bool made = instance != nullptr && instance->make[0] != '-';
      for (const auto& property : definition.properties) {
        const std::string member = definition.name + "." + property.first;
        if (made && !chained.count(member)) {
          // Kind 'A' lets the harness find out what the property gives. The parentheses make the
          // property apply to the whole expression: Transform.scaleX becomes
          // (Sc.root.find('a').transform).scaleX.
          lines[member] = entryLine(
              member, 'A', std::string("(") + instance->make + ")." + property.first, kFrame);
        }
      }
      const MethodWalk* walk = methodWalkOf(definition.name);
      for (const auto& method : definition.methods) {
        const std::string member = definition.name + "." + method.first;
        // Unlike a property, a method cannot be called without knowing its arguments, so it needs
        // a form for its class. Without one it is left out here, and the registration test asks
        // for a chain.
        if (walk == nullptr || chained.count(member)) continue;
        std::string make = walk->make;
        // For easeInQuad the form becomes A.animate(played(A.loopTimeDriver(300)), S.easeInQuad(0,
        // 100)).
        make.replace(make.find('$'), 1, method.first);
        lines[member] = entryLine(member, walk->kind, make, kFrame);
      }
    }
    std::string script;
    for (const auto& [member, line] : lines) script += line;
    return script;
  }
  // The members of kChains without their overload suffix, so 'ScalarSignal.pin#clock' and
  // 'ScalarSignal.pin' give the same name. Without a '#', find returns npos and substr keeps the
  // whole text.
  static std::set<std::string> chainedMembers() {
    std::set<std::string> chained;
    for (const Chain& chain : kChains) {
      const std::string member = chain.member;
      chained.insert(member.substr(0, member.find('#')));
    }
    return chained;
  }
  // Returns null for a class that is not listed; the callers must check before they use the
  // result.
  static const Instance* instanceOf(const std::string& className) {
    for (const Instance& instance : kInstances) {
      if (className == instance.className) return &instance;
    }
    return nullptr;
  }
  static const MethodWalk* methodWalkOf(const std::string& className) {
    for (const MethodWalk& walk : kMethodWalks) {
      if (className == walk.className) return &walk;
    }
    return nullptr;
  }
  // An executor with every chain: those of kChains and those the walk makes.
  void startChains() {
    // The reader must have nothing to say about kDocument. An object it refused would be missing
    // from the scene, and chains over it would fail for a reason that has nothing to do with
    // evaluation.
    RecordingLogger readerLog;
    std::shared_ptr<model::Document> document(
        model::deserialiseDocument(readerLog, wemble::parseJson(kDocument)).release());
    EXPECT_TRUE(readerLog.lines.empty()) << readerLog.lines.front();
    startExecutorOn(document, documentEvents_, viewport_, chainScript(), features_);
    // A second script is needed: the type system can be asked for its members only once the
    // executor runs, and the `entry` function it calls comes from the first script.
    const ScriptingValue added = exec(walkedChains(*executor_->typeSystem()));
    // exec may give back a string that begins with 'error'. The pointer is null for any other kind
    // of result, and it is followed in the message only when the check has failed, which means
    // that there is a string.
    const auto* error = std::get_if<std::string>(&added);
    EXPECT_TRUE(error == nullptr || error->rfind("error", 0) != 0) << *error;
  }
  // The chains an executor of startChains has.
  size_t chainCount() { return static_cast<size_t>(execNumber("entries.length")); }
  // The lines of the debug log that read a chain where it was made.
  size_t readsLogged() const {
    // The text looked for is the one `makeAll` writes after making and reading a chain, so a chain
    // that threw on the way is not counted.
    return std::count_if(scriptLog_.lines.begin(), scriptLog_.lines.end(), [](const auto& line) {
      return line.find(" where made: ") != std::string::npos;
    });
  }

  // How a run makes and reads its chains.
  struct Reading {
    // "every" frame, "once" at its frame, or from "half" of it on.
    const char* mode = "every";
    // Made at load, or in the callbacks of the tick whose clock first reaches it.
    std::optional<int> madeInTickAtMs;
    // The read takes place straight after the chain is built, before any later tick has stepped
    // it. The last test fills this struct by position, so the order of its fields matters.
    bool readWhereMade = false;
    // Also what each chain gave in the first frame read ("every" only).
    bool firstFrameToo = false;
  };
  // For the runs that differ from the default in their mode alone.
  static Reading reading(const char* mode) {
    Reading reading;
    reading.mode = mode;
    return reading;
  }

  // The value of every chain at its frame, read as `reading` says; the requests sent are under
  // "requests".
  std::map<std::string, std::string> run(const Reading& reading) {
    // A new double for each run, so that its questions, their indices and the count reported under
    // 'requests' begin at zero.
    http_ = std::make_shared<HttpDouble>();
    // Has to come before startChains, which hands the services to the new executor.
    services_->httpClientService = http_;
    // The run before left the clock at 960 ms. Chains made at load may look at the time, so it has
    // to be back at 0 before anything is loaded.
    clock_->setNow(0);
    startChains();
    // Drops what the load or an earlier run logged, so readsLogged speaks of this run alone.
    scriptLog_.lines.clear();
    // Makes a call such as build('every', 150, true). A null in the second place makes the chains
    // at once, and otherwise `build` waits for the first tick at or after that time.
    exec(std::string("build('") + reading.mode + "', " +
         (reading.madeInTickAtMs ? std::to_string(*reading.madeInTickAtMs) : "null") + ", " +
         (reading.readWhereMade ? "true" : "false") + ")");
    // Carried across the frames, so that each request is answered once. The double numbers its
    // questions in the order they are asked.
    size_t answered = 0;
    for (int frame = 0; frame <= kFrame; ++frame) {
      // Each request is answered in the frame after it was sent.
      const size_t asked = http_->answers.questions().size();
      // The count was taken before the tick, so it covers requests of earlier frames only, and one
      // sent in this tick waits for the next round. The body carries the index, which makes each
      // answer distinct: the fourth request gets {"n":3}.
      for (; answered < asked; ++answered) {
        http_->answer(answered, 200, "{\"n\":" + std::to_string(answered) + "}");
      }
      // Runs the hooks due at this frame and subscribes the chains whose observation begins now,
      // both ahead of the tick. A driver stopped by a hook at the frame read can therefore still
      // report its completion in that same frame.
      exec("before(" + std::to_string(frame) + ")");
      // The time and the tracking data come from the frame number alone, the same in each run.
      tickAt(frame * kFrameMs, frameData(frame));
      // Reads after the tick. In mode 'every' a chain is read at each frame up to its own, and in
      // the other modes at its own frame alone.
      exec("after(" + std::to_string(frame) + ")");
      // What the script dropped leaves as it goes, a driver made in a callback among them.
      collectGarbage();
    }
    errors_.clear();
    std::map<std::string, std::string> values;
    // The results come as one text with a line for each chain, its key and its value separated by
    // a tab.
    std::istringstream lines(
        execString(std::string("results(") + (reading.firstFrameToo ? "true" : "false") + ")"));
    for (std::string line; std::getline(lines, line);) {
      // Cuts at the first tab. Keys hold none, and events are shown as JSON, which writes a tab as
      // an escape.
      const size_t tab = line.find('\t');
      values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // Compared like the value of a chain. A stream that misses events while nobody reads it sends
    // fewer requests, and this shows it even where the event at the frame read happens to agree.
    values["requests"] = std::to_string(http_->answers.questions().size());
    return values;
  }

  manifest::ScriptApiFeatureFlags features_;
  // Outlives each executor started by a test, so that consecutive runs share one viewport.
  std::shared_ptr<fxtest::FakeViewport> viewport_ = std::make_shared<fxtest::FakeViewport>();
  std::shared_ptr<HttpDouble> http_ = std::make_shared<HttpDouble>();
};

// The walk is over what the modules registered: every member of every class is walked (by
// itself or by a chain of its own) or named with why it is not; every module of the engine's
// list is made here; and nothing is named that is not registered.
TEST_F(EagerEvaluationTest, EveryRegisteredMemberIsWalkedOrNamedWithWhy) {
  // A module that is not made registers no class, and its members would then be missing from the
  // walk without any of the checks below noticing.
  const std::vector<std::string> made = madeModuleNames(manifest_, services_);
  for (const scripting::api::ModuleListEntry& entry : scripting::api::engineModuleList()) {
    EXPECT_NE(std::find(made.begin(), made.end(), entry.name), made.end())
        << "module " << entry.name << " is not made, so its classes are not walked";
  }
  // The chains are loaded but not built here: this test needs only the type system.
  startChains();
  const scripting::reflection::TypeSystemPtr typeSystem = executor_->typeSystem();
  // Stops the test, because the pointer is followed just below.
  ASSERT_NE(typeSystem, nullptr);
  const std::set<std::string> chained = chainedMembers();
  // Collected for the second half of the test, which looks the other way: from the tables to what
  // is registered.
  std::set<std::string> registered;
  std::set<std::string> classes;
  for (const auto& [id, definition] : typeSystem->classes()) {
    classes.insert(definition.name);
    std::vector<std::string> methods;
    std::vector<std::string> members;
    for (const auto& property : definition.properties) {
      members.push_back(definition.name + "." + property.first);
    }
    for (const auto& method : definition.methods) {
      members.push_back(definition.name + "." + method.first);
      methods.push_back(method.first);
    }
    registered.insert(members.begin(), members.end());
    // A class without members has nothing to walk, so it needs no entry in kInstances.
    if (definition.properties.empty() && methods.empty()) continue;
    const Instance* instance = instanceOf(definition.name);
    EXPECT_NE(instance, nullptr) << "no way to make a " << definition.name << ", nor why none";
    // EXPECT_NE reports and carries on, so the null has to be stepped over here, and the remaining
    // classes are still checked.
    if (instance == nullptr) continue;
    // A class that cannot be made here has each member named, so a new one is not left out.
    if (instance->make[0] == '-') {
      for (const std::string& member : members) {
        EXPECT_TRUE(chained.count(member))
            << member << " is of a class that cannot be made here, and not named with why";
      }
      // Its methods were among the members just checked.
      continue;
    }
    // Only methods are left to check. The properties of a class that can be made are picked up by
    // walkedChains without being named.
    for (const std::string& method : methods) {
      const std::string member = definition.name + "." + method;
      // Either a chain or reason for this one method, or a form that covers the whole class, is
      // enough.
      EXPECT_TRUE(chained.count(member) || methodWalkOf(definition.name) != nullptr)
          << "no chain over " << member << ", nor why none";
    }
  }
  // A member that was renamed or removed would leave a chain behind under the old name, and a
  // reason given for it would excuse nothing.
  for (const std::string& member : chained) {
    EXPECT_TRUE(registered.count(member)) << member << " is not registered";
  }
  for (const Instance& instance : kInstances) {
    EXPECT_TRUE(classes.count(instance.className)) << instance.className << " is not registered";
  }
  for (const MethodWalk& walk : kMethodWalks) {
    EXPECT_TRUE(classes.count(walk.className)) << walk.className << " is not registered";
  }
}

TEST_F(EagerEvaluationTest, EveryKindThatRunsEveryTickIsMadeByAChain) {
  startChains();
  // Called without a time, `build` makes the chains at once, so their components are in the graph
  // although no frame has been ticked.
  exec("build('every')");
  std::set<std::string> made;
  for (const auto& child : executor_->reactiveContext()->graph()->root()->getChildren()) {
    const std::string& name = child->getName();
    // A component's name may carry more after a colon; the part in front of it is the kind. A name
    // without a colon is kept whole, since find returns npos.
    made.insert(name.substr(0, name.find(':')));
  }
  // Ties the chains to the list of components that run at every tick: a kind added to that list
  // fails here until some chain makes one, and so the comparisons of the other tests cover it as
  // well.
  for (std::string_view kind : reactive::everyTickComponentNames()) {
    EXPECT_TRUE(made.count(std::string(kind))) << kind << " runs every tick but no chain makes it";
  }
}

TEST_F(EagerEvaluationTest, EveryChainGivesAtAFrameWhatItGivesReadEveryFrame) {
  // The reference: each chain is observed and read from the first frame on, so nothing that keeps
  // state can fall behind.
  const std::map<std::string, std::string> every = run(Reading{});
  // Nothing touches a value before its frame, and an event source gets its subscription just
  // before the tick of that frame. State that advances only when it is read would show here.
  const std::map<std::string, std::string> once = run(reading("once"));
  // The observation begins at half the chain's frame, frame 30 for most and frame 13 for the two
  // swings, with the state already in the middle of its course.
  const std::map<std::string, std::string> half = run(reading("half"));
  // An empty result would let the loop below pass without comparing anything.
  ASSERT_FALSE(every.empty());
  for (const auto& [member, value] : every) {
    // A chain that throws in all three runs would compare equal, so a value that begins with
    // 'error' is a failure in itself. rfind from position 0 finds the word at the very beginning
    // or not at all.
    EXPECT_EQ(value.rfind("error", 0), std::string::npos) << member << ": " << value;
    // `at` throws if the other run lacks the key, so a chain missing there cannot go unnoticed.
    EXPECT_EQ(once.at(member), value) << member << " read only at its frame";
    EXPECT_EQ(half.at(member), value) << member << " observed from half its frame on";
  }
}

// Made at load or in a callback, each chain read (and logged) where it is made gives what it gives
// unread: the read steps nothing that keeps state, so the tick after still steps it first.
TEST_F(EagerEvaluationTest, EveryChainReadWhereItIsMadeGivesWhatItGivesUnread) {
  // This executor is there only to count the entries; `run` starts its own.
  startChains();
  const size_t chains = chainCount();
  struct Made {
    const char* where;
    std::optional<int> inTickAtMs;
  };
  // The first tick at or after 150 ms is frame 10, at 160 ms, and frame 11 is then the first to
  // see the chains. That is still before frame 12, the earliest hook of `played`; a hook for a
  // frame already past would not run.
  for (const Made& made : {Made{"at load", std::nullopt}, Made{"in a callback", 150}}) {
    // With the last field set, the result has two lines per chain, so the first frame after the
    // making is compared too. A read that stepped a chain early would show there, even if the
    // values met again later.
    const std::map<std::string, std::string> unread = run({"every", made.inTickAtMs, false, true});
    // Makes sure that the reference really is unread.
    EXPECT_EQ(readsLogged(), 0u) << made.where;
    const std::map<std::string, std::string> read = run({"every", made.inTickAtMs, true, true});
    // An equal count proves that each chain was made, read and logged without throwing. Otherwise
    // a chain that was not read would agree with its reference for no good reason.
    EXPECT_EQ(readsLogged(), chains) << made.where << ": a chain was not read";
    // A key present in one run alone would escape the loop below, which goes through the unread
    // results.
    ASSERT_EQ(read.size(), unread.size()) << made.where;
    for (const auto& [member, value] : unread) {
      EXPECT_EQ(value.rfind("error", 0), std::string::npos)
          << made.where << ", " << member << ": " << value;
      EXPECT_EQ(read.at(member), value) << member << " made " << made.where << " and read there";
    }
  }
}

}  // namespace
}  // namespace plimo::fx::testing
