// The shadow of the few GL states the renderer changes through a cache (enabled capabilities, the
// active texture unit, buffer bindings), and the GL context record that carries it with the
// counter of issued GL calls. The cache never calls GL; callers issue the call when it says so.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "effects-framework/FxEngineExport.h"

namespace plimo::gl {

// Requires: used only on the thread that owns the GL context.
class FXENGINE_EXPORT GlStateCache {
 public:
  // Each update records the requested state and returns true when the caller must now make the
  // GL call (the state differs from what the cache knows, or the cache knows nothing).
  bool updateActiveTexture(uint32_t unitEnum);
  bool updateEnable(uint32_t cap);
  bool updateDisable(uint32_t cap);
  bool updateBindBuffer(uint32_t target, uint32_t buffer);

  // Forgets everything, so the next request of every kind goes to GL.
  void flush();

 private:
  // 0 records no unit: no real unit enum is 0.
  uint32_t activeTexture = 0;
  std::unordered_map<uint32_t, bool> enabledCaps;
  std::unordered_map<uint32_t, uint32_t> boundBuffers;
};

// A reference to the context is a reference to its cache.
class FXENGINE_EXPORT GlContext : public GlStateCache {
 public:
  // GL calls made since the owner last reset it; every call through the GL call layer adds one.
  int32_t glCallCount = 0;
  // The GL extension string, asked of GL once by the first component that needs it; GL owns it.
  const char* extensions = nullptr;
};

}  // namespace plimo::gl
