/*
 * Compares each requested state with the last one recorded, stores the new one and reports whether
 * they differed; flush() drops the records.
 */
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::gl {

bool GlStateCache::updateActiveTexture(uint32_t unitEnum) {
  if (activeTexture == unitEnum) return false;
  activeTexture = unitEnum;
  return true;
}

bool GlStateCache::updateEnable(uint32_t cap) {
  // try_emplace leaves an existing entry untouched, so inserted means the capability was never
  // seen and the call is needed whatever GL's default is.
  auto [entry, inserted] = enabledCaps.try_emplace(cap, true);
  if (!inserted) {
    if (entry->second) return false;
    entry->second = true;
  }
  return true;
}

bool GlStateCache::updateDisable(uint32_t cap) {
  auto [entry, inserted] = enabledCaps.try_emplace(cap, false);
  if (!inserted) {
    if (!entry->second) return false;
    entry->second = false;
  }
  return true;
}

bool GlStateCache::updateBindBuffer(uint32_t target, uint32_t buffer) {
  auto [entry, inserted] = boundBuffers.try_emplace(target, buffer);
  if (!inserted) {
    if (entry->second == buffer) return false;
    entry->second = buffer;
  }
  return true;
}

void GlStateCache::flush() {
  activeTexture = 0;
  enabledCaps.clear();
  boundBuffers.clear();
}

}  // namespace plimo::gl
