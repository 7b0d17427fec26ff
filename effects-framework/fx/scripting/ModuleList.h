// The list of script modules an effect gets: a fixed table of entries, each with the condition
// under which it is made (manifest flags, services present) and the creator of its factory.
// The executor walks the table once, in table order, and creates one module per factory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {
struct Document;
}

namespace plimo::fx::scripting::api {

// What the entries draw on; all of it belongs to the executor or its constructor's arguments.
struct ModuleListInputs {
  const manifest::Manifest& manifest;
  versioning::Version version;
  std::shared_ptr<model::Document> document;
  model::IDocumentEvents& documentEvents;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext;
  std::shared_ptr<platform::TimeProvider> timeProvider;
  platform::ILogger& scriptLogger;
  // The primary viewport; may be null.
  std::shared_ptr<IViewport> viewport;
  // Never null; its services may be.
  std::shared_ptr<services::EffectServiceProvider> serviceProvider;
};

struct ModuleListEntry {
  // The script name of the module the entry makes.
  std::string name;
  // Empty: the entry is always made.
  std::function<bool(const ModuleListInputs&)> condition;
  std::function<std::shared_ptr<IModuleFactory>(const ModuleListInputs&)> createFactory;
};

// The engine's own table; its modules join as they are built.
FXENGINE_EXPORT const std::vector<ModuleListEntry>& engineModuleList();

// One factory per entry whose condition holds, in table order. An exception from a creator
// leaves, releasing the factories made so far.
FXENGINE_EXPORT std::vector<std::shared_ptr<IModuleFactory>> buildModuleFactories(
    const std::vector<ModuleListEntry>& entries, const ModuleListInputs& inputs);

}  // namespace plimo::fx::scripting::api
