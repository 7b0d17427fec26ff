// Small operations on item queries shared by the store, the live lists, the cloud client, the
// sync tasks and the facade: the cloud query text, combining two queries, the item fields a
// query needs, local rewrites of full-text queries, and a few ready-made queries.
#pragma once

#include <string>

#include "client/FileSyncExport.h"
#include "client/common/item_util.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/query_requests.h"

namespace brannic {

// The query in the cloud files service's query language; empty without conditions it can say.
// Every text value is quoted with QuoteQueryString.
FILESYNC_EXPORT std::string BuildCloudQueryString(const ItemQuery& query);
// `text` between single quotes, with "\" written "\\" and "'" written "\'".
FILESYNC_EXPORT std::string QuoteQueryString(const std::string& text);

// Makes `b` the conjunction of `a` and `b`. False, with a log line, when no item could match;
// `b` is then left without its excluded MIME conditions and should be discarded.
FILESYNC_EXPORT bool CombineQueries(const fenwel::ds::ItemQueryRequest& a,
                                    fenwel::ds::ItemQueryRequest* b);

// The fields an item must carry for `query` to be evaluated on it; mode 1 adds the fields the
// query asks back.
FILESYNC_EXPORT ItemFieldSet GetFieldsNeededForQuery(const fenwel::ds::ItemQueryRequest& query,
                                                     int mode);
FILESYNC_EXPORT ItemFieldSet SortSpecFields(const fenwel::ds::SortSpec& sort_spec);
// An empty `available` set stands for every field.
FILESYNC_EXPORT bool QueryFieldsAvailable(const fenwel::ds::ItemQueryRequest& query,
                                          const ItemFieldSet& available, int mode);

// A copy in which full-text terms became title-word conditions (unless it has title
// conditions already), sorted by title ascending, without full-text terms.
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest ConvertFullTextToTitleQuery(
    const fenwel::ds::ItemQueryRequest& query);
FILESYNC_EXPORT bool HasFullTextTerms(const fenwel::ds::ItemQueryRequest& query);
// Only the device can answer it: local properties, pinning or a locally made parent.
FILESYNC_EXPORT bool IsLocalOnlyQuery(const fenwel::ds::ItemQueryRequest& query);
// Gives the query's id and parents that are `old_id` the item's new cloud id.
FILESYNC_EXPORT void ReplaceIdInQuery(const std::string& old_id, const std::string& new_id,
                                      fenwel::ds::ItemQueryRequest* query);
// Included before excluded, then by MIME type bytes.
FILESYNC_EXPORT bool MimeTypeSpecLess(const fenwel::ds::MimeTypeSpec& a,
                                      const fenwel::ds::MimeTypeSpec& b);

// Ready-made queries.
FILESYNC_EXPORT ItemQuery MakeSpacesQuery(bool with_photo_space);
FILESYNC_EXPORT ItemQuery MakeSpacesQueryUnderRoot(bool with_photo_space);
FILESYNC_EXPORT ItemQuery MakeFoldersUnderRootQuery();
FILESYNC_EXPORT ItemQuery MakeTeamFenwelQuery(const std::string& team_fenwel_id);
FILESYNC_EXPORT ItemQuery MakeTeamFenwelFoldersQuery(const std::string& team_fenwel_id);
FILESYNC_EXPORT ItemQuery MakeRootItemQuery();

}  // namespace brannic
