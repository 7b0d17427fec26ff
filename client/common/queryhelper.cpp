/*
 * Decides whether an item query can be answered locally and tests single items against it.
 * CreateItemQueryMatcher is the gate: it applies IsQuerySupported, then insists on a root id if
 * the query uses the root alias, and only then builds a QueryMatcher. Matches relies on that gate,
 * since it doesn't test fields such as full text, writers or readers. IsQuerySupportedByVespera is
 * a separate check with other limits, which the gate doesn't consult.
 */
#include "client/common/queryhelper.h"

#include <algorithm>

#include "client/base/logging.h"
#include "client/common/item_util.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/queryhelper";

using fenwel::ds::Item;
using fenwel::ds::ItemQueryRequest;

template <typename Repeated, typename Value>
bool Contains(const Repeated& values, const Value& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool IsSupportedFolderFeature(const std::string& feature) {
  return feature == kMachineRootFeature || feature == kArbitrarySyncFolderFeature;
}

// Only A to Z are folded. Other bytes pass unchanged, so UTF-8 sequences stay intact but accented
// letters remain case-sensitive.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// Every word of `query` starts the title or follows one of its blanks.
bool TitleHasWords(const std::string& title, const std::string& query) {
  const std::string lowered_title = Lowered(title);
  const std::string lowered_query = Lowered(query);
  size_t start = 0;
  // The bound includes the size itself, so an empty query makes one pass with an empty word, which
  // is skipped, and matches any title. The last word sets start to size + 1, which ends the loop.
  while (start <= lowered_query.size()) {
    // A blank or an underscore ends a word of the query, so "tax_2020" asks for "tax" and "2020"
    // separately, in any order.
    size_t end = lowered_query.find_first_of(" _", start);
    if (end == std::string::npos) end = lowered_query.size();
    const std::string word = lowered_query.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    bool found = false;
    // A hit inside a word isn't final, so later hits are tried too. For "art" in "cart art", the
    // hit at 1 follows "c" and fails, and the one at 5 follows a blank and counts.
    for (size_t at = lowered_title.find(word); at != std::string::npos && !found;
         at = lowered_title.find(word, at + 1)) {
      found = at == 0 || lowered_title[at - 1] == ' ';
    }
    if (!found) return false;
  }
  return true;
}

// CONTAINS ignores ASCII case, while EQUALS compares the exact bytes.
bool TitleMatches(const fenwel::ds::TitleSpec& spec, const std::string& title) {
  switch (spec.match_type()) {
    case fenwel::ds::TitleSpec::CONTAINS:
      return TitleHasWords(title, spec.title());
    case fenwel::ds::TitleSpec::EQUALS:
      return title == spec.title();
  }
  return false;
}

bool DateMatches(const fenwel::ds::DateSpec& spec, int64_t date) {
  // An operator outside these five matches no date, so its condition rejects the item.
  switch (static_cast<int>(spec.operator_())) {
    case 1:
      return date <= spec.date_millis();
    case 2:
      return date < spec.date_millis();
    case 3:
      return date == spec.date_millis();
    case 4:
      return date > spec.date_millis();
    case 5:
      return date >= spec.date_millis();
    default:
      return false;
  }
}

// All conditions must hold, so two of them can form a range: "> 100" with "<= 200" accepts 150 and
// rejects 100. An item without the date fails as soon as there is one condition, but passes when
// there are none.
template <typename Specs>
bool DatesMatch(const Specs& specs, bool has_date, int64_t date) {
  for (const fenwel::ds::DateSpec& spec : specs) {
    if (!has_date || !DateMatches(spec, date)) return false;
  }
  return true;
}

bool OwnerMatches(const fenwel::ds::UserSpec& spec, const Item& item) {
  // "me" is answered from the item's own flag, without reading its owner list.
  if (spec.user() == "me") return item.owned_by_me();
  for (const fenwel::ds::Permission& owner : item.owners()) {
    if (owner.id() == spec.user() || owner.email_address() == spec.user()) return true;
  }
  return false;
}

// A trash condition; asking for trashed items also needs one's own item or a team space's.
bool TrashMatches(bool has_value, bool value, bool wanted, const Item& item) {
  // An item whose trash state isn't set matches neither a query for trashed items nor one for
  // untrashed items.
  if (!has_value || value != wanted) return false;
  return !wanted || item.owned_by_me() || IsInTeamFenwel(item);
}

class QueryMatcher : public ItemQueryMatcher {
 public:
  // The query and the root id are copied, so the caller may release both once the matcher exists.
  QueryMatcher(const ItemQueryRequest& query, const std::string* root_id) : query_(query) {
    if (root_id != nullptr) root_id_ = *root_id;
  }

  // The pointer refers into the matcher and is valid only as long as the matcher lives.
  const std::string* root_id() const override { return root_id_ ? &*root_id_ : nullptr; }

  // Conditions are joined by AND, and the first that fails rejects the item. Fields the query
  // leaves unset mostly impose nothing; the exceptions are the subscription and team space rules
  // at the end.
  bool Matches(const Item& item) const override {
    const std::string* root = root_id();
    if (query_.has_id() && item.id() != IdOrRoot(query_.id(), root)) return false;
    for (const fenwel::ds::ParentSpec& spec : query_.parent()) {
      // A stable id takes precedence over the plain id, and only the plain id may be the root
      // alias.
      bool found = spec.has_stable_id() ? Contains(item.parent_stable_id(), spec.stable_id())
                                        : Contains(item.parent(), IdOrRoot(spec.id(), root));
      // Equality here means the condition failed: the parent was found though negated, or not
      // found though required.
      if (found == spec.negate()) return false;
    }
    for (const fenwel::ds::SourceSpec& spec : query_.sources()) {
      if (!Contains(item.sources(), spec.source())) return false;
    }
    for (const fenwel::ds::TitleSpec& spec : query_.title()) {
      // An item without a title fails even a negated title condition.
      if (!item.has_title() || TitleMatches(spec, item.title()) == spec.negate()) return false;
    }
    if (!MimeTypesMatch(item) || !SpacesMatch(item)) return false;
    if (!DatesMatch(query_.modified_date(), item.has_modified_date_millis(),
                    item.modified_date_millis()) ||
        !DatesMatch(query_.last_viewed_by_me_date(), item.has_last_viewed_by_me_date_millis(),
                    item.last_viewed_by_me_date_millis()) ||
        !DatesMatch(query_.shared_with_me_date(), item.has_shared_with_me_date_millis(),
                    item.shared_with_me_date_millis())) {
      return false;
    }
    for (const fenwel::ds::UserSpec& spec : query_.owners()) {
      if (OwnerMatches(spec, item) == spec.negate()) return false;
    }
    if (query_.has_trashed() &&
        !TrashMatches(item.has_trashed(), item.trashed(), query_.trashed(), item)) {
      return false;
    }
    if (query_.has_hidden() && (!item.has_hidden() || item.hidden() != query_.hidden())) {
      return false;
    }
    if (query_.has_starred() && (!item.has_starred() || item.starred() != query_.starred())) {
      return false;
    }
    if (query_.has_explicitly_trashed() &&
        !TrashMatches(item.has_explicitly_trashed(), item.explicitly_trashed(),
                      query_.explicitly_trashed(), item)) {
      return false;
    }
    if (query_.has_shared_with_me()) {
      // The date must be present even when the query asks for items that are not shared with the
      // user.
      if (!item.has_shared_with_me_date_millis()) return false;
      // A date of 0 counts as not shared, as does any item the user owns.
      bool shared = !item.owned_by_me() && item.shared_with_me_date_millis() > 0;
      if (shared != query_.shared_with_me()) return false;
    }
    if (!LocalPropertyMatches(item)) return false;
    for (const fenwel::ds::FolderFeatureSpec& spec : query_.folder_feature()) {
      if (!Contains(item.folder_features(), spec.feature())) return false;
    }
    // Items without a parent that are explicitly unsubscribed stay out of results unless the query
    // names an id. An item whose subscribed field is unset isn't affected.
    if (!query_.has_id() && item.parent_size() == 0 && item.has_subscribed() &&
        !item.subscribed()) {
      return false;
    }
    return TeamSpacesMatch(item);
  }

 private:
  // Plain types are alternatives, while each negated type excludes on its own. With A and B
  // wanted, an item of type B passes, but a further negated B rejects it whatever the order of the
  // conditions.
  bool MimeTypesMatch(const Item& item) const {
    bool has_includes = false;
    bool included = false;
    for (const fenwel::ds::MimeTypeSpec& spec : query_.mime_type()) {
      if (spec.negate()) {
        if (spec.mime_type() == item.mime_type() && item.has_mime_type()) return false;
      } else {
        has_includes = true;
        included = included || (item.has_mime_type() && spec.mime_type() == item.mime_type());
      }
    }
    // With negated types only, whatever wasn't excluded passes, including an item that has no
    // type.
    return !has_includes || included;
  }

  // One space in common is enough. A query naming only UNKNOWN spaces is treated as having no
  // space condition.
  bool SpacesMatch(const Item& item) const {
    bool any_named = false;
    for (const fenwel::ds::SpaceSpec& spec : query_.spaces()) {
      any_named = any_named || spec.space() != fenwel::ds::SpaceSpec::UNKNOWN;
    }
    if (!any_named) return true;
    for (const fenwel::ds::SpaceSpec& wanted : query_.spaces()) {
      for (const fenwel::ds::SpaceSpec& held : item.spaces()) {
        if (held.space() == wanted.space()) return true;
      }
    }
    return false;
  }

  bool LocalPropertyMatches(const Item& item) const {
    if (!query_.has_local_property_key()) return true;
    const fenwel::ds::LocalOnlyProperty* property =
        FindLocalProperty(query_.local_property_key(), item);
    if (property == nullptr) return false;
    // IsQuerySupported admits at most one of the three values, so the order of these tests doesn't
    // affect the result.
    if (query_.has_local_property_bool_value()) {
      return property->bool_value() == query_.local_property_bool_value();
    }
    if (query_.has_local_property_int64_value()) {
      return property->int64_value() == query_.local_property_int64_value();
    }
    if (query_.has_local_property_string_value()) {
      return property->string_value() == query_.local_property_string_value();
    }
    // A key without a value asks only that the item has the property.
    return true;
  }

  // Any parent condition switches this test off, so children of a team space folder can be listed
  // without naming the team space.
  bool TeamSpacesMatch(const Item& item) const {
    if (query_.parent_size() > 0) return true;
    if (query_.team_fenwel_id_size() > 0) {
      // "ALL" is recognized only as the first id.
      return query_.team_fenwel_id(0) == "ALL" ||
             Contains(query_.team_fenwel_id(), item.team_fenwel_id());
    }
    // Without team space ids, an item from a team space appears only if it is subscribed or is the
    // team space's root.
    return item.team_fenwel_id().empty() || item.subscribed() || IsTeamFenwelRoot(item);
  }

  const ItemQueryRequest query_;
  std::optional<std::string> root_id_;
};

}  // namespace

