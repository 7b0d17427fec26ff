/*
 * Turns item queries into other forms: cloud query text, a conjunction of two queries, the set of
 * fields needed to evaluate one, or a rewritten copy. The functions keep no state between calls;
 * they read protobuf messages and either return a new value or change the one passed by pointer.
 * BuildCloudQueryString gathers clauses in a vector and joins them at the end, so no helper has to
 * know whether its clause comes first. CombineQueries treats MIME conditions apart from the rest,
 * because a plain message merge would only append the two lists.
 */
#include "client/common/queryutil.h"

#include <algorithm>
#include <set>
#include <time.h>
#include <vector>

#include "client/base/logging.h"
#include "syncbase/civil_time.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/queryutil";

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::MimeTypeSpec;

// The separator goes only between terms, so an empty list gives an empty string and a single term
// comes back unchanged.
std::string Join(const std::vector<std::string>& terms, const char* separator) {
  std::string out;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += separator;
    out += terms[i];
  }
  return out;
}

// The trailing space belongs to the operator, so AddDates can append the quoted date directly. A
// value outside 1 to 5 gives an empty string rather than an error.
const char* DateOperator(int op) {
  switch (op) {
    case 1:
      return "<= ";
    case 2:
      return "< ";
    case 3:
      return "= ";
    case 4:
      return "> ";
    case 5:
      return ">= ";
    default:
      return "";
  }
}

// Seconds of `millis`, cut towards zero, as UTC; empty for times the calendar cannot hold.
std::string FormatDate(int64_t millis) {
  struct tm parts = {};
  // Integer division drops the milliseconds: 1999 and 1000 both give second 1, and -1 gives second
  // 0.
  if (!UtcFromSeconds(millis / 1000, &parts)) return "";
  char text[64];
  size_t length = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// Every spec becomes a clause of its own, and clauses are later joined with "and", so two specs on
// one field form a range: operators 5 and 2 give a ">=" clause and a "<" clause.
template <typename Specs>
void AddDates(const char* name, const Specs& specs, std::vector<std::string>* clauses) {
  for (const fenwel::ds::DateSpec& spec : specs) {
    clauses->push_back(std::string(name) + " " + DateOperator(spec.operator_()) +
                       QuoteQueryString(FormatDate(spec.date_millis())));
  }
}

// `has` separates unset from false: an unset flag adds nothing, while one set to false adds a
// clause such as "trashed = false".
void AddFlag(const char* name, bool has, bool value, std::vector<std::string>* clauses) {
  if (has) clauses->push_back(std::string(name) + " = " + (value ? "true" : "false"));
}

// Included users are alternatives and excluded users are ruled out together. Including a and b and
// excluding c as owners adds two clauses: "('a' in owners or 'b' in owners)" and "not ('c' in
// owners)". The parentheses keep each group whole once the clauses are joined with "and".
template <typename Specs>
void AddUsers(const Specs& specs, const char* role, std::vector<std::string>* clauses) {
  std::vector<std::string> included, excluded;
  for (const fenwel::ds::UserSpec& spec : specs) {
    (spec.negate() ? excluded : included).push_back(QuoteQueryString(spec.user()) + role);
  }
  if (!included.empty()) clauses->push_back("(" + Join(included, " or ") + ")");
  if (!excluded.empty()) clauses->push_back("not (" + Join(excluded, " or ") + ")");
}

// `any` wins whatever the type holds. A type outside the three cases leaves the switch and gives
// an empty string.
const char* ActionItemTypeText(const fenwel::ds::ActionItemTypeSpec& spec) {
  if (spec.any()) return "any";
  switch (spec.type()) {
    case fenwel::ds::MENTION:
      return "mentions";
    case fenwel::ds::SUGGESTION:
      return "suggestions";
    case fenwel::ds::ASSIGNMENT:
      return "todos";
  }
  return "";
}

// Looks at the same two parts as MimeTypeSpecLess, so both agree on which specs are equal. The
// match type takes no part.
bool SameMimeSpec(const MimeTypeSpec& a, const MimeTypeSpec& b) {
  return a.negate() == b.negate() && a.mime_type() == b.mime_type();
}

void AddField(ItemField field, ItemFieldSet* fields) { fields->insert(field); }

}  // namespace

