// The Java-free halves of the UI-control, linking, live-streaming and camera-share services.
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/AREngineServices/CameraShareService.h"
#include "effects-framework/AREngineServices/InterEffectLinkingService.h"
#include "effects-framework/AREngineServices/LiveStreamingServiceCore.h"
#include "effects-framework/AREngineServices/UIControlService.h"
#include "testing/files/TempDir.h"

namespace plimo::services {
namespace {

// The tests rely on type 0 being the tap that opens an edit; a touch of type 1 is passed over.
std::shared_ptr<Touch> tap(int32_t type = 0) {
  return std::make_shared<Touch>(std::make_pair(1u, 2u), type, 2);
}

// Answers every request through a promise the test fulfils.
struct Editor {
  std::vector<TextEditRequest> requests;
  // Holds the promise of the latest request only. Resetting it without an answer breaks the
  // promise, which the service sees through its future.
  std::optional<std::promise<TextEditAnswer>> promise;
  // Clears itself before throwing, so exactly one request fails and the next one works again.
  bool throwNext = false;

  // The returned function captures `this`, so the Editor has to outlive the service that holds it.
  // The tests declare the editor first, which makes it the last to be destroyed.
  UIControlService::RequestFunction function() {
    return [this](const TextEditRequest& request) {
      if (throwNext) {
        throwNext = false;
        throw std::runtime_error("enterTextEditMode");
      }
      requests.push_back(request);
      // Replaces the promise of an earlier request. If that one were still unanswered, its future
      // would end in a broken promise.
      promise.emplace();
      return promise->get_future();
    };
  }
  void answer(std::string text, std::vector<int32_t> breaks) {
    promise->set_value(TextEditResult{std::move(text), std::move(breaks)});
  }
};

TEST(UIControlServiceTest, OneTapStartsOneEditAndLaterTapsStayUnconsumed) {
  Editor editor;
  UIControlService service(editor.function());
  service.setEditableText(EditableText{"hello", 1.5f, 2.5f});
  // A text that was set is handed out once; the second take finds nothing new.
  EXPECT_EQ(service.takeNewText(), "hello");
  EXPECT_EQ(service.takeNewText(), std::nullopt);

  // The type 1 touch is ignored, the first type 0 tap opens the editor and is consumed, and the
  // two after it find an edit already open, so they stay free for other users of the touches.
  const std::vector<std::shared_ptr<Touch>> touches = {tap(1), tap(), tap(), tap()};
  service.processTouches(touches);
  EXPECT_TRUE(service.isEditing());
  ASSERT_EQ(editor.requests.size(), 1u);
  EXPECT_EQ(editor.requests[0].text, "hello");
  EXPECT_FALSE(editor.requests[0].edited);
  EXPECT_EQ(editor.requests[0].param2, 2.5f);
  EXPECT_FALSE(touches[0]->isConsumed());
  EXPECT_TRUE(touches[1]->isConsumed());
  EXPECT_TRUE(touches[1]->isHandled());
  EXPECT_FALSE(touches[2]->isConsumed());
  EXPECT_FALSE(touches[3]->isConsumed());
  // The request is still unanswered, so there is no text to take, and asking must not wait for the
  // answer.
  EXPECT_EQ(service.takeNewText(), std::nullopt);
}

TEST(UIControlServiceTest, LineBreaksAreInsertedWhereTheEditorReportedThem) {
  struct Case {
    std::vector<int32_t> breaks;
    std::string shown;
  };
  // Breaks are offsets into the text as the editor returned it, not into the growing result. For
  // "ab", {1, 1} puts two breaks after the a, and {2, 0} shows that the order is irrelevant and
  // that both ends are valid. In {-1, 3, 1} the offsets outside 0 to 2 are dropped and only 1
  // counts.
  for (const Case& c :
       {Case{{1, 1}, "a\n\nb"}, Case{{2, 0}, "\nab\n"}, Case{{}, "ab"}, Case{{-1, 3, 1}, "a\nb"}}) {
    Editor editor;
    UIControlService service(editor.function());
    service.setEditableText(EditableText{"x", 0, 0});
    // Takes the initial "x" out of the way, so that the next take can only return the editor's
    // answer.
    service.takeNewText();
    service.processTouches({tap()});
    editor.answer("ab", c.breaks);
    EXPECT_EQ(service.takeNewText(), c.shown);
    EXPECT_FALSE(service.isEditing());

    service.processTouches({tap()});
    ASSERT_EQ(editor.requests.size(), 2u);
    // The next edit starts from the plain answer, without the inserted breaks. Otherwise breaks
    // that exist only for display would pile up in the text with each edit.
    EXPECT_EQ(editor.requests[1].text, "ab");
    EXPECT_TRUE(editor.requests[1].edited);
  }
}

TEST(UIControlServiceTest, FailedAnswersAndFailedRequestsEndWithNoNewText) {
  Editor editor;
  UIControlService service(editor.function());
  service.setEditableText(EditableText{"old", 0, 0});
  service.takeNewText();

  editor.throwNext = true;
  const auto first = tap();
  // The exception of the request function passes through processTouches. The touch must not be
  // consumed and no edit may stay open, or later taps would be ignored for good.
  EXPECT_THROW(service.processTouches({first}), std::runtime_error);
  EXPECT_FALSE(first->isConsumed());
  EXPECT_FALSE(service.isEditing());

  service.processTouches({tap()});
  editor.promise->set_value(wemble::makeUnexpected(std::string("no editor")));
  // An answer that carries an error closes the edit in the same way as a good one, but yields no
  // text.
  EXPECT_EQ(service.takeNewText(), std::nullopt);
  EXPECT_FALSE(service.isEditing());

  // The platform side goes away with the editor open.
  service.processTouches({tap()});
  // Destroying an unfulfilled promise makes its future ready with a std::future_error. Taking the
  // text must absorb that exception and leave the editing state.
  editor.promise.reset();
  EXPECT_EQ(service.takeNewText(), std::nullopt);
  EXPECT_FALSE(service.isEditing());
  service.processTouches({tap()});
  // Neither failure touched the stored text: the new request still carries "old" and is not marked
  // as edited.
  EXPECT_EQ(editor.requests.back().text, "old");
  EXPECT_FALSE(editor.requests.back().edited);

  // A null function gives an empty std::function, so the error appears when an edit is started and
  // not in the constructor.
  UIControlService withoutFunction(nullptr);
  EXPECT_THROW(withoutFunction.startTextEdit(), std::bad_function_call);
}

class RecordingListener : public IInterEffectLinkingListener {
 public:
  void onGoToEffectFailed(const std::string& id, const std::string& reason) override {
    failures.push_back(id + ": " + reason);
    if (onCall) onCall();
  }
  std::vector<std::string> failures;
  // Runs after the failure has been recorded, so a listener that removes itself in here still
  // keeps the failure it was just told of.
  std::function<void()> onCall;
};

class RecordingHandler : public IGoToEffectHandler {
 public:
  void goToEffect(std::string id) override { calls.push_back(std::move(id)); }
  std::vector<std::string> calls;
};

// The fixture holds its own references to the handler and the listener, which lets a test drop the
// handler while the service is still in use. SetUp registers both, so each test begins with one
// listener and no id list.
class LinkingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.setGoToEffectHandler(handler);
    service.addListener(listener);
  }
  // An empty vector and no vector are different states: with an empty list each id is refused and
  // reported, while without a list requests are dropped silently.
  void setIds(std::optional<std::vector<std::string>> ids) {
    manifest::Manifest manifest;
    manifest.linkableEffectIds = std::move(ids);
    service.setManifest(manifest);
  }
  InterEffectLinkingService service;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(LinkingTest, OnlyListedIdsReachThePlatform) {
  setIds(std::vector<std::string>{"A", "B"});
  service.goToEffect("B");
  EXPECT_EQ(handler->calls, std::vector<std::string>{"B"});
  EXPECT_TRUE(listener->failures.empty());

  setIds(std::vector<std::string>{"B"});
  // Ids are compared with case, so "b" does not match the listed "B". The refusal goes to the
  // listeners and never reaches the handler.
  service.goToEffect("b");
  EXPECT_EQ(listener->failures, std::vector<std::string>{"b: effectID not specified in manifest"});
  setIds(std::vector<std::string>{});
  service.goToEffect("B");
  EXPECT_EQ(listener->failures.size(), 2u);
  // Still the single call from the first request; neither refused id was passed on.
  EXPECT_EQ(handler->calls.size(), 1u);

  // No list, or no handler: dropped without a word.
  service.clearLinkableEffectIds();
  service.goToEffect("B");
  setIds(std::vector<std::string>{"B"});
  // With the handler gone even the unlisted "C" is not reported. The missing handler therefore
  // outweighs the list check, and the failure count stays at 2.
  handler.reset();
  service.goToEffect("B");
  service.goToEffect("C");
  EXPECT_EQ(listener->failures.size(), 2u);
}

TEST_F(LinkingTest, ListenersAreKeptOnceAndMayChangeTheListWhileCalled) {
  // SetUp has already added this listener. If it were kept twice, each failure below would be
  // recorded twice.
  service.addListener(listener);
  auto second = std::make_shared<RecordingListener>();
  service.addListener(second);
  // A listener that removes itself while it is told: the list is not locked during the call.
  second->onCall = [&] { service.removeListener(second); };
  // The second listener hears "X" and removes itself during that call, so "Y" reaches only the
  // first one.
  service.notifyGoToEffectFailed("X", "why");
  service.notifyGoToEffectFailed("Y", "why");
  EXPECT_EQ(listener->failures, (std::vector<std::string>{"X: why", "Y: why"}));
  EXPECT_EQ(second->failures, std::vector<std::string>{"X: why"});

  service.removeListener(listener);
  service.notifyGoToEffectFailed("Z", "why");
  EXPECT_EQ(listener->failures.size(), 2u);

  auto gone = std::make_shared<RecordingListener>();
  service.addListener(gone);
  // The test lets go of the listener without removing it from the service. The notification after
  // this has nothing to compare; it only has to run through.
  gone.reset();
  service.notifyGoToEffectFailed("W", "why");
}

// Writes each query down as text and drops the callback unused. Flags and vote settings appear as
// numbers, so "specific 1 1 1 2" is votes 1, flag true, variant 1 and two texts.
class RecordingSender : public ILiveCommentAggregationQuerySender {
 public:
  void sendCountSpecificCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votes, bool flag, int variant,
      const std::vector<std::string>& texts, ILiveStreamingService::AggregationCallback) override {
    calls.push_back("specific " + std::to_string(votes) + " " + std::to_string(flag) + " " +
                    std::to_string(variant) + " " + std::to_string(texts.size()));
  }
  void sendCountHashtagCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votes, bool flag, int variant,
      ILiveStreamingService::AggregationCallback) override {
    calls.push_back("hashtag " + std::to_string(votes) + " " + std::to_string(flag) + " " +
                    std::to_string(variant));
  }
  std::vector<std::string> calls;
};