bool IsQuerySupported(const ItemQueryRequest& query) {
  // Each presence flag adds 0 or 1, so the sum is the number of values set, from 0 to 3.
  int values = query.has_local_property_bool_value() + query.has_local_property_int64_value() +
               query.has_local_property_string_value();
  if (values > 0) {
    if (values > 1) {
      BRANNIC_LOG(ERROR, "Error: too many local property values set");
      return false;
    }
    // A key that is set but empty is refused as well.
    if (query.local_property_key().empty()) {
      BRANNIC_LOG(ERROR, "Error: local property value set without key being set");
      return false;
    }
  }
  if (!AllOwnerConditionsAreMe(query)) {
    BRANNIC_LOG(INFO, "Query not supported due to repeated field: owners");
    return false;
  }
  for (const fenwel::ds::FolderFeatureSpec& spec : query.folder_feature()) {
    if (!IsSupportedFolderFeature(spec.feature())) {
      BRANNIC_LOG(INFO, "Query not supported due to unsupported folder feature: %s",
                  spec.feature().c_str());
      return false;
    }
  }
  // Matches doesn't evaluate any of these fields, so letting such a query through would return
  // items that ignore the condition.
  if (query.full_text_size() > 0 || query.writers_size() > 0 || query.readers_size() > 0 ||
      query.action_item_size() > 0 || query.domain() || query.unparented()) {
    BRANNIC_LOG(INFO, "Query not supported due to cloud-only field:\n%s",
                kDebugStringUnimplemented);
    return false;
  }
  if (query.sources_size() > 0) {
    BRANNIC_LOG(ERROR, "Query not supported due to deprecated sources field.");
    return false;
  }
  if (query.has_sort_spec()) {
    // ItemComparator can't order by relevance either: it logs an error and reports a tie for each
    // pair.
    if (query.sort_spec().sort_type() == fenwel::ds::SortSpec::RELEVANCE) {
      BRANNIC_LOG(INFO, "Relevance sort order is not supported locally.");
      return false;
    }
    if (query.sort_spec().sort_type() == fenwel::ds::SortSpec::TRASHED_DATE) {
      BRANNIC_LOG(INFO,
                  "Trashed date sort order is not supported locally. Such support can be added "
                  "in local store if needed");
      return false;
    }
  }
  return true;
}

