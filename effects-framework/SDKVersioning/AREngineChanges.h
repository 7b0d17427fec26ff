// The engine's change records, in the order of the engine's full change list. Each is an empty
// type whose `definition` gives its texts and the document migrations that introduce it.
#pragma once

#include <tuple>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"

namespace plimo::versioning::AREngineChanges {

struct FXENGINE_EXPORT MyExampleChange {
  static ChangeDefinition definition();
};
// The face-gestures module picks its more sensitive mouth-openness formula.
struct FXENGINE_EXPORT SensitiveMouthOpenness {
  static ChangeDefinition definition();
};
struct FXENGINE_EXPORT BodyTracker {
  static ChangeDefinition definition();
};
struct FXENGINE_EXPORT BodySkeleton {
  static ChangeDefinition definition();
};
// The touch-gestures module registers its old API only without this change.
struct FXENGINE_EXPORT RemoveOldTouchAPI {
  static ChangeDefinition definition();
};
struct FXENGINE_EXPORT AddPostSegmentation {
  static ChangeDefinition definition();
};
struct FXENGINE_EXPORT AddStyleTransfer {
  static ChangeDefinition definition();
};

using AllChanges = std::tuple<MyExampleChange, SensitiveMouthOpenness, BodyTracker, BodySkeleton,
                              RemoveOldTouchAPI, AddPostSegmentation, AddStyleTransfer>;

}  // namespace plimo::versioning::AREngineChanges

namespace plimo::versioning {

// Definitions of every change of AllChanges, in list order.
FXENGINE_EXPORT std::vector<ChangeDefinition> allChangeDefinitions();

// The migrations, in order, of every change of AllChanges that `version` lacks.
FXENGINE_EXPORT std::vector<shared_ref<IJsonMigration>> collectMigrations(const Version& version);

}  // namespace plimo::versioning
