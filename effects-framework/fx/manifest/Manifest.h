// The effect's manifest: the SDK version it was made for and one capability per optional
// platform feature. The engine reads the capabilities to choose script modules and per-frame
// hand-offs; the service host reads the same record to create and destroy services.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/SDKVersioning/VersionNumber.h"

namespace plimo::services {

// The text the UI-control service starts editing from, with its two parameters.
struct EditableText {
  std::string text;
  float param1 = 0;
  float param2 = 0;
};

}  // namespace plimo::services

namespace plimo::manifest {

// When the host shows the automatic instructions.
struct InstructionSettings {
  bool showOnFrontCamera = false;
  bool showOnBackCamera = false;
};

// The two flags the host hands Java in its EffectManifest object.
struct EffectManifestFlags {
  bool first = true;
  bool second = false;
};

struct AudioOptions {
  bool optionA = false;
  bool optionB = false;
};

// Four one-byte flags: the first turns on the classic script interface, the second the event
// extensions of Reactive and the trigger methods of time drivers, the third Reactive's `delay`,
// the fourth the Scene module's `globalTransform`. The Networking module reads the same record.
struct ScriptApiFeatureFlags {
  std::array<uint8_t, 4> flags{};
};

// Capabilities held as an optional record are present when the record is.
struct Manifest {
  versioning::VersionNumber sdkVersion;
  bool faceTracking = false;
  bool deviceMotion = false;
  bool segmentation = false;
  bool worldTracking = false;
  std::optional<std::pair<std::string, std::string>> manifestStrings;
  bool liveStreaming = false;
  bool realTimeDataChannel = false;
  std::optional<InstructionSettings> instructions;
  bool identity = false;
  bool touch = false;
  bool opticalFlow = false;
  bool cameraShare = false;
  std::optional<AudioOptions> audio;
  bool video = false;
  std::optional<services::EditableText> editableText;
  bool networking = false;
  bool locale = false;
  bool location = false;
  bool music = false;
  bool pageScopedIdentity = false;
  bool date = false;
  bool weather = false;
  bool speed = false;
  // The ids of the effects this one may link to.
  std::optional<std::vector<std::string>> linkableEffectIds;
  int32_t hdCopyRate = 0;
  std::optional<ScriptApiFeatureFlags> scriptFeatures;
  std::optional<EffectManifestFlags> effectManifestFlags;

  bool hasFaceTrackingCapability() const { return faceTracking; }
  bool hasDeviceMotionCapability() const { return deviceMotion; }
  bool hasWorldTrackingCapability() const { return worldTracking; }
  bool hasLiveStreamingCapability() const { return liveStreaming; }
  bool hasRealTimeDataChannelCapability() const { return realTimeDataChannel; }
  bool hasInstructionCapability() const { return instructions.has_value(); }
  bool hasIdentityCapability() const { return identity; }
  bool hasTouchCapability() const { return touch; }
  bool hasCameraShareCapability() const { return cameraShare; }
  bool hasUiControlCapability() const { return editableText.has_value(); }
  bool hasNetworkingCapability() const { return networking; }
  bool hasLocaleCapability() const { return locale; }
  bool hasMusicCapability() const { return music; }
  bool hasPageScopedIdentityCapability() const { return pageScopedIdentity; }
  bool hasWeatherCapability() const { return weather; }
  bool hasEffectLinkingCapability() const { return linkableEffectIds.has_value(); }
  bool hasSpeedCapability() const { return speed; }
  bool hasOpticalFlowCapability() const { return opticalFlow; }
  bool hasSegmentationCapability() const { return segmentation; }
  bool hasAudioCapability() const { return audio.has_value(); }
  bool hasVideoCapability() const { return video; }
  bool hasLocationCapability() const { return location; }
  bool hasDateCapability() const { return date; }

  const std::optional<EffectManifestFlags>& getEffectManifestFlags() const {
    return effectManifestFlags;
  }
  // False without an audio record.
  bool getAudioOptionA() const { return audio.has_value() && audio->optionA; }
  bool getAudioOptionB() const { return audio.has_value() && audio->optionB; }
};

}  // namespace plimo::manifest
