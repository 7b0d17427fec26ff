/*
 * Keeps a record for each attached holder, with a count of its attachments and a dirty flag.
 * Attaching or marking sets the flag, and it stays set until the holder reports its update.
 */
#include "effects-framework/renderer/texture/BaseTexture.h"

#include "effects-framework/common/InvariantException.h"

namespace plimo::renderer {
namespace {

constexpr char kNotAttached[] = "holder object should be attached using attachHolder function";

}  // namespace

ITexture::~ITexture() = default;

int ITexture::getImageCount() const { return 1; }

BaseTexture::BaseTexture(RenderContext& context) : WithRenderContext(context) {}

void BaseTexture::attachHolder(TextureHolder* holder) {
  // An unknown holder gets a fresh record with a count of 0, which the next line raises to 1.
  HolderRecord& record = holders_[holder];
  ++record.attachCount;
  record.samplerComponentsDirty = true;
}

void BaseTexture::detachHolder(TextureHolder* holder) {
  const auto found = holders_.find(holder);
  if (found == holders_.end()) return;
  // A holder attached twice needs two detaches. The first leaves its record and dirty flag
  // untouched.
  if (--found->second.attachCount <= 0) holders_.erase(found);
}

void BaseTexture::markSamplerComponentsDirty() {
  for (auto& [holder, record] : holders_) record.samplerComponentsDirty = true;
}

bool BaseTexture::shouldUpdateSamplerComponents(TextureHolder* holder) const {
  const auto found = holders_.find(holder);
  if (found == holders_.end()) throw InvariantException(kNotAttached);
  // Reading does not clear the flag, so repeated queries give the same answer.
  return found->second.samplerComponentsDirty;
}

void BaseTexture::onSamplerComponentsUpdated(TextureHolder* holder) {
  const auto found = holders_.find(holder);
  if (found == holders_.end()) throw InvariantException(kNotAttached);
  found->second.samplerComponentsDirty = false;
}

}  // namespace plimo::renderer