// Builds a reaction list from name and count pairs, keeping their order and any duplicates, on
// which the lookup tests depend.
std::shared_ptr<const LiveStreamingReactions> reactions(
    std::vector<std::pair<std::string, int32_t>> entries) {
  auto list = std::make_shared<LiveStreamingReactions>();
  for (auto& [name, count] : entries) {
    list->push_back(std::make_shared<LiveStreamingReaction>(LiveStreamingReaction{name, count}));
  }
  return list;
}

TEST(LiveStreamingServiceCoreTest, StartValuesAreEmptyNeverNull) {
  LiveStreamingServiceCore service;
  EXPECT_EQ(service.getConcurrentViewerCount(), 0u);
  EXPECT_EQ(service.getCommentCount(), 0u);
  EXPECT_EQ(service.getShareCount(), 0u);
  EXPECT_FALSE(service.isLive());
  EXPECT_EQ(service.getLiveState(), 0);
  ASSERT_NE(service.takeNewComments(), nullptr);
  EXPECT_TRUE(service.takeNewComments()->empty());
  ASSERT_NE(service.getReactions(), nullptr);
  EXPECT_TRUE(service.getReactions()->empty());
  // The range runs from a negative kind upwards on purpose: a lookup with no matching reaction has
  // to give 0 and not fail.
  for (int kind = -1; kind <= 6; ++kind) EXPECT_EQ(service.getReactionCount(kind), 0u);
  EXPECT_EQ(service.getTotalReactionCount(), 0u);
}

