/*
 * Turns an item query request into one SQLite SELECT over items and then fills in its parameters.
 * Build clears the state of the previous run and appends text pieces in clause order: joins, WHERE
 * conditions, continuation, ORDER BY, LIMIT. Numbers and booleans from the request go into the
 * text as literals, while its strings are represented by named parameters. BindParameters runs
 * after Build, on a statement prepared from that text, and uses the queues, counters and flags
 * Build left behind. It drains the queues as it binds, so another round of binding needs another
 * Build first.
 */
#include "client/common/sqlite_select_statement_builder.h"

#include <cctype>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/queryhelper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_select_statement_builder";
// Lets a word match only where a word starts: at the start of the title, after a non-word
// character, or after an underscore, which \w would otherwise count as part of the word. "port" is
// found in "my port" and "my_port" but not in "report".
constexpr char kContainsTitlePrefix[] = "(^|[^\\w]|_)";

std::string Bool(bool value) { return value ? "1" : "0"; }

// True for 0x21 to 0x7e except letters and digits. Bytes of 0x80 and above are excluded, so
// multi-byte UTF-8 characters pass through the escaping unbroken.
bool IsAsciiPunctuation(unsigned char c) { return c > 0x20 && c < 0x7f && !std::isalnum(c); }

// A LIKE pattern matching `text` literally; '\' is the pattern's escape character.
std::string EscapeLike(const std::string& text) {
  std::string out;
  for (char c : text) {
    // For example "50%_a" becomes "50\%\_a". The result works only in a LIKE that also names the
    // backslash in an ESCAPE clause, because SQLite has no default escape character.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The text serves both ORDER BY and the continuation condition, so the two compare by the same
// column and collation. An unlisted sort type gives an empty string.
std::string SortTypeToFieldName(int32_t sort_type) {
  switch (sort_type) {
    case fenwel::ds::SortSpec::MODIFIED_DATE:
      return "modified_date";
    case fenwel::ds::SortSpec::MODIFIED_BY_ME_DATE:
      return "modified_by_me_date";
    case fenwel::ds::SortSpec::QUOTA_BYTES_USED:
      return "quota_bytes";
    case fenwel::ds::SortSpec::TITLE:
      // UTF8NOCASE is not one of SQLite's built-in collations, so it has to be registered on the
      // connection that prepares the statement.
      return "title COLLATE UTF8NOCASE";
    case fenwel::ds::SortSpec::RELEVANCE:
      BRANNIC_LOG(INFO, "SortSpec::RELEVANCE is not supported; sorting by ID.");
      return "items.id";
    case fenwel::ds::SortSpec::LAST_VIEWED_BY_ME_DATE:
      return "viewed_by_me_date";
    case fenwel::ds::SortSpec::SHARED_WITH_ME_DATE:
      return "shared_with_me_date";
    case fenwel::ds::SortSpec::STARRED:
      return "starred";
    case fenwel::ds::SortSpec::CREATED_DATE:
      return "created_date";
    case fenwel::ds::SortSpec::RECENCY:
      return "recency_date";
    default:
      return "";
  }
}

// The request and the id map are held by pointer and read again during binding, so both must
// outlive the builder, and the request must not change between Build and BindParameters. A null
// id_map is accepted as long as the query has no parents or ancestors to bind.
SqliteSelectStatementBuilder::SqliteSelectStatementBuilder(
    const fenwel::ds::ItemQueryRequest* request, std::string root_id, bool order_by_id,
    bool use_local_title, bool omit_title_collation,
    const std::unordered_map<std::string, int64_t>* id_map)
    : request_(request),
      root_id_(std::move(root_id)),
      order_by_id_(order_by_id),
      use_local_title_(use_local_title),
      omit_title_collation_(omit_title_collation),
      id_map_(id_map) {}

std::unique_ptr<SqliteSelectStatementBuilder> CreateSelectStatementBuilder(
    const fenwel::ds::ItemQueryRequest* request, const std::string& root_id, bool order_by_id,
    bool use_local_title, bool omit_title_collation,
    const std::unordered_map<std::string, int64_t>* id_map) {
  return std::make_unique<SqliteSelectStatementBuilder>(
      request, root_id, order_by_id, use_local_title, omit_title_collation, id_map);
}

void SqliteSelectStatementBuilder::Append(std::string piece) {
  pieces_.push_back(std::move(piece));
}

// The number is the queue size before the push, so it equals the value's position: the first title
// gets :ETITLE0, the second :ETITLE1. BindParameters counts up from 0 while popping from the
// front, which pairs them again; keep the append and the push together.
void SqliteSelectStatementBuilder::AppendNumbered(const char* prefix,
                                                  std::deque<std::string>* queue,
                                                  std::string value) {
  Append(prefix + std::to_string(queue->size()));
  queue->push_back(std::move(value));
}

// Numbers a parameter without queuing a value. Parents and ancestors use it because BindStableIds
// fetches their ids from the request by the same index.
void SqliteSelectStatementBuilder::AppendCounted(const char* prefix, int32_t* counter) {
  Append(prefix + std::to_string((*counter)++));
}

// Escapes punctuation so the word is matched literally: "a.b" becomes "a\.b" behind the prefix.
// SQLite resolves REGEXP to a user-defined function, which the connection must provide; a row
// passes when that function returns anything but NULL.
void SqliteSelectStatementBuilder::AppendContainsTitle(const std::string& word) {
  std::string escaped;
  for (char c : word) {
    if (IsAsciiPunctuation(static_cast<unsigned char>(c))) escaped += '\\';
    escaped += c;
  }
  Append(use_local_title_ ? "(local_title REGEXP " : "(title REGEXP ");
  AppendNumbered(":CTITLE", &contains_titles_, kContainsTitlePrefix + escaped);
  Append(" IS NOT NULL)");
}

void SqliteSelectStatementBuilder::AppendDateSpec(const fenwel::ds::DateSpec& spec) {
  switch (spec.operator_()) {
    case fenwel::ds::DateSpec::LESS_EQUALS:
      Append(" <= ");
      break;
    case fenwel::ds::DateSpec::LESS:
      Append(" < ");
      break;
    case fenwel::ds::DateSpec::EQUALS:
      Append(" = ");
      break;
    case fenwel::ds::DateSpec::GREATER:
      Append(" > ");
      break;
    case fenwel::ds::DateSpec::GREATER_EQUALS:
      Append(" >= ");
      break;
    default:
      BRANNIC_LOG(ERROR, "Unknown DateSpec::Operator. Treating as LESS_EQUALS");
      Append(" <= ");
      break;
  }
  Append(std::to_string(spec.date_millis()));
}

// Writes one comparison without a leading AND, OR or NOT, so callers can join it into a group or
// negate it. The prefix and the queue must belong together, since binding looks the value up by
// that prefix.
void SqliteSelectStatementBuilder::AppendMimeType(const fenwel::ds::MimeTypeSpec& spec,
                                                  const char* prefix,
                                                  std::deque<std::string>* queue) {
  Append("mime_type ");
  if (spec.match_type() == fenwel::ds::MimeTypeSpec::EQUALS) {
    Append("= ");
    AppendNumbered(prefix, queue, spec.mime_type());
    return;
  }
  const std::string& type = spec.mime_type();
  // A trailing slash means a whole family, so "image/" becomes the prefix pattern "image/%". Other
  // text may occur anywhere: "pdf" becomes "%pdf%".
  std::string pattern =
      !type.empty() && type.back() == '/' ? EscapeLike(type) + "%" : "%" + EscapeLike(type) + "%";
  Append("LIKE ");
  AppendNumbered(prefix, queue, std::move(pattern));
  Append(" ESCAPE '\\'");
}

// Restricts the query to rows that sort after the last item of the previous page. Sorted by
// modified date descending, with a last date of 500, it adds " AND (modified_date < 500 OR
// (modified_date = 500 AND items.id > :OID))". The second half picks up rows that share the date
// and were cut off by the limit.
void SqliteSelectStatementBuilder::AppendContinuation(const fenwel::ds::Item& last) {
  continuation_id_ = last.id();
  if (!request_->has_sort_spec()) {
    Append(" AND items.id > ");
    Append(":OID");
    return;
  }
  const fenwel::ds::SortSpec& sort = request_->sort_spec();
  if (!sort.folders_first()) {
    Append(" AND (");
  } else if (last.mime_type() == kFolderMimeType) {
    // The last item was a folder, so every non-folder is still to come, whatever its sort value.
    Append(" AND (is_folder = 0 OR ");
  } else {
    // The last item was not a folder, so the folders have all been returned and must be kept out.
    Append(" AND is_folder = 0 AND (");
  }
  std::string value;
  switch (sort.sort_type()) {
    case fenwel::ds::SortSpec::MODIFIED_DATE:
      value = std::to_string(last.modified_date_millis());
      break;
    case fenwel::ds::SortSpec::MODIFIED_BY_ME_DATE:
      value = std::to_string(last.modified_by_me_date_millis());
      break;
    case fenwel::ds::SortSpec::QUOTA_BYTES_USED:
      value = std::to_string(last.quota_bytes_used());
      break;
    case fenwel::ds::SortSpec::LAST_VIEWED_BY_ME_DATE:
      value = std::to_string(last.last_viewed_by_me_date_millis());
      break;
    case fenwel::ds::SortSpec::SHARED_WITH_ME_DATE:
      value = std::to_string(last.shared_with_me_date_millis());
      break;
    case fenwel::ds::SortSpec::CREATED_DATE:
      value = std::to_string(last.create_date_millis());
      break;
    case fenwel::ds::SortSpec::RECENCY:
      value = std::to_string(last.recency_date_millis());
      break;
    case fenwel::ds::SortSpec::TRASHED_DATE:
      value = std::to_string(last.trashed_date_millis());
      break;
    case fenwel::ds::SortSpec::STARRED:
      value = Bool(last.starred());
      break;
    case fenwel::ds::SortSpec::TITLE:
      // The title is bound rather than written out. The parameter appears twice in the condition,
      // but SQLite gives equal names one index, so one bind serves both; the same holds for :OID.
      value = ":OTITLE";
      continuation_title_ = last.title();
      bind_continuation_title_ = true;
      break;
    case fenwel::ds::SortSpec::RELEVANCE:
      value = ":OID";
      break;
    default:
      break;
  }
  const std::string column = SortTypeToFieldName(sort.sort_type());
  Append(column);
  Append(" ");
  Append(sort.direction() == fenwel::ds::SortSpec::DESCENDING ? "<" : ">");
  Append(" ");
  Append(value);
  Append(" OR (");
  Append(column);
  Append(" = ");
  Append(value);
  Append(" AND items.id > ");
  Append(":OID");
  // Closes the tie group and the outer group that each of the three openings above left open.
  Append("))");
}

// Without a sort spec the order is by id when tie-breaking is asked for, and otherwise left to
// SQLite.
void SqliteSelectStatementBuilder::AppendOrder(bool tie_break_by_id) {
  if (!request_->has_sort_spec() && !tie_break_by_id) return;
  Append(" ORDER BY ");
  if (!request_->has_sort_spec()) {
    Append("items.id asc");
    return;
  }
  const fenwel::ds::SortSpec& sort = request_->sort_spec();
  // SQLite treats NULL as the smallest value, so descending order puts items that have the
  // property ahead of those the LEFT JOIN left without one.
  if (sort_join_) Append("local_properties.key desc, ");
  if (sort.folders_first()) Append("is_folder desc, ");
  Append(SortTypeToFieldName(sort.sort_type()));
  Append(sort.direction() == fenwel::ds::SortSpec::ASCENDING ? " asc" : " desc");
  if (tie_break_by_id) {
    Append(", ");
    // Ascending even when the main sort is descending, because the continuation resumes ties with
    // items.id > :OID.
    Append("items.id asc");
  }
}

std::string SqliteSelectStatementBuilder::Build(int32_t limit, const fenwel::ds::Item* last_item) {
  const fenwel::ds::ItemQueryRequest& q = *request_;
  // A builder can be reused: everything a previous Build or a half-finished bind left behind is
  // dropped here. A new piece of per-query state needs its reset here too.
  pieces_.clear();
  parent_count_ = ancestor_count_ = 0;
  bind_lck_ = bind_lcv_ = bind_lcks_ = bind_lcvs_ = false;
  continuation_id_.clear();
  continuation_title_.clear();
  bind_continuation_title_ = false;
  team_fenwel_ids_.clear();
  exact_titles_.clear();
  contains_titles_.clear();
  mime_types_.clear();
  excluded_mime_types_.clear();
  single_parent_join_ = sort_join_ = false;

  if (q.ancestor_size() > 0) {
    // Expands the direct parent links into all ancestor pairs: with c in b and b in a, it yields
    // (c, b), (b, a) and (c, a). UNION rather than UNION ALL discards repeated pairs, which also
    // ends the recursion if the links form a cycle.
    Append(
        "WITH RECURSIVE stable_ancestors AS ( SELECT item_stable_id AS descendant_stable_id, "
        "parent_stable_id AS ancestor_stable_id FROM stable_parents UNION SELECT "
        "p.item_stable_id, a.ancestor_stable_id FROM stable_parents p JOIN stable_ancestors AS a "
        "ON p.parent_stable_id = a.descendant_stable_id) ");
  }
  Append("SELECT proto FROM items ");
  // A single positive parent can be a plain join. Several parents cannot share one, since each
  // joined row carries just one parent_stable_id; they get a subquery each further down.
  if (q.parent_size() == 1 && !q.parent(0).negate()) {
    Append("INNER JOIN stable_parents ON items.stable_id = stable_parents.item_stable_id ");
    single_parent_join_ = true;
  }
  // Joins item_properties under its own alias, so the pinned property and another local property
  // can come from different rows of the same item. The pinned condition below relies on this
  // alias, hence the join in each branch.
  const char kOfflineJoin[] =
      "INNER JOIN item_properties offline_local_properties ON items.id = "
      "offline_local_properties.item_id ";
  if (!q.local_property_key().empty()) {
    Append("INNER JOIN item_properties local_properties ON items.id = local_properties.item_id ");
    if (q.has_pinned()) Append(kOfflineJoin);
  } else if (q.has_sort_spec() && q.sort_spec().has_local_property()) {
    const fenwel::ds::LocalOnlyProperty& property = q.sort_spec().local_property();
    // The key and value tests stand in the ON clause so that items lacking the property stay in
    // the result; in WHERE they would remove them.
    Append(
        "LEFT JOIN item_properties local_properties ON (items.id = local_properties.item_id AND "
        "local_properties.key = ");
    Append(":LCKS");
    bind_lcks_ = true;
    sort_join_ = true;
    if (property.has_bool_value()) {
      Append(" AND local_properties.value = ");
      Append(Bool(property.bool_value()));
    } else if (property.has_int64_value()) {
      Append(" AND local_properties.value = ");
      Append(std::to_string(property.int64_value()));
    } else if (property.has_string_value()) {
      Append(" AND local_properties.value = ");
      Append(":LCVS");
      bind_lcvs_ = true;
    }
    Append(") ");
    if (q.has_pinned()) Append(kOfflineJoin);
  } else if (q.has_pinned()) {
    Append(kOfflineJoin);
  }
  // This condition is present in every query, which lets each later one start with " AND ".
  Append("WHERE id != :ROOT");

  // With no ids given, a trash query covers only items outside any team_fenwel_id, and other
  // queries also take in subscribed ones. "ALL" as the first id adds no restriction.
  if (q.team_fenwel_id_size() == 0) {
    Append(q.trashed() ? " AND team_fenwel_id is null"
                       : " AND (subscribed = 1 OR team_fenwel_id is null)");
  } else if (q.team_fenwel_id(0) != "ALL") {
    Append(" AND team_fenwel_id IN (");
    for (const std::string& id : q.team_fenwel_id()) {
      AppendNumbered(":TDID", &team_fenwel_ids_, id);
      Append(", ");
    }
    // Drops the ", " after the last id. This works because the separator is appended as a piece of
    // its own.
    pieces_.pop_back();
    Append(")");
  }
  if (q.has_trashed()) {
    Append(" AND trashed = ");
    Append(Bool(q.trashed()));
    if (q.trashed() && q.team_fenwel_id_size() == 0) Append(" AND is_owner = 1");
  }
  if (q.has_starred()) {
    Append(" AND starred = ");
    Append(Bool(q.starred()));
  }
  if (q.has_explicitly_trashed()) {
    Append(" AND explicitly_trashed = ");
    Append(Bool(q.explicitly_trashed()));
    if (q.explicitly_trashed() && q.team_fenwel_id_size() == 0) Append(" AND is_owner = 1");
  }
  if (q.has_hidden()) {
    Append(" AND hidden = ");
    Append(Bool(q.hidden()));
  }
  if (q.owners_size() == 1 && q.owners(0).user() == "me") {
    Append(" AND is_owner = ");
    Append(q.owners(0).negate() ? "0" : "1");
  }
  // COALESCE turns a missing date into 0, so such rows fail the comparison.
  if (q.shared_with_me()) Append(" AND is_owner = 0 AND COALESCE(shared_with_me_date, 0) > 0");
  // Specs are joined with AND, so two of them make a range: GREATER_EQUALS 1000 with LESS 2000
  // gives modified_date >= 1000 AND modified_date < 2000.
  for (const auto& spec : q.modified_date()) {
    Append(" AND modified_date");
    AppendDateSpec(spec);
  }
  for (const auto& spec : q.shared_with_me_date()) {
    Append(" AND shared_with_me_date");
    AppendDateSpec(spec);
  }
  for (const auto& spec : q.last_viewed_by_me_date()) {
    Append(" AND viewed_by_me_date");
    AppendDateSpec(spec);
  }
  for (const auto& title : q.title()) {
    if (title.match_type() == fenwel::ds::TitleSpec::EQUALS) {
      Append(" AND ");
      if (title.negate()) Append("NOT ");
      Append(use_local_title_ ? "local_title = " : "title = ");
      AppendNumbered(":ETITLE", &exact_titles_, title.title());
      if (use_local_title_ && !omit_title_collation_) Append(" COLLATE CASEINSENSITIVE ");
      continue;
    }
    std::vector<std::string> words;
    std::string word;
    // The added space flushes the final word. "my_big  file" gives my, big and file; empty words
    // from doubled separators are skipped.
    for (char c : title.title() + " ") {
      if (c == ' ' || c == '_') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    for (size_t i = 0; i < words.size(); ++i) {
      Append(" AND ");
      // The negation wraps all words together, giving NOT (a AND b): a title is excluded only if
      // it contains every word. A title made of separators alone adds nothing, so the closing
      // parenthesis also depends on words being non-empty.
      if (i == 0 && title.negate()) Append("NOT (");
      AppendContainsTitle(words[i]);
    }
    if (title.negate() && !words.empty()) Append(")");
  }
  // Wanted types form one OR group, and excluded types are each added with AND NOT. The separate
  // prefixes and queues keep the two numberings independent.
  bool first_mime = true;
  for (const auto& spec : q.mime_type()) {
    if (spec.negate()) continue;
    Append(first_mime ? " AND (" : " OR ");
    first_mime = false;
    AppendMimeType(spec, ":MIM", &mime_types_);
  }
  if (!first_mime) Append(")");
  for (const auto& spec : q.mime_type()) {
    if (!spec.negate()) continue;
    Append(" AND NOT ");
    AppendMimeType(spec, ":IMIM", &excluded_mime_types_);
  }
  if (single_parent_join_) {
    Append(" AND parent_stable_id = ");
    AppendCounted(":PAR", &parent_count_);
  } else {
    for (const auto& parent : q.parent()) {
      Append(" AND stable_id ");
      if (parent.negate()) Append("NOT ");
      Append("IN (SELECT item_stable_id FROM stable_parents WHERE parent_stable_id = ");
      AppendCounted(":PAR", &parent_count_);
      Append(")");
    }
  }
  for (int i = 0; i < q.ancestor_size(); ++i) {
    Append(" AND stable_id ");
    Append("IN (SELECT descendant_stable_id FROM stable_ancestors WHERE ancestor_stable_id = ");
    AppendCounted(":ANC", &ancestor_count_);
    Append(")");
  }
  bool first_space = true;
  for (const auto& spec : q.spaces()) {
    static const char* const kSpaceColumns[] = {nullptr, "fenwel_space = 1",
                                                "app_data_folder_space = 1", "glimra_space = 1",
                                                "android_backup_space = 1"};
    int value = spec.space();
    // Keeps the index inside the table and away from its null first entry. If no space passes,
    // first_space stays true and no parenthesis is opened or closed.
    if (!spec.has_space() || value < 1 || value > 4) continue;
    Append(first_space ? " AND (" : " OR ");
    first_space = false;
    Append(kSpaceColumns[value]);
  }
  if (!first_space) Append(")");
  if (!q.local_property_key().empty()) {
    Append(" AND local_properties.key = ");
    Append(":LCK");
    bind_lck_ = true;
  }
  if (q.has_local_property_bool_value()) {
    Append(" AND local_properties.value = ");
    Append(Bool(q.local_property_bool_value()));
  } else if (q.has_local_property_int64_value()) {
    Append(" AND local_properties.value = ");
    Append(std::to_string(q.local_property_int64_value()));
  } else if (q.has_local_property_string_value()) {
    Append(" AND local_properties.value = ");
    Append(":LCV");
    bind_lcv_ = true;
  }
  if (q.has_pinned()) {
    Append(" AND offline_local_properties.key = '");
    Append("pinned");
    Append("' AND offline_local_properties.value = ");
    Append(Bool(q.pinned()));
  }
  for (const auto& feature : q.folder_feature()) {
    if (feature.feature() == kMachineRootFeature) Append(" AND machine_root_folder = 1");
    if (feature.feature() == kArbitrarySyncFolderFeature) Append(" AND arbitrary_sync_folder = 1");
  }
  // The continuation is one more WHERE condition, so it has to come before ORDER BY and LIMIT.
  if (last_item != nullptr) AppendContinuation(*last_item);
  // Paging needs a total order that the continuation can resume: ties go by id.
  AppendOrder(order_by_id_ || limit > 0 || last_item != nullptr);
  if (limit > 0) {
    Append(" LIMIT ");
    Append(std::to_string(limit));
  }
  std::string text;
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

// Binds the numeric stable ids that the id map holds for the request's parents or ancestors. Entry
// i goes to the parameter numbered i, matching the order in which Build counted them. An id absent
// from the map, or a missing map, fails the whole bind.
bool SqliteSelectStatementBuilder::BindStableIds(Statement* statement, const char* prefix,
                                                 int32_t count, bool ancestors) {
  for (int32_t i = 0; i < count; ++i) {
    const std::string& raw = ancestors ? request_->ancestor(i).id() : request_->parent(i).id();
    const std::string& id = IdOrRoot(raw, root_id_.empty() ? nullptr : &root_id_);
    auto found = id_map_ != nullptr ? id_map_->find(id) : decltype(id_map_->end())();
    if (id_map_ == nullptr || found == id_map_->end()) return false;
    int index = statement->GetParamIndex(prefix + std::to_string(i));
    if (index == 0 || !statement->BindInt64Param(found->second, index, "")) return false;
  }
  return true;
}

// Returns false at the first parameter that is missing or cannot be bound, possibly with others
// already bound and some queues partly drained, so a failed statement should not be run.
bool SqliteSelectStatementBuilder::BindParameters(Statement* statement) {
  auto bind_text = [statement](const std::string& name, const std::string& value) {
    int index = statement->GetParamIndex(name);
    // Index 0 means the statement has no parameter of that name; SQLite numbers parameters from 1.
    return index != 0 && statement->BindTextParam(value, index, "");
  };
  if (statement->GetParamIndex(":ROOT") == 0) return false;
  if (!bind_text(":ROOT", root_id_)) return false;
  for (auto [prefix, queue] :
       {std::make_pair(":ETITLE", &exact_titles_), std::make_pair(":CTITLE", &contains_titles_),
        std::make_pair(":MIM", &mime_types_), std::make_pair(":IMIM", &excluded_mime_types_)}) {
    for (int n = 0; !queue->empty(); ++n) {
      if (!bind_text(prefix + std::to_string(n), queue->front())) return false;
      queue->pop_front();
    }
  }
  if (!BindStableIds(statement, ":PAR", parent_count_, false)) return false;
  if (!BindStableIds(statement, ":ANC", ancestor_count_, true)) return false;
  // The flags record which optional parameters Build wrote, since binding a name absent from the
  // text would fail.
  if (bind_lck_ && !bind_text(":LCK", request_->local_property_key())) return false;
  if (bind_lcv_ && !bind_text(":LCV", request_->local_property_string_value())) return false;
  if (bind_lcks_ && !bind_text(":LCKS", request_->sort_spec().local_property().name())) {
    return false;
  }
  if (bind_lcvs_ && !bind_text(":LCVS", request_->sort_spec().local_property().string_value())) {
    return false;
  }
  if (!continuation_id_.empty() && !bind_text(":OID", continuation_id_)) return false;
  // An empty title still has to be bound: NULL would compare with nothing and end the paging.
  if (bind_continuation_title_ && !bind_text(":OTITLE", continuation_title_)) return false;
  for (int n = 0; !team_fenwel_ids_.empty(); ++n) {
    if (!bind_text(":TDID" + std::to_string(n), team_fenwel_ids_.front())) return false;
    team_fenwel_ids_.pop_front();
  }
  return true;
}

}  // namespace brannic