bool IsQuerySupportedByVespera(const ItemQueryRequest& query) {
  // The first limit that applies supplies the reason, so a query that breaks several logs just
  // one.
  const char* reason = nullptr;
  const bool relevance =
      query.has_sort_spec() && query.sort_spec().sort_type() == fenwel::ds::SortSpec::RELEVANCE;
  if (query.shared_with_me_date_size() > 0) {
    reason = "Query not supported due to field: shared with me date";
  } else if (query.has_shared_with_me() && !query.shared_with_me()) {
    reason = "'Not shared with me' queries are not supported.";
  } else if (query.has_pinned() && !query.pinned()) {
    reason = "'Not pinned' queries are not supported.";
  } else if (query.source_app_id_size() > 0) {
    reason = "Query not supported due to field: source app id";
  } else if (query.sources_size() > 0) {
    reason = "Query not supported due to deprecated field: sources";
  } else if (query.full_text_size() > 0 && query.has_sort_spec() && !relevance) {
    reason =
        "Sorting is not supported for queries with full text terms. Results are always in "
        "descending relevance order.";
  } else if (query.full_text_size() == 0 && relevance) {
    reason = "Relevance sort order can not be specified for queries that are not full text.";
  } else if (query.team_fenwel_id_size() >= 2) {
    reason = " Query by multiple team fenwel ids not supported";
  }
  if (reason == nullptr) return true;
  BRANNIC_LOG(ERROR, "%s", reason);
  return false;
}

