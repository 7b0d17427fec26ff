// Hands changed team-space rights down to the stored items of those team spaces. Items whose
// rights the device cannot derive (they carry rights of their own) are fetched again through the
// engine instead. Runs on the engine's thread as a chain of store callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_local_store.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"

namespace brannic {

class FILESYNC_EXPORT CapabilityPropagation
    : public std::enable_shared_from_this<CapabilityPropagation> {
 public:
  // The team-space changes come back unchanged; the set holds the stable ids of items with
  // rights of their own in deleted team spaces.
  using Done = std::function<void(Status, ItemChangeList, std::unordered_set<int64_t>)>;

  // `queries` answers the stored roots and items (the asynchronous store); `store` persists.
  static std::shared_ptr<CapabilityPropagation> Create(ItemChangeList team_fenwel_changes,
                                                       LocalStoreInterface* queries,
                                                       LocalStore* store,
                                                       DivergenceDelegate* divergence);

  // Calls `done` exactly once; the object keeps itself alive until then.
  void Run(Done done);

 private:
  CapabilityPropagation(ItemChangeList changes, LocalStoreInterface* queries, LocalStore* store,
                        DivergenceDelegate* divergence);
  void OnStoredRoots(std::unique_ptr<fenwel::ds::ItemQueryResponse> response);
  void OnAllAnswers(std::vector<std::unique_ptr<fenwel::ds::ItemQueryResponse>> answers);
  void Finish(Status status, std::vector<std::string> item_ids,
              std::unordered_set<int64_t> stable_ids);

  ItemChangeList changes_;
  std::unordered_set<std::string> deleted_;
  std::unordered_map<std::string, fenwel::ds::Capabilities> capabilities_;
  std::unordered_map<std::string, fenwel::ds::Restrictions> restrictions_;
  LocalStoreInterface* queries_;
  LocalStore* store_;
  DivergenceDelegate* divergence_;
  Done done_;
};

}  // namespace brannic
