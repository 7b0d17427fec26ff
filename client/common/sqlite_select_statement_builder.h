// Turns one item query into the text of one SELECT over `items` and binds its named parameters.
// Booleans, dates and numeric continuation values are written into the text; every text from
// the request and every stable id is a bound parameter, so request values never change the SQL.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_api.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"

namespace brannic {

class FILESYNC_EXPORT SqliteSelectStatementBuilder {
 public:
  // Requires: `request` and `id_map` outlive the builder; `id_map` holds the stable id of every
  // parent and ancestor id of the request (after "root" is replaced by `root_id`).
  SqliteSelectStatementBuilder(const fenwel::ds::ItemQueryRequest* request, std::string root_id,
                               bool order_by_id, bool use_local_title, bool omit_title_collation,
                               const std::unordered_map<std::string, int64_t>* id_map);
  virtual ~SqliteSelectStatementBuilder() = default;

  // The statement text; `limit` of 0 or below means none, `last_item` continues after it.
  virtual std::string Build(int32_t limit, const fenwel::ds::Item* last_item);
  // Requires: Build ran. False at the first name the statement lacks or bind that fails.
  virtual bool BindParameters(Statement* statement);
  virtual std::deque<std::string> GetContainsTitlePatterns() const { return contains_titles_; }

  // The pieces the last Build appended, in order.
  const std::vector<std::string>& pieces() const { return pieces_; }

 private:
  void Append(std::string piece);
  void AppendNumbered(const char* prefix, std::deque<std::string>* queue, std::string value);
  void AppendCounted(const char* prefix, int32_t* counter);
  void AppendContainsTitle(const std::string& word);
  void AppendDateSpec(const fenwel::ds::DateSpec& spec);
  void AppendMimeType(const fenwel::ds::MimeTypeSpec& spec, const char* prefix,
                      std::deque<std::string>* queue);
  void AppendContinuation(const fenwel::ds::Item& last_item);
  void AppendOrder(bool tie_break_by_id);
  bool BindStableIds(Statement* statement, const char* prefix, int32_t count, bool ancestors);

  const fenwel::ds::ItemQueryRequest* request_;
  std::string root_id_;
  bool order_by_id_;
  bool use_local_title_;
  bool omit_title_collation_;
  std::vector<std::string> pieces_;
  int32_t parent_count_ = 0;
  int32_t ancestor_count_ = 0;
  bool bind_lck_ = false;
  bool bind_lcv_ = false;
  bool bind_lcks_ = false;
  bool bind_lcvs_ = false;
  std::string continuation_id_;
  std::string continuation_title_;
  bool bind_continuation_title_ = false;
  std::deque<std::string> team_fenwel_ids_;
  std::deque<std::string> exact_titles_;
  std::deque<std::string> contains_titles_;
  std::deque<std::string> mime_types_;
  std::deque<std::string> excluded_mime_types_;
  bool single_parent_join_ = false;
  bool sort_join_ = false;
  const std::unordered_map<std::string, int64_t>* id_map_;
};

FILESYNC_EXPORT std::unique_ptr<SqliteSelectStatementBuilder> CreateSelectStatementBuilder(
    const fenwel::ds::ItemQueryRequest* request, const std::string& root_id, bool order_by_id,
    bool use_local_title, bool omit_title_collation,
    const std::unordered_map<std::string, int64_t>* id_map);

// The ORDER BY column of a sort type; empty for types without one.
FILESYNC_EXPORT std::string SortTypeToFieldName(int32_t sort_type);

}  // namespace brannic
