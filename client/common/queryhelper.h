// Which side can answer an item query (the local store, the cloud backend), and the in-memory
// matcher that tests single items against a query the local side supports. Live lists use the
// matcher to decide whether a changed item enters or leaves a list without asking the store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"

namespace brannic {

// Each logs why it says no.
FILESYNC_EXPORT bool IsQuerySupported(const fenwel::ds::ItemQueryRequest& query);
FILESYNC_EXPORT bool IsQuerySupportedByVespera(const fenwel::ds::ItemQueryRequest& query);

// Tests items against one query. Immutable once made; any thread that owns the item may ask.
class FILESYNC_EXPORT ItemQueryMatcher {
 public:
  // The root folder's id the matcher was made with, or null.
  virtual const std::string* root_id() const = 0;
  virtual bool Matches(const fenwel::ds::Item& item) const = 0;
  virtual ~ItemQueryMatcher() = default;
};

// Null when the local side cannot answer the query, or when it names the root folder and no
// `root_id` is given. The matcher keeps copies of both.
FILESYNC_EXPORT std::unique_ptr<ItemQueryMatcher> CreateItemQueryMatcher(
    const fenwel::ds::ItemQueryRequest& query, const std::string* root_id);

// The query's id or one of its parents is "root".
FILESYNC_EXPORT bool QueryNeedsRootId(const fenwel::ds::ItemQueryRequest& query);
// Every owner condition names "me" (true without any).
FILESYNC_EXPORT bool AllOwnerConditionsAreMe(const fenwel::ds::ItemQueryRequest& query);
// `root_id` for "root", else `id`. "root" without a root id logs and stays "root".
FILESYNC_EXPORT const std::string& IdOrRoot(const std::string& id, const std::string* root_id);

}  // namespace brannic
