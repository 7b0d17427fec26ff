/*
 * Deletes a file only after resolving both paths to canonical form, which fails for paths that do
 * not exist, and comparing them.
 */
#include "native/rivozorevoder/services/video/CachedVideoFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace plimo::services::android {

namespace fs = std::filesystem;

bool removeCachedVideoFile(const std::string& cacheFolder, const std::string& path) {
  if (cacheFolder.empty() || path.empty()) return false;
  std::error_code error;
  const fs::path folder = fs::canonical(cacheFolder, error);
  if (error || !fs::is_directory(folder, error)) return false;
  const fs::path file = fs::canonical(path, error);
  if (error || !fs::is_regular_file(fs::symlink_status(file, error))) return false;
  // Strictly below the folder: every component of the folder, then at least one more.
  const auto [folderEnd, fileAt] =
      std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  if (folderEnd != folder.end() || fileAt == file.end()) return false;
  return fs::remove(file, error) && !error;
}

}  // namespace plimo::services::android
