// The engine's view of one effect package: content by kind, plus the package's index document
// "main.json" as a JSON value.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/scripting/IScriptAssetProvider.h"
#include "wemble/dynamic.h"

namespace plimo::fx {

class FXENGINE_EXPORT IEffectAssetLoader : public ITextureAssetProvider,
                                           public IFontAssetProvider,
                                           public scripting::IScriptAssetProvider,
                                           public IShaderAssetProvider,
                                           public IPrefabAssetProvider {
 public:
  virtual wemble::dynamic getIndexDocument() = 0;
  ~IEffectAssetLoader() override;
};

}  // namespace plimo::fx
