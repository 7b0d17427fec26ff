/*
 * Checks which calls an audio source makes on its service, and how a scene traversal decides
 * whether a source is audible. A recording service turns each call into a line of text, and the
 * tests compare these lines after each apply, so the order and number of calls count as well as
 * their content. The last test joins both halves: it collects the sources of a small node tree and
 * feeds the audibility found there back into one source.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/scene/AudioSourceState.h"

namespace plimo::scene {
namespace {

// Records every call as a line of text.
class RecordingAudioService : public services::IAudioService {
 public:
  void play(const services::AudioPlaybackParams& s) override {
    calls.push_back("play " + describe(s));
  }
  void stop(const services::AudioPlaybackParams& s) override {
    calls.push_back("stop " + describe(s));
  }
  void addMicrophoneProcessors(const services::MicrophoneProcessors& processors) override {
    calls.push_back("add " + std::to_string(processors.size()));
    // The recorded line holds only the number of processors, so the list is kept for comparing
    // names and parameters.
    lastProcessors = processors;
  }
  void removeMicrophoneProcessors() override { calls.push_back("remove"); }
  void setMicrophoneVolume(float volume) override {
    calls.push_back("volume " + std::to_string(volume));
  }
  void notifyNothingPlaying() override { calls.push_back("nothing playing"); }
  // Taking the calls also empties the list, so each expectation sees only what happened since the
  // one before.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  services::MicrophoneProcessors lastProcessors;

 private:
  // A flag adds its word only when set, and std::to_string writes six decimals, so a volume of 0.5
  // reads 0.500000 in the expected lines.
  static std::string describe(const services::AudioPlaybackParams& s) {
    return s.name + " " + s.sound + (s.ambient ? " ambient" : "") +
           (s.playRequested ? " requested" : "") + (s.extraFlag ? " hidden" : "") + " " +
           std::to_string(s.volume);
  }
};

using Calls = std::vector<std::string>;

TEST(AudioSourceStateTest, ChangingTheSoundStopsBeforeTheNewOnePlays) {
  RecordingAudioService service;
  AudioSourceState state;
  state.setName("src");
  state.setVolume(0.5);
  state.setSound("a.ogg");  // from empty: no restart
  state.setAmbient(true);
  EXPECT_FALSE(state.isRestartPending());
  state.apply(service);
  EXPECT_EQ(service.take(), (Calls{"play src a.ogg ambient 0.500000"}));

  state.setSound("a.ogg");  // unchanged: no restart
  EXPECT_FALSE(state.isRestartPending());
  state.setSound("b.ogg");
  EXPECT_TRUE(state.isRestartPending());
  // A restart takes two applies: the first only stops, the second plays. The stop already carries
  // the new sound's name, because the state was changed before it was applied.
  state.apply(service);
  EXPECT_EQ(service.take(), (Calls{"stop src b.ogg ambient 0.500000"}));
  state.apply(service);
  EXPECT_EQ(service.take(), (Calls{"play src b.ogg ambient 0.500000"}));
}

TEST(AudioSourceStateTest, WhenASourcePlays) {
  struct Case {
    std::string sound;
    bool ambientBefore;
    bool ambient;
    bool requested;
    Calls expected;
  };
  const Case cases[] = {
      {"s", false, false, false, Calls{}},
      {"s", false, false, true, Calls{"play x s requested 0.000000"}},
      {"s", false, true, false, Calls{"play x s ambient 0.000000"}},
      {"", false, true, true, Calls{}},
      // Ambient switched off must stop first.
      {"s", true, false, true, Calls{"stop x s requested 0.000000"}},
  };
  // Ambient is set twice so that a row can describe a change as well as a value. In the last row
  // it goes from true to false, and the single apply stops the source although a play is
  // requested. The row with an empty sound makes no call, even with both reasons to play.
  for (const Case& c : cases) {
    RecordingAudioService service;
    AudioSourceState state;
    state.setName("x");
    state.setSound(c.sound);
    state.setAmbient(c.ambientBefore);
    state.setAmbient(c.ambient);
    state.setPlayRequested(c.requested);
    state.apply(service);
    EXPECT_EQ(service.take(), c.expected) << c.sound << c.ambientBefore << c.ambient << c.requested;
  }
}

TEST(AudioSourceStateTest, MicrophoneProcessorsAreInstalledAndRemovedAgain) {
  RecordingAudioService service;
  AudioSourceState state;
  state.setUsesMicAudio(true);
  state.setVolume(0.25);
  state.apply(service);
  // An empty transform list is still handed to the service, followed by the volume, but does not
  // count as installed.
  EXPECT_EQ(service.take(), (Calls{"add 0", "volume 0.250000"}));
  EXPECT_FALSE(state.areMicProcessorsInstalled());

  // "shift" is given twice on purpose: the expected list below keeps the first value, 2.0, and
  // drops 9.0.
  state.setAudioTransforms(
      {{"pitch", {{"shift", 2.0}, {"mix", 0.5}, {"shift", 9.0}}}, {"echo", {}}});
  state.apply(service);
  EXPECT_EQ(service.take(), (Calls{"add 2", "volume 0.250000"}));
  EXPECT_TRUE(state.areMicProcessorsInstalled());
  const services::MicrophoneProcessors expected = {
      {{"pitch", {{"mix", 0.5}, {"shift", 2.0}}}},
      {{"echo", {}}},
  };
  EXPECT_EQ(service.lastProcessors, expected);

  state.setUsesMicAudio(false);
  state.apply(service);
  // The second apply shows that removal is repeated while microphone audio is off, not sent just
  // once.
  state.apply(service);
  EXPECT_EQ(service.take(), (Calls{"remove", "remove"}));
}

std::shared_ptr<Node> node(bool visible, std::shared_ptr<AudioSourceState> source,
                           std::vector<std::shared_ptr<Node>> children = {}) {
  auto n = std::make_shared<Node>();
  n->visible = visible;
  n->audioSource = std::move(source);
  n->children = std::move(children);
  return n;
}

TEST(AudioSourceCollectorTest, SourcesUnderHiddenNodesAreCollectedInaudible) {
  auto a = std::make_shared<AudioSourceState>();
  auto b = std::make_shared<AudioSourceState>();
  auto c = std::make_shared<AudioSourceState>();
  auto d = std::make_shared<AudioSourceState>();
  // The hidden node has no source and so adds no entry, but it makes b inaudible although b's own
  // node is visible. Entries are expected with parents before children and siblings in order: a,
  // b, c, d.
  auto root = node(true, a, {node(false, nullptr, {node(true, b), node(false, c)}), node(true, d)});
  AudioSourceCollector collector;
  // The root is visited by hand, and its result decides whether the traversal goes on to the nodes
  // below.
  if (collector.visit(*root)) root->traverse(collector);
  const auto entries = collector.takeEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (AudioSourceCollector::Entry{a, true}));
  EXPECT_EQ(entries[1], (AudioSourceCollector::Entry{b, false}));
  EXPECT_EQ(entries[2], (AudioSourceCollector::Entry{c, false}));
  // The hidden subtree is left again: its sibling is audible.
  EXPECT_EQ(entries[3], (AudioSourceCollector::Entry{d, true}));
  EXPECT_TRUE(collector.takeEntries().empty());

  RecordingAudioService service;
  b->setName("b");
  b->setSound("b.ogg");
  b->setPlayRequested(true);
  // A source under a hidden node is still played when requested; the service only learns of it
  // through the extra flag, which the recorder prints as "hidden".
  b->setHidden(!entries[1].second);
  b->apply(service);
  EXPECT_TRUE(b->isHidden());
  EXPECT_EQ(service.take(), (Calls{"play b b.ogg requested hidden 0.000000"}));
}

}  // namespace
}  // namespace plimo::scene