// Without the escapes, a quote inside a title would end the literal early and the rest would be
// read as query syntax. The text it's comes out as 'it\'s'. Going byte by byte suits UTF-8, where
// the bytes of a multi-byte character never equal a backslash or a quote.
std::string QuoteQueryString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Clauses are joined with "and", so each must stand as a unit, and alternatives are wrapped in
// parentheses before they enter the list. A title equal to a plus starred gives "title = 'a' and
// starred = true". Conditions not read here, such as spaces, leave no trace in the text.
std::string BuildCloudQueryString(const ItemQuery& query) {
  std::vector<std::string> clauses;
  for (const fenwel::ds::TitleSpec& spec : query.title()) {
    const std::string text = QuoteQueryString(spec.title());
    // Any match type other than CONTAINS is written as equality. The negated forms differ: "not"
    // goes in front of a contains term, while equality turns into "!=".
    if (spec.match_type() == fenwel::ds::TitleSpec::CONTAINS) {
      clauses.push_back((spec.negate() ? "not title contains " : "title contains ") + text);
    } else {
      clauses.push_back((spec.negate() ? "title != " : "title = ") + text);
    }
  }
  for (const fenwel::ds::FullTextSpec& spec : query.full_text()) {
    clauses.push_back((spec.negate() ? "not fullText contains " : "fullText contains ") +
                      QuoteQueryString(spec.text()));
  }
  // Two equality terms for different types joined with "and" could never both hold for one item,
  // so included types are joined with "or". Excluded types share one "not" around their own "or"
  // group.
  std::vector<std::string> included_types, excluded_types;
  for (const MimeTypeSpec& spec : query.mime_type()) {
    std::string term = (spec.match_type() != 0 ? "mimeType contains " : "mimeType = ") +
                       QuoteQueryString(spec.mime_type());
    (spec.negate() ? excluded_types : included_types).push_back(std::move(term));
  }
  if (!included_types.empty()) clauses.push_back("(" + Join(included_types, " or ") + ")");
  if (!excluded_types.empty()) clauses.push_back("not (" + Join(excluded_types, " or ") + ")");
  AddDates("modifiedDate", query.modified_date(), &clauses);
  AddDates("lastViewedByMeDate", query.last_viewed_by_me_date(), &clauses);
  AddFlag("trashed", query.has_trashed(), query.trashed(), &clauses);
  AddFlag("explicitlyTrashed", query.has_explicitly_trashed(), query.explicitly_trashed(),
          &clauses);
  AddFlag("starred", query.has_starred(), query.starred(), &clauses);
  AddFlag("hidden", query.has_hidden(), query.hidden(), &clauses);
  for (const fenwel::ds::ParentSpec& spec : query.parent()) {
    clauses.push_back((spec.negate() ? "not " : "") + QuoteQueryString(spec.id()) + " in parents");
  }
  for (const fenwel::ds::AncestorSpec& spec : query.ancestor()) {
    clauses.push_back(QuoteQueryString(spec.id()) + " in ancestors");
  }
  AddUsers(query.owners(), " in owners", &clauses);
  AddUsers(query.writers(), " in writers", &clauses);
  AddUsers(query.readers(), " in readers", &clauses);
  // Only true adds this clause; false and unset both add nothing.
  if (query.shared_with_me()) clauses.push_back("sharedWithMe");
  if (query.root_descendants_only()) {
    clauses.push_back(QuoteQueryString(kRootFolderAlias) + " in ancestors");
  }
  AddFlag("unparented", query.has_unparented(), query.unparented(), &clauses);
  for (const fenwel::ds::FolderFeatureSpec& spec : query.folder_feature()) {
    clauses.push_back(QuoteQueryString(spec.feature()) + " in folderFeatures");
  }
  for (const fenwel::ds::ActionItemTypeSpec& spec : query.action_item()) {
    clauses.push_back((spec.negate() ? "not " : "") + std::string(ActionItemTypeText(spec)) +
                      " in actionItems");
  }
  return Join(clauses, " and ");
}

// The set and the sorts in CombineQueries need a strict order, so two equal specs must compare
// false both ways round.
bool MimeTypeSpecLess(const MimeTypeSpec& a, const MimeTypeSpec& b) {
  if (a.negate() != b.negate()) return !a.negate();
  return a.mime_type() < b.mime_type();
}

