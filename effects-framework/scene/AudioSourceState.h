// The state of one audio source of the scene and the rules that turn its changes into calls of
// the platform audio service, plus the tree visitor that gathers the scene's sources each frame
// with whether each is audible (no hidden node on its path).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/AudioService.h"
#include "effects-framework/scene/Node.h"

namespace plimo::scene {

struct AudioTransformParameter {
  std::string parameterName;
  double value = 0.0;
};

// One step of a microphone processing chain.
struct AudioTransform {
  std::string effectName;
  std::vector<AudioTransformParameter> parameters;
};

class IAudioSourceState;

class FXENGINE_EXPORT IAudioSourceStateVisitor {
 public:
  virtual void visit(IAudioSourceState& state) = 0;
  virtual ~IAudioSourceStateVisitor();
};

class FXENGINE_EXPORT IAudioSourceState {
 public:
  virtual ~IAudioSourceState();
  virtual void setHidden(bool hidden) = 0;
  virtual bool usesMicAudio() const = 0;
  virtual void apply(services::IAudioService& service) = 0;
  // Whether the source sounds now: not hidden and asked to play a sound.
  virtual bool isPlaying() const = 0;
  virtual void accept(IAudioSourceStateVisitor& visitor) = 0;
};

class FXENGINE_EXPORT AudioSourceState : public IAudioSourceState {
 public:
  void setName(std::string name) { name_ = std::move(name); }
  // Replacing one sound by another needs a stop before the new one may play.
  void setSound(std::string sound);
  // Turning ambient playback off needs a stop.
  void setAmbient(bool ambient);
  void setVolume(double volume) { volume_ = volume; }
  void setUsesMicAudio(bool usesMicAudio) { usesMicAudio_ = usesMicAudio; }
  void setPlayRequested(bool playRequested) { playRequested_ = playRequested; }
  void setAudioTransforms(std::vector<AudioTransform> transforms) {
    audioTransforms_ = std::move(transforms);
  }

  void setHidden(bool hidden) override { hidden_ = hidden; }
  bool usesMicAudio() const override { return usesMicAudio_; }
  // Sends either the pending stop or, when the source should sound, play; then installs or
  // removes the microphone processors.
  void apply(services::IAudioService& service) override;
  bool isPlaying() const override {
    return !hidden_ && !sound_.empty() && (playRequested_ || ambient_);
  }
  void accept(IAudioSourceStateVisitor& visitor) override { visitor.visit(*this); }

  bool isHidden() const { return hidden_; }
  const std::string& getName() const { return name_; }
  const std::string& getSound() const { return sound_; }
  bool isAmbient() const { return ambient_; }
  double getVolume() const { return volume_; }
  const std::vector<AudioTransform>& getAudioTransforms() const { return audioTransforms_; }
  bool isRestartPending() const { return restartPending_; }
  bool areMicProcessorsInstalled() const { return micProcessorsInstalled_; }

 private:
  std::string name_;
  std::string sound_;
  bool ambient_ = false;
  double volume_ = 0.0;
  bool usesMicAudio_ = false;
  bool playRequested_ = false;
  bool hidden_ = false;
  std::vector<AudioTransform> audioTransforms_;
  bool restartPending_ = false;
  bool micProcessorsInstalled_ = false;
};

// Built for one walk from the root: visit the root, traverse it, then take the entries.
class FXENGINE_EXPORT AudioSourceCollector : public tree::INodeVisitor {
 public:
  using Entry = std::pair<std::shared_ptr<IAudioSourceState>, bool /*audible*/>;

  bool visit(tree::Node& node) override;
  void leave(tree::Node& node) override;
  std::vector<Entry> takeEntries() { return std::exchange(entries_, {}); }

 private:
  // Hidden nodes on the path to the current node, the current one included.
  int32_t hiddenDepth_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace plimo::scene
