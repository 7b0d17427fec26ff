// The platform's music service; also the CurrentSong script module's source. As a text source it
// answers its sub-keys of dynamic texts; the services that implement it add their own operations.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

class FXENGINE_EXPORT IMusicService : public IDynamicTextSource {
 public:
  ~IMusicService() override;
};

}  // namespace plimo::services