TEST(LiveStreamingServiceCoreTest, ReactionsAreLookedUpByKindName) {
  LiveStreamingServiceCore service;
  service.setReactions(reactions({{"like", 3}, {"love", 2}}));
  EXPECT_EQ(service.getReactionCount(0), 3u);
  EXPECT_EQ(service.getReactionCount(1), 2u);
  EXPECT_EQ(service.getReactionCount(3), 0u);
  EXPECT_EQ(service.getTotalReactionCount(), 5u);

  // A lookup takes the first entry with the matching name, so "sad" gives 4 and not 9 or 13. The
  // total adds up each entry, duplicates included: 4 + 9 + 6 = 19. Setting a list replaces the
  // former one, so the earlier "like" is gone.
  service.setReactions(reactions({{"sad", 4}, {"sad", 9}, {"", 6}}));
  EXPECT_EQ(service.getReactionCount(4), 4u);
  EXPECT_EQ(service.getReactionCount(6), 6u);
  EXPECT_EQ(service.getReactionCount(-1), 6u);
  EXPECT_EQ(service.getReactionCount(0), 0u);
  EXPECT_EQ(service.getTotalReactionCount(), 19u);

  // As an unsigned number -1 is the largest value, and adding 2 wraps round to 1.
  service.setReactions(reactions({{"like", -1}, {"love", 2}}));
  EXPECT_EQ(service.getTotalReactionCount(), 1u);  // unsigned, wrapping
}