// Included types are alternatives, so the conjunction keeps the intersection of both lists;
// excluded types add up, so it keeps their union. If `a` includes X and Y and `b` includes Y and
// Z, only Y stays. If either query also excludes Y, nothing is left and the result is false.
bool CombineQueries(const ItemQueryRequest& a, ItemQueryRequest* b) {
  std::set<MimeTypeSpec, decltype(&MimeTypeSpecLess)> excluded(&MimeTypeSpecLess);
  // Runs on both queries before anything is decided, so `excluded` gathers the exclusions of both,
  // and the set drops repeats.
  auto split = [&excluded](const auto& specs) {
    std::vector<MimeTypeSpec> included;
    for (const MimeTypeSpec& spec : specs) {
      if (spec.negate()) {
        excluded.insert(spec);
      } else {
        included.push_back(spec);
      }
    }
    return included;
  };
  const bool had_any = a.mime_type_size() > 0 || b->mime_type_size() > 0;
  std::vector<MimeTypeSpec> from_a = split(a.mime_type());
  std::vector<MimeTypeSpec> from_b = split(b->mime_type());
  b->clear_mime_type();
  for (const MimeTypeSpec& spec : from_b) *b->add_mime_type() = spec;

  std::vector<MimeTypeSpec> combined;
  if (had_any) {
    std::vector<MimeTypeSpec> kept;
    bool fails = false;
    // An empty included list means no restriction, not no types. Intersecting is therefore right
    // only when both sides have a list; otherwise the one that exists is taken as it stands.
    if (!from_a.empty() && !from_b.empty()) {
      std::sort(from_a.begin(), from_a.end(), MimeTypeSpecLess);
      std::sort(from_b.begin(), from_b.end(), MimeTypeSpecLess);
      for (const MimeTypeSpec& spec : from_a) {
        bool in_b = std::any_of(from_b.begin(), from_b.end(), [&](const MimeTypeSpec& other) {
          return SameMimeSpec(spec, other);
        });
        // `a` may list a type twice; the result keeps it once.
        bool already = std::any_of(kept.begin(), kept.end(), [&](const MimeTypeSpec& other) {
          return SameMimeSpec(spec, other);
        });
        if (in_b && !already) kept.push_back(spec);
      }
      fails = kept.empty();
    } else {
      kept = from_a.empty() ? from_b : from_a;
    }
    // Fails only when every kept type is also excluded. With X and Y kept and X excluded, Y can
    // still match. When the queries hold exclusions alone, `kept` is empty and the test must be
    // skipped, because all_of is true on an empty range.
    if (!fails && !kept.empty()) {
      fails = std::all_of(kept.begin(), kept.end(), [&](const MimeTypeSpec& spec) {
        return std::any_of(excluded.begin(), excluded.end(), [&](const MimeTypeSpec& other) {
          return other.mime_type() == spec.mime_type();
        });
      });
    }
    if (fails) {
      BRANNIC_LOG(ERROR, "Combined query would return no results. [%s] [%s]",
                  kDebugStringUnimplemented, kDebugStringUnimplemented);
      return false;
    }
    combined = std::move(kept);
    combined.insert(combined.end(), excluded.begin(), excluded.end());
  }
  // MergeFrom appends repeated fields and lets a single-valued field set in `a` replace the one in
  // `b`. It appends the MIME lists too, so they are cleared and written again from `combined`.
  b->MergeFrom(a);
  b->clear_mime_type();
  for (const MimeTypeSpec& spec : combined) *b->add_mime_type() = spec;
  return true;
}

ItemFieldSet SortSpecFields(const fenwel::ds::SortSpec& sort_spec) {
  ItemFieldSet fields;
  if (sort_spec.folders_first()) AddField(fenwel::ds::MIME_TYPE, &fields);
  // Sort key to the selector of the field it compares.
  static constexpr int kKeyFields[][2] = {{1, 10}, {2, 11}, {3, 32}, {4, 2},   {6, 12},
                                          {7, 25}, {9, 4},  {10, 9}, {11, 67}, {12, 98}};
  // A sort type missing from the table, such as 5 or 8, adds no field.
  for (const auto& [key, field] : kKeyFields) {
    if (sort_spec.sort_type() == key) AddField(static_cast<ItemField>(field), &fields);
  }
  return fields;
}

