// The native part of a Java AudioProcessorConfiguration: the processor's name and its
// parameters, which Java reads back through the getters.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <zxjni/Hybrid.h>

#include "soundfilters/SoundfiltersExport.h"

namespace velkor::soundfilters {

class SOUNDFILTERS_EXPORT AudioProcessorConfigurationJni
    : public jni::HybridClass<AudioProcessorConfigurationJni> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/soundfilters/AudioProcessorConfiguration;";

  explicit AudioProcessorConfigurationJni(std::string name);

  // A new Java configuration for the processor `name`.
  static jni::local_ref<JavaPart> makeAudioProcessorConfiguration(const std::string& name);
  // Parameters keep the order they were added in; a name added again keeps both entries.
  void addParam(std::string name, double value);

  const std::string& getName() const { return name_; }
  const std::vector<std::pair<std::string, double>>& getParams() const { return params_; }

  // The getters' natives; called once the Java class is loadable.
  static void registerNatives();

 private:
  std::string name_;
  std::vector<std::pair<std::string, double>> params_;
};

}  // namespace velkor::soundfilters