TEST(LiveStreamingServiceCoreTest, CommentsAreHandedOverOnceAndQueriesNeedTheSender) {
  LiveStreamingServiceCore service;
  for (int i = 0; i < 3; ++i) {
    service.addComment(std::make_shared<LiveStreamingComment>(
        LiveStreamingComment{"user", "c" + std::to_string(i), i * 10}));
  }
  const auto taken = service.takeNewComments();
  ASSERT_EQ(taken->size(), 3u);
  EXPECT_EQ((*taken)[2]->body, "c2");
  EXPECT_EQ((*taken)[2]->timestampInVideoMs, 20);
  // The first take emptied the service's list, while the list already taken keeps its three
  // comments.
  EXPECT_TRUE(service.takeNewComments()->empty());

  auto sender = std::make_shared<RecordingSender>();
  service.setQuerySender(sender);
  // The callback holds a reference to this local, and the recording sender never runs it. It must
  // therefore still be false after all the queries.
  bool called = false;
  const auto callback = [&](std::unique_ptr<std::map<std::string, int>>) { called = true; };
  service.sendCountSpecificCommentAggregationQuery(LiveStreamingVotesPerUserOne, true, 1,
                                                   {"a", "b"}, callback);
  service.sendCountHashtagCommentAggregationQuery(LiveStreamingVotesPerUserMany, false, 0,
                                                  callback);
  EXPECT_EQ(sender->calls, (std::vector<std::string>{"specific 1 1 1 2", "hashtag 0 0 0"}));
  // Once the test has let go of the sender, a further query has to return quietly and must not run
  // the callback.
  sender.reset();
  service.sendCountHashtagCommentAggregationQuery(LiveStreamingVotesPerUserMany, false, 0,
                                                  callback);
  EXPECT_FALSE(called);

  service.setConcurrentViewerCount(42);
  service.setIsLive(true);
  EXPECT_EQ(service.getConcurrentViewerCount(), 42u);
  EXPECT_TRUE(service.isLive());
}

struct TempFolder : testsupport::TempDir {
  TempFolder() : TempDir("camerashare") {}
};

TEST(CameraShareServiceTest, ArgumentsAreAlwaysAnObject) {
  CameraShareService service;
  const auto initial = service.getEffectArguments();
  ASSERT_NE(initial, nullptr);
  // Compares the contents and not the pointers: before anything is set, the arguments are already
  // an empty object.
  EXPECT_EQ(*initial, wemble::dynamic::object());

  service.setEffectArgumentsJson(R"({"a": 1})");
  const auto taken = service.getEffectArguments();
  EXPECT_EQ((*taken)["a"], 1);
  // Each of these is valid JSON whose root is not an object, so it passes the parser and fails
  // with the service's own message. The broken "{nope" further down may fail with any exception.
  for (const char* bad : {"[1]", "\"s\"", "2", "true", "null"}) {
    SCOPED_TRACE(bad);
    try {
      service.setEffectArgumentsJson(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Camera share arguments is not an object.");
    }
  }
  EXPECT_ANY_THROW(service.setEffectArgumentsJson("{nope"));
  service.setEffectArgumentsJson("");
  // Shared pointers compare by address, so this shows that none of the calls since `taken` was
  // read has replaced the arguments.
  EXPECT_EQ(service.getEffectArguments(), taken);

  service.setEffectArgumentsJson("{}");
  EXPECT_EQ(*service.getEffectArguments(), wemble::dynamic::object());
  // New arguments come as a new object. A caller that still holds the former one goes on seeing
  // its old contents.
  EXPECT_EQ((*taken)["a"], 1);
}

TEST(CameraShareServiceTest, DeepLinkTexturesAreFileStreamsOpenedWhenRead) {
  TempFolder folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(folder.file("there.png")) << "png";
  CameraShareService service;
  service.setDeepLinkTexturePaths(
      {{"there", folder.file("there.png")}, {"missing", folder.file("missing.png")}});
  const auto there = service.getDeepLinkTexture("there");
  ASSERT_NE(there, nullptr);
  // Asking again for the same name gives the same texture, so its callers share one stream and its
  // read position.
  EXPECT_EQ(service.getDeepLinkTexture("there"), there);
  char bytes[3] = {};
  EXPECT_EQ(there->read(bytes, 3), 3u);
  // The buffer has no room for a terminating zero, so the length has to be given.
  EXPECT_EQ(std::string(bytes, 3), "png");

  // A path to a missing file still yields a texture; the failure only comes with the first read. A
  // name that was never set gives null instead.
  const auto missing = service.getDeepLinkTexture("missing");
  ASSERT_NE(missing, nullptr);
  try {
    missing->read(bytes, 3);
    ADD_FAILURE() << "read a missing file";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Could not open"));
  }
  EXPECT_EQ(service.getDeepLinkTexture("none"), nullptr);

  // Setting the paths replaces the whole set, so names from before are no longer found, even
  // though the test still holds the texture.
  service.setDeepLinkTexturePaths({});
  EXPECT_EQ(service.getDeepLinkTexture("there"), nullptr);
}

}  // namespace
}  // namespace plimo::services
