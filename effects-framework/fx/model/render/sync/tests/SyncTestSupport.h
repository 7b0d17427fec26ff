// A sync controller for tests: real frame-data, layer, sound and world-tracker providers (the
// others empty), no GL context (the glyph atlas's GL calls do nothing) and a manual executor.
#pragma once

#include <memory>

#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/fx/model/render/CameraNode.h"
#include "effects-framework/fx/model/render/SoundNode.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::fx::synctest {

// A shared_ref normally wraps a real object; this one wraps null on purpose, for providers that
// the tests do without. A getter for such a provider then returns null.
template <typename T>
shared_ref<T> none() {
  return shared_ref<T>(std::shared_ptr<T>());
}

struct SyncFixture {
  // Calls providers() while the members are still being initialised. That works because logger,
  // context and the three shared providers are declared before controller and so already exist.
  explicit SyncFixture(const DocumentIndexes& indexes = {})
      : controller(context, indexes, providers(), nullptr, nullptr,
                   shared_ref<wemble::Executor>(
                       std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>())) {
  }

  SyncProviders providers() {
    return SyncProviders{
        shared_ref<IBodyProvider>(std::make_shared<FutureBodyProvider>(logger)),
        shared_ref<ICameraFacingProvider>(facing),
        shared_ref<IDeviceRotationProvider>(rotation),
        shared_ref<IFaceProvider>(std::make_shared<FutureFaceProvider>(logger)),
        none<FontMapping>(),
        shared_ref<IHandProvider>(std::make_shared<FutureHandProvider>(logger)),
        shared_ref<ILayerProvider>(std::make_shared<LayerProvider>(logger)),
        none<IMaterialProvider>(),
        shared_ref<IOpticalFlowProvider>(std::make_shared<FutureOpticalFlowProvider>(logger)),
        none<IPrefabProvider>(),
        shared_ref<IWorldTrackerCameraProvider>(tracker),
        none<ISafeAreaProvider>(),
        shared_ref<ISoundProvider>(std::make_shared<SoundProvider>(context)),
        none<ITextureProvider>(),
        shared_ref<platform::TimeProvider>(std::make_shared<platform::TimeProvider>())};
  }

  ::testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  // Built from gl and logger, which must both be declared before it.
  renderer::RenderContext context{gl, logger};
  // This provider and the next two are members rather than being created in providers(), so that a
  // test can change the very objects the controller reads.
  std::shared_ptr<CameraFacingProvider> facing = std::make_shared<CameraFacingProvider>(logger);
  std::shared_ptr<DeviceRotationProvider> rotation =
      std::make_shared<DeviceRotationProvider>(logger);
  std::shared_ptr<WorldTrackerCameraProvider> tracker =
      std::make_shared<WorldTrackerCameraProvider>(logger);
  // Has to stay the last member: its construction uses all the others, and being destroyed first
  // it never outlives them.
  SyncController controller;
};

}  // namespace plimo::fx::synctest
