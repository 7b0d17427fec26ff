/*
 * Collects run requests and external-change registrations, and once per frame runs the
 * synchronisers they select. setFrameParams must come first in the frame, so that synchronisers
 * read current parameters; run then merges pending requests with the registrations for recorded
 * changes, calls each live synchroniser and clears the changes. Both collections hold weak
 * pointers, so run also handles those whose owner has gone.
 */
#include "effects-framework/fx/model/render/sync/SyncController.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/scene/ui/text/GlyphAtlas.h"

namespace plimo::fx {

ISyncController::~ISyncController() = default;

// The atlas takes the member executor_, since the parameter has been moved from; executor_ must
// therefore stay declared before glyphAtlas_.
SyncController::SyncController(renderer::RenderContext& context, const DocumentIndexes& indexes,
                               SyncProviders providers, ITextureEvents* textureEvents,
                               std::shared_ptr<DynamicTextSource> dynamicTextSource,
                               shared_ref<wemble::Executor> executor)
    : WithRenderContext(context),
      textureEvents_(textureEvents),
      providers_(std::move(providers)),
      indexes_(indexes),
      executor_(std::move(executor)),
      glyphAtlas_(std::make_shared<scene::text::GlyphAtlas>(context, executor_)),
      dynamicTextSource_(std::move(dynamicTextSource)) {}

SyncController::~SyncController() = default;

void SyncController::requestSync(const std::shared_ptr<ISynchronizer>& synchronizer) {
  PLIMO_SOFT_ASSERT(synchronizer != nullptr);
  if (synchronizer) pending_.insert(synchronizer);
}

void SyncController::registerSync(const std::vector<ExternalChanges>& changes,
                                  const std::shared_ptr<ISynchronizer>& synchronizer) {
  PLIMO_SOFT_ASSERT(synchronizer != nullptr);
  if (!synchronizer) return;
  for (ExternalChanges change : changes) registrations_[change].insert(synchronizer);
}

void SyncController::setFrameParams(const renderer::Config& config,
                                    const scene::ViewParams& viewParams) {
  const std::pair<int32_t, int32_t> size{viewParams.outputWidth(), viewParams.outputHeight()};
  // The stored size starts at 0 by 0, so the first frame with a real size emits too.
  if (size != outputSize_) {
    outputSize_ = size;
    signals_.outputSizeChanged.emit(size.first, size.second);
  }
  config_ = &config;
  viewParams_ = &viewParams;
}

void SyncController::run() {
  // Comes before the early return, so the atlas is updated even in frames with nothing to
  // synchronise.
  glyphAtlas_->update();
  if (pending_.empty() && changes_.externalChanges().empty()) return;

  WeakSet due;
  // Leaves pending_ empty, so a request made during the loop can't alter the set being iterated.
  due.swap(pending_);
  for (ExternalChanges change : changes_.externalChanges()) {
    auto found = registrations_.find(change);
    // A synchroniser that asked to run and is registered for two recorded changes still appears
    // once in the set.
    if (found != registrations_.end()) due.insert(found->second.begin(), found->second.end());
  }

  bool expired = false;
  for (auto it = due.begin(); it != due.end(); ++it) {
    std::shared_ptr<ISynchronizer> synchronizer = it->lock();
    if (!synchronizer) {
      expired = true;
      continue;
    }
    try {
      synchronizer->synchronize();
    } catch (...) {
      // The later ones keep their request; the change set stays for the next run.
      pending_.insert(std::next(it), due.end());
      throw;
    }
  }

  // One expired entry among those due triggers a sweep of the sets of every change, so frames
  // without one skip that cost.
  if (expired) {
    for (auto& [change, set] : registrations_) {
      for (auto it = set.begin(); it != set.end();) {
        it = it->expired() ? set.erase(it) : std::next(it);
      }
    }
  }
  changes_.clear();
}

const std::shared_ptr<IMaterialProvider>& SyncController::getMaterialProvider() const {
  return providers_.material.get();
}

const std::shared_ptr<ITextureProvider>& SyncController::getTextureProvider() const {
  return providers_.texture.get();
}

const std::shared_ptr<FontMapping>& SyncController::getFontMapping() const {
  return providers_.fontMapping.get();
}

const std::shared_ptr<ILayerProvider>& SyncController::getLayerProvider() const {
  return providers_.layer.get();
}

size_t SyncController::registrationCount(ExternalChanges change) const {
  auto found = registrations_.find(change);
  // Uses find, not the index operator, so asking about a change adds no empty set.
  return found == registrations_.end() ? 0 : found->second.size();
}

}  // namespace plimo::fx
