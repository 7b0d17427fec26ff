// The asset store of the download service: one file per download under the asset directory,
// named from a hash of its key, and the manager that keeps the JSON index of resumable assets
// and the list of resumable assets in use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DownloadService/FetchServiceExport.h"
#include "ferlan/Ferlan.h"
#include "wemble/dynamic.h"

namespace velkor::downloadservice {

class FerlanStaticAssetManager;

// Copies name the same file and share its mutex.
class FETCHSERVICE_EXPORT FerlanStaticAsset {
 public:
  // A resumable asset, recorded in the manager's index.
  FerlanStaticAsset(std::string url, int64_t contentLength, std::string lastModified,
                    const std::shared_ptr<FerlanStaticAssetManager>& manager,
                    const std::string& assetDirectory);
  // A temporary asset; any file already at its path is deleted.
  FerlanStaticAsset(std::string url, int64_t contentLength, const std::string& assetDirectory);

  const std::string& url() const { return url_; }
  int64_t contentLength() const { return contentLength_; }
  const std::string& lastModified() const { return lastModified_; }
  const std::string& path() const { return path_; }
  bool isResumable() const { return resumable_; }

  bool appendBuffer(std::unique_ptr<const ferlan::FerlanBuffer> buffer);
  // Size of the file, -1 when it cannot be opened.
  int64_t partialFileLength() const;
  bool hasExpectedLength() const;
  bool matchesLastModified(const ferlan::FerlanResponse& response) const;
  // Deletes the file and the asset's index entries.
  void cleanup();
  void removeFromInflight();

  static std::string staticAssetFileName(const std::string& key, bool resumable);

 private:
  int64_t partialFileLengthLocked() const;

  std::string url_;
  int64_t contentLength_;
  std::string lastModified_;
  std::string path_;
  // Weak: the manager keeps copies of its assets, which must not keep it alive.
  std::weak_ptr<FerlanStaticAssetManager> manager_;
  bool resumable_;
  std::shared_ptr<std::mutex> mutex_;
};

class FETCHSERVICE_EXPORT FerlanStaticAssetManager
    : public std::enable_shared_from_this<FerlanStaticAssetManager> {
 public:
  static constexpr const char* kDatabaseName = "ferlan-static-asset-manager.json";

  // Throws DownloadServiceException: 100 when the directory cannot be reached, 200 when it is
  // not a directory.
  explicit FerlanStaticAssetManager(std::string assetDirectory);

  // These three take no lock; callers hold the manager's mutex.
  wemble::dynamic readDatabase(std::string path);
  bool writeDatabase(std::string path, const wemble::dynamic& value);
  void cleanup();

  std::shared_ptr<FerlanStaticAsset> previousNonInflightPartialAsset(
      const ferlan::FerlanRequest& request);
  std::shared_ptr<FerlanStaticAsset> assetForResponse(const ferlan::FerlanRequest& request,
                                                      const ferlan::FerlanResponse& response);
  bool removeAssetFromDatabase(const FerlanStaticAsset* asset);
  bool incrementAssetResumeCntInDatabase(const FerlanStaticAsset* asset);
  wemble::dynamic getAssetNodeInDatabase(const FerlanStaticAsset* asset);
  int64_t getAssetResumeCntInDatabase(const FerlanStaticAsset* asset);
  void removeInflightAsset(const FerlanStaticAsset& asset);

  const std::string& assetDirectory() const { return assetDirectory_; }
  const std::string& databasePath() const { return databasePath_; }

  static bool isNullOrEmpty(const wemble::dynamic& value);

 private:
  bool inflightLocked(const std::string& url, int64_t* contentLength) const;

  std::vector<FerlanStaticAsset> inflight_;
  std::string assetDirectory_;
  std::string databasePath_;
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace velkor::downloadservice
