/*
 * Defines the destructors of the asset interfaces out of line, along with one default method body.
 */
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/fx/assets/IEffectAssetLoader.h"

namespace plimo::fx {

IAssetLoader::~IAssetLoader() = default;
// A loader that does not override this answers an empty path, which IFilePathProvider defines as
// no such file.
std::string IAssetLoader::getFilePath(const std::string&) { return {}; }
ITextureAssetProvider::~ITextureAssetProvider() = default;
IFontAssetProvider::~IFontAssetProvider() = default;
IShaderAssetProvider::~IShaderAssetProvider() = default;
IPrefabAssetProvider::~IPrefabAssetProvider() = default;
IFilePathProvider::~IFilePathProvider() = default;
IEffectAssetLoader::~IEffectAssetLoader() = default;

}  // namespace plimo::fx
