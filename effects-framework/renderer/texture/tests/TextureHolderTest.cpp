// The holder protocol of textures, and the textures that present other textures: switchable,
// video (with a fake playback item and provider), frame sequence and sub-region.
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <wemble/Expected.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"
#include "effects-framework/renderer/texture/SubRegionTexture.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"
#include "effects-framework/renderer/texture/VideoTexture.h"
#include "effects-framework/renderer/texture/tests/FakeTexture.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::renderer {
namespace {

using dataprovider::IVideoDataProvider;
using dataprovider::VideoFrame;

// The members are declared in the order they depend on each other: context is built from glContext
// and logger, so both must come first and are destroyed after it. Textures made in a test body
// refer to this context and go before the fixture does. The two holders serve only as identities,
// passed by address.
class TextureHolderTest : public ::testing::Test {
 protected:
  // The name identifies the texture in the assertions: componentsName on a wrapper yields the name
  // of the texture it presents at that moment.
  std::shared_ptr<FakeTexture> fake(const char* name, int samplers = 1) {
    return std::make_shared<FakeTexture>(context, name, samplers);
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger};
  TextureHolder holder;
  TextureHolder other;
};

TEST_F(TextureHolderTest, HoldersAreCountedAndFlagged) {
  FakeTexture texture(context, "t");
  EXPECT_EQ(texture.getImageCount(), 1);
  texture.markSamplerComponentsDirty();  // nobody attached: nothing to do
  texture.attachHolder(&holder);
  texture.attachHolder(&holder);
  texture.detachHolder(&holder);
  // Two attaches less one detach leave the holder attached, so the question is allowed. It answers
  // true because the holder has not yet acknowledged an update.
  EXPECT_TRUE(texture.shouldUpdateSamplerComponents(&holder));
  texture.onSamplerComponentsUpdated(&holder);
  EXPECT_FALSE(texture.shouldUpdateSamplerComponents(&holder));
  texture.markSamplerComponentsDirty();
  EXPECT_TRUE(texture.shouldUpdateSamplerComponents(&holder));
  texture.onSamplerComponentsUpdated(&holder);
  // Attaching again marks a holder that was up to date, and raises its count from one to two. That
  // is why two detaches are needed below before the holder is really gone.
  texture.attachHolder(&holder);
  EXPECT_TRUE(texture.shouldUpdateSamplerComponents(&holder));
  texture.detachHolder(&other);  // never attached: ignored
  texture.detachHolder(&holder);
  texture.detachHolder(&holder);
  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // would have different types and the braced list would have no common element type.
  for (auto ask : {+[](FakeTexture&t, TextureHolder*h) { t.shouldUpdateSamplerComponents(h); },
                   +[](FakeTexture&t, TextureHolder*h) { t.onSamplerComponentsUpdated(h); }}) {
    try {
      ask(texture, &holder);
      // FAIL records the failure and returns from the test body, so if the first question does not
      // throw, the second is not tried.
      FAIL() << "asked about a detached holder";
    } catch (const InvariantException& e) {
      EXPECT_STREQ(e.what(), "holder object should be attached using attachHolder function");
    }
  }
}

TEST_F(TextureHolderTest, SwitchableWithoutCurrentTextureAnswersDefaults) {
  SwitchableTexture switchable(context);
  EXPECT_EQ(switchable.getSamplerCount(), 0);
  EXPECT_EQ(switchable.getRegion(), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(switchable.getSamplerTransform(), glm::mat4(1.0f));
  EXPECT_EQ(switchable.getImageCount(), 0);
  EXPECT_EQ(switchable.createSamplerComponents(0), nullptr);
  // With no current texture there is nothing to bind, and the call has to return quietly.
  switchable.bind(0);

  const auto third = fake("third");
  // Setting entry 3 of an empty switchable grows it to four entries, 0 to 3, and leaves the first
  // three empty. The current index stays 0, so nothing is presented yet.
  switchable.setTexture(3, third);
  EXPECT_EQ(switchable.getImageCount(), 4);
  EXPECT_EQ(switchable.getSamplerCount(), 0);  // entry 0 is still empty
  EXPECT_EQ(switchable.getTexture(3), third);
  // An index past the last entry answers null, just as an empty entry would.
  EXPECT_EQ(switchable.getTexture(4), nullptr);
  switchable.switchTo(3);
  EXPECT_EQ(componentsName(switchable), "third");
  // The region is changed after the switch, which shows that the switchable reads it from the
  // current texture on request and keeps no copy from the time of switching.
  third->region = glm::vec4(0.5f, 0, 0.5f, 1);
  EXPECT_EQ(switchable.getRegion(), third->region);
  switchable.bind(2);
  EXPECT_EQ(third->lastSamplerIndex, 2);
  // Switching past the last entry is accepted and presents nothing, so the defaults for a missing
  // texture apply again.
  switchable.switchTo(7);
  EXPECT_EQ(switchable.getSamplerCount(), 0);
}

TEST_F(TextureHolderTest, SwitchableForwardsHoldersAndMarksChangesOfTheCurrentEntry) {
  SwitchableTexture switchable(context);
  const auto image = fake("image");
  const auto camera = fake("camera");
  switchable.setTexture(0, image);
  switchable.attachHolder(&holder);
  EXPECT_TRUE(image->shouldUpdateSamplerComponents(&holder));  // attached through the switchable
  // The acknowledgement clears two flags, the switchable's own and the one that the current
  // texture keeps for the same holder.
  switchable.onSamplerComponentsUpdated(&holder);
  EXPECT_FALSE(image->shouldUpdateSamplerComponents(&holder));
  EXPECT_FALSE(switchable.shouldUpdateSamplerComponents(&holder));

  // Another entry: the switchable's flag stays, the new texture starts dirty for the holder.
  switchable.setTexture(1, camera);
  EXPECT_FALSE(switchable.shouldUpdateSamplerComponents(&holder));
  EXPECT_TRUE(camera->shouldUpdateSamplerComponents(&holder));
  switchable.switchTo(1);
  // Camera is the current entry by now, so this acknowledgement reaches camera. While image was
  // current, camera's flag stayed set.
  switchable.onSamplerComponentsUpdated(&holder);
  EXPECT_FALSE(camera->shouldUpdateSamplerComponents(&holder));
  // Switching to the index that is already current is no change and must not mark the holder.
  switchable.switchTo(1);
  EXPECT_FALSE(switchable.shouldUpdateSamplerComponents(&holder));
  switchable.switchTo(0);  // same kind or not, a switch is a change
  EXPECT_TRUE(switchable.shouldUpdateSamplerComponents(&holder));
  switchable.onSamplerComponentsUpdated(&holder);

  // The same texture again changes nothing; a new one in the current entry marks holders.
  switchable.setTexture(0, image);
  EXPECT_FALSE(switchable.shouldUpdateSamplerComponents(&holder));
  const auto replacement = fake("replacement");
  switchable.setTexture(0, replacement);
  EXPECT_TRUE(switchable.shouldUpdateSamplerComponents(&holder));
  EXPECT_EQ(image->getHolders().count(&holder), 0u);  // the old entry was detached
  // Detaching reaches the entries that are not current as well: entry 0 is current here, yet
  // camera in entry 1 must lose the holder too.
  switchable.detachHolder(&holder);
  EXPECT_TRUE(replacement->getHolders().empty());
  EXPECT_TRUE(camera->getHolders().empty());
}

TEST_F(TextureHolderTest, SwitchableReportsEmptyTexturesAndLargeIndexes) {
  // The recorder has to exist before the two setTexture calls, since their reports are what it
  // collects.
  testsupport::SoftErrorRecorder softErrors;
  SwitchableTexture switchable(context);
  switchable.setTexture(0, nullptr);
  switchable.setTexture(10, fake("far"));
  // One report is for the null texture and one for index 10. The assertion is fatal, so the loop
  // below runs only over the expected two reports.
  ASSERT_EQ(softErrors.count(), 2u);
  for (const auto& report : softErrors.reports()) {
    EXPECT_NE(report.file.find("renderer/texture/SwitchableTexture"), std::string::npos);
  }
  // The large index is reported but not refused: the texture is stored and the count becomes 10 +
  // 1 = 11.
  EXPECT_EQ(switchable.getImageCount(), 11);
}

// Hands out whatever latest points to, so a test delivers a frame or an error by assigning latest.
// A null pointer means there is no result yet.
class FakeProvider : public IVideoDataProvider {
 public:
  std::shared_ptr<const VideoData> getVideoData() override { return latest; }
  std::shared_ptr<const VideoData> latest;
};

// Writes each control call to a log that belongs to the test, so that the order of calls can be
// compared as a list. The log is held by reference and must outlive the item. The queries for
// duration, position and provider are not logged.
class FakePlaybackItem : public services::IVideoDataService::IPlaybackItem {
 public:
  explicit FakePlaybackItem(std::vector<std::string>& log) : log_(log) {}
  void prepare() override { log_.push_back("prepare"); }
  void teardown() override { log_.push_back("teardown"); }
  void resume() override { log_.push_back("resume"); }
  void pause() override { log_.push_back("pause"); }
  void seek(int64_t position) override { log_.push_back("seek " + std::to_string(position)); }
  void setLooping(bool looping) override {
    log_.push_back(looping ? "setLooping(true)" : "setLooping(false)");
  }
  int64_t getDuration() override { return 0; }
  int64_t getPosition() override { return 0; }
  std::shared_ptr<IVideoDataProvider> getVideoDataProvider() override { return provider; }

  // One provider lives as long as the item and is returned on each request, so a result assigned
  // after loading still reaches a texture that took the provider earlier.
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();

 private:
  std::vector<std::string>& log_;
};

TEST_F(TextureHolderTest, VideoTextureFollowsTheProvider) {
  std::vector<std::string> log;
  auto item = std::make_shared<FakePlaybackItem>(log);
  {
    auto video = std::make_unique<VideoTexture>(context);
    // The three entries exist from the start, before a storage has loaded anything.
    EXPECT_EQ(video->getImageCount(), 3);
    VideoTextureStorage storage(item);
    storage.loadTexture(*video);
    // Looping is set before prepare, and playback starts without a further call from the test.
    EXPECT_EQ(log, (std::vector<std::string>{"setLooping(true)", "prepare", "resume"}));
    video->setTexture(1, fake("not ready"));
    video->setTexture(2, fake("error"));
    video->switchTo(1);
    video->attachHolder(&holder);
    EXPECT_EQ(componentsName(*video), "not ready");  // no result yet: the entry stays
    video->onSamplerComponentsUpdated(&holder);

    // A frame every poll: the first switch marks the holder once; new frames never do.
    auto frame = [](std::shared_ptr<ITexture> texture) {
      return std::make_shared<IVideoDataProvider::VideoData>(VideoFrame{std::move(texture), 5});
    };
    item->provider->latest = frame(fake("frame 1"));
    // No other call on the video comes between the new result and this question, so the question
    // itself has to fetch the result and switch away from entry 1.
    EXPECT_TRUE(video->shouldUpdateSamplerComponents(&holder));
    EXPECT_EQ(componentsName(*video), "frame 1");
    video->onSamplerComponentsUpdated(&holder);
    for (const char* name : {"frame 2", "frame 3"}) {
      item->provider->latest = frame(fake(name));
      // The holder stays up to date although the presented texture changes, as the name checked
      // next shows. A holder therefore does not have to renew its components for each frame.
      EXPECT_FALSE(video->shouldUpdateSamplerComponents(&holder)) << name;
      EXPECT_EQ(componentsName(*video), name);
    }

    // Reasons switch to their entries; a repeated reason marks the holder only once.
    item->provider->latest = std::make_shared<IVideoDataProvider::VideoData>(
        wemble::makeUnexpected(IVideoDataProvider::PlaybackError));
    EXPECT_TRUE(video->shouldUpdateSamplerComponents(&holder));
    video->onSamplerComponentsUpdated(&holder);
    EXPECT_FALSE(video->shouldUpdateSamplerComponents(&holder));
    EXPECT_EQ(componentsName(*video), "error");
    item->provider->latest = std::make_shared<IVideoDataProvider::VideoData>(
        wemble::makeUnexpected(IVideoDataProvider::NotReady));
    // The error and not-ready fakes both have one sampler, so this count cannot tell them apart.
    // The index checked next does.
    EXPECT_EQ(video->getSamplerCount(), 1);
    EXPECT_EQ(video->getCurrentIndex(), VideoTexture::kNotReadyEntry);

    // A result that is neither.
    item->provider->latest = std::make_shared<IVideoDataProvider::VideoData>();
    // A default-built result holds neither a frame nor a reason, and asking for its contents
    // throws. The exception must reach the caller of the getter.
    EXPECT_THROW(video->getRegion(), wemble::BadExpectedAccess);
    // Removes the result that throws, so that the detach and the destructors below cannot run into
    // it.
    item->provider->latest = nullptr;
    video->detachHolder(&holder);
    // Drops the calls made while loading, so that the final comparison sees only what the end of
    // the block causes.
    log.clear();
  }
  // The storage was declared after the video and is therefore destroyed first. The item and the
  // log live outside the block, so the calls made during destruction can still be recorded and
  // read here.
  EXPECT_EQ(log, (std::vector<std::string>{"pause", "teardown"}));
}

TEST_F(TextureHolderTest, FrameSequencePresentsTheTruncatedFrame) {
  FrameSequenceTexture sequence(context);
  EXPECT_EQ(sequence.getImageCount(), 0);
  EXPECT_EQ(sequence.getSamplerCount(), 0);
  for (const char* name : {"f0", "f1", "f2"}) sequence.addTexture(fake(name));
  struct Case {
    float frame;
    const char* presented;
  };
  // The frame is cut toward zero: 2.9 gives index 2 and -0.5 gives index 0, while 3.0 and -1.0
  // fall outside the three textures. The values of 1e10 in either direction do not fit a 32-bit
  // integer, where a plain cast would be undefined, and must present nothing.
  const Case cases[] = {{0.0f, "f0"}, {2.9f, "f2"}, {3.0f, ""},  {-0.5f, "f0"},
                        {-1.0f, ""},  {1.5f, "f1"}, {1e10f, ""}, {-1e10f, ""}};
  for (const Case& c : cases) {
    sequence.setFrame(c.frame);
    EXPECT_EQ(sequence.getFrame(), c.frame);
    EXPECT_EQ(componentsName(sequence), c.presented) << c.frame;
    // A frame inside the sequence reports the single sampler of its fake; a frame outside reports
    // none.
    EXPECT_EQ(sequence.getSamplerCount(), *c.presented ? 1 : 0) << c.frame;
  }
  EXPECT_EQ(sequence.getImageCount(), 3);
  sequence.attachHolder(&holder);
  sequence.setFrame(1.0f);
  sequence.onSamplerComponentsUpdated(&holder);
  sequence.setFrame(2.0f);  // no dirty marking
  EXPECT_FALSE(sequence.shouldUpdateSamplerComponents(&holder));
  sequence.clearTextures();
  EXPECT_EQ(sequence.getImageCount(), 0);
  // The frame is still 2.0 but no texture is left for it, so the region falls back to the full
  // one.
  EXPECT_EQ(sequence.getRegion(), glm::vec4(0, 0, 1, 1));
}

TEST_F(TextureHolderTest, SubRegionPlacesItsRegionInsideTheSource) {
  SubRegionTexture sub(context);
  const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1, -1, 1));
  sub.setRegion(glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
  sub.setMatrix(flip);
  EXPECT_EQ(sub.getRegion(), glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(sub.getSamplerTransform(), flip);
  EXPECT_EQ(sub.getSamplerCount(), 0);
  // The image count is 1 even without a source, unlike the sampler count, which depends on one.
  EXPECT_EQ(sub.getImageCount(), 1);
  EXPECT_EQ(sub.createSamplerComponents(0), nullptr);

  const auto source = fake("atlas");
  source->region = glm::vec4(0.5f, 0.0f, 0.5f, 1.0f);
  source->transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0, 0));
  sub.setSource(source);
  // The sub-region is scaled by the source's region and then offset by it: x = 0.5 + 0.5 * 0.5 =
  // 0.75, y = 0 + 0.5 * 1 = 0.5, width 0.5 * 0.5 = 0.25 and height 0.5 * 1 = 0.5. These values are
  // exact in binary, so comparing with equality works.
  EXPECT_EQ(sub.getRegion(), glm::vec4(0.75f, 0.5f, 0.25f, 0.5f));
  // The source's transform applies first: (0, 0.5) moves to (0.25, 0.5), then flips.
  const glm::vec4 moved = sub.getSamplerTransform() * glm::vec4(0, 0.5f, 0, 1);
  EXPECT_EQ(moved, glm::vec4(0.25f, -0.5f, 0, 1));
  EXPECT_EQ(componentsName(sub), "atlas");
  sub.bind(1);
  EXPECT_EQ(source->binds, 1);
  sub.attachHolder(&holder);
  // Binding passes through to the source, but holders stay with the sub-region texture.
  EXPECT_TRUE(source->getHolders().empty());  // not forwarded
}

}  // namespace
}  // namespace plimo::renderer