std::unique_ptr<ItemQueryMatcher> CreateItemQueryMatcher(const ItemQueryRequest& query,
                                                         const std::string* root_id) {
  if (!IsQuerySupported(query)) return nullptr;
  // Refusing here keeps IdOrRoot from meeting the alias without a root id during matching. Callers
  // see the same null as for an unsupported query.
  if (root_id == nullptr && QueryNeedsRootId(query)) return nullptr;
  return std::make_unique<QueryMatcher>(query, root_id);
}

// Covers the two places where Matches resolves the alias, the item id and the parent ids. Another
// field that accepts the alias must be added here too.
bool QueryNeedsRootId(const ItemQueryRequest& query) {
  if (query.id() == kRootFolderAlias) return true;
  for (const fenwel::ds::ParentSpec& spec : query.parent()) {
    if (spec.id() == kRootFolderAlias) return true;
  }
  return false;
}

// Also true when the query has no owner conditions.
bool AllOwnerConditionsAreMe(const ItemQueryRequest& query) {
  for (const fenwel::ds::UserSpec& spec : query.owners()) {
    if (spec.user() != "me") return false;
  }
  return true;
}

// Returns a reference to one of the arguments, so both must outlive its use. With the alias and no
// root id, it logs and hands back the alias unchanged.
const std::string& IdOrRoot(const std::string& id, const std::string* root_id) {
  if (id != kRootFolderAlias) return id;
  if (root_id == nullptr) {
    BRANNIC_LOG(ERROR, "Logic error: can't call IdOrRoot when root id is null.");
    return id;
  }
  return *root_id;
}

}  // namespace brannic
