// The platform audio service as the scene's audio sources reach it: what one source sends to it,
// the calls that start, stop and route microphone processing, and the effect's word that nothing
// plays. The host implements it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

// One element per microphone transform: its effect name mapped to its parameters.
using MicrophoneProcessors = std::vector<std::map<std::string, std::map<std::string, double>>>;

// Field order is the order of the platform's play arguments.
struct AudioPlaybackParams {
  std::string name;
  std::string sound;
  bool ambient = false;
  bool playRequested = false;
  float volume = 0.0f;
  bool extraFlag = false;
  MicrophoneProcessors microphoneProcessors;
};

class FXENGINE_EXPORT IAudioService {
 public:
  virtual void play(const AudioPlaybackParams& source) = 0;
  // Only the name is used.
  virtual void stop(const AudioPlaybackParams& source) = 0;
  virtual void addMicrophoneProcessors(const MicrophoneProcessors& processors) = 0;
  virtual void removeMicrophoneProcessors() = 0;
  virtual void setMicrophoneVolume(float volume) = 0;
  // Nothing in the scene is playing.
  virtual void notifyNothingPlaying() = 0;
  virtual ~IAudioService();
};

}  // namespace plimo::services