// Requested fields, sort fields and condition fields go into one set, so a field needed for
// several reasons appears once.
ItemFieldSet GetFieldsNeededForQuery(const ItemQueryRequest& query, int mode) {
  ItemFieldSet fields;
  if (mode == 1) {
    for (int field : query.fields()) fields.insert(static_cast<ItemField>(field));
  }
  if (query.has_sort_spec()) {
    ItemFieldSet sort = SortSpecFields(query.sort_spec());
    fields.insert(sort.begin(), sort.end());
  }
  auto add_if = [&fields](bool condition, std::initializer_list<ItemField> wanted) {
    if (condition) fields.insert(wanted);
  };
  using namespace fenwel::ds;
  add_if(query.title_size() > 0, {TITLE});
  add_if(query.mime_type_size() > 0, {MIME_TYPE});
  add_if(query.modified_date_size() > 0, {MODIFIED_DATE_MILLIS});
  add_if(query.last_viewed_by_me_date_size() > 0, {LAST_VIEWED_BY_ME_DATE_MILLIS});
  add_if(query.has_trashed(), {TRASHED});
  add_if(query.has_starred(), {STARRED});
  add_if(query.has_hidden(), {HIDDEN});
  add_if(query.parent_size() > 0, {PARENTS});
  add_if(query.owners_size() > 0, {OWNERS, OWNED_BY_ME});
  add_if(query.has_shared_with_me(), {SHARED_WITH_ME_DATE_MILLIS});
  add_if(query.has_explicitly_trashed(), {EXPLICITLY_TRASHED});
  add_if(query.shared_with_me_date_size() > 0, {SHARED_WITH_ME_DATE_MILLIS});
  add_if(query.sources_size() > 0, {SOURCES});
  add_if(query.spaces_size() > 0, {SPACES});
  add_if(query.folder_feature_size() > 0, {FOLDER_FEATURES});
  return fields;
}

// The mode is passed on, so with mode 1 a field that is merely asked back must be available too.
bool QueryFieldsAvailable(const ItemQueryRequest& query, const ItemFieldSet& available, int mode) {
  if (available.empty()) return true;
  for (ItemField field : GetFieldsNeededForQuery(query, mode)) {
    if (available.count(field) == 0) return false;
  }
  return true;
}

ItemQueryRequest ConvertFullTextToTitleQuery(const ItemQueryRequest& query) {
  ItemQueryRequest converted(query);
  if (converted.title_size() == 0) {
    for (const fenwel::ds::FullTextSpec& term : query.full_text()) {
      fenwel::ds::TitleSpec* title = converted.add_title();
      title->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
      title->set_title(term.text());
      if (term.has_negate()) title->set_negate(term.negate());
    }
  }
  // Overrides a sort type and direction the query already had. Other parts of the sort spec, such
  // as folders_first, stay as copied.
  converted.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
  converted.mutable_sort_spec()->set_direction(fenwel::ds::SortSpec::ASCENDING);
  converted.clear_full_text();
  return converted;
}

bool HasFullTextTerms(const ItemQueryRequest& query) { return query.full_text_size() > 0; }

bool IsLocalOnlyQuery(const ItemQueryRequest& query) {
  if (query.has_local_property_key() || query.has_pinned()) return true;
  for (const fenwel::ds::ParentSpec& spec : query.parent()) {
    // The size less one leaves out the terminating zero. compare clips to the end of the id, so an
    // id shorter than the prefix simply does not match. A negated parent does not count.
    if (!spec.negate() && spec.id().compare(0, sizeof(kLocalIdPrefix) - 1, kLocalIdPrefix) == 0) {
      return true;
    }
  }
  return false;
}

void ReplaceIdInQuery(const std::string& old_id, const std::string& new_id,
                      ItemQueryRequest* query) {
  // Negated parents are rewritten as well, so an exclusion follows the item to its new id.
  for (int i = 0; i < query->parent_size(); ++i) {
    if (query->parent(i).id() == old_id) query->mutable_parent(i)->set_id(new_id);
  }
  if (query->has_id() && query->id() == old_id) query->set_id(new_id);
}

// The queries under the root start from this one, so a space or flag added here reaches them too.
ItemQuery MakeSpacesQuery(bool with_photo_space) {
  ItemQuery query;
  query.add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  if (with_photo_space) query.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  query.set_include_unsubscribed(true);
  return query;
}

ItemQuery MakeSpacesQueryUnderRoot(bool with_photo_space) {
  ItemQuery query = MakeSpacesQuery(with_photo_space);
  query.set_root_descendants_only(true);
  return query;
}

ItemQuery MakeFoldersUnderRootQuery() {
  ItemQuery query = MakeSpacesQueryUnderRoot(false);
  query.add_mime_type()->set_mime_type(kFolderMimeType);
  return query;
}

ItemQuery MakeTeamFenwelQuery(const std::string& team_fenwel_id) {
  ItemQuery query;
  query.add_team_fenwel_id(team_fenwel_id);
  return query;
}

ItemQuery MakeTeamFenwelFoldersQuery(const std::string& team_fenwel_id) {
  ItemQuery query = MakeTeamFenwelQuery(team_fenwel_id);
  query.add_mime_type()->set_mime_type(kFolderMimeType);
  return query;
}

// Names the root by its alias, so the query can be built before the real id is known.
ItemQuery MakeRootItemQuery() {
  ItemQuery query;
  query.set_id(kRootFolderAlias);
  return query;
}

}  // namespace brannic
