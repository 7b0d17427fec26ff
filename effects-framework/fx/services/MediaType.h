// The media type of an external asset ("image/png", "video/*"), matched against patterns such
// as "video/*" by the engine's external-texture factory and the asset service.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT MediaType {
 public:
  explicit MediaType(std::string&& text);
  virtual ~MediaType();

  const std::string& get() const { return text_; }
  // Type and subtype split at the first "/" (no "/": both empty). Equal types match when the
  // subtypes are equal or the pattern's is "*"; other types only for the pattern "*/*".
  bool matches(const std::string& pattern) const;

 private:
  std::string text_;
};

}  // namespace plimo::services
