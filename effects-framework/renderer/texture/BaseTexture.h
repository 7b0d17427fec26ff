// The base of concrete textures: the render context and, per attached holder, an attachment
// count and the flag that says the holder must rebuild its sampler components.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace plimo::renderer {

class FXENGINE_EXPORT BaseTexture : public ITexture, public WithRenderContext {
 public:
  struct HolderRecord {
    int32_t attachCount = 0;
    bool samplerComponentsDirty = false;
  };
  using HolderMap = std::unordered_map<TextureHolder*, HolderRecord>;

  explicit BaseTexture(RenderContext& context);

  // One more attachment; the holder is dirty afterwards.
  void attachHolder(TextureHolder* holder) override;
  // One attachment less; the record goes at 0. Unknown holders are ignored.
  void detachHolder(TextureHolder* holder) override;
  void markSamplerComponentsDirty() override;
  // Both throw InvariantException "holder object should be attached using attachHolder
  // function" for a holder that is not attached.
  bool shouldUpdateSamplerComponents(TextureHolder* holder) const override;
  void onSamplerComponentsUpdated(TextureHolder* holder) override;

  const HolderMap& getHolders() const { return holders_; }

 protected:
  void setHolders(HolderMap holders) { holders_ = std::move(holders); }

 private:
  HolderMap holders_;
};

}  // namespace plimo::renderer
